#include "app/update/update_fetch.hpp"

#include <chrono>

#include "service/http_client.hpp"

namespace kelvo {

FeedUpdateBackend::Fetch httpFetch(NetworkContext& network, std::string extraCaFile) {
  return [&network, extraCaFile = std::move(extraCaFile)](
             std::string url,
             std::size_t maxBytes) -> platform::Task<Expected<std::string, std::string>> {
    HttpClient client(network, HttpClientOptions{
                                   .extraCaFile = extraCaFile,
                                   .clock = nullptr,
                                   .maxBodyBytes = maxBytes,
                               });
    HttpRequest request;
    request.url = std::move(url);
    // A program of several hundred megabytes on a slow line.
    request.timeout = std::chrono::minutes(10);
    HttpResult result = co_await client.send(std::move(request));
    if (!result) co_return Unexpected(std::string(toString(result.error().kind)));
    if (result->status != 200) {
      co_return Unexpected("status " + std::to_string(result->status));
    }
    co_return std::move(result->body);
  };
}

}  // namespace kelvo
