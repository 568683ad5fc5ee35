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

// Whose input it is: the one place that knows what this program posted for agents. Every press
// and key the program's windows act on as the owner's is first asked here whether the program
// itself posted it (takePostedPress, isPostedKey: the very event, by the display's time of it);
// an agent's input never counts as the owner's, wherever it lands. It also tells when the program
// last acted for an agent (posted events, or asked the window manager to bring an application
// forward). Thread-safe.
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

  // The pointer presses and key presses posted for agents, each known by the display's time of
  // it, so that the program's own windows can drop one that reaches them all the same (a window
  // manager replaying a press it held, a pointer grab, a key that went to the focus before the
  // guard could look): each is kept until a window of the program receives it or for
  // kPressSeenWithin.
  static constexpr std::chrono::milliseconds kPressSeenWithin{2000};
  // The most presses and keys kept; beyond it the oldest goes.
  static constexpr std::size_t kMaxPostedPresses = 1024;
  // How long a window's press waits for the time of a press being posted to be known.
  static constexpr std::chrono::milliseconds kPressTimeWait{500};

  // Marks a press or keys as being posted from its making until it is destroyed: until then
  // their times are not known yet, and a window's press or key may be one of them.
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

  // Notes a posted key press of X keycode `keycode` that the display stamped `time`.
  void noteKey(std::uint32_t keycode, std::uint32_t time);
  // As takePostedPress(), of a key press of `keycode` stamped `time`; with `take` false, it is
  // only looked at (a key is first offered to the window's shortcuts, then delivered).
  bool isPostedKey(std::uint32_t time, std::uint32_t keycode, bool take);

 private:
  // A posted press (a button) or key press (a keycode).
  struct PostedPress {
    bool key = false;
    std::uint32_t time = 0;
    std::uint32_t what = 0;  // the button, or the keycode
    Duration noted{};
  };

  void begin();
  void end();
  // With mutex_ held: drops the presses noted kPressSeenWithin ago or earlier.
  void forgetOldPresses();
  void note(PostedPress press);
  // Whether `wanted` was posted (its time, kind and what), taking it with `take`; waits while
  // something is being posted.
  bool posted(const PostedPress& wanted, bool take);

  const Clock& monotonic_;
  mutable std::mutex mutex_;
  int underWay_ = 0;
  std::optional<Duration> lastEnded_;
  std::deque<PostedPress> presses_;  // oldest first
  int posting_ = 0;                  // presses whose time is not known yet
  std::condition_variable posted_;   // a press being posted ended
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
