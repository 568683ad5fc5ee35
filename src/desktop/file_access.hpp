#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/path_confinement.hpp"
#include "platform/executor.hpp"
#include "platform/task.hpp"
#include "protocol/file_models.hpp"

namespace kelvo {

// Confines agents' file reads and writes to the folders the owner allowed (the roots).
//
// Which paths are inside a root: confinePath (desktop/path_confinement.hpp).
//
// One operation runs at a time on the object's own serial executor; callers await them from
// any executor. Refusals are invalidRequest (AgentErrorException) and scopeDenied with the reason
// in its details (DetailedAgentError, see confinePath); failures of the file system are
// std::system_error (std::filesystem::filesystem_error included).
class FileAccess {
 public:
  // The largest file a read returns and the largest data a write takes (100 MiB).
  static constexpr std::uint64_t kMaxBytes = kMaxFileBytes;

  FileAccess(std::vector<std::filesystem::path> allowedRoots, platform::Executor executor);

  const platform::Executor& executor() const { return executor_; }

  platform::Task<void> setRoots(std::vector<std::filesystem::path> roots);
  platform::Task<std::vector<std::filesystem::path>> roots();

  // The absolute, standardised form of `path` (links left as written) once it is known to lie
  // inside a root. With `mustExist`, a path where nothing exists is refused first with
  // invalidRequest.
  platform::Task<std::filesystem::path> resolve(std::string path, bool mustExist);

  // The whole content of a regular file inside a root. Larger than kMaxBytes: invalidRequest.
  // A folder, a device or a pipe is refused by the file system's error instead of being read.
  platform::Task<std::string> read(std::string path);

  // Puts `data` at `path` inside a root, creating missing folders, through a temporary file that
  // replaces the target in one step: the target holds either its old or its new content.
  // Longer than kMaxBytes: invalidRequest, before the path is looked at.
  platform::Task<void> write(std::string path, std::string data);

  // "files.download": read() of the request's path, the content in Base64.
  platform::Task<FileContent> download(FileDownloadParams request);
  // "files.upload.begin": write() of the request's content, answered with its size.
  platform::Task<FileWritten> upload(FileUploadParams request);

 private:
  ConfinedPath resolveNow(const std::string& path, bool mustExist) const;
  std::string readNow(const std::string& path) const;
  void writeNow(const std::string& path, const std::string& data) const;

  std::vector<std::filesystem::path> allowedRoots_;
  platform::Executor executor_;
};

}  // namespace kelvo
