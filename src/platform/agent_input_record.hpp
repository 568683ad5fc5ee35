#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/clock.hpp"
#include "platform/input_events.hpp"

namespace kelvo::platform {

// Whose input it is: the one place that knows what this program posted for agents. Every press
// and key the program's windows act on as the owner's is first asked here whether the program
// itself posted it (takePostedPress, isPostedKey: the very event, by the display's time of it);
// an agent's input never counts as the owner's, wherever it lands. Thread-safe.
class AgentInputRecord {
 public:
  // `monotonic` must outlive the record.
  explicit AgentInputRecord(const Clock& monotonic) : monotonic_(monotonic) {}
  AgentInputRecord(const AgentInputRecord&) = delete;
  AgentInputRecord& operator=(const AgentInputRecord&) = delete;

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
  // Whether a press of `button` stamped `time`, wherever it landed, is one the program posted
  // (taken or not), as takePostedPress tells, waiting as it does; takes nothing.
  bool isPostedPress(std::uint32_t time, InputEvents::Button button) const;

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
    bool taken = false;  // a window of the program received it
  };

  // With mutex_ held: drops the presses noted kPressSeenWithin ago or earlier.
  void forgetOldPresses() const;
  void note(PostedPress press);
  // With `lock` on mutex_: once nothing is being posted (kPressTimeWait at most), the posted
  // press or key like `wanted` (its kind, time and what), taken or not; none.
  PostedPress* posted(std::unique_lock<std::mutex>& lock, const PostedPress& wanted) const;
  // Whether `wanted` was posted and not taken yet; with `take`, it is taken.
  bool claim(const PostedPress& wanted, bool take);

  const Clock& monotonic_;
  mutable std::mutex mutex_;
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
