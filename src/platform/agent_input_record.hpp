#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/clock.hpp"
#include "platform/input_events.hpp"

namespace kelvo::platform {

// When this program last acted on the desktop for an agent: posted input events, or asked the
// window manager to bring an application forward. A window manager moves the keyboard focus on
// such acts (a key chord that cycles windows, a click, an activation), so the program's own
// windows read this record to tell focus that the owner's hand gave them from focus that the
// program's own acts moved. Thread-safe.
class AgentInputRecord {
 public:
  // How long after an act ends the window manager, and this program's handling of the focus
  // change it makes, may still be catching up with it.
  static constexpr std::chrono::milliseconds kSettle{1000};

  // `monotonic` must outlive the record.
  explicit AgentInputRecord(const Clock& monotonic) : monotonic_(monotonic) {}
  AgentInputRecord(const AgentInputRecord&) = delete;
  AgentInputRecord& operator=(const AgentInputRecord&) = delete;

  // Marks an act as under way from its making until it is destroyed (or moved from); acts may
  // overlap and nest.
  class Acting {
   public:
    explicit Acting(AgentInputRecord& record);
    ~Acting();
    Acting(Acting&& other) noexcept;
    Acting& operator=(Acting&&) = delete;
    Acting(const Acting&) = delete;
    Acting& operator=(const Acting&) = delete;

   private:
    AgentInputRecord* record_;
  };
  [[nodiscard]] Acting acting() { return Acting(*this); }

  // True while an act is under way and for kSettle after the last one ended.
  bool isRecent() const;

  // The pointer presses posted for agents, so that the program's own windows can drop one that
  // reaches them all the same (a window manager replaying a press it held, a pointer grab): each
  // is kept until a window of the program receives it or for kPressSeenWithin.
  static constexpr std::chrono::milliseconds kPressSeenWithin{2000};
  // How far from its posted point (either way, in X root pixels) a press is still that press.
  static constexpr double kPressSlack = 2;
  // The most presses kept; beyond it the oldest goes.
  static constexpr std::size_t kMaxPostedPresses = 256;

  // Notes a press of `button` about to be posted at `at` (X root coordinates).
  void notePress(base::Point at, InputEvents::Button button);
  // Whether a press of `button` that one of this program's windows received at `at` is one the
  // program posted: a noted press of that button within kPressSlack of `at`, noted less than
  // kPressSeenWithin ago. That press is taken: each posted press is recognised once. A posted
  // press that went to another window stays noted until it is too old, so the owner's first
  // click at that very place within that time is taken for it (their next one passes).
  bool takePostedPress(base::Point at, InputEvents::Button button);

 private:
  struct PostedPress {
    base::Point at;
    InputEvents::Button button;
    Duration noted;
  };

  void begin();
  void end();
  // With mutex_ held: drops the presses noted kPressSeenWithin ago or earlier.
  void forgetOldPresses();

  const Clock& monotonic_;
  mutable std::mutex mutex_;
  int underWay_ = 0;
  std::optional<Duration> lastEnded_;
  std::deque<PostedPress> presses_;  // oldest first
};

// Input events posted through `inner`, each one noted in `record` while it is posted.
class RecordedInputEvents final : public InputEvents {
 public:
  // Both must outlive this object.
  RecordedInputEvents(InputEvents& inner, AgentInputRecord& record)
      : inner_(inner), record_(record) {}

  bool movePointer(base::Point to) override;
  bool dragPointer(base::Point to, Button button) override;
  bool pressButton(base::Point at, Button button, std::int64_t clickState,
                   Modifiers modifiers) override;
  bool releaseButton(base::Point at, Button button, std::int64_t clickState,
                     Modifiers modifiers) override;
  bool scrollWheel(std::int32_t dy, std::int32_t dx) override;
  bool pressKey(std::uint32_t keysym, Modifiers modifiers) override;
  bool releaseKey(std::uint32_t keysym, Modifiers modifiers) override;
  bool typeText(std::string_view text) override;

 private:
  InputEvents& inner_;
  AgentInputRecord& record_;
};

}  // namespace kelvo::platform
