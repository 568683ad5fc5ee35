#include "rest_schema/model_types.hpp"

#include <array>
#include <vector>

#include "rest_schema/model_type_table.hpp"

namespace kelvo::rest {

std::span<const ModelType> modelTypes() {
  static const std::vector<ModelType> all = [] {
    std::vector<ModelType> types;
    for (const auto group :
         {detail::machineModelTypes(), detail::endUserModelTypes(), detail::cloudMACModelTypes(),
          detail::jobModelTypes(), detail::auditEventModelTypes()}) {
      types.insert(types.end(), group.begin(), group.end());
    }
    return types;
  }();
  return all;
}

const ModelType* findModelType(std::string_view name) {
  for (const ModelType& type : modelTypes()) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

std::string_view readFailureKindName(json::ReadError::Kind kind) {
  switch (kind) {
    case json::ReadError::Kind::keyNotFound:
      return "missing_key";
    case json::ReadError::Kind::valueNotFound:
      return "null_value";
    case json::ReadError::Kind::typeMismatch:
      return "type_mismatch";
    case json::ReadError::Kind::dataCorrupted:
      return "corrupted_data";
  }
  return "corrupted_data";
}

}  // namespace kelvo::rest
