#include "app/update/feed_update_backend.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <boost/json/object.hpp>
#include <errno.h>
#include <sys/stat.h>

#include "app/update/app_location.hpp"
#include "app/update/app_mover.hpp"
#include "app/update/program_install.hpp"
#include "base/posix_file.hpp"
#include "platform/bundle_info.hpp"
#include "platform/hop.hpp"
#include "protocol/json_value.hpp"

namespace kelvo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramName = "KelvoAgent";
constexpr const char* kDescriptionName = "update.json";
constexpr const char* kFailureName = "install-failed.json";

// The whole file when it is a regular file of at most `maxBytes`.
std::optional<std::string> readFile(const fs::path& file, std::uint64_t maxBytes) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  const auto size = fs::file_size(file, error);
  if (error || size > maxBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() > maxBytes) return std::nullopt;
  return bytes;
}

}  // namespace

FeedUpdateBackend::FeedUpdateBackend(Services services)
    : services_(std::move(services)),
      installed_(services_.installedProgram, services_.runningVersion),
      alive_(std::make_shared<FeedUpdateBackend*>(this)) {}

FeedUpdateBackend::~FeedUpdateBackend() {
  alive_.reset();
}

void FeedUpdateBackend::start(WillInstallOnQuit willInstallOnQuit, CheckEnded checkEnded) {
  report_ = std::move(willInstallOnQuit);
  ended_ = std::move(checkEnded);
  installed_.start(report_, {});
  const auto failure = failedInstall();
  if (auto item = staged(); item && laterThanKnown(item->version)) {
    if (!failure || failure->version != item->version) {
      stagedVersion_ = item->version;
      report_(item->version);
    } else {
      // Restarting will not finish it: nobody is paused for it, and the owner is told why.
      const bool setAside = failure->attempts >= kMaxInstallAttempts;
      if (setAside) {
        removeStaged();
      } else {
        stagedVersion_ = item->version;
      }
      if ((setAside || failure->attempts == 1) && installFailed_) {
        installFailed_(item->version, failure->reason, setAside);
      }
    }
  }
  if (failure && failure->attempts >= kMaxInstallAttempts) setAsideVersion_ = failure->version;
  checkNow();
}

void FeedUpdateBackend::checkNow() {
  installed_.checkNow();
  if (services_.feedUrl.empty()) {
    if (ended_) ended_(std::nullopt);
    return;
  }
  if (checking_) return;  // ends with the check that runs
  // The check runs in a later turn; a backend destroyed by then checks nothing.
  std::weak_ptr<FeedUpdateBackend*> alive = alive_;
  platform::spawn(services_.main, [alive]() -> platform::Task<void> {
    if (auto self = alive.lock()) co_await (*self)->check();
  });
}

platform::Task<std::optional<std::string>> FeedUpdateBackend::check() {
  if (services_.feedUrl.empty() || checking_) co_return std::nullopt;
  checking_ = true;
  std::weak_ptr<FeedUpdateBackend*> alive = alive_;
  std::optional<std::string> problem;
  try {
    std::string feedUrl = services_.feedUrl;
    auto fetchFeed = services_.fetch(std::move(feedUrl), UpdateFeed::kMaxFeedBytes);
    const auto description = co_await std::move(fetchFeed);
    if (alive.expired()) co_return std::nullopt;
    if (!description) throw std::runtime_error("update feed: " + description.error());
    auto item = UpdateFeed::parse(*description);
    if (!item) throw std::runtime_error(std::string(UpdateFeed::toString(item.error())));
    // Nothing the feed says counts before its signature is checked.
    if (auto signature = UpdateFeed::verifySignature(*item, services_.publicKey); !signature) {
      throw std::runtime_error(std::string(UpdateFeed::toString(signature.error())));
    }
    if (laterThanKnown(item->version)) {
      std::string programUrl = item->url;
      auto fetchProgram =
          services_.fetch(std::move(programUrl), static_cast<std::size_t>(item->length));
      const auto program = co_await std::move(fetchProgram);
      if (alive.expired()) co_return std::nullopt;
      if (!program) throw std::runtime_error("update program: " + program.error());
      if (auto checked = UpdateFeed::verifyProgram(*item, *program); !checked) {
        throw std::runtime_error(std::string(UpdateFeed::toString(checked.error())));
      }
      if (!stage(*item, *description, *program)) {
        throw std::runtime_error(std::string("cannot stage the update: ") + std::strerror(errno));
      }
      stagedVersion_ = item->version;
      if (report_) report_(item->version);
    }
  } catch (const std::exception& failure) {
    problem = failure.what();
  }
  if (alive.expired()) co_return problem;
  checking_ = false;
  if (ended_) ended_(problem);
  co_return problem;
}

