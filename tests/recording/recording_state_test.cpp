#include "recording/recording_state.hpp"

#include <gtest/gtest.h>

#include "platform/settings_store.hpp"

namespace kelvo {
namespace {

class RecordingStateTest : public ::testing::Test {
 protected:
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("kelvo-state-" + std::to_string(::getpid()) + ".json");
  platform::SettingsStore store{file};
  bool seeded = store.setString(RecordingSettings::kModeKey, "share");
  RecordingSettings settings{store, "/nowhere"};
  std::vector<std::string> effects;
  RecordingState state{
      settings,
      RecordingState::SideEffects{
          .finishRecording =
              [this] {
                // The stored mode is already off when the file
                // is handed over.
                effects.push_back("finish:" + std::string(json::rawValue(settings.mode())));
              },
          .askUndecided = [this] { effects.push_back("ask"); },
          .purge = [this] { effects.push_back("purge"); },
      }};

  ~RecordingStateTest() override { std::filesystem::remove(file); }
};

TEST_F(RecordingStateTest, ModeChangesPersistThenActOnce) {
  EXPECT_EQ(state.mode(), RecordingMode::share);
  state.setMode(RecordingMode::share);
  EXPECT_TRUE(effects.empty());
  state.setMode(RecordingMode::off);
  state.setMode(RecordingMode::local);
  state.setMode(RecordingMode::share);
  EXPECT_EQ(effects, (std::vector<std::string>{"finish:off", "ask"}));
  EXPECT_EQ(store.getString(RecordingSettings::kModeKey), "share");
}

TEST_F(RecordingStateTest, TheSameRetentionAgainStillPurges) {
  state.setRetentionDays(7);
  state.setRetentionDays(7);
  EXPECT_EQ(effects, (std::vector<std::string>{"purge", "purge"}));
  EXPECT_EQ(store.getInteger(RecordingSettings::kRetentionKey), 7);
}

}  // namespace
}  // namespace kelvo
