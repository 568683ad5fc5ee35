#include "rest_schema/jobs.hpp"

#include <array>

#include "rest_schema/model_type_table.hpp"

namespace kelvo::rest::detail {

std::span<const ModelType> jobModelTypes() {
  static constexpr std::array types{
      modelType<Job>("Job"),
      modelType<Artifact>("Artifact"),
      modelType<Recording>("Recording"),
  };
  return types;
}

}  // namespace kelvo::rest::detail
