#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kelvo::testing {

// A broken keyring: it owns the Secret Service's name ("org.freedesktop.secrets") on the bus at
// `busAddress` and answers every call with the error kError, saying kMessage. It answers on a
// thread of its own; the test process gets a Qt application object for it if it has none.
class FailingSecretService {
 public:
  static constexpr std::string_view kError = "org.freedesktop.DBus.Error.Failed";
  static constexpr std::string_view kMessage = "the keyring's file is damaged";

  explicit FailingSecretService(const std::string& busAddress);
  ~FailingSecretService();
  FailingSecretService(const FailingSecretService&) = delete;
  FailingSecretService& operator=(const FailingSecretService&) = delete;

  // It owns the name.
  bool started() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::testing
