#include "service/link_coordinator.hpp"

#include <boost/json/object.hpp>

#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "protocol/json_value.hpp"
#include "protocol/machine_endpoint.hpp"
#include "service/gateway_address.hpp"
#include "service/heartbeat_builder.hpp"
#include "service/http_client.hpp"

namespace kelvo {

namespace {

using protocol::MachineEndpoint;

// The failure text of an answer: {"error": {"message": text}} shows the message as it is,
// anything else the generic text.
std::string messageFrom(const std::string& body) {
  auto parsed = json::parse(body);
  if (parsed && parsed->is_object()) {
    if (const auto* error = parsed->as_object().if_contains("error"); error && error->is_object()) {
      if (const auto* message = error->as_object().if_contains("message");
          message && message->is_string()) {
        return std::string(message->as_string());
      }
    }
  }
  return L("link.error.generic");
}

}  // namespace

LinkCoordinator::LinkCoordinator(Services services)
    : services_(std::move(services)),
      http_(std::make_unique<HttpClient>(services_.network,
                                         HttpClientOptions{.extraCaFile = services_.extraCaFile})),
      alive_(std::make_shared<LinkCoordinator*>(this)) {}

LinkCoordinator::~LinkCoordinator() {
  alive_.reset();
  http_->cancel();
}

void LinkCoordinator::fail(std::string text) {
  error_ = std::move(text);
  signals_.failed(*error_);
}

void LinkCoordinator::begin(const std::string& token) {
  pendingToken_ = token;
  ++busy_;
  boost::json::object body{{"token", token},
                           {"appVersion", services_.heartbeat.appVersion()},
                           {"macosVersion", services_.heartbeat.macosVersion()}};
  if (auto machineToken = services_.keychain.get(Keychain::Item::machineToken)) {
    body["machineToken"] = *machineToken;
  }
  HttpRequest request;
  request.method = "POST";
  request.url = GatewayAddress::appendingPath(services_.httpBase, MachineEndpoint::linkResolve);
  request.headers = {{"Content-Type", "application/json"}};
  try {
    request.body = json::serialize(body);
  } catch (const json::WriteError& e) {
    // A token that is not UTF-8 text cannot be sent; the attempt ends here.
    --busy_;
    fail(L("link.error.unreachable", request.url, std::string(e.what())));
    return;
  }
  platform::spawn(services_.main,
                  [this, alive = std::weak_ptr(alive_),
                   request = std::move(request)]() -> platform::Task<void> {
                    HttpResult result = co_await http_->send(request);
                    if (alive.expired()) co_return;
                    --busy_;
                    if (!result) {
                      fail(L("link.error.transport", std::string(MachineEndpoint::linkResolve)));
                      co_return;
                    }
                    if (result->status != 200) {
                      fail(messageFrom(result->body));
                      co_return;
                    }
                    auto answer = json::parse(result->body);
                    if (!answer || !answer->is_object()) {
                      fail(messageFrom(result->body));
                      co_return;
                    }
                    if (const auto* machineToken = answer->as_object().if_contains("machineToken");
                        machineToken && machineToken->is_string()) {
                      try {
                        services_.keychain.set(std::string_view(machineToken->as_string()),
                                               Keychain::Item::machineToken);
                      } catch (const KeychainError&) {
                        fail(L("link.error.transport", std::string(MachineEndpoint::linkResolve)));
                        co_return;
                      }
                    }
                    error_.reset();
                    std::string platformName = L("common.platform");
                    if (const auto* platform = answer->as_object().if_contains("platform");
                        platform && platform->is_object()) {
                      if (const auto* name = platform->as_object().if_contains("name");
                          name && name->is_string()) {
                        platformName = std::string(name->as_string());
                      }
                    }
                    signals_.resolved(platformName);
                  });
}

}  // namespace kelvo
