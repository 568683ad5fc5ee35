// The pause key while the program's main thread is busy: the key is taken where it is received,
// so a long "type" stops at once, and the state and its "paused" event follow once the main
// thread is free.
#include <boost/json/serialize.hpp>

#include "blackbox_support.hpp"
#include "desktop/input_driver.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
using boost::json::object;

class PauseWhileBusyTest : public BlackBoxTest {
 protected:
  // Sends `commands` (lines) in one write, the last of them "typed", and returns the number the
  // program then reports: the bytes typed so far.
  std::size_t typedAfter(const std::string& commands = "") {
    const std::string marker = "KelvoAgent sim: typed ";
    const auto reports = [&] {
      const std::string output = process->output();
      std::vector<std::size_t> found;
      for (auto at = output.find(marker); at != std::string::npos;
           at = output.find(marker, at + 1)) {
        found.push_back(std::stoul(output.substr(at + marker.size())));
      }
      return found;
    };
    const std::size_t before = reports().size();
    control(commands + "typed");
    EXPECT_TRUE(waitFor([&] { return reports().size() > before; }, 20s)) << process->output();
    const auto found = reports();
    return found.size() > before ? found[before] : 0;
  }
};

TEST_F(PauseWhileBusyTest, ThePauseKeyStopsALongTypeWithinOneChunk) {
  scenario(linkedScenario("machine-token-1", R"(
      "apps": [{"pid": 4242, "bundleId": "com.example.Editor", "name": "Editor", "active": true}],
      "windows": [{"pid": 4242, "title": "Editor", "width": 800, "height": 600}])"));
  settings(R"({"KelvoMode": "cloud"})");
  launch();
  auto connection = service.waitForConnection(0, 20s);
  ASSERT_TRUE(connection) << process->output();

  // 5000 chunks: many seconds of paced typing.
  connection->sendText(R"({"id": "t", "method": "actions.perform", "params": {"actions": [)"
                       R"({"type": "type", "text": ")" +
                       std::string(100000, 'x') + R"("}]}})");
  ASSERT_TRUE(waitFor([&] { return typedAfter() > 0; }, 20s)) << process->output();

  // The main thread is held for 2 s; the key is pressed as that begins.
  const std::size_t atPress = typedAfter("busy 2000\nhotkey\n");
  const auto reply = waitForObject(
      *connection,
      [](const object& frame) { return frame.contains("id") && frame.at("id") == "t"; }, 20s);
  ASSERT_TRUE(reply) << process->output();
  EXPECT_EQ(boost::json::serialize(reply->at("error")),
            R"({"code":"machine_paused","message":"The agent is paused"})");
  EXPECT_LE(typedAfter() - atPress, InputDriver::kTypeChunk);

  const auto paused = waitForObject(
      *connection, [](const object& frame) { return frame.contains("event"); }, 20s);
  ASSERT_TRUE(paused) << process->output();
  EXPECT_EQ(*paused, (object{{"event", "paused"}, {"data", object{}}}));
}

}  // namespace
}  // namespace kelvo::testing
