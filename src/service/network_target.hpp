#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvo {

// Where a connection goes, taken apart once from its address.
struct NetworkTarget {
  bool tls = false;
  bool ipLiteral = false;
  std::string host;  // for name resolution, SNI and certificate checks
  std::uint16_t port = 0;
  std::string hostHeader;  // "host[:port]" as written in the address
  std::string path;        // path and query
};

// Which schemes an address may have: http and https, or also ws and wss.
enum class TargetSchemes { http, httpAndWebSocket };

// The target of an absolute address with a host. Nothing, with the reason in `why` (for logs; it
// never holds the address), for another scheme, no host, credentials in the address, an
// unsupported host form or port 0.
std::optional<NetworkTarget> parseNetworkTarget(const std::string& url, TargetSchemes schemes,
                                                std::string& why);

}  // namespace kelvo
