// Link addresses as they arrive from the command line or another instance. Nothing may crash,
// hang or leak; a token found is part of the address's query and can be written into the link
// request (or is refused by the JSON writer, never written broken).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "app/link_address.hpp"
#include "protocol/json_value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const auto token = kelvo::linkTokenOf(url);
  if (!token) return 0;
  if (url.find('?') == std::string_view::npos) std::abort();
  const boost::json::object body{{"token", *token}};
  std::string written;
  try {
    written = kelvo::json::serialize(body);
  } catch (const kelvo::json::WriteError&) {
    return 0;
  }
  const auto readBack = kelvo::json::parse(written);
  if (!readBack || readBack->at("token").as_string() != *token) std::abort();
  return 0;
}
