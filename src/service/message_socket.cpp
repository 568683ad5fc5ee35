#include "service/message_socket.hpp"

#include <utility>

namespace kelvo {
namespace {

class WebSocketMessageSocket final : public MessageSocket {
 public:
  WebSocketMessageSocket(NetworkContext& network, std::string url, WebSocketOptions options,
                         platform::Executor owner, WebSocketHandlers handlers)
      : transport_(network, std::move(url), std::move(options), std::move(owner),
                   std::move(handlers)) {}

  void open() override { transport_.open(); }
  void sendText(std::string text, std::function<void(bool)> done) override {
    transport_.sendText(std::move(text), std::move(done));
  }
  void ping(std::function<void(bool)> pong) override { transport_.ping(std::move(pong)); }
  void close(int code, std::string reason, std::function<void()> ended) override {
    transport_.close(code, std::move(reason), std::move(ended));
  }
  void cancel() override { transport_.cancel(); }

 private:
  WebSocketTransport transport_;
};

}  // namespace

MessageSocketFactory webSocketFactory(NetworkContext& network) {
  return [&network](std::string url, WebSocketOptions options, platform::Executor owner,
                    WebSocketHandlers handlers) -> std::unique_ptr<MessageSocket> {
    return std::make_unique<WebSocketMessageSocket>(network, std::move(url), std::move(options),
                                                    std::move(owner), std::move(handlers));
  };
}

}  // namespace kelvo
