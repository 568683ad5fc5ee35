#include "rest_schema/audit_events.hpp"

#include <array>

#include "rest_schema/model_type_table.hpp"

namespace kelvo::rest::detail {

std::span<const ModelType> auditEventModelTypes() {
  static constexpr std::array types{
      modelType<AuditEvent>("AuditEvent"),         modelType<AuditEventAPIKey>("AuditEventAPIKey"),
      modelType<AuditEventList>("AuditEventList"), modelType<DatumElement>("DatumElement"),
      modelType<DatumAPIKey>("DatumAPIKey"),       modelType<WebhookEvent>("WebhookEvent"),
  };
  return types;
}

}  // namespace kelvo::rest::detail
