// A Qt application besides this program, read the ways the program reads applications: a tree
// walk, the element under a point and its actions. Qt's bridge crashes on some calls other
// bridges answer, and an application of the owner's must outlive every read.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <sys/wait.h>

#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "support/child_process.hpp"

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::IsSupersetOf;

// The process's end, if it has ended (left for ChildProcess to reap).
std::optional<std::string> ended(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return "not a child";
  }
  if (info.si_pid == 0) return std::nullopt;
  if (info.si_code == CLD_EXITED) return "exited with " + std::to_string(info.si_status);
  return "killed by signal " + std::to_string(info.si_status);
}

struct Seen {
  AxElementInfo info;
  std::size_t listed = 0;  // children listed
};

// Depth first, as a tree walk reads: each element's description, the actions of those with a
// size on screen, and the children of those that have any.
void walk(Accessibility& api, const AxElement& element, int depth, std::vector<Seen>& out) {
  auto info = api.describe(element);
  if (!info || depth > 20) return;
  if (info->frame && info->frame->size.width > 0 && info->frame->size.height > 0) {
    (void)api.actionNames(element);
  }
  std::vector<AxElement> children;
  if (info->childCount != std::size_t{0}) {
    if (auto listed = api.children(element)) children = std::move(*listed);
  }
  out.push_back({*info, children.size()});
  for (const auto& child : children) walk(api, child, depth + 1, out);
}

std::vector<std::string> titlesOf(const std::vector<Seen>& seen, const std::string& role) {
  std::vector<std::string> titles;
  for (const auto& s : seen) {
    if (s.info.role == role && s.info.title) titles.push_back(*s.info.title);
  }
  return titles;
}

TEST(AtspiQtApplicationTest, AQtApplicationIsReadWholeAndOutlivesTheReads) {
  AtspiAccessibility api;
  ASSERT_TRUE(api.connected());
  testing::ChildProcess app({KELVO_BINARY_DIR "/tests/kelvo_qt_widget_app"});
  ASSERT_GT(app.pid(), 0);

  // Until it has joined the bus with its window; listing the windows already reads them.
  AxElement application;
  std::vector<AxElement> windows;
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (windows.empty() && !ended(app.pid()) && std::chrono::steady_clock::now() < giveUp) {
    application = api.applicationElement(app.pid());
    if (application) {
      windows = readElements(api, application, ax::kWindows).value_or(std::vector<AxElement>{});
    }
    if (windows.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(ended(app.pid()), std::nullopt);
  ASSERT_EQ(windows.size(), 1u) << "the application never showed its window on the bus";

  // Qt lays the window out after mapping it: until the buttons have their frames.
  std::vector<Seen> seen;
  const auto laidOut = [&] {
    return std::count_if(seen.begin(), seen.end(), [](const Seen& s) {
             return s.info.role == "AXButton" && s.info.frame && s.info.frame->size.width > 0;
           }) == 3;
  };
  for (int round = 0; round < 50 && !laidOut() && !ended(app.pid()); ++round) {
    if (round > 0) std::this_thread::sleep_for(100ms);
    seen.clear();
    api.runExclusive([&] { walk(api, windows[0], 0, seen); });
  }
  ASSERT_EQ(ended(app.pid()), std::nullopt);
  ASSERT_TRUE(laidOut()) << seen.size() << " elements";

  // Every element comes with its texts and its child count, and the count is what is listed.
  const Seen& window = seen.front();
  EXPECT_EQ(window.info.role, "AXWindow");
  EXPECT_EQ(window.info.title, "Qt widget app");
  for (const auto& s : seen) {
    EXPECT_EQ(s.info.childCount, s.listed) << s.info.role.value_or("?");
  }
  EXPECT_THAT(titlesOf(seen, "AXButton"), IsSupersetOf({"First", "Second", "Third"}));
  const auto second = std::find_if(seen.begin(), seen.end(),
                                   [](const Seen& s) { return s.info.title == "Second"; });
  ASSERT_NE(second, seen.end());
  EXPECT_EQ(second->info.description, "The Second button");
  EXPECT_THAT(seen,
              Contains(::testing::Field(
                  &Seen::info, ::testing::Field(&AxElementInfo::value, AxValue("Shown text")))));

  // The element under a button's centre, as a click or a probe finds it, with its actions and
  // the way up to its window; then the press, and what a probe asks of the application.
  const AxFrame frame = *second->info.frame;
  const base::Point centre{frame.origin.x + frame.size.width / 2,
                           frame.origin.y + frame.size.height / 2};
  for (const auto& hit : {api.elementAtPoint(centre.x, centre.y),
                          api.elementAtPointIn(windows[0], centre.x, centre.y)}) {
    ASSERT_TRUE(hit);
    auto info = api.describe(*hit);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "Second");
    auto actions = api.actionNames(*hit);
    ASSERT_TRUE(actions);
    EXPECT_THAT(*actions, Contains(ax::kPress));
    AxElement up = *hit;
    while (up && readText(api, up, ax::kRole) != "AXWindow") up = readElement(api, up, ax::kParent);
    EXPECT_EQ(readText(api, up, ax::kTitle), "Qt widget app");
  }
  auto hit = api.elementAtPoint(centre.x, centre.y);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(api.performAction(*hit, ax::kPress));
  for (auto name : {ax::kFocusedWindow, ax::kMenuBar, ax::kFocusedUIElement}) {
    (void)api.attribute(application, name);
  }
  EXPECT_EQ(ended(app.pid()), std::nullopt);
}

}  // namespace
}  // namespace kelvo::platform
