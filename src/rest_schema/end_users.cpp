#include "rest_schema/end_users.hpp"

#include <array>

#include "rest_schema/model_type_table.hpp"

namespace kelvo::rest::detail {

std::span<const ModelType> endUserModelTypes() {
  static constexpr std::array types{
      modelType<CreateEndUserRequest>("CreateEndUserRequest"),
      modelType<EndUser>("EndUser"),
      modelType<CreateLinkSessionRequest>("CreateLinkSessionRequest"),
      modelType<LinkSession>("LinkSession"),
      modelType<Connection>("Connection"),
  };
  return types;
}

}  // namespace kelvo::rest::detail
