// The pause key on the real desktop: the program grabs it and a press pauses every agent.
#include <thread>

#include "blackbox_support.hpp"
#include "real_desktop_support.hpp"
#include "x_keyboard_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

TEST_F(BlackBoxTest, PauseKeyPausesAndTheNextHeartbeatSaysSo) {
  KeychainToken token("desktop-token");

  launch({}, /*real=*/true);
  auto upgrade = service.waitForUpgrade(0, 20s);
  ASSERT_TRUE(upgrade) << process->output();
  EXPECT_EQ(upgrade->header("authorization"), "Bearer desktop-token");
  auto connection = service.waitForConnection(0);
  ASSERT_TRUE(connection);
  ASSERT_TRUE(waitForObject(*connection, [](const object& f) { return f.contains("method"); }));

  ASSERT_TRUE(pressPauseKey());
  auto paused = waitForObject(*connection, [](const object& f) { return f.contains("event"); });
  ASSERT_TRUE(paused) << process->output();
  EXPECT_EQ(*paused, (object{{"event", "paused"}, {"data", object{}}}));

  // The next heartbeat is due 15 s after the first; a reconnect sends one at once. Either way
  // it carries the pause.
  const std::size_t seen = objects(*connection).size();
  std::optional<object> next;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!next && std::chrono::steady_clock::now() < deadline) {
    const auto frames = objects(*connection);
    for (std::size_t i = seen; i < frames.size() && !next; ++i) {
      if (frames[i].contains("method") && frames[i].at("method") == "heartbeat") next = frames[i];
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(next);
  EXPECT_EQ(next->at("params").at("paused"), true);
}

}  // namespace
}  // namespace kelvo::testing
