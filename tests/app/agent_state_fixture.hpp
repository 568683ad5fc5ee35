#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/agent_state.hpp"
#include "platform/settings_store.hpp"
#include "platform/sim/sim_login_session.hpp"
#include "platform/virtual_clock.hpp"
#include "protocol/json_value.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::testing {

// An AgentState over a settings file in a private folder, the simulated login
// session, virtual time and an io_context playing the main thread.
class AgentStateTest : public ::testing::Test {
 protected:
  AgentStateTest() {
    settings = std::make_unique<platform::SettingsStore>(root_ / "defaults.json");
  }
  ~AgentStateTest() override { state.reset(); }

  // Created on first use, so a test can seed the settings first.
  AgentState& agent() {
    if (!state) {
      state = std::make_unique<AgentState>(AgentState::Services{
          *settings, session, time.wall(), time.continuous(), io.get_executor()});
    }
    return *state;
  }
  AgentState& observing() {
    agent().startObserving();
    return *state;
  }

  void seed(std::string_view key, std::string_view json) {
    settings->setData(key, std::string(json));
  }
  // The stored list under `key`, parsed; null when nothing is stored.
  boost::json::value stored(std::string_view key) const {
    const auto bytes = settings->getData(key);
    if (!bytes) return nullptr;
    auto parsed = json::parse(*bytes);
    return parsed ? *parsed : boost::json::value(nullptr);
  }
  std::size_t storedCount(std::string_view key) const {
    const boost::json::value list = stored(key);
    return list.is_array() ? list.get_array().size() : 0;
  }
  // Drops the state and reads the settings file afresh, as the next launch does.
  void relaunch() {
    state.reset();
    settings.reset();
    settings = std::make_unique<platform::SettingsStore>(root_ / "defaults.json");
  }

  void settle() {
    io.restart();
    io.poll();
  }
  void advance(platform::Duration by) {
    time.advance(by, [this] { settle(); });
  }

  TempDir dir_{"kelvo-state"};
  std::filesystem::path root_ = dir_.path();
  boost::asio::io_context io;
  platform::VirtualTime time;
  platform::SimLoginSession session;
  std::unique_ptr<platform::SettingsStore> settings;
  std::unique_ptr<AgentState> state;
};

}  // namespace kelvo::testing
