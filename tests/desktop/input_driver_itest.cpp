// The input driver on the real desktop: text, chords and drags reaching real applications.
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "desktop/await_task.hpp"
#include "desktop/input_driver.hpp"
#include "platform/system_clocks.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (Bool, None) clash with the headers above.
#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "platform/linux/x11/ewmh_workspace.hpp"
#include "platform/linux/x11/x_pointer.hpp"
#include "platform/linux/x11/xtest_input_events.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using base::Point;
using base::Size;
using platform::AxElement;
using testing::ChildProcess;
namespace ax = platform::ax;

// Polls `done` until it holds or 30 s passed: waits on other processes, not on a clock.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class InputDriverDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(x.display, nullptr); }

  // Whether `pid` is the front application and its window has the keyboard focus. The active
  // window property alone can still name a closed window whose id a new client reuses.
  bool inFront(pid_t pid) {
    const auto front = workspace.frontmostApplication();
    if (!front || front->pid != pid) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display, &focus, &revert);
    const Atom pidAtom = XInternAtom(x.display, "_NET_WM_PID", False);
    for (Window w = focus; w != 0 && w != DefaultRootWindow(x.display);) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x.display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                             &count, &after, &data) == Success &&
          data != nullptr) {
        const auto owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
        if (count == 1) return owner == pid;
      }
      Window root = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(x.display, w, &root, &parent, &children, &n)) return false;
      if (children != nullptr) XFree(children);
      w = parent;
    }
    return false;
  }

  struct DisplayConnection {
    Display* display = XOpenDisplay(nullptr);
    ~DisplayConnection() {
      if (display != nullptr) XCloseDisplay(display);
    }
  } x;
  platform::EwmhWorkspace workspace;
  platform::XTestInputEvents events;
  platform::XPointer pointer;
  platform::SystemClocks clocks;
  boost::asio::io_context io;
  InputDriver driver{events, pointer, clocks.monotonic(), io.get_executor()};
};

// A move, a click or a drag has reached the server when it returns: the pointer read on
// another connection right after it (as a screenshot or the next act does) is where it ended,
// not a step behind. Many repetitions, as the server may serve the other connection first.
TEST_F(InputDriverDesktopTest, ThePointerIsWhereAnActLeftItWhenTheActReturns) {
  for (int i = 0; i < 300; ++i) {
    const Point to{100.0 + (i % 7) * 37, 100.0 + (i % 5) * 41};
    switch (i % 3) {
      case 0:
        driver.move(to);
        break;
      case 1:
        testing::awaitTask(
            io, driver.drag({to.x + 90, to.y + 60}, to, InputAction::MouseButton::left, 0, {}));
        break;
      default:
        driver.click(to, InputAction::MouseButton::left, 1, {});
        break;
    }
    const auto at = driver.cursorPosition();
    ASSERT_EQ(at.x, to.x) << "act " << i;
    ASSERT_EQ(at.y, to.y) << "act " << i;
  }
}

TEST_F(InputDriverDesktopTest, AnXtermReceivesTheExactTextAndTheReturnChord) {
  // Characters beyond the keyboard map: accented, currency, CJK, an emoji outside the BMP.
  const std::string text =
      "plain \xC3\xA9\xE2\x82\xAC\xE4\xBD\xA0 ok \xF0\x9F\x99\x82 "
      "and a line longer than one chunk of twenty";
  testing::TempDir temp("kelvo-input");
  const auto out = temp.path() / "line.txt";
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ChildProcess xterm({"xterm", "-u8", "-geometry", "80x5+40+40", "-e", "sh", "-c",
                      "IFS= read -r line && printf %s \"$line\" > '" + out.string() + "'"});
  ASSERT_GT(xterm.pid(), 0);
  ASSERT_TRUE(waitFor([&] { return inFront(xterm.pid()); })) << "the xterm never came to front";

  // Another program in this session may have left the euro sign on the map: it must stay as
  // it was found.
  const KeyCode euroBefore = XKeysymToKeycode(x.display, 0x010020ac);
  testing::awaitTask(io, driver.type(text, {}));
  EXPECT_GT(events.boundSpareKeycodes(), 0U) << "characters off the map use spare keycodes";
  driver.pressKeys({"Return"});
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(out) && !fileText(out).empty(); }));
  ASSERT_TRUE(waitFor([&] { return fileText(out) == text; }));
  EXPECT_EQ(fileText(out), text);

  // Once typing has stopped, the spare keycodes are unbound again.
  ASSERT_TRUE(waitFor([&] { return events.boundSpareKeycodes() == 0; }));
  DisplayConnection fresh;  // a new connection reads the keyboard map as it is now
  EXPECT_EQ(XKeysymToKeycode(fresh.display, 0x010020ac), euroBefore)
      << "the euro sign is bound no more";
}

// Depth first, keeping elements of the roles asked for that lie on the screen.
void collect(platform::Accessibility& api, const AxElement& element, int depth,
             const std::vector<std::string>& roles,
             std::vector<std::pair<std::string, AxElement>>& out) {
  if (depth > 40 || out.size() > 200) return;
  const auto role = platform::readText(api, element, ax::kRole);
  if (role && std::find(roles.begin(), roles.end(), *role) != roles.end()) {
    const auto size = api.attribute(element, ax::kSize);
    if (size && std::holds_alternative<Size>(*size) && std::get<Size>(*size).width > 0) {
      out.emplace_back(*role, element);
    }
  }
  for (const auto& child :
       platform::readElements(api, element, ax::kChildren).value_or(std::vector<AxElement>{})) {
    collect(api, child, depth + 1, roles, out);
  }
}

