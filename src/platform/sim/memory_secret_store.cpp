#include "platform/sim/memory_secret_store.hpp"

namespace kelvo::platform {

SecretStatus MemorySecretStore::admit(Operation operation, std::string_view service,
                                      std::string_view account) {
  calls_.push_back(Call{operation, std::string(service), std::string(account)});
  if (!available_) return SecretStatus::notAvailable;
  if (locked_) return SecretStatus::interactionNotAllowed;
  if (auto it = forced_.find(operation); it != forced_.end()) return it->second;
  return SecretStatus::success;
}

Expected<std::string, SecretStatus> MemorySecretStore::read(std::string_view service,
                                                            std::string_view account) {
  std::lock_guard lock(mutex_);
  const SecretStatus status = admit(Operation::read, service, account);
  auto it = items_.find(Key(service, account));
  if (status == SecretStatus::interactionNotAllowed && locked_ && it == items_.end()) {
    return Unexpected(SecretStatus::itemNotFound);
  }
  if (status != SecretStatus::success) return Unexpected(status);
  if (it == items_.end()) return Unexpected(SecretStatus::itemNotFound);
  return it->second;
}

SecretStatus MemorySecretStore::update(std::string_view service, std::string_view account,
                                       std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (auto status = admit(Operation::update, service, account); status != SecretStatus::success) {
    return status;
  }
  auto it = items_.find(Key(service, account));
  if (it == items_.end()) return SecretStatus::itemNotFound;
  it->second.assign(bytes);
  return SecretStatus::success;
}

SecretStatus MemorySecretStore::add(std::string_view service, std::string_view account,
                                    std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (auto status = admit(Operation::add, service, account); status != SecretStatus::success) {
    return status;
  }
  auto [it, inserted] = items_.try_emplace(Key(service, account), bytes);
  return inserted ? SecretStatus::success : SecretStatus::duplicateItem;
}

SecretStatus MemorySecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto status = admit(Operation::remove, service, account); status != SecretStatus::success) {
    return status;
  }
  return items_.erase(Key(service, account)) > 0 ? SecretStatus::success
                                                 : SecretStatus::itemNotFound;
}

SecretStatus MemorySecretStore::prompt(std::unique_lock<std::mutex>& lock) {
  if (holdPrompts_) {
    const std::uint64_t began = abandoned_;
    ++promptsHeld_;
    promptEnded_.wait(lock, [&] { return !holdPrompts_ || abandoned_ != began; });
    --promptsHeld_;
    if (abandoned_ != began) return SecretStatus::userCanceled;
  }
  if (!promptAnswer_) return SecretStatus::interactionNotAllowed;
  if (!*promptAnswer_) return SecretStatus::userCanceled;
  locked_ = false;
  return SecretStatus::success;
}

SecretStatus MemorySecretStore::prepareToWrite(std::string_view service, bool mayPrompt) {
  std::unique_lock lock(mutex_);
  const SecretStatus status = admit(Operation::prepareToWrite, service, "");
  if (status == SecretStatus::interactionNotAllowed && locked_ && mayPrompt) return prompt(lock);
  return status;
}

SecretStatus MemorySecretStore::unlock(std::string_view service, std::string_view account) {
  std::unique_lock lock(mutex_);
  const SecretStatus status = admit(Operation::unlock, service, account);
  if (status == SecretStatus::interactionNotAllowed && locked_) return prompt(lock);
  return status;
}

void MemorySecretStore::abandonPrompts() {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{Operation::abandonPrompts, "", ""});
    ++abandoned_;
  }
  promptEnded_.notify_all();
}

void MemorySecretStore::holdPrompts(bool hold) {
  {
    std::lock_guard lock(mutex_);
    holdPrompts_ = hold;
  }
  promptEnded_.notify_all();
}

int MemorySecretStore::promptsHeld() const {
  std::lock_guard lock(mutex_);
  return promptsHeld_;
}

void MemorySecretStore::setAvailable(bool available) {
  {
    std::lock_guard lock(mutex_);
    if (available_ == available) return;
    available_ = available;
  }
  changed()();
}

void MemorySecretStore::setLocked(bool locked) {
  {
    std::lock_guard lock(mutex_);
    if (locked_ == locked) return;
    locked_ = locked;
  }
  changed()();
}

void MemorySecretStore::answerPromptsWith(std::optional<bool> unlocks) {
  std::lock_guard lock(mutex_);
  promptAnswer_ = unlocks;
}

void MemorySecretStore::failWith(Operation operation, std::optional<SecretStatus> status,
                                 std::string said) {
  std::lock_guard lock(mutex_);
  if (status) {
    forced_[operation] = *status;
    said_ = std::move(said);
  } else {
    forced_.erase(operation);
  }
}

void MemorySecretStore::put(std::string_view service, std::string_view account,
                            std::string_view bytes) {
  std::lock_guard lock(mutex_);
  items_[Key(service, account)].assign(bytes);
}

std::optional<std::string> MemorySecretStore::peek(std::string_view service,
                                                   std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(Key(service, account));
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemorySecretStore::itemCount() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::vector<MemorySecretStore::Call> MemorySecretStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void MemorySecretStore::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::string MemorySecretStore::lastFailure() const {
  std::lock_guard lock(mutex_);
  return said_;
}

}  // namespace kelvo::platform
