#include "ui/single_instance.hpp"

#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "app/link_address.hpp"
#include "app/update/app_location.hpp"
#include "base/posix_file.hpp"
#include "platform/own_program.hpp"

namespace kelvo {

namespace {

constexpr auto kHandOverTimeout = std::chrono::seconds(2);
constexpr auto kRetryPause = std::chrono::milliseconds(25);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

bool privateFolder(const char* folder, uid_t uid) {
  return folder && *folder == '/' && !platform::privateFolderProblem(folder, uid);
}

// The quitting program took nothing: the link this start carried is lost unless the owner opens
// it again, so it is named, by the first letters of its token only: the token is a secret, and
// this line may end up in the journal.
std::string quittingProblem(const std::vector<std::string>& urls) {
  std::string problem = "the running KelvoAgent is quitting and has not ended in time; ";
  const auto link = lastLinkAddress(urls);
  const auto token = link ? linkTokenOf(*link) : std::nullopt;
  if (!token) return problem + "nothing was handed to it: start KelvoAgent again once it has ended";
  std::string shown;
  for (const char c : *token) {
    if (shown.size() == 4 || !std::isalnum(static_cast<unsigned char>(c))) break;
    shown += c;
  }
  return problem + "the link address kelvo://link?token=" + shown +
         "… was not taken: open it again once KelvoAgent has ended";
}

}  // namespace

SingleInstance::SingleInstance(std::string key, std::string version, uid_t uid)
    : key_(std::move(key)), version_(std::move(version)), uid_(uid) {}

SingleInstance::~SingleInstance() {
  leave();
}

void SingleInstance::leave() {
  notifier_.reset();
  if (listener_ >= 0) {
    ::close(listener_);
    listener_ = -1;
    // Removed only while it is still the file this program made.
    if (base::fileIdentity(socket_, true) == socketFile_) ::unlink(socket_.c_str());
  }
  if (!madeFolder_.empty()) {
    ::rmdir(madeFolder_.c_str());  // only when empty: what another put there stays
    madeFolder_.clear();
  }
  if (lock_) lock_->publish({});
}

SingleInstance::Role SingleInstance::claim(const std::vector<std::string>& urls,
                                           std::chrono::milliseconds wait,
                                           std::chrono::milliseconds quittingWait) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path lockFile;
  if (!key_.empty()) {
    // Beside the settings file: the one folder that is surely this user's and that every
    // program using that file reaches, whatever its environment says.
    lockFile = platform::instanceLockFile(key_);
    // Made as the settings store makes it: the settings are the owner's alone.
    base::makePrivateFolders(lockFile.parent_path());
  } else if (auto socket = platform::instanceSocket(xdg ? xdg : "", key_);
             privateFolder(xdg, uid_) && socket) {
    lockFile = std::filesystem::path(*socket).replace_extension(".lock");
  } else {
    problem_ =
        "the settings live in memory only and there is no private runtime folder: "
        "nothing keeps a second KelvoAgent from starting";
    return Role::running;
  }
  auto deadline = std::chrono::steady_clock::now() + wait;
  bool quitting = false;  // the running program said it is quitting: only its lock is awaited
  bool held = false;      // another program held the lock as this start came
  for (;;) {
    auto lock = platform::InstanceLock::tryAcquire(lockFile);
    if (!lock) {
      // The user's own folder is unusable (no other account can make it so): these settings
      // cannot be written either.
      problem_ = lock.error();
      return Role::running;
    }
    if (*lock) {
      succeeds_ = held;
      return becomeRunning(std::move(**lock), lockFile, xdg);
    }
    held = true;
    auto socket = quitting ? std::nullopt : platform::InstanceLock::publishedSocket(lockFile, uid_);
    // The running program runs the file this start's program was installed over: it is asked
    // to quit as the session's end asks it, which every earlier version heeds, and this start
    // waits to become the program.
    if (socket && !forAgent_) {
      const auto listener = platform::listenerPid(*socket, uid_, kHandOverTimeout);
      if (listener &&
          platform::runsReplacedProgram(*listener, platform::OwnProgram::runningPath()) &&
          ::kill(*listener, SIGTERM) == 0) {
        quitting = true;
        deadline = std::max(deadline, std::chrono::steady_clock::now() + quittingWait);
        socket.reset();
      }
    }
    if (socket) {
      switch (platform::handOver(*socket, urls, uid_, kHandOverTimeout, version_)) {
        case platform::HandOverResult::taken:
          return Role::handedOver;
        case platform::HandOverResult::quitting:
          quitting = true;
          deadline = std::max(deadline, std::chrono::steady_clock::now() + quittingWait);
          break;
        case platform::HandOverResult::foreignPeer:
          problem_ = socket->string() + " is served by another account; nothing was sent";
          return Role::refused;
        case platform::HandOverResult::tooLong:
          problem_ = "the link addresses are longer than " +
                     std::to_string(platform::kMaxHandOverBytes / 1024) +
                     " KiB together; nothing was handed to the running KelvoAgent";
          return Role::refused;
        case platform::HandOverResult::noListener:
          break;  // starting up, busy, or just ended: try again
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      problem_ = quitting
                     ? quittingProblem(urls)
                     : "another KelvoAgent holds " + lockFile.string() + " but does not answer";
      return Role::refused;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

SingleInstance::Role SingleInstance::becomeRunning(platform::InstanceLock lock,
                                                   const std::filesystem::path& lockFile,
                                                   const char* xdgRuntimeDir) {
  // What a program that has ended published is left over: only the lock's holder removes it.
  if (auto left = platform::InstanceLock::publishedSocket(lockFile, uid_)) {
    ::unlink(left->c_str());
    if (left->parent_path().filename().string().starts_with("kelvo-agent-")) {
      ::rmdir(left->parent_path().c_str());
    }
  }
  lock.publish({});
  lock_ = std::move(lock);
  std::error_code ignored;
  auto folder = platform::privateSocketFolder(xdgRuntimeDir,
                                              std::filesystem::temp_directory_path(ignored), uid_);
  if (!folder) {
    problem_ = "no private folder for the single-instance socket (" + folder.error() +
               "); later starts cannot hand link addresses to this one";
    return Role::running;
  }
  // Made for this run (there was no runtime folder): it goes when the program ends.
  if (!xdgRuntimeDir || *folder != std::filesystem::path(xdgRuntimeDir)) madeFolder_ = *folder;
  auto socket = platform::instanceSocket(*folder, key_);
  if (!socket) {
    problem_ = socket.error();
    return Role::running;
  }
  ::unlink(socket->c_str());
  if (listen(*socket) && !lock_->publish(*socket)) {
    problem_ = lockFile.string() + ": the socket could not be named there";
  }
  return Role::running;
}

bool SingleInstance::listen(const std::filesystem::path& path) {
  auto listener = platform::listenAt(path);
  const auto made = listener ? base::fileIdentity(path, true) : std::nullopt;
  if (!made) {
    problem_ = listener ? path.string() + ": the socket vanished" : listener.error();
    if (listener) ::close(*listener);
    return false;
  }
  listener_ = *listener;
  socket_ = path;
  socketFile_ = *made;
  notifier_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { accept(); });
  return true;
}

void SingleInstance::accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // No descriptor left: the pending start stays readable, so the loop would spin on it;
      // it is tried again in a moment.
      if (errno == EMFILE || errno == ENFILE) {
        notifier_->setEnabled(false);
        QTimer::singleShot(kAcceptRetry, this, [this] {
          if (notifier_) notifier_->setEnabled(true);
        });
      }
      return;  // none pending (EAGAIN)
    }
    // Who connected: the kernel's word, taken when it connected.
    const auto peer = platform::peerCredentials(fd);
    // Every open connection holds a descriptor: too many, and the program has none left.
    if (open_ >= kMaxConnections || !peer || peer->uid != uid_) {
      ::close(fd);
      continue;
    }
    // Judged now, while the start that connected still waits for its answer: by the time its
    // message is in, a start made for an agent may have handed the connection on and ended.
    const bool agents = startedForAgent_ && startedForAgent_(peer->pid);
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
      ::close(fd);
      delete socket;
      continue;
    }
    serve(socket, agents);
  }
}

