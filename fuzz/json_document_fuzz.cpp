// Outside JSON through the document layer: parsing, the free-form value, the
// lenient parameter readers and writing back. Nothing may crash, hang or leak;
// whatever parses must be written again without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/json_any.hpp"
#include "protocol/json_value.hpp"
#include "protocol/request_params.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(bytes);
  if (!parsed) return 0;

  const auto any = json::JSONAny::fromJson(*parsed);
  // A parsed document is valid UTF-8 with finite numbers: writing never fails.
  const std::string written = json::serialize(any.toJson());
  if (!json::parse(written)) std::abort();

  if (const auto* params = parsed->if_object()) {
    for (const auto& [key, value] : *params) {
      (void)value;
      (void)protocol::param::string(*params, key);
      (void)protocol::param::integer(*params, key);
      (void)protocol::param::number(*params, key);
      (void)protocol::param::stringList(*params, key);
      (void)protocol::param::stringMap(*params, key);
      (void)protocol::param::point(*params, key);
    }
  }
  return 0;
}
