#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/task.hpp"
#include "recording/recording_service.hpp"

namespace kelvo {

class HttpClient;
class NetworkContext;

// The recording endpoints over HTTP(S). JSON calls carry "Authorization: Bearer <machine
// token>" and "X-Kelvo-App-Version" and time out after 30 s; the upload carries neither
// (its address is signed by the service) and times out after 600 s.
class HttpRecordingService final : public RecordingService {
 public:
  struct Services {
    NetworkContext& network;
    // The stored machine token, read where every other reader reads it (KeyringAccess), so that a
    // token given up is never sent; none: nothing is sent. Awaited on the caller's executor.
    std::function<platform::Task<std::optional<std::string>>()> machineToken;
    std::string httpBase;  // the service's HTTP base address
    std::string appVersion;
    std::string extraCaFile = {};  // certificates trusted besides the system's (tests)
  };

  explicit HttpRecordingService(Services services);
  // Cancels the requests in flight.
  ~HttpRecordingService() override;

  platform::Task<Answer> post(std::string_view path, boost::json::object body) override;
  platform::Task<int> put(std::string url, std::string file) override;

 private:
  Services services_;
  std::unique_ptr<HttpClient> http_;
};

}  // namespace kelvo
