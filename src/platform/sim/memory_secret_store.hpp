#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/secret_store.hpp"

namespace kelvo::platform {

// An in-memory secret store for tests and the simulated desktop. Thread-safe.
// Besides holding items it can act like a store whose service is missing or
// whose collection is locked, answer its prompts as told, force the status of any
// one operation, and it records every call so tests can tell an update from an add.
class MemorySecretStore final : public SecretStore {
 public:
  enum class Operation { read, update, add, remove, prepareToWrite, unlock, abandonPrompts };

  struct Call {
    Operation operation;
    std::string service;
    std::string account;
    bool operator==(const Call&) const = default;
  };

  // A locked store still tells whether the item exists, as a service does.
  Expected<std::string, SecretStatus> read(std::string_view service,
                                           std::string_view account) override;
  SecretStatus update(std::string_view service, std::string_view account,
                      std::string_view bytes) override;
  SecretStatus add(std::string_view service, std::string_view account,
                   std::string_view bytes) override;
  SecretStatus remove(std::string_view service, std::string_view account) override;
  // Recorded with an empty account. A locked store is unlocked only by a prompt answered with
  // answerPromptsWith(true).
  SecretStatus prepareToWrite(std::string_view service, bool mayPrompt) override;
  // Unlocks as the prompt is answered: by default nobody answers and it stays locked
  // (interactionNotAllowed).
  SecretStatus unlock(std::string_view service, std::string_view account) override;
  // Ends the waits for prompts held up (holdPrompts): they give userCanceled. Recorded with an
  // empty service and account.
  void abandonPrompts() override;
  // The text given with the failure forced last (failWith), whichever thread asks.
  std::string lastFailure() const override;

  // setAvailable and setLocked emit changed() on the calling thread when they change the state.
  // false: behaves as if no secret service were running (reads give nothing,
  // everything else fails with notAvailable).
  void setAvailable(bool available);
  // true: behaves like a locked collection that cannot be unlocked without a
  // prompt (reads give nothing, everything else fails with interactionNotAllowed).
  void setLocked(bool locked);
  // How the user answers the prompts of a locked store: true unlocks it, false leaves it locked
  // (userCanceled); nothing (the default): nobody answers.
  void answerPromptsWith(std::optional<bool> unlocks);
  // true: a prompt stays up, as one the owner leaves unanswered, and its call waits until
  // abandonPrompts() or holdPrompts(false); false (the default): prompts are answered at once.
  void holdPrompts(bool hold);
  // How many prompts are up and held now.
  int promptsHeld() const;
  // Makes every later call of `operation` fail with `status` (a failed read
  // gives nothing), the service saying `said`; nullopt lets the operation run normally again.
  void failWith(Operation operation, std::optional<SecretStatus> status, std::string said = {});

  // Direct access for tests; these calls are not recorded.
  void put(std::string_view service, std::string_view account, std::string_view bytes);
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;
  std::size_t itemCount() const;

  std::vector<Call> calls() const;
  void clearCalls();

 private:
  using Key = std::pair<std::string, std::string>;

  // The status every call of `operation` gets before touching the items, or
  // success when it may go ahead. Records the call. Requires mutex_.
  SecretStatus admit(Operation operation, std::string_view service, std::string_view account);

  mutable std::mutex mutex_;
  std::map<Key, std::string> items_;
  std::map<Operation, SecretStatus> forced_;
  std::string said_;
  std::vector<Call> calls_;
  // What a prompt does to a locked store; a held one waits, releasing `lock`. Requires mutex_.
  SecretStatus prompt(std::unique_lock<std::mutex>& lock);

  bool available_ = true;
  bool locked_ = false;
  std::optional<bool> promptAnswer_;
  bool holdPrompts_ = false;
  int promptsHeld_ = 0;
  std::uint64_t abandoned_ = 0;  // counts abandonPrompts()
  std::condition_variable promptEnded_;
};

}  // namespace kelvo::platform