void SingleInstance::serve(QLocalSocket* socket, bool fromAgentLaunch) {
  ++open_;
  connect(socket, &QObject::destroyed, this, [this] { --open_; });
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(kMessageTimeout, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  connect(socket, &QLocalSocket::readyRead, this, [this, socket, fromAgentLaunch] {
    if (socket->bytesAvailable() > static_cast<qint64>(platform::kMaxHandOverBytes)) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    const QByteArray pending = socket->peek(static_cast<qint64>(platform::kMaxHandOverBytes));
    if (!pending.contains("\n\n") && !pending.startsWith('\n')) return;
    const QByteArray text = socket->readAll();
    auto message = platform::readHandOver(std::string_view(text.constData(), text.size()));
    // The line asks; the installed program file decides.
    const bool takeOver = !quitting_ && !fromAgentLaunch && takeOver_ && installedNames_ &&
                          message.version &&
                          AppLocation::compareVersions(*message.version, version_) > 0 &&
                          installedNames_(*message.version);
    // Quitting, it takes nothing: the later start waits for the lock instead.
    const bool taken = !quitting_ && !takeOver;
    const auto& answer = taken ? platform::kHandOverTaken : platform::kHandOverQuitting;
    socket->write(answer.data(), static_cast<qint64>(answer.size()));
    // Out before the quit a take-over begins can end the loop: the later start then waits for
    // this program's end as long as a quit may take.
    socket->flush();
    socket->disconnectFromServer();
    if (takeOver) {
      quitting_ = true;
      takeOver_(*message.version);
    } else if (taken) {
      deliver(HandOver{std::move(message.urls), fromAgentLaunch});
    }
  });
}

void SingleInstance::onReceived(std::function<void(HandOver)> received) {
  received_ = std::move(received);
  auto early = std::move(early_);
  early_.clear();
  for (auto& handOver : early) deliver(std::move(handOver));
}

void SingleInstance::deliver(HandOver handOver) {
  if (!received_) {
    early_.push_back(std::move(handOver));
    return;
  }
  // A Qt slot must not throw: a failure here is reported and the program goes on.
  try {
    received_(std::move(handOver));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "KelvoAgent: handing over link addresses failed: %s\n", e.what());
  }
}

}  // namespace kelvo
