#include "desktop/electron_accessibility.hpp"

#include <fstream>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/hop.hpp"
#include "platform/sim/sim_accessibility.hpp"
#include "support/temp_dir.hpp"

namespace kelvo {
namespace {

using platform::SimAxApplication;
using platform::SimAxElement;
using E = ElectronAccessibility;

TEST(ElectronAccessibilityTest, RecognisesIdentifiers) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"com.google.Chrome", true},   {"com.google.Chrome.canary", true},
      {"com.google.chrome", false},  {"com.electron.anything", true},
      {"com.electronic.app", false}, {"com.electron", false},
      {"notion.id", true},           {"google-chrome", true},
      {"google-chrome-x", false},    {std::nullopt, false},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(E::looksLikeChromium(id), expected) << *id;
}

TEST(ElectronAccessibilityTest, RecognisesEmbeddedEngines) {
  testing::TempDir dir;
  auto app = [&](const std::string& name, const std::string& file) {
    auto folder = dir.path() / name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / file) << "x";
    return folder.string();
  };
  const auto electron = app("electron", "v8_context_snapshot.bin");
  const auto cef = app("cef", "libcef.so");
  const auto plain = app("plain", "chrome_notes.txt");
  EXPECT_TRUE(E::looksLikeChromium(std::nullopt, electron));
  EXPECT_TRUE(E::looksLikeChromium("org.example.unlisted", cef));
  EXPECT_FALSE(E::looksLikeChromium(std::nullopt, plain));
  EXPECT_FALSE(E::looksLikeChromium(std::nullopt, (dir.path() / "missing").string()));
  // The identifier test alone never looks at the disk.
  EXPECT_FALSE(E::looksLikeChromium(std::optional<std::string>("org.example.unlisted")));
  // Answers are kept for the path: removing the engine does not change it.
  std::filesystem::remove_all(electron);
  EXPECT_TRUE(E::embedsChromium(electron));
}

struct SwitchFixture : ::testing::Test {
  boost::asio::io_context io;
  platform::SimAccessibility accessibility;
  E electron{accessibility, io.get_executor()};

  void addApp(std::int32_t pid, SimAxElement element) {
    element.label = "app" + std::to_string(pid);
    SimAxApplication app;
    app.pid = pid;
    app.element = std::move(element);
    accessibility.setApplication(std::move(app));
  }

  template <class T>
  T run(platform::Task<T> task) {
    std::optional<T> result;
    platform::spawn(io.get_executor(),
                    [&]() -> platform::Task<void> { result = co_await std::move(task); });
    io.restart();
    io.run();
    return *result;
  }
  void run(platform::Task<void> task) {
    platform::spawn(io.get_executor(), [&]() -> platform::Task<void> { co_await std::move(task); });
    io.restart();
    io.run();
  }
};

TEST_F(SwitchFixture, EnableRecordsAndSwitchesOnce) {
  addApp(10, SimAxElement::make("AXApplication"));
  EXPECT_TRUE(run(electron.enable(10)));
  EXPECT_TRUE(run(electron.enable(10)));
  EXPECT_TRUE(run(electron.isManagedByUs(10)));
  ASSERT_EQ(accessibility.effects().size(), 2u);
  EXPECT_EQ(accessibility.effects()[0].name, "AXManualAccessibility");
  EXPECT_EQ(accessibility.effects()[1].name, "AXEnhancedUserInterface");

  run(electron.disableAll());
  const auto effects = accessibility.effects();
  ASSERT_EQ(effects.size(), 4u);
  EXPECT_EQ(effects[2].value, platform::AxValue(false));
  EXPECT_FALSE(run(electron.isManagedByUs(10)));
  run(electron.disableAll());  // nothing recorded: nothing sent
  EXPECT_EQ(accessibility.effects().size(), 4u);
}

TEST_F(SwitchFixture, SomeoneElsesSwitchIsLeftAlone) {
  addApp(11, SimAxElement::make("AXApplication").with("AXEnhancedUserInterface", true));
  EXPECT_TRUE(run(electron.enable(11)));
  EXPECT_FALSE(run(electron.isManagedByUs(11)));
  run(electron.disableAll());
  EXPECT_TRUE(accessibility.effects().empty());
}

TEST_F(SwitchFixture, OneWriteIsEnoughBothFailedIsNot) {
  auto half = SimAxElement::make("AXApplication");
  half.unwritable = {"AXManualAccessibility"};
  addApp(12, half);
  EXPECT_TRUE(run(electron.enable(12)));
  EXPECT_TRUE(run(electron.isManagedByUs(12)));

  auto none = SimAxElement::make("AXApplication");
  none.unwritable = {"AXManualAccessibility", "AXEnhancedUserInterface"};
  addApp(13, none);
  EXPECT_FALSE(run(electron.enable(13)));
  EXPECT_FALSE(run(electron.isManagedByUs(13)));
  EXPECT_FALSE(run(electron.enable(99)));  // no such process

  run(electron.forget(12));
  EXPECT_FALSE(run(electron.isManagedByUs(12)));
}

}  // namespace
}  // namespace kelvo
