#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>
#include <gtest/gtest.h>

#include "support/agent_process.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::testing {

// A data value of the settings file holding `text` (a stored list's JSON text).
std::string dataValue(const std::string& text);

// The whole text of a file; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);

// Polls `done` until it holds, for at most `bound`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound);

// The real KelvoAgent binary against a fake service, with its own settings file, info file,
// scenario and control pipe in a private folder.
class BlackBoxTest : public ::testing::Test {
 protected:
  BlackBoxTest();
  ~BlackBoxTest() override;

  // Writes the scenario of the simulated desktop (a JSON object's text).
  void scenario(const std::string& json);
  // Seeds the settings file (a JSON object's text; format in docs/settings.md).
  void settings(const std::string& json);
  // A scenario whose secret store holds `token` as the machine token.
  static std::string linkedScenario(const std::string& token = "machine-token-1",
                                    const std::string& more = "");

  // Starts the program on the simulated desktop (or the real one with `real`). Unless
  // `showWelcome` is set, the settings file (when it holds a JSON object) first records that the
  // owner has seen the welcome window: otherwise it would come to the front a second after
  // start and take the keyboard from the window a test means.
  AgentProcess& launch(std::vector<std::string> args = {}, bool real = false);
  // A second start of the program with the same settings.
  std::unique_ptr<AgentProcess> launchAnother(std::vector<std::string> args);

  // Waits until the program's output holds `text`.
  bool says(const std::string& text,
            std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // A value of the settings file as JSON; none while absent or the file is unreadable.
  std::optional<boost::json::value> storedValue(const std::string& key) const;
  // A stored list of the settings file ("kelvo.connections", ...) as JSON; none while absent.
  std::optional<boost::json::value> storedList(const std::string& key) const;

  // Writes one command to the control pipe.
  void control(const std::string& command);

  // The text frames of a connection that parse as JSON objects, in order.
  static std::vector<boost::json::object> objects(const FakeConnection& connection);
  // Waits for a frame matching `match`, counting from frame `from`.
  static std::optional<boost::json::object> waitForObject(
      const FakeConnection& connection,
      const std::function<bool(const boost::json::object&)>& match,
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends a request and waits for the reply with its id.
  static std::optional<boost::json::object> request(FakeConnection& connection,
                                                    const std::string& frame,
                                                    const std::string& id);

  TempDir dir;
  FakeService service;
  std::filesystem::path settingsFile;
  std::filesystem::path infoFile;
  std::filesystem::path scenarioFile;
  std::filesystem::path controlPipe;
  std::map<std::string, std::string> env;
  bool showWelcome = false;
  std::unique_ptr<AgentProcess> process;
};

}  // namespace kelvo::testing
