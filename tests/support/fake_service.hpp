#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::testing {

// Default bound of the waits below: each ends as soon as what it waits for happens, so the bound
// only has to hold on a machine loaded at several times its cores.
inline constexpr std::chrono::milliseconds kFakeWait{30000};

// The link flow's two requests, as the fake service sees their paths.
inline constexpr const char* kResolve = "/machines/link/resolve";
inline constexpr const char* kComplete = "/machines/link/complete";

// The service as tests see it: a WebSocket endpoint at ".../machines/connect"
// and REST routes, on 127.0.0.1 at a random port, with or without TLS. It runs
// on a thread of its own; every member may be called from any thread. Waits
// are bounded in real time and return nothing when the time runs out.
// Handles (FakeConnection) must not be used after their service is destroyed.

enum class FakeTls {
  none,       // ws:// and http://
  trusted,    // certificate for localhost/127.0.0.1 from testCertificates().caFile
  wrongHost,  // certificate from the test CA for another host name
  untrusted,  // certificate for localhost/127.0.0.1 from an unknown CA
};

// One frame (or whole message) the service received, in order.
struct FakeFrame {
  enum class Kind { text, binary, ping, pong, close };
  Kind kind = Kind::text;
  std::string payload;  // a close frame's reason
  int closeCode = 0;    // close frames only; 1005 when the frame carried no code
};

struct FakeUpgrade {
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string header(const std::string& lowerName) const;
};

struct FakeHttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // When the service took it, before any answer: whatever the answer brings about comes later.
  std::chrono::steady_clock::time_point arrived;
  std::string header(const std::string& lowerName) const;
};

// How REST requests are answered; every request is recorded in each mode.
enum class FakeHttpMode {
  answer,  // by the routes (404 for others)
  stall,   // never answered; the connection stays open until the client ends it
  drop,    // the connection is closed without an answer
};

struct FakeServiceState;

// One accepted WebSocket connection.
class FakeConnection {
 public:
  FakeUpgrade upgrade() const;

  void sendText(std::string text);
  void sendBinary(std::string bytes);
  // Any frame, as is: e.g. a text frame holding invalid UTF-8, or a fragment.
  void sendFrame(std::uint8_t opcode, std::string payload, bool fin = true);
  void ping(std::string payload);
  // Sends a close frame; the TCP connection ends once the client answers.
  void close(int code, std::string reason);
  // Ends the TCP connection at once, without a close frame.
  void drop();

  std::vector<FakeFrame> frames() const;
  // The frame at `index` (0-based, in order of arrival), once it arrived.
  std::optional<FakeFrame> waitForFrame(std::size_t index,
                                        std::chrono::milliseconds timeout = kFakeWait) const;
  // True when a frame could not be sent whole because the client reset or closed the connection
  // while the service was still sending.
  bool sendFailed() const;
  // True once the TCP connection ended: the client stopped sending and what the service had
  // queued went out or failed.
  bool waitForEnd(std::chrono::milliseconds timeout = kFakeWait) const;

  struct Impl;
  explicit FakeConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
};

class FakeService {
 public:
  explicit FakeService(FakeTls tls = FakeTls::none);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::uint16_t port() const;
  // "ws://127.0.0.1:<port>/" (wss with TLS): the base address the client is given.
  std::string baseUrl() const;
  // "http://127.0.0.1:<port>/" (https with TLS).
  std::string httpBaseUrl() const;
  // baseUrl() + "machines/connect".
  std::string connectUrl() const;

  // How the next upgrade requests are answered.
  void refuseUpgrades(int status, std::string body);  // e.g. 401, 426
  void acceptUpgrades();
  void stallUpgrades(bool stall);  // read the request, never answer it
  // false: pings are recorded but never answered.
  void answerPings(bool answer);
  // Called on the service's thread for every text message; a returned text is
  // sent back on the same connection.
  void setTextResponder(std::function<std::optional<std::string>(const std::string&)> responder);
  // false: frames are no longer recorded (benchmarks).
  void recordFrames(bool record);

  // Every upgrade request, refused ones too, in order.
  std::vector<FakeUpgrade> upgrades() const;
  std::optional<FakeUpgrade> waitForUpgrade(std::size_t index,
                                            std::chrono::milliseconds timeout = kFakeWait) const;
  // The accepted connection at `index` (0-based, in order of acceptance).
  std::optional<FakeConnection> waitForConnection(
      std::size_t index = 0, std::chrono::milliseconds timeout = kFakeWait) const;

  // REST: a request `method` `path` (without query) is answered with `status`
  // and `body` (Content-Type application/json); others get 404.
  void route(std::string method, std::string path, int status, std::string body);
  // While held, requests to `method` `path` are recorded and answered only once released
  // (answers that must cross).
  void holdRoute(std::string method, std::string path, bool hold = true);
  // The same for the one request at `index` (0-based, in order of arrival), also before it
  // arrived: answers of one route that must cross.
  void holdRequest(std::size_t index, bool hold = true);
  // Requests to `method` `path` are answered `delay` after they arrived (zero: at once), as a
  // service at work answers.
  void delayRoute(std::string method, std::string path, std::chrono::milliseconds delay);
  void setHttpMode(FakeHttpMode mode);
  std::vector<FakeHttpRequest> httpRequests() const;
  std::optional<FakeHttpRequest> waitForHttpRequest(
      std::size_t index, std::chrono::milliseconds timeout = kFakeWait) const;
  // True once the client ended the connection of the request at `index` while it stalled
  // (FakeHttpMode::stall).
  bool waitForHttpRequestEnd(std::size_t index,
                             std::chrono::milliseconds timeout = kFakeWait) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::testing
