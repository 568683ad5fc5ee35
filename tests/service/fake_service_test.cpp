// The REST side of the fake service, which later tests of linking and uploads
// rely on. Spoken to with a hand-written HTTP/1.1 request over a plain socket.
#include "support/fake_service.hpp"

#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvo::testing {
namespace {

// Sends `request` to 127.0.0.1:`port` and returns everything until the peer
// closes.
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    response.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return response;
}

std::string post(const std::string& target, const std::string& body) {
  return "POST " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Authorization: Bearer t\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(FakeServiceTest, AnswersRoutesAndRecordsRequests) {
  FakeService service;
  service.route("POST", "machines/link/resolve", 200, R"({"platformName":"Acme"})");
  service.route("POST", "/machines/recordings", 409, R"({"error":"conflict"})");

  const std::string resolved =
      exchange(service.port(), post("/machines/link/resolve?v=1", R"({"token":"abc"})"));
  EXPECT_EQ(resolved.rfind("HTTP/1.1 200", 0), 0u) << resolved;
  EXPECT_NE(resolved.find("application/json"), std::string::npos);
  EXPECT_NE(resolved.find(R"({"platformName":"Acme"})"), std::string::npos);

  const std::string conflict = exchange(service.port(), post("/machines/recordings", "{}"));
  EXPECT_EQ(conflict.rfind("HTTP/1.1 409", 0), 0u) << conflict;

  const std::string missing = exchange(service.port(), post("/machines/unknown", "{}"));
  EXPECT_EQ(missing.rfind("HTTP/1.1 404", 0), 0u) << missing;

  const auto first = service.waitForHttpRequest(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->method, "POST");
  EXPECT_EQ(first->target, "/machines/link/resolve?v=1");
  EXPECT_EQ(first->body, R"({"token":"abc"})");
  EXPECT_EQ(first->header("authorization"), "Bearer t");
  EXPECT_EQ(service.httpRequests().size(), 3u);
  EXPECT_TRUE(service.upgrades().empty());
}

}  // namespace
}  // namespace kelvo::testing
