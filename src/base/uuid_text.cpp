#include "base/uuid_text.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace kelvo::base {
namespace {

char asciiUpper(char c) {
  return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string newUuidText() {
  // The generator is not thread-safe; one per thread.
  thread_local boost::uuids::random_generator generator;
  std::string text = boost::uuids::to_string(generator());
  for (char& c : text) c = asciiUpper(c);
  return text;
}

std::optional<std::string> canonicalUuidText(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string result(text);
  for (std::size_t i = 0; i < result.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? result[i] != '-' : !isHexDigit(result[i])) return std::nullopt;
    result[i] = asciiUpper(result[i]);
  }
  return result;
}

}  // namespace kelvo::base
