#include "ui/single_instance.hpp"

#include <QLocalSocket>
#include <cstdio>
#include <exception>
#include <thread>

#include <unistd.h>

namespace kelvo {

namespace {

// A hand-over larger than this is not a list of link addresses.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
constexpr auto kHandOverTimeout = std::chrono::seconds(2);
constexpr auto kRetryPause = std::chrono::milliseconds(25);

}  // namespace

SingleInstance::SingleInstance(std::string key, uid_t uid) : key_(std::move(key)), uid_(uid) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim(const std::vector<std::string>& urls,
                                           std::chrono::milliseconds wait) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  auto folder =
      platform::privateRuntimeFolder(xdg, std::filesystem::temp_directory_path(ignored), uid_);
  if (!folder) {
    problem_ = "no private folder for the single-instance socket (" + folder.error() +
               "); later starts cannot hand link addresses to this one";
    return Role::running;
  }
  auto paths = platform::instancePaths(*folder, key_);
  if (!paths) {
    problem_ = paths.error();
    return Role::running;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto lock = platform::InstanceLock::tryAcquire(paths->lock);
    if (!lock) {
      problem_ = lock.error();
      return Role::running;
    }
    if (*lock) {
      lock_ = std::move(*lock);
      // Whatever socket is there belongs to a program that has ended: the lock was free.
      ::unlink(paths->socket.c_str());
      listen(paths->socket);
      return Role::running;
    }
    switch (platform::handOver(paths->socket, urls, uid_, kHandOverTimeout)) {
      case platform::HandOverResult::taken:
        return Role::handedOver;
      case platform::HandOverResult::foreignPeer:
        problem_ = paths->socket.string() + " is served by another account; nothing was sent";
        return Role::refused;
      case platform::HandOverResult::noListener:
        break;  // starting up, or just ended: try again
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      problem_ = "another KelvoAgent holds " + paths->lock.string() + " but does not answer";
      return Role::refused;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

void SingleInstance::listen(const std::filesystem::path& path) {
  server_ = std::make_unique<QLocalServer>();
  if (!server_->listen(QString::fromStdString(path.string()))) {
    problem_ = path.string() + ": " + server_->errorString().toStdString();
    server_.reset();
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (platform::peerUid(static_cast<int>(socket->socketDescriptor())) != uid_) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() > kMaxMessageBytes) {
          socket->abort();
          return;
        }
        const QByteArray pending = socket->peek(kMaxMessageBytes);
        if (!pending.contains("\n\n") && !pending.startsWith('\n')) return;
        std::vector<std::string> urls;
        for (const QByteArray& line : socket->readAll().split('\n')) {
          if (!line.isEmpty()) urls.push_back(line.toStdString());
        }
        socket->disconnectFromServer();
        if (!urls.empty()) deliver(std::move(urls));
      });
    }
  });
}

void SingleInstance::onReceived(std::function<void(std::vector<std::string>)> received) {
  received_ = std::move(received);
  auto early = std::move(early_);
  early_.clear();
  for (auto& urls : early) deliver(std::move(urls));
}

void SingleInstance::deliver(std::vector<std::string> urls) {
  if (!received_) {
    early_.push_back(std::move(urls));
    return;
  }
  // A Qt slot must not throw: a failure here is reported and the program goes on.
  try {
    received_(std::move(urls));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "KelvoAgent: handing over link addresses failed: %s\n", e.what());
  }
}

}  // namespace kelvo
