#pragma once

#include <memory>
#include <string>

namespace kelvo::platform {

// One held request that the computer does not go to sleep while idle. It is
// released when the object is destroyed.
class PowerAssertion {
 public:
  virtual ~PowerAssertion() = default;
  // Whether the system granted the request; a refused one holds nothing.
  virtual bool held() const = 0;
};

class PowerManagement {
 public:
  virtual ~PowerManagement() = default;

  // Asks the system to keep the computer awake while idle, listed under `name`.
  // Never fails: a refusal gives an assertion that holds nothing. Main thread.
  virtual std::unique_ptr<PowerAssertion> preventIdleSleep(const std::string& name) = 0;
};

}  // namespace kelvo::platform
