#include "protocol/json_error.hpp"

#include <utility>

namespace kelvo::json {

namespace {

const char* kindName(ReadError::Kind kind) {
  switch (kind) {
    case ReadError::Kind::typeMismatch:
      return "type mismatch";
    case ReadError::Kind::keyNotFound:
      return "missing key";
    case ReadError::Kind::valueNotFound:
      return "missing value";
    case ReadError::Kind::dataCorrupted:
      return "data corrupted";
  }
  return "read failure";
}

std::string message(const char* what, const CodingPath& path, const std::string& description) {
  std::string text = what;
  if (!path.empty()) text += " at " + pathString(path);
  return text + ": " + description;
}

}  // namespace

std::string pathString(const CodingPath& path) {
  std::string text;
  for (const PathElement& element : path) {
    if (const auto* key = std::get_if<std::string>(&element)) {
      if (!text.empty()) text += '.';
      text += *key;
    } else {
      text += '[' + std::to_string(std::get<std::size_t>(element)) + ']';
    }
  }
  return text;
}

ReadError::ReadError(Kind kind, CodingPath path, std::string description)
    : std::runtime_error(message(kindName(kind), path, description)),
      kind_(kind),
      path_(std::move(path)),
      description_(std::move(description)) {}

WriteError::WriteError(CodingPath path, std::string description)
    : std::runtime_error(message("invalid value", path, description)),
      path_(std::move(path)),
      description_(std::move(description)) {}

DomainError::DomainError(std::string domain, int code)
    : std::runtime_error(domain + " error " + std::to_string(code)),
      domain_(std::move(domain)),
      code_(code) {}

}  // namespace kelvo::json
