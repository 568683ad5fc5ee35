#include "app/keyring_access.hpp"

#include <utility>

#include <boost/asio/post.hpp>

#include "platform/localization.hpp"

namespace kelvo {

using platform::SecretStatus;

KeyringAccess::KeyringAccess(Services services)
    : services_(std::move(services)),
      promptTurn_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      alive_(std::make_shared<KeyringAccess*>(this)) {
  // Connected before anyone who reads: a removal tried again goes before their reads.
  keyring_ = changed().connect([this] {
    if (removalPending_) retryRemoval();
  });
}

KeyringAccess::~KeyringAccess() {
  alive_.reset();
  endPrompt();
}

template <class Result, class Call>
void KeyringAccess::run(const platform::Executor& executor, Call call,
                        std::function<void(Result)> done) {
  boost::asio::post(executor, [keychain = services_.keychain, main = services_.main,
                               alive = std::weak_ptr(alive_), call = std::move(call),
                               done = std::move(done)]() mutable {
    Result result = call(keychain);
    boost::asio::post(main, [alive, done = std::move(done), result = std::move(result)]() mutable {
      if (!alive.expired() && done) done(std::move(result));
    });
  });
}

void KeyringAccess::readToken(std::function<void(Token)> done) {
  if (removalPending_) retryRemoval();
  struct Read {
    Token token;
    std::string said;
  };
  run<Read>(
      services_.calls,
      [](const Keychain& keychain) {
        Token token = keychain.read(Keychain::Item::machineToken);
        // Asked on the thread that read, before another call can change it.
        std::string said =
            !token && token.error() == SecretStatus::ioError ? keychain.lastFailure() : "";
        return Read{std::move(token), std::move(said)};
      },
      std::function<void(Read)>([this, done = std::move(done)](Read read) {
        if (!read.token && read.token.error() == SecretStatus::ioError) readFailure_ = read.said;
        // Read before a removal that is still to be done, or before the token that takes its
        // place was stored: that token is given up.
        if (removalPending_) read.token = Unexpected(SecretStatus::itemNotFound);
        done(std::move(read.token));
      }));
}

std::function<void(std::function<void(KeyringAccess::Token)>)> KeyringAccess::readerForAnyThread()
    const {
  return [main = services_.main, alive = std::weak_ptr(alive_)](std::function<void(Token)> done) {
    boost::asio::post(main, [alive, done = std::move(done)]() mutable {
      if (auto access = alive.lock()) (*access)->readToken(std::move(done));
    });
  };
}

void KeyringAccess::storeToken(std::string token, Done done) {
  const std::uint64_t write = ++writes_;
  ++storing_;
  run<SecretStatus>(
      services_.calls,
      [token = std::move(token)](const Keychain& keychain) {
        try {
          keychain.set(token, Keychain::Item::machineToken);
          return SecretStatus::success;
        } catch (const KeychainError& e) {
          return static_cast<SecretStatus>(e.status);
        }
      },
      Done([this, write, done = std::move(done)](SecretStatus status) {
        --storing_;
        // The new token takes the place of the one given up only once it is kept: until then a
        // read may still find the old one.
        if (write == writes_ && status == SecretStatus::success) removalPending_ = false;
        if (done) done(status);
      }));
}

void KeyringAccess::removeToken(Done done) {
  const std::uint64_t write = ++writes_;
  removalPending_ = true;
  removing_ = true;
  run<SecretStatus>(
      services_.calls,
      [](const Keychain& keychain) { return keychain.remove(Keychain::Item::machineToken); },
      Done([this, write, done = std::move(done)](SecretStatus status) {
        removing_ = false;
        if (write == writes_) removalPending_ = status != SecretStatus::success;
        if (done) done(status);
      }));
}

void KeyringAccess::retryRemoval() {
  // A store under way replaces the token itself; removed after it, the new token would go.
  if (!removing_ && storing_ == 0) removeToken();
}

void KeyringAccess::unlock(Done done) {
  prompt([](const Keychain& keychain) { return keychain.unlock(Keychain::Item::machineToken); },
         std::move(done));
}

void KeyringAccess::prepareToStore(Done done) {
  prompt([](const Keychain& keychain) { return keychain.prepareToStore(); }, std::move(done));
}

void KeyringAccess::prompt(std::function<SecretStatus(const Keychain&)> call, Done done) {
  endPrompt();
  const std::uint64_t turn = promptTurn_->load();
  run<SecretStatus>(
      services_.prompts,
      [turns = promptTurn_, turn, call = std::move(call)](const Keychain& keychain) {
        // Asked for again, or its wait ended, before its turn came.
        if (turns->load() != turn) return SecretStatus::userCanceled;
        return call(keychain);
      },
      Done([this, done = std::move(done)](SecretStatus status) {
        if (done) done(status);
        // Whoever waits for the keyring reads it again: its own signals may have come first, or
        // never.
        changed()();
      }));
}

void KeyringAccess::endPrompt() {
  ++*promptTurn_;
  services_.keychain.abandonPrompts();
}

std::string keyringReason(SecretStatus status) {
  if (platform::isLocked(status)) return L("keyring.reason.locked");
  switch (status) {
    case SecretStatus::notAvailable:
      return L("keyring.reason.absent");
    case SecretStatus::noAnswer:
      return L("keyring.reason.notAnswering");
    default:
      return L("keyring.reason.failed");
  }
}

}  // namespace kelvo
