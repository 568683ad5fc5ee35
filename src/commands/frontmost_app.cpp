#include "commands/frontmost_app.hpp"

#include <algorithm>
#include <cctype>

namespace kelvo {

bool FrontmostApp::matches(std::string_view expected, const std::optional<std::string>& actual) {
  if (!actual || actual->size() != expected.size()) return false;
  return std::equal(expected.begin(), expected.end(), actual->begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

platform::Task<FrontmostApp::Outcome> FrontmostApp::waitUntilFrontmost(
    std::string expected, platform::Duration timeout, platform::Duration pollEvery,
    platform::Clock& clock, std::function<std::optional<std::string>()> current) {
  const platform::Duration deadline = platform::saturatingAdd(clock.now(), timeout);
  platform::Timer timer(clock, co_await boost::asio::this_coro::executor);
  for (;;) {
    std::optional<std::string> actual = current();
    if (matches(expected, actual)) co_return Outcome{true, std::move(actual)};
    if (clock.now() >= deadline) co_return Outcome{false, std::move(actual)};
    // A failed sleep (cancelled) is no reason to stop early.
    co_await platform::sleepFor(timer, pollEvery);
  }
}

}  // namespace kelvo
