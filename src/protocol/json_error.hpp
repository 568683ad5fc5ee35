#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kelvo::json {

// One step from a document's root towards a value: an object key or an array position.
using PathElement = std::variant<std::string, std::size_t>;
using CodingPath = std::vector<PathElement>;

// "a.b[2].c"; empty for the root.
std::string pathString(const CodingPath& path);

// Why reading a document failed. The first failure ends the reading of the whole document.
class ReadError : public std::runtime_error {
 public:
  enum class Kind {
    typeMismatch,   // a value of the wrong JSON kind
    keyNotFound,    // a required key is absent
    valueNotFound,  // a required key holds null
    dataCorrupted,  // not one JSON document, a number out of range, an unknown enumeration value
  };

  ReadError(Kind kind, CodingPath path, std::string description);

  Kind kind() const { return kind_; }
  // The keys and array positions leading to the failing value (for a missing key, including it).
  const CodingPath& path() const { return path_; }
  const std::string& description() const { return description_; }

 private:
  Kind kind_;
  CodingPath path_;
  std::string description_;
};

// Writing failed on a value JSON cannot hold (a non-finite double, text that is not UTF-8).
class WriteError : public std::runtime_error {
 public:
  WriteError(CodingPath path, std::string description);

  const CodingPath& path() const { return path_; }
  const std::string& description() const { return description_; }

 private:
  CodingPath path_;
  std::string description_;
};

// An error identified by a domain and a code only, such as ("JSONDecoding", 0) for a text
// that has no form in the requested character encoding.
class DomainError : public std::runtime_error {
 public:
  DomainError(std::string domain, int code);

  const std::string& domain() const { return domain_; }
  int code() const { return code_; }

 private:
  std::string domain_;
  int code_;
};

}  // namespace kelvo::json
