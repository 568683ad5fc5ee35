#include "rest_schema/cloud_macs.hpp"

#include <array>

#include "rest_schema/model_type_table.hpp"

namespace kelvo::rest::detail {

std::span<const ModelType> cloudMACModelTypes() {
  static constexpr std::array types{
      modelType<CreateCloudMACRequest>("CreateCloudMACRequest"),
      modelType<CloudMACQuote>("CloudMACQuote"),
      modelType<Spec>("Spec"),
      modelType<CloudMAC>("CloudMAC"),
      modelType<CloudMACPrice>("CloudMACPrice"),
  };
  return types;
}

}  // namespace kelvo::rest::detail
