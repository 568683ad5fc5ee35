#pragma once

#include <chrono>
#include <condition_variable>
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

  // The pointer presses posted for agents, each known by the display's time of it, so that the
  // program's own windows can drop one that reaches them all the same (a window manager
  // replaying a press it held, a pointer grab): each is kept until a window of the program
  // receives it or for kPressSeenWithin.
  static constexpr std::chrono::milliseconds kPressSeenWithin{2000};
  // The most presses kept; beyond it the oldest goes.
  static constexpr std::size_t kMaxPostedPresses = 256;
  // How long a window's press waits for the time of a press being posted to be known.
  static constexpr std::chrono::milliseconds kPressTimeWait{500};

  // Marks a press as being posted from its making until it is destroyed: until then its time is
  // not known yet, and a window's press may be that one.
  class Posting {
   public:
    explicit Posting(AgentInputRecord& record);
    ~Posting();
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;

   private:
    AgentInputRecord& record_;
  };
  // Notes a posted press of `button` that the display stamped `time`.
  void notePress(InputEvents::Button button, std::uint32_t time);
  // Whether a press of `button` stamped `time` that one of this program's windows received is
  // one the program posted: the very event, by its time, noted less than kPressSeenWithin ago.
  // That press is taken: each posted press is recognised once. Never the owner's press, wherever
  // it lands. While a press is being posted, waits for its time (at most kPressTimeWait, on a
  // real clock: the display answers within milliseconds).
  bool takePostedPress(std::uint32_t time, InputEvents::Button button);
  // Whether a press of `button` stamped `time`, wherever it landed, is one the program posted
  // (taken or not), as takePostedPress tells, waiting as it does; takes nothing.
  bool isPostedPress(std::uint32_t time, InputEvents::Button button) const;

 private:
  struct PostedPress {
    std::uint32_t time = 0;
    InputEvents::Button button = InputEvents::Button::left;
    Duration noted{};
    bool taken = false;  // a window of the program received it
  };

  void begin();
  void end();
  // With mutex_ held: drops the presses noted kPressSeenWithin ago or earlier.
  void forgetOldPresses() const;
  // With `lock` on mutex_: once no press is being posted (kPressTimeWait at most), the posted
  // press of `button` stamped `time`, taken or not; none.
  PostedPress* postedPress(std::unique_lock<std::mutex>& lock, std::uint32_t time,
                           InputEvents::Button button) const;

  const Clock& monotonic_;
  mutable std::mutex mutex_;
  int underWay_ = 0;
  std::optional<Duration> lastEnded_;
  mutable std::deque<PostedPress> presses_;  // oldest first
  int posting_ = 0;                          // presses whose time is not known yet
  mutable std::condition_variable posted_;   // a press being posted ended
};

// Input events posted through `inner`, each one noted in `record` while it is posted, and each
// press by the time `inner` tells of it.
class RecordedInputEvents final : public InputEvents {
 public:
  // Both must outlive this object; `inner` tells this object its presses' times.
  RecordedInputEvents(InputEvents& inner, AgentInputRecord& record);
  ~RecordedInputEvents() override;
  RecordedInputEvents(const RecordedInputEvents&) = delete;
  RecordedInputEvents& operator=(const RecordedInputEvents&) = delete;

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
