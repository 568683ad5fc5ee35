// "ui.tree" of a real GTK application through the running program, its Qt event loop alive.
#include <cstdlib>
#include <thread>

#include <boost/json/serialize.hpp>

#include "blackbox_support.hpp"
#include "real_desktop_support.hpp"
#include "support/fake_requests.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

constexpr std::size_t kElementCap = 1500;
// A walk that loses answers stops after 11-30 elements; a slow but sound one (two cores under
// sanitizers beside other tests) still collects a few hundred in its budget.
constexpr std::size_t kSoundWalk = 100;

std::size_t elementCount(const std::optional<object>& reply) {
  if (!reply || !reply->contains("result")) return 0;
  return reply->at("result").at("elements").as_array().size();
}

TEST_F(BlackBoxTest, TreeOfALargeGtkApplicationFillsTheCapEveryTime) {
  ASSERT_TRUE(switchOnAccessibility());
  KeychainToken token("tree-token");

  settings(R"({"KelvoMode": "cloud"})");
  launch({}, /*real=*/true);
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();

  // Hundreds of colour swatches, a few elements each: more than the cap. Started after the
  // program, whose own window must not be the one in front.
  AgentProcess demo({"--run=flowbox"}, {}, dir.path() / "demo.log", "/usr/bin/gtk3-demo");
  ASSERT_TRUE(demo.started());

  const std::string frame =
      R"({"method":"ui.tree","params":{"scope":"all_windows","interactiveOnly":false,"format":"json"},"id":")";
  int sent = 0;
  std::size_t read = 0;
  auto treeRequest = [&] {
    const std::string id = "t" + std::to_string(++sent);
    return askOnce(*connection, read, frame + id + R"("})", id);
  };

  // Until the demo is in front and laid out.
  std::optional<object> reply;
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  while (elementCount(reply) < kSoundWalk && std::chrono::steady_clock::now() < giveUp) {
    reply = treeRequest();
    if (elementCount(reply) < kSoundWalk) std::this_thread::sleep_for(300ms);
  }
  ASSERT_GE(elementCount(reply), kSoundWalk)
      << (reply ? boost::json::serialize(*reply).substr(0, 2000) : "no reply") << "\n"
      << process->output();

  // Walk after walk fills the cap, or runs until its 2 s budget is spent: a machine busy with
  // other work answers slower. A lost answer ends a walk after a handful of elements.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto asked = std::chrono::steady_clock::now();
    reply = treeRequest();
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(reply && reply->contains("result")) << process->output();
    const auto& result = reply->at("result").as_object();
    EXPECT_EQ(result.at("truncated"), true);
    const auto count = result.at("elements").as_array().size();
    if (count < kElementCap) {
      EXPECT_GE(took, 2s) << count << " elements";
      EXPECT_GE(count, kSoundWalk)
          << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
          << " ms";
    }
  }
}

}  // namespace
}  // namespace kelvo::testing
