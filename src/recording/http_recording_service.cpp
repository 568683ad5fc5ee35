#include "recording/http_recording_service.hpp"

#include <chrono>

#include "protocol/json_error.hpp"
#include "protocol/json_value.hpp"
#include "service/gateway_address.hpp"
#include "service/http_client.hpp"

namespace kelvo {

namespace {

constexpr std::chrono::seconds kJsonTimeout{30};
constexpr std::chrono::seconds kUploadTimeout{600};

}  // namespace

HttpRecordingService::HttpRecordingService(Services services)
    : services_(std::move(services)),
      http_(std::make_unique<HttpClient>(
          services_.network, HttpClientOptions{.extraCaFile = services_.extraCaFile})) {}

HttpRecordingService::~HttpRecordingService() {
  http_->cancel();
}

platform::Task<RecordingService::Answer> HttpRecordingService::post(std::string_view path,
                                                                    boost::json::object body) {
  if (!services_.machineToken) co_return Answer{};
  const std::optional<std::string> token = co_await services_.machineToken();
  if (!token) co_return Answer{};
  HttpRequest request;
  request.method = "POST";
  request.url = GatewayAddress::appendingPath(services_.httpBase, path);
  request.headers = {{"Content-Type", "application/json"},
                     {"Authorization", "Bearer " + *token},
                     {"X-Kelvo-App-Version", services_.appVersion}};
  try {
    request.body = json::serialize(body);
  } catch (const json::WriteError&) {
    co_return Answer{};
  }
  request.timeout = kJsonTimeout;
  auto result = co_await http_->send(std::move(request));
  if (!result) co_return Answer{};
  Answer answer;
  answer.status = result->status;
  if (auto parsed = json::parse(result->body); parsed && parsed->is_object()) {
    answer.body = std::move(parsed->as_object());
  }
  co_return answer;
}

platform::Task<int> HttpRecordingService::put(std::string url, std::string file) {
  HttpRequest request;
  request.method = "PUT";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "video/mp4"}};
  request.bodyFile = std::move(file);
  request.timeout = kUploadTimeout;
  auto result = co_await http_->send(std::move(request));
  co_return result ? result->status : 0;
}

}  // namespace kelvo
