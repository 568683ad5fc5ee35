#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/input_action.hpp"
#include "platform/hop.hpp"

namespace kelvo {

// How the request road drives the drawn agent pointer while it posts input. Points are X root
// coordinates, as the input driver's. Every operation may be called from any executor and never
// fails; approach() suspends its caller until the pointer has arrived (at most 0.24 s), the other
// five return at once and take effect in call order.
class AgentCursorPresenting {
 public:
  using Point = InputAction::Point;

  virtual ~AgentCursorPresenting() = default;

  virtual platform::Task<void> approach(Point point) = 0;
  virtual void clicked(Point at, std::int64_t count) = 0;
  virtual void dragged(Point from, Point to, std::int64_t durationMs) = 0;
  virtual void scrolled(Point at) = 0;
  virtual void typed(std::int64_t characters) = 0;
  virtual void pressed(std::vector<std::string> keys) = 0;
};

// The cursor that shows nothing; approach() returns at once.
class NoAgentCursor final : public AgentCursorPresenting {
 public:
  platform::Task<void> approach(Point) override { co_return; }
  void clicked(Point, std::int64_t) override {}
  void dragged(Point, Point, std::int64_t) override {}
  void scrolled(Point) override {}
  void typed(std::int64_t) override {}
  void pressed(std::vector<std::string>) override {}
};

}  // namespace kelvo
