#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {

// One running application per user and settings file. A second start hands its link addresses
// to the running one over a local socket and ends.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  // `key` tells instances apart (the settings file's path).
  explicit SingleInstance(const std::string& key);
  ~SingleInstance() override;

  // The local socket's name for `key`.
  static QString serverName(const std::string& key);

  // Hands `urls` to a running instance: true when one took them (this process should end).
  bool forwardToRunning(const std::vector<std::string>& urls);

  // Becomes the running instance; `received` gets the addresses later starts hand over, on the
  // main thread. False when the socket cannot be listened on.
  bool listen(std::function<void(std::vector<std::string>)> received);

 private:
  QString name_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(std::vector<std::string>)> received_;
};

}  // namespace kelvo
