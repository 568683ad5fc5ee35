#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/input_driving.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/input_events.hpp"
#include "platform/pointer.hpp"

namespace kelvo {

class PressGuard;

// Operates the desktop through the platform's synthesised events. It keeps no state of its own:
// the synchronous operations post on the caller's thread; drag() and type() hop onto `executor`
// (a serial executor of the shared pool) and pace their events on the monotonic clock.
// `events`, `pointer`, `monotonic` and `guard` must outlive the driver and every drag or typing it
// began.
//
// With `guard`, the events of every pointer action at a point (a drag: its press) are posted
// through PressGuard::postAt(), whose press targets must hold the display `events` posts to: a
// press that would reach a hidden application or this application's own window is refused
// (hiddenAppActive, kelvoUiProtected) with nothing posted, and no window can come over the point
// between that check and the events.
class InputDriver final : public InputDriving {
 public:
  // Clicks beyond this many in one action are dropped: every click is a pair of events, and an
  // action must not keep the request road busy for ever.
  static constexpr std::int64_t kMaxClickCount = 100;
  // Characters per typed chunk, and the pause after each chunk.
  static constexpr std::size_t kTypeChunk = 20;
  static constexpr std::int64_t kTypePauseMs = 4;

  InputDriver(platform::InputEvents& events, platform::Pointer& pointer, platform::Clock& monotonic,
              platform::Executor executor, const PressGuard* guard = nullptr);

  void move(Point to) override;
  void click(Point at, MouseButton button, std::int64_t count,
             std::vector<Modifier> modifiers) override;
  void mouseDown(Point at, MouseButton button) override;
  void mouseUp(Point at, MouseButton button) override;
  platform::Task<void> drag(Point from, Point to, MouseButton button, std::int64_t durationMs,
                            StepCheck between) override;
  void scroll(Point at, double dx, double dy) override;
  platform::Task<void> type(std::string text, StepCheck between) override;
  void pressKeys(std::vector<std::string> names) override;
  Point cursorPosition() override;

  // How a drag of `durationMs` is paced: this many movement steps, each followed by a pause.
  struct DragPacing {
    std::int64_t steps = 0;
    std::int64_t pauseMs = 0;
    friend bool operator==(const DragPacing&, const DragPacing&) = default;
  };
  static DragPacing dragPacing(std::int64_t durationMs);

  // A wheel amount as the event carries it: truncated toward zero, clamped to 32 bits, and 0
  // when it is not a number.
  static std::int32_t wheelAmount(double pixels);

 private:
  // Runs `post` as the guard lets it at `at` (at once without a guard).
  void postAt(Point at, const std::function<void()>& post) const;

  platform::InputEvents& events_;
  platform::Pointer& pointer_;
  platform::Clock& monotonic_;
  platform::Executor executor_;
  const PressGuard* guard_;
};

}  // namespace kelvo
