#pragma once

#include <functional>
#include <memory>
#include <string>

#include "recording/recording_service.hpp"

namespace kelvo {

class HttpClient;
class Keychain;
class NetworkContext;

// The recording endpoints over HTTP(S). JSON calls carry "Authorization: Bearer <machine
// token>" and "X-Kelvo-App-Version" and time out after 30 s; the upload carries neither
// (its address is signed by the service) and times out after 600 s.
class HttpRecordingService final : public RecordingService {
 public:
  struct Services {
    NetworkContext& network;
    const Keychain& keychain;
    // True while the stored token was refused by the service and waits to be removed: nothing is
    // sent with it then. Called on the caller's thread; empty: never.
    std::function<bool()> tokenWithdrawn = {};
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
