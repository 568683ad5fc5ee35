#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/input_driving.hpp"
#include "platform/clock.hpp"
#include "platform/executor.hpp"
#include "platform/input_events.hpp"
#include "platform/pointer.hpp"

namespace kelvo {

class PressGuard;

// Operates the desktop through the platform's synthesised events. The synchronous operations
// post on the caller's thread; drag() and type() hop onto `executor` (a serial executor of the
// shared pool) and pace their events on the monotonic clock. Its one state is the buttons held
// down for agents (mouseDown() without its mouseUp()), each with its holder, kept under a lock
// so that any thread may let go of them; the destructor lets go of those still held.
// `events`, `pointer`, `monotonic` and `guard` must outlive the driver and every drag or typing it
// began.
//
// With `guard`, the events of every pointer action at a point (a drag: its press) are posted
// through PressGuard::postAt(), whose press targets must hold the display `events` posts to: a
// press that would reach a hidden application or this application's own window is refused
// (hiddenAppActive, kelvoUiProtected) with nothing posted, and no window can come over the point
// between that check and the events. Keys (a chord, each chunk of typed text) go through
// PressGuard::postKeys() the same way: refused while they would reach this application's window.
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
  ~InputDriver() override;
  InputDriver(const InputDriver&) = delete;
  InputDriver& operator=(const InputDriver&) = delete;

  void move(Point to) override;
  void click(Point at, MouseButton button, std::int64_t count,
             std::vector<Modifier> modifiers) override;
  void mouseDown(Point at, MouseButton button, const Holder& holder) override;
  void mouseUp(Point at, MouseButton button) override;
  platform::Task<void> drag(Point from, Point to, MouseButton button, std::int64_t durationMs,
                            StepCheck between) override;
  void scroll(Point at, double dx, double dy) override;
  platform::Task<void> type(std::string text, StepCheck between) override;
  void pressKeys(std::vector<std::string> names) override;
  Point cursorPosition() override;
  void releaseHeld() override;
  void releaseHeldFor(const std::string& connectionId) override;
  // releaseHeld(), or releaseHeldFor() with an id, run on the driver's executor: returns at once,
  // so the main thread never waits for a drag or typing under way there. Once the driver is gone
  // it does nothing (its destructor let go already).
  void releaseHeldSoon(std::optional<std::string> connectionId = std::nullopt);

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
  // A button held down for an agent.
  struct HeldButton {
    MouseButton button;
    Point at;  // where it went down
    Holder holder;
  };
  // The held buttons, shared with releases posted to the executor, which may run after the
  // driver is gone (`gone`).
  struct Holds {
    std::mutex mutex;
    std::vector<HeldButton> buttons;
    bool gone = false;
  };

  // Runs `post` as the guard lets it at `at` (at once without a guard).
  void postAt(Point at, const std::function<void()>& post) const;
  // Runs `post`, posting keys, as the guard lets it (at once without a guard).
  void postKeys(const std::function<void()>& post) const;
  // With the holds' mutex held: lets go of the held buttons `whose` holder is, where the pointer
  // is now.
  void letGo(const std::function<bool(const Holder&)>& whose);
  // `button` is up: no longer held by anyone.
  void forget(MouseButton button);

  platform::InputEvents& events_;
  platform::Pointer& pointer_;
  platform::Clock& monotonic_;
  platform::Executor executor_;
  const PressGuard* guard_;
  std::shared_ptr<Holds> holds_ = std::make_shared<Holds>();
};

}  // namespace kelvo
