#include "service/gateway_address.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/bundle_info.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

TEST(GatewayAddressTest, HttpBaseFromWebSocketBase) {
  const struct {
    const char* base;
    std::optional<std::string> http;
  } cases[] = {
      {"wss://gw.example.com/", "https://gw.example.com"},
      {"wss://gw.example.com/v1//", "https://gw.example.com/v1/"},
      {"WS://127.0.0.1:4100/base?x=1", "http://127.0.0.1:4100/base?x=1"},
      {"ws://host", "http://host"},
      {"https://host/api/", "https://host/api"},
      {"http://host:80", "http://host:80"},
      {"ftp://host/", std::nullopt},
      {"//host/path", std::nullopt},
      {"no scheme", std::nullopt},
      {"wss://bad host/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GatewayAddress::http(c.base), c.http) << c.base;
  }
}

TEST(GatewayAddressTest, AppendingAPathComponent) {
  const struct {
    const char* base;
    const char* joined;
  } cases[] = {
      {"wss://gw.example.com", "wss://gw.example.com/machines/connect"},
      {"wss://gw.example.com/", "wss://gw.example.com/machines/connect"},
      {"ws://127.0.0.1:9/gw", "ws://127.0.0.1:9/gw/machines/connect"},
      {"ws://127.0.0.1:9/gw/?tenant=a", "ws://127.0.0.1:9/gw/machines/connect?tenant=a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GatewayAddress::appendingPath(c.base, "machines/connect"), c.joined) << c.base;
  }
}

TEST(GatewayAddressTest, BundleValueOverridesTheBuiltInBaseOnlyWhenItIsAnAddress) {
  const testing::TempDir dir("kelvo-gw");
  const fs::path& root = dir.path();
  const auto infoWith = [&](const std::string& value) {
    const fs::path file = root / "info.json";
    std::ofstream(file, std::ios::binary) << R"({"KelvoGatewayURL": )" << value << "}";
    return platform::BundleInfo(file);
  };

  const auto custom = infoWith(R"("ws://127.0.0.1:4100/gw/")");
  EXPECT_EQ(GatewayAddress::webSocketBase(custom), "ws://127.0.0.1:4100/gw/");
  EXPECT_EQ(GatewayAddress::defaultHTTPBase(custom), "http://127.0.0.1:4100/gw");

  for (const char* bad : {"42", R"("not an address")", R"("")"}) {
    const auto info = infoWith(bad);
    EXPECT_EQ(GatewayAddress::webSocketBase(info), GatewayAddress::builtInWebSocketBase) << bad;
    EXPECT_EQ(GatewayAddress::defaultHTTPBase(info), GatewayAddress::builtInHttpBase) << bad;
  }
  // An address whose scheme has no HTTP form: the built-in HTTP base.
  EXPECT_EQ(GatewayAddress::defaultHTTPBase(infoWith(R"("ftp://files.example")")),
            GatewayAddress::builtInHttpBase);
}

}  // namespace
}  // namespace kelvo
