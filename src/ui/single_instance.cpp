#include "ui/single_instance.hpp"

#include <unistd.h>
#include <QCryptographicHash>
#include <QLocalSocket>

namespace kelvo {

namespace {

constexpr int kConnectWaitMs = 500;
constexpr int kWriteWaitMs = 2000;
// A hand-over larger than this is not a list of link addresses.
constexpr qint64 kMaxMessageBytes = 64 * 1024;

}  // namespace

SingleInstance::SingleInstance(const std::string& key) : name_(serverName(key)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const std::string& key) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256);
  return QStringLiteral("kelvo-agent-%1-%2")
      .arg(static_cast<qulonglong>(getuid()))
      .arg(QString::fromLatin1(digest.toHex().left(16)));
}

bool SingleInstance::forwardToRunning(const std::vector<std::string>& urls) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kConnectWaitMs)) return false;
  QByteArray message;
  for (const auto& url : urls) {
    // One address per line; a line break inside one would split it.
    if (url.find_first_of("\r\n") != std::string::npos) continue;
    message.append(QByteArray::fromStdString(url)).append('\n');
  }
  message.append('\n');  // an empty line ends the list
  socket.write(message);
  socket.waitForBytesWritten(kWriteWaitMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWriteWaitMs);
  return true;
}

bool SingleInstance::listen(std::function<void(std::vector<std::string>)> received) {
  received_ = std::move(received);
  server_ = std::make_unique<QLocalServer>();
  // Only this user may hand addresses over.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // A socket left by an instance that crashed: nobody answered forwardToRunning().
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) return false;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
        if (received_ && !urls.empty()) received_(std::move(urls));
      });
    }
  });
  return true;
}

}  // namespace kelvo
