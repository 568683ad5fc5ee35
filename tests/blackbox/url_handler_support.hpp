#pragma once

#include <filesystem>
#include <string>

namespace kelvo::testing {

// A handler of web addresses, of the "kelvotest" scheme and of plain text, registered as the
// user's default while the object lives, that appends each argument it is given to a file.
class RecordingHandler {
 public:
  RecordingHandler();
  ~RecordingHandler();
  RecordingHandler(const RecordingHandler&) = delete;
  RecordingHandler& operator=(const RecordingHandler&) = delete;

  // The arguments received so far, one per line.
  std::string received() const;

 private:
  std::filesystem::path record_;
  std::filesystem::path mimeapps_;
  std::string before_;
};

}  // namespace kelvo::testing
