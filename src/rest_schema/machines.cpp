#include "rest_schema/machines.hpp"

#include <array>

#include "rest_schema/model_type_table.hpp"

namespace kelvo::rest::detail {

std::span<const ModelType> machineModelTypes() {
  static constexpr std::array types{
      modelType<Machine>("Machine"),
      modelType<MachineDisplay>("MachineDisplay"),
      modelType<MachinePermissions>("MachinePermissions"),
      modelType<Subscription>("Subscription"),
      modelType<PriceValue>("PriceValue"),
  };
  return types;
}

}  // namespace kelvo::rest::detail
