#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/update/installed_update_backend.hpp"
#include "app/update/update_backend.hpp"
#include "app/update/update_feed.hpp"
#include "base/expected.hpp"
#include "platform/executor.hpp"
#include "platform/task.hpp"

namespace kelvo {

// Updates from the update feed. A check fetches the feed's description and checks its
// signature with the update key; only then, and only for a version later than the running
// one and than any staged one, it fetches the program and checks its length and digest. The
// checked program is staged (staging folder: "KelvoAgent", its info file, and "update.json",
// the description, written last) and reported as an update that installs on quit. At quit,
// installStaged() checks the staged files once more and swaps them into the install location;
// the next start runs the new version. An installation that fails is recorded in the staging
// folder ("install-failed.json": version, attempts, reason); the next start then neither reports
// nor pauses for that update, but reports the failure (after the first attempt and when it gives
// up) and tries again at quit, kMaxInstallAttempts times in all, then removes the staged files
// and never stages that version again. Nothing fetched is ever run before it is checked, and
// never by this program itself. A later version installed on disk by the package manager is
// reported as well (InstalledUpdateBackend).
//
// Thread: main thread; fetches resume there. Lifetime: a check still running when the
// backend is destroyed stages and reports nothing.
class FeedUpdateBackend final : public UpdateBackend {
 public:
  // Fetches an address's body, at most `maxBytes` long: the body of a 200 answer, else a
  // description of the failure.
  using Fetch = std::function<platform::Task<Expected<std::string, std::string>>(
      std::string url, std::size_t maxBytes)>;

  struct Services {
    platform::Executor main;
    Fetch fetch;
    // The feed's address; empty: only the installed copy is watched.
    std::string feedUrl;
    // The update key: Base64 of an Ed25519 public key.
    std::string publicKey;
    std::string runningVersion;
    std::filesystem::path installedProgram;
    std::filesystem::path stagingFolder;
  };

  static constexpr int kMaxInstallAttempts = 3;

  explicit FeedUpdateBackend(Services services);
  ~FeedUpdateBackend() override;

  // Reports an update staged by an earlier run, then checks once.
  void start(WillInstallOnQuit willInstallOnQuit, CheckEnded checkEnded) override;
  void onInstallFailed(InstallFailed installFailed) override {
    installFailed_ = std::move(installFailed);
  }
  void checkNow() override;
  void willQuit() override { installStaged(); }

  // One check of the feed; the refusal or failure that ended it, nothing when it ended well
  // (staged, or nothing newer).
  platform::Task<std::optional<std::string>> check();
  // Installs the staged update when it still checks out and is later than the running
  // version; true when it was installed. A failed installation is recorded.
  bool installStaged();
  // The staged update's description, checked (signature, program length and digest).
  std::optional<UpdateItem> staged() const;

  // $XDG_CACHE_HOME/kelvo-agent/update (or ~/.cache/...).
  static std::optional<std::filesystem::path> defaultStagingFolder();

 private:
  bool stage(const UpdateItem& item, const std::string& description, const std::string& program);
  bool laterThanKnown(const std::string& version) const;
  struct FailedInstall {
    std::string version;
    int attempts = 0;
    std::string reason;
  };
  std::optional<FailedInstall> failedInstall() const;
  void recordFailedInstall(const std::string& version, const std::string& reason);
  void removeStaged();

  Services services_;
  InstalledUpdateBackend installed_;
  WillInstallOnQuit report_;
  CheckEnded ended_;
  InstallFailed installFailed_;
  std::optional<std::string> stagedVersion_;
  // Set aside after kMaxInstallAttempts failed installations: never staged again.
  std::optional<std::string> setAsideVersion_;
  bool checking_ = false;
  std::shared_ptr<FeedUpdateBackend*> alive_;
};

}  // namespace kelvo
