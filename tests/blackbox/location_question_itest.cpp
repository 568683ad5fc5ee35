// The location question of a program started outside its installed location, answered on the
// control pipe.
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "blackbox_support.hpp"
#include "platform/localization.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class LocationQuestionTest : public BlackBoxTest {
 protected:
  // Asks the location question at this start, about the installed program at `installed`.
  void askAbout(const fs::path& installed) {
    env["KELVO_SKIP_LOCATION_CHECK"] = "";
    env["KELVO_INSTALLED_PROGRAM"] = installed.string();
  }

  // True once `file` exists, within 20 s.
  static bool appears(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(file)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

TEST_F(LocationQuestionTest, OpeningTheInstalledCopyStartsItAndEndsThisOne) {
  // An installed copy of a later version that notes its own start.
  const fs::path prefix = dir.path() / "prefix";
  fs::create_directories(prefix);
  const fs::path started = dir.path() / "installed-copy-started";
  const fs::path program = prefix / "KelvoAgent";
  std::ofstream(program) << "#!/bin/sh\ntouch '" << started.string() << "'\n";
  ::chmod(program.c_str(), 0755);
  std::ofstream(prefix / "KelvoAgent.info.json") << R"({"CFBundleShortVersionString": "999"})";
  askAbout(program);
  launch();

  ASSERT_TRUE(says("panel shown: " + L("location.openInstalled.title"))) << process->output();
  EXPECT_FALSE(fs::exists(started));
  control("confirm allow");
  EXPECT_EQ(process->wait(20s), 0) << process->output();
  EXPECT_TRUE(appears(started)) << "the installed copy was not started";
}

TEST_F(LocationQuestionTest, AMoveThatCannotWriteLogsOneEntryAndKeepsRunning) {
  // A file stands where the install folder belongs.
  std::ofstream(dir.path() / "blocked") << "not a folder";
  askAbout(dir.path() / "blocked/libexec/KelvoAgent");
  launch();

  ASSERT_TRUE(says("panel shown: " + L("location.move.title"))) << process->output();
  control("confirm allow");
  bool logged = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!logged && std::chrono::steady_clock::now() < deadline) {
    if (auto list = storedList("kelvo.activity"); list && list->is_array()) {
      const boost::json::value failed(L("location.move.failed"));
      for (const auto& entry : list->as_array()) {
        logged = logged || entry.as_object().at("summary") == failed;
      }
    }
    if (!logged) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(logged) << process->output();
  EXPECT_FALSE(process->wait(500ms)) << "the program keeps running";
}

}  // namespace
}  // namespace kelvo::testing
