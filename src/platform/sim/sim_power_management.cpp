#include "platform/sim/sim_power_management.hpp"

#include <mutex>

namespace kelvo::platform {

struct SimPowerManagement::State {
  mutable std::mutex mutex;
  int held = 0;
  bool refusing = false;
  std::vector<std::string> names;
};

class SimPowerManagement::Assertion final : public PowerAssertion {
 public:
  Assertion(std::shared_ptr<State> state, bool held) : state_(std::move(state)), held_(held) {}
  ~Assertion() override {
    if (!held_) return;
    std::lock_guard lock(state_->mutex);
    --state_->held;
  }
  bool held() const override { return held_; }

 private:
  std::shared_ptr<State> state_;
  bool held_;
};

SimPowerManagement::SimPowerManagement() : state_(std::make_shared<State>()) {}

std::unique_ptr<PowerAssertion> SimPowerManagement::preventIdleSleep(const std::string& name) {
  std::lock_guard lock(state_->mutex);
  state_->names.push_back(name);
  const bool granted = !state_->refusing;
  if (granted) ++state_->held;
  return std::make_unique<Assertion>(state_, granted);
}

int SimPowerManagement::heldCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

std::vector<std::string> SimPowerManagement::takenNames() const {
  std::lock_guard lock(state_->mutex);
  return state_->names;
}

void SimPowerManagement::setRefusing(bool refusing) {
  std::lock_guard lock(state_->mutex);
  state_->refusing = refusing;
}

}  // namespace kelvo::platform