struct Frame {
  double x = 0, y = 0, w = 0, h = 0;
  InputDriving::Point centre() const { return {x + w / 2, y + h / 2}; }
};

std::optional<Frame> frameOf(platform::Accessibility& api, const AxElement& element) {
  const auto position = api.attribute(element, ax::kPosition);
  const auto size = api.attribute(element, ax::kSize);
  if (!position || !size || !std::holds_alternative<Point>(*position) ||
      !std::holds_alternative<Size>(*size)) {
    return std::nullopt;
  }
  const auto p = std::get<Point>(*position);
  const auto s = std::get<Size>(*size);
  if (p.x < 0 || p.y < 0 || s.width <= 0 || s.height <= 0 || p.x + s.width > 1920 ||
      p.y + s.height > 1080) {
    return std::nullopt;
  }
  return Frame{p.x, p.y, s.width, s.height};
}

template <class T>
std::optional<T> valueOf(platform::Accessibility& api, const AxElement& element,
                         std::string_view name = ax::kValue) {
  const auto value = api.attribute(element, name);
  if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
  return std::get<T>(*value);
}

TEST_F(InputDriverDesktopTest, AGtkFieldTakesAChordAndTextAfterADrag) {
  platform::AtspiAccessibility api;
  ASSERT_TRUE(api.connected());
  ChildProcess app({"gtk3-widget-factory"});
  ASSERT_GT(app.pid(), 0);
  ASSERT_TRUE(waitFor([&] { return inFront(app.pid()); }));

  std::optional<std::pair<AxElement, Frame>> field;
  std::optional<std::pair<AxElement, Frame>> slider;
  ASSERT_TRUE(waitFor([&] {
    const AxElement application = api.applicationElement(app.pid());
    if (!application) return false;
    std::vector<std::pair<std::string, AxElement>> found;
    api.runExclusive([&] { collect(api, application, 0, {"AXTextField", "AXSlider"}, found); });
    field.reset();
    slider.reset();
    for (const auto& [role, element] : found) {
      const auto frame = frameOf(api, element);
      if (!frame) continue;
      if (role == "AXTextField" && !field && valueOf<std::string>(api, element)) {
        field = {element, *frame};
      }
      // A slider that can move right: enabled, its value short of the end.
      if (role == "AXSlider" && !slider && frame->w > 4 * frame->h && frame->w >= 100 &&
          valueOf<bool>(api, element, ax::kEnabled).value_or(false) &&
          valueOf<double>(api, element).value_or(100) < 90) {
        slider = {element, *frame};
      }
    }
    return field && slider;
  })) << "no text field and horizontal slider on screen";

  // First, before typing can open any pop-up: drag the slider's knob to its right end; the
  // value grows and the pointer ends where the drag ended. The knob starts in the middle (the
  // value is half the range): a press in the widget's margin, left of its trough, would move
  // nothing.
  // Frames are read again now that the window manager has placed the window.
  std::optional<Frame> placed;
  ASSERT_TRUE(waitFor([&] {
    auto now = frameOf(api, slider->first);
    const bool settled = now && placed && now->x == placed->x && now->y == placed->y;
    placed = now;
    return settled;
  }));
  const Frame s = *placed;
  if (auto f = frameOf(api, field->first)) field->second = *f;
  const double y = s.y + s.h / 2;
  const auto before = valueOf<double>(api, slider->first);
  ASSERT_TRUE(before) << "the slider has no value";
  testing::awaitTask(
      io, driver.drag(s.centre(), {s.x + s.w - 2, y}, InputAction::MouseButton::left, 300, {}));
  const auto at = driver.cursorPosition();
  EXPECT_NEAR(at.x, s.x + s.w - 2, 1);
  EXPECT_NEAR(at.y, y, 1);
  std::optional<double> after;
  EXPECT_TRUE(waitFor([&] {
    after = valueOf<double>(api, slider->first);
    return after && *after > *before;
  })) << "the slider's value went from "
      << *before << " to " << after.value_or(-1);

  // Click into the field, select all with "cmd"+"a", type over it.
  const std::string typed =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE4\xBD\xA0\xE5\xA5\xBD and more";
  driver.click(field->second.centre(), InputAction::MouseButton::left, 1, {});
  ASSERT_TRUE(waitFor([&] {
    const auto focused = api.attribute(field->first, ax::kFocused);
    return focused && std::holds_alternative<bool>(*focused) && std::get<bool>(*focused);
  })) << "the click did not focus the field";
  driver.pressKeys({"cmd", "a"});
  testing::awaitTask(io, driver.type(typed, {}));
  EXPECT_TRUE(waitFor([&] { return valueOf<std::string>(api, field->first) == typed; }))
      << "the field holds \"" << valueOf<std::string>(api, field->first).value_or("(none)") << "\"";
}

}  // namespace
}  // namespace kelvo
