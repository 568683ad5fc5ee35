#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/input_events.hpp"
#include "platform/press_targets.hpp"

namespace kelvo::platform {

// Events posted through the XTest extension over a display connection of its own.
//
// Buttons are X buttons 1 (left), 2 (middle) and 3 (right); modifiers are the Control, Shift
// and Alt keys pressed around the event. Wheel pixels become wheel clicks (buttons 4 to 7) of
// kPixelsPerWheelClick each; what is left over below one click is kept for the next turn, and
// one turn posts at most kMaxWheelClicks per direction.
//
// Characters and keys the keyboard map does not hold are bound to spare keycodes (ones without
// any keysym), all those of one call in one batch, before the key events are posted. Clients
// read the new map only when they handle the key events, so the bindings stay until no typing
// has happened for kRestoreAfter, and are then removed again (also on destruction).
//
// Where presses go is asked on the same connection, and a hold grabs the server with it: the
// events posted during the hold are still processed, those of every other client wait.
//
// Each button press's time is told (tellPressTimes) from the raw press event (X Input 2.1) the
// server made while it processed that very XTest request: the first one of that button whose
// sequence number is not older than the request's. Each key press's time is told (tellKeyTimes)
// the same way, from the raw key presses of the server's XTest keyboard (never the owner's
// keyboard) made from the first key request of the call on. Raw events are selected on the root
// only around one call, so none pile up between them. Without X Input 2.1 no time is told.
class XTestInputEvents final : public InputEvents, public PressTargets {
 public:
  static constexpr std::int32_t kPixelsPerWheelClick = 40;
  static constexpr std::int64_t kMaxWheelClicks = 100;
  static constexpr std::chrono::milliseconds kRestoreAfter{1000};

  XTestInputEvents();
  ~XTestInputEvents() override;
  XTestInputEvents(const XTestInputEvents&) = delete;
  XTestInputEvents& operator=(const XTestInputEvents&) = delete;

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
  void tellPressTimes(PressTold told) override;
  void tellKeyTimes(KeyTold told) override;

  std::optional<PressTarget> targetAt(base::Point at) override;
  std::optional<PressTarget> keysTarget() override;
  bool showsAny(const std::vector<std::uint64_t>& windows) override;
  void hold() override;
  void release() override;

  // Removes the bindings now, as destruction would (for a program that ends without it).
  void restoreKeymap();

  // Keycodes currently bound to characters the map lacked (for tests).
  std::size_t boundSpareKeycodes();

 private:
  struct Keymap;
  // One key to tap, with Shift held when the character is on the key's second level.
  struct Stroke {
    unsigned char keycode = 0;  // 0: nothing to tap
    bool shift = false;
  };

  bool motion(base::Point to);
  void modifierKeys(Modifiers modifiers, bool down);
  bool key(std::uint32_t keysym, bool down);
  // Keystrokes for `keysyms`, binding the missing ones to spare keycodes in one batch.
  std::vector<Stroke> strokesFor(const std::vector<std::uint32_t>& keysyms);
  void postStrokes(const std::vector<Stroke>& strokes);
  // Posts a press of X button `number`; its time when the server told it.
  std::optional<std::uint32_t> postTimedPress(unsigned int number);
  // Runs `post` (posting key events), telling the time of each key press it posted.
  void postTimedKeys(const std::function<void()>& post);
  // Takes every queued event; calls `seen` with each raw event of type `evtype` not older than
  // request `request` (none with 0).
  void takeRaw(unsigned long request, int evtype, const std::function<void(const void* raw)>& seen);
  // Selects raw events of type `evtype` on the root; 0: none.
  void selectRaw(int evtype);
  void restoreSpares();  // with mutex_ held
  void restoreLoop();

  std::mutex mutex_;
  void* display_ = nullptr;  // Display*, kept out of this header
  std::int64_t wheelRestY_ = 0;
  std::int64_t wheelRestX_ = 0;
  std::map<std::uint32_t, unsigned char> spares_;  // keysym -> bound spare keycode
  std::chrono::steady_clock::time_point lastBinding_{};
  std::condition_variable restoreWake_;
  bool stopping_ = false;
  std::thread restorer_;
  int holds_ = 0;          // open holds; the server is grabbed while above 0
  int inputOpcode_ = 0;    // X Input's major opcode; 0 without X Input 2.1
  int xtestKeyboard_ = 0;  // the server's XTest keyboard device; 0: not found
  PressTold told_;
  KeyTold keyTold_;
};

}  // namespace kelvo::platform
