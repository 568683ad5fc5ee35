#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "base/expected.hpp"
#include "platform/executor.hpp"
#include "platform/keychain.hpp"

namespace kelvo {

// The machine token in the owner's keyring, reached without ever blocking the main thread.
//
// Reads, writes and removals run one at a time on an executor of their own, each answered within
// the store's few seconds; the keyring's prompts run beside them on another, since the owner may
// leave one up for minutes and nothing else may wait behind it. Every outcome comes back on the
// main thread. At most one prompt of this program is waited for: asking for another (unlock(),
// prepareToStore()) ends the wait for the one before, and so does endPrompt(); the keyring's
// window may stay up for the owner.
//
// This is the one reader of the machine token: connecting, linking and the recording service all
// read it here. A removal the keyring could not do is kept pending: until it is done, or a new
// token has been stored, reads give no token (a token given up is never used again, not even by
// a read that was under way when the new one was handed over), and it is tried again whenever
// the keyring changes.
//
// Main thread only. Outcomes are dropped once the object is gone; a call under way then is not
// waited for (DedicatedThread).
class KeyringAccess final {
 public:
  struct Services {
    const Keychain& keychain;
    platform::Executor main;
    // Serial: the keyring's calls.
    platform::Executor calls;
    // Serial: the keyring's prompts.
    platform::Executor prompts;
  };
  using Token = Expected<std::string, platform::SecretStatus>;
  using Done = std::function<void(platform::SecretStatus)>;

  explicit KeyringAccess(Services services);
  // Ends the wait for a prompt, so that its thread ends.
  ~KeyringAccess();
  KeyringAccess(const KeyringAccess&) = delete;
  KeyringAccess& operator=(const KeyringAccess&) = delete;

  // The stored machine token, or why there is none (Keychain::read).
  void readToken(std::function<void(Token)> done);
  // readToken() for any thread: posts the read to the main thread, where `done` runs with the
  // outcome; dropped unanswered when the object is gone by then.
  std::function<void(std::function<void(Token)>)> readerForAnyThread() const;
  // What the keyring said with the last read that failed with an error of its own (ioError);
  // empty when it said nothing.
  const std::string& readFailure() const { return readFailure_; }
  // Stores `token` in place of any other; a pending removal ends once it is stored.
  void storeToken(std::string token, Done done);
  // Deletes the token: success once there is none. Otherwise the removal stays pending.
  void removeToken(Done done = {});
  // Unlocks the keyring that keeps the token in its own prompt (Keychain::unlock).
  void unlock(Done done = {});
  // Whether a new token could be stored now, letting the keyring ask the owner to create or
  // unlock where it goes (Keychain::prepareToStore).
  void prepareToStore(Done done);
  // Ends the wait for this program's prompt that is up or about to come up.
  void endPrompt();
  // Tells everyone waiting for the keyring to read it again (changed()): one that did not answer,
  // or answered with an error, sends no signal when it does again.
  void mayAnswerNow() { changed()(); }

  // The keyring may answer otherwise than before: its own signals (Keychain::changed), and the
  // end of each of this program's prompts. Main thread.
  boost::signals2::signal<void()>& changed() const { return services_.keychain.changed(); }
  // A removal could not be done and waits for the keyring (or for a new token to be stored).
  bool removalPending() const { return removalPending_; }

 private:
  // Runs `call` on `executor` and hands its result to `done` on the main thread.
  template <class Result, class Call>
  void run(const platform::Executor& executor, Call call, std::function<void(Result)> done);
  void prompt(std::function<platform::SecretStatus(const Keychain&)> call, Done done);
  void retryRemoval();

  Services services_;
  std::string readFailure_;
  bool removalPending_ = false;
  bool removing_ = false;
  // Stores under way: each takes the place of a removal pending, once done.
  int storing_ = 0;
  // Counts the stores and removals asked for: only the latest says whether one is pending.
  std::uint64_t writes_ = 0;
  // Counts the prompts asked for; one asked for before the latest is not shown.
  std::shared_ptr<std::atomic<std::uint64_t>> promptTurn_;
  boost::signals2::scoped_connection keyring_;
  std::shared_ptr<KeyringAccess*> alive_;
};

// Why the keyring did not do what was asked, as a phrase for the sentences that name the reason.
std::string keyringReason(platform::SecretStatus status);

}  // namespace kelvo
