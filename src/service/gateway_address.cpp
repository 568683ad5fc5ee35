#include "service/gateway_address.hpp"

#include <array>
#include <utility>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "platform/bundle_info.hpp"

namespace kelvo {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSchemes{{
    {"wss", "https"},
    {"ws", "http"},
    {"https", "https"},
    {"http", "http"},
}};

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isAbsoluteAddress(std::string_view text) {
  return boost::urls::parse_uri(text).has_value();
}

}  // namespace

std::optional<std::string> GatewayAddress::http(std::string_view webSocketBase) {
  auto parsed = boost::urls::parse_uri_reference(webSocketBase);
  if (!parsed || !parsed->has_scheme()) return std::nullopt;
  const std::string scheme = lowerCase(parsed->scheme());
  std::optional<std::string_view> mapped;
  for (const auto& [from, to] : kSchemes) {
    if (scheme == from) mapped = to;
  }
  if (!mapped) return std::nullopt;
  boost::urls::url address(*parsed);
  address.set_scheme(*mapped);
  std::string path(address.encoded_path());
  if (!path.empty() && path.back() == '/') {
    path.pop_back();
    address.set_encoded_path(path);
  }
  return std::string(address.buffer());
}

std::string GatewayAddress::webSocketBase(const platform::BundleInfo& info) {
  if (auto configured = info.string(platform::BundleInfo::kGatewayUrlKey);
      configured && isAbsoluteAddress(*configured)) {
    return *configured;
  }
  return std::string(builtInWebSocketBase);
}

std::string GatewayAddress::defaultHTTPBase(const platform::BundleInfo& info) {
  return http(webSocketBase(info)).value_or(std::string(builtInHttpBase));
}

std::string GatewayAddress::appendingPath(std::string_view base, std::string_view component) {
  auto parsed = boost::urls::parse_uri(base);
  if (!parsed) {
    // Not an address: the socket refuses it when it opens.
    std::string joined(base);
    if (joined.empty() || joined.back() != '/') joined.push_back('/');
    joined.append(component);
    return joined;
  }
  boost::urls::url address(*parsed);
  std::string path(address.encoded_path());
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(component);
  address.set_encoded_path(path);
  return std::string(address.buffer());
}

}  // namespace kelvo