bool FeedUpdateBackend::laterThanKnown(const std::string& version) const {
  if (AppLocation::compareVersions(version, services_.runningVersion) <= 0) return false;
  if (setAsideVersion_ && AppLocation::compareVersions(version, *setAsideVersion_) <= 0) {
    return false;
  }
  return !stagedVersion_ || AppLocation::compareVersions(version, *stagedVersion_) > 0;
}

bool FeedUpdateBackend::stage(const UpdateItem& item, const std::string& description,
                              const std::string& program) {
  const fs::path& folder = services_.stagingFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || ::chmod(folder.c_str(), 0700) != 0) {
    if (error) errno = error.value();
    return false;
  }
  // The description goes first and comes back last: staged files without it are never taken.
  ::unlink((folder / kDescriptionName).c_str());
  // The installed info file's other entries stay; only the version is the update's.
  boost::json::object info =
      platform::BundleInfo(ProgramInstall::infoFileOf(services_.installedProgram)).entries();
  info[platform::BundleInfo::kShortVersionKey] = item.version;
  const std::string infoText = json::serialize(info);
  return base::replaceFileAtomically(folder / kProgramName, program,
                                     {.mode = 0755, .temporaryName = {}}) &&
         base::replaceFileAtomically(ProgramInstall::infoFileOf(folder / kProgramName), infoText,
                                     {.mode = 0644, .temporaryName = {}}) &&
         base::replaceFileAtomically(folder / kDescriptionName, description,
                                     {.mode = 0600, .temporaryName = {}});
}

std::optional<UpdateItem> FeedUpdateBackend::staged() const {
  const fs::path& folder = services_.stagingFolder;
  const auto description = readFile(folder / kDescriptionName, UpdateFeed::kMaxFeedBytes);
  if (!description) return std::nullopt;
  auto item = UpdateFeed::parse(*description);
  if (!item || !UpdateFeed::verifySignature(*item, services_.publicKey)) return std::nullopt;
  const auto program = readFile(folder / kProgramName, item->length);
  if (!program || !UpdateFeed::verifyProgram(*item, *program)) return std::nullopt;
  const auto infoVersion = platform::BundleInfo(ProgramInstall::infoFileOf(folder / kProgramName))
                               .string(platform::BundleInfo::kShortVersionKey);
  if (infoVersion != item->version) return std::nullopt;
  return std::move(*item);
}

bool FeedUpdateBackend::installStaged() {
  const auto item = staged();
  if (!item || AppLocation::compareVersions(item->version, services_.runningVersion) <= 0) {
    return false;
  }
  // Never over a later version installed meanwhile.
  const auto onDisk = AppMover::installedVersion(services_.installedProgram);
  if (onDisk && AppLocation::compareVersions(item->version, *onDisk) <= 0) return false;
  const fs::path program = services_.stagingFolder / kProgramName;
  if (!ProgramInstall::install(program, services_.installedProgram)) {
    recordFailedInstall(item->version, std::strerror(errno));
    return false;
  }
  // Installed: nothing is left to install or to report at the next start.
  removeStaged();
  std::error_code ignored;
  fs::remove(services_.stagingFolder / kFailureName, ignored);
  return true;
}

void FeedUpdateBackend::removeStaged() {
  const fs::path program = services_.stagingFolder / kProgramName;
  std::error_code ignored;
  fs::remove(services_.stagingFolder / kDescriptionName, ignored);
  fs::remove(program, ignored);
  fs::remove(ProgramInstall::infoFileOf(program), ignored);
}

std::optional<FeedUpdateBackend::FailedInstall> FeedUpdateBackend::failedInstall() const {
  const auto text = readFile(services_.stagingFolder / kFailureName, 4096);
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& record = parsed->as_object();
  const auto* version = record.if_contains("version");
  const auto* attempts = record.if_contains("attempts");
  const auto* reason = record.if_contains("reason");
  if (!version || !version->is_string() || !attempts || !attempts->is_int64() || !reason ||
      !reason->is_string()) {
    return std::nullopt;
  }
  return FailedInstall{std::string(version->as_string()),
                       static_cast<int>(std::clamp<std::int64_t>(attempts->as_int64(), 1, 1000)),
                       std::string(reason->as_string())};
}

void FeedUpdateBackend::recordFailedInstall(const std::string& version, const std::string& reason) {
  const auto earlier = failedInstall();
  const int attempts = earlier && earlier->version == version ? earlier->attempts + 1 : 1;
  const boost::json::object record{
      {"version", version}, {"attempts", attempts}, {"reason", reason}};
  base::replaceFileAtomically(services_.stagingFolder / kFailureName, json::serialize(record),
                              {.mode = 0600, .temporaryName = {}});
}

std::optional<fs::path> FeedUpdateBackend::defaultStagingFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    return fs::path(cache) / "kelvo-agent/update";
  }
  if (auto home = base::homeFolder()) return *home / ".cache/kelvo-agent/update";
  return std::nullopt;
}

}  // namespace kelvo
