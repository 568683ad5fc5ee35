#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform {
class BundleInfo;
}

namespace kelvo {

// Addresses of the service. The WebSocket base ("wss://host") is what the
// gateway client is given; the REST calls use the HTTP base derived from it.
struct GatewayAddress {
  GatewayAddress() = delete;

  // The built-in service, used when the bundle does not name another.
  static constexpr std::string_view builtInWebSocketBase = "wss://api.kelvo.dev";
  static constexpr std::string_view builtInHttpBase = "https://api.kelvo.dev";

  // The HTTP base of a WebSocket base: "wss" becomes "https" and "ws" "http"
  // ("https" and "http" stay), compared without case; one trailing "/" of the
  // path is dropped; host, port, path and query carry over. Nothing when the
  // text is not an address or its scheme is none of the four.
  static std::optional<std::string> http(std::string_view webSocketBase);

  // The WebSocket base: the bundle's "KelvoGatewayURL" when it is a text that
  // reads as an absolute address, else the built-in one.
  static std::string webSocketBase(const platform::BundleInfo& info);

  // http() of webSocketBase(); the built-in HTTP base when that gives nothing.
  static std::string defaultHTTPBase(const platform::BundleInfo& info);

  // `base` with `component` appended to its path ("/" inserted when the path
  // does not end in one); the query stays at the end.
  static std::string appendingPath(std::string_view base, std::string_view component);
};

}  // namespace kelvo
