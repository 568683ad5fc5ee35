#include "platform/sim/sim_login_session.hpp"

namespace kelvo::platform {

std::optional<LoginSessionRecord> SimLoginSession::current() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void SimLoginSession::setRecord(std::optional<LoginSessionRecord> record) {
  std::lock_guard lock(mutex_);
  record_ = record;
}

}  // namespace kelvo::platform
