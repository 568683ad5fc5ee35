#pragma once

#include <string>
#include <string_view>

#include "protocol/json_model.hpp"
#include "rest_schema/model_types.hpp"

// Building the entries of the model-type table; included only by the group sources that
// instantiate each model's reader and writer.
namespace kelvo::rest::detail {

template <class M>
std::string rewrite(std::string_view bytes) {
  return json::jsonData(json::decode<M>(bytes));
}

template <class M>
constexpr ModelType modelType(std::string_view name) {
  return {name, &rewrite<M>};
}

// The entries of each group, defined in the group's own source so that the instantiations
// spread over several translation units.
std::span<const ModelType> machineModelTypes();
std::span<const ModelType> endUserModelTypes();
std::span<const ModelType> cloudMACModelTypes();
std::span<const ModelType> jobModelTypes();
std::span<const ModelType> auditEventModelTypes();

}  // namespace kelvo::rest::detail
