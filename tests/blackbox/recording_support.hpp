#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "blackbox_support.hpp"

namespace kelvo::testing {

// Black-box tests of recordings on the real desktop: a private videos folder, a connection that
// may record, and an agent that acts on it.
class RecordingTest : public BlackBoxTest {
 protected:
  // The videos folder of the user-dirs file in the test's config folder (shared by every program
  // the test starts with `env`).
  std::filesystem::path videos() const { return dir.path() / "Clips"; }
  // Where the program records.
  std::filesystem::path recordingsFolder() const { return videos() / "Kelvo"; }

  // Settings that record locally, with the connection "conn_1" that may record, plus the
  // settings entries of `more` (JSON members, with their leading comma); the videos folder.
  void seedRecording(const std::string& more = "");
  // An agent of "conn_1" waits `milliseconds` through "actions.perform"; the recording runs
  // meanwhile.
  void act(FakeConnection& connection, int milliseconds);

  // The files in the recordings folder.
  std::vector<std::filesystem::path> recordings() const;
  // The length of the video that ffprobe finds in the file; negative when it finds none.
  static double playableSeconds(const std::filesystem::path& file);

 private:
  int requests_ = 0;
};

}  // namespace kelvo::testing
