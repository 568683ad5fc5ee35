#include "protocol/queued_commands_offer.hpp"

#include "base/internet_date.hpp"
#include "platform/localization.hpp"
#include "protocol/request_params.hpp"

namespace kelvo {

namespace param = protocol::param;

std::optional<QueuedCommandsOffer> QueuedCommandsOffer::parse(const boost::json::object& params) {
  const std::optional<std::string_view> connectionId = param::string(params, "connectionId");
  if (!connectionId || connectionId->empty()) return std::nullopt;
  const boost::json::array* list = param::array(params, "commands");
  if (list == nullptr) return std::nullopt;

  QueuedCommandsOffer offer;
  offer.connectionId = std::string(*connectionId);
  offer.commands.reserve(list->size());
  for (const boost::json::value& element : *list) {
    const boost::json::object* command = element.if_object();
    if (command == nullptr) return std::nullopt;
    const std::optional<std::string_view> id = param::string(*command, "commandId");
    const std::optional<std::string_view> type = param::string(*command, "type");
    if (!id || id->empty() || !type) return std::nullopt;

    QueuedCommandInfo info{
        .commandId = std::string(*id),
        .type = std::string(*type),
        .summary = std::string(param::string(*command, "summary").value_or(*type)),
        .expiresAt = std::nullopt};
    if (const auto expires = param::string(*command, "expiresAt")) {
      info.expiresAt = base::parseInternetDateTimeWithFraction(*expires);
    }
    offer.commands.push_back(std::move(info));
  }
  const std::optional<std::string_view> platformName = param::string(params, "platformName");
  offer.platformName = platformName ? std::string(*platformName) : L("common.platform");
  return offer;
}

}  // namespace kelvo
