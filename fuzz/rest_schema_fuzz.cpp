// Outside bytes read as every REST model. The first line names the model (a line that names
// none picks one by its first byte) and the rest is the document. Reading may only fail as a
// read failure; whatever reads must write, and what it writes must read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/json_error.hpp"
#include "rest_schema/model_types.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto types = rest::modelTypes();
  const std::size_t newline = input.find('\n');
  const rest::ModelType* type =
      newline == std::string_view::npos ? nullptr : rest::findModelType(input.substr(0, newline));
  std::string_view document;
  if (type != nullptr) {
    document = input.substr(newline + 1);
  } else {
    type = &types[data[0] % types.size()];
    document = input.substr(1);
  }

  std::string written;
  try {
    written = type->rewrite(document);
  } catch (const json::ReadError&) {
    return 0;
  }
  // A model that was read holds only finite numbers and valid text: writing cannot fail, and
  // the written form is a fixed point.
  if (type->rewrite(written) != written) std::abort();
  return 0;
}
