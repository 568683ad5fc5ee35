#include <chrono>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/linux/atspi/atspi_accessibility.hpp"

extern char** environ;

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;

// A real GTK 3 application, started for the test and stopped by its pid.
struct WidgetFactory {
  pid_t pid = 0;
  WidgetFactory() {
    char program[] = "/usr/bin/gtk3-widget-factory";
    char* argv[] = {program, nullptr};
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) pid = 0;
  }
  ~WidgetFactory() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

struct Found {
  std::string role;
  std::optional<std::string> title;
  base::Point position;
  base::Size size;
  AxElement element;
};

// Depth first, keeping every element with a role and an on-screen frame.
void collect(Accessibility& api, const AxElement& element, int depth, std::vector<Found>& out) {
  if (depth > 40 || out.size() > 5000) return;
  auto role = readText(api, element, ax::kRole);
  auto position = api.attribute(element, ax::kPosition);
  auto size = api.attribute(element, ax::kSize);
  if (role && position && size && std::holds_alternative<base::Point>(*position) &&
      std::holds_alternative<base::Size>(*size)) {
    out.push_back({*role, readText(api, element, ax::kTitle), std::get<base::Point>(*position),
                   std::get<base::Size>(*size), element});
  }
  for (const auto& child :
       readElements(api, element, ax::kChildren).value_or(std::vector<AxElement>{})) {
    collect(api, child, depth + 1, out);
  }
}

bool onScreen(const Found& f) {
  return f.size.width > 0 && f.size.height > 0 && f.position.x >= 0 && f.position.y >= 0 &&
         f.position.x + f.size.width <= 1920 && f.position.y + f.size.height <= 1080;
}

TEST(AtspiAccessibilityTest, ReadsAndDrivesARealGtkApplication) {
  AtspiAccessibility api;
  ASSERT_TRUE(api.connected());
  WidgetFactory app;
  ASSERT_GT(app.pid, 0);

  // Wait for the application to reach the bus with a window.
  AxElement application;
  std::vector<AxElement> windows;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < give_up) {
    application = api.applicationElement(app.pid);
    if (application) {
      windows = readElements(api, application, ax::kWindows).value_or(std::vector<AxElement>{});
      if (!windows.empty()) break;
    }
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(application) << "the application never appeared on the accessibility bus";
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(api.processId(application), app.pid);
  EXPECT_EQ(readText(api, application, ax::kRole), "AXApplication");
  EXPECT_EQ(readText(api, windows[0], ax::kRole), "AXWindow");

  // GTK lays the window out after mapping it; wait until its widgets have their frames.
  std::vector<Found> found;
  std::vector<Found> buttons;
  std::vector<Found> fields;
  for (int attempt = 0; attempt < 50; ++attempt) {
    found.clear();
    api.runExclusive([&] { collect(api, windows[0], 0, found); });
    buttons.clear();
    fields.clear();
    for (const auto& f : found) {
      if (f.role == "AXButton" && onScreen(f)) buttons.push_back(f);
      if (f.role == "AXTextField" && onScreen(f)) fields.push_back(f);
    }
    if (!buttons.empty() && !fields.empty()) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_FALSE(buttons.empty()) << found.size() << " elements, no button on screen";
  ASSERT_FALSE(fields.empty()) << found.size() << " elements, no text field on screen";
  EXPECT_GT(found.size(), 50u);

  // A button can be pressed by the action the program names.
  bool pressable = false;
  for (const auto& b : buttons) {
    auto actions = api.actionNames(b.element);
    if (actions && std::find(actions->begin(), actions->end(), ax::kPress) != actions->end()) {
      pressable = true;
      break;
    }
  }
  EXPECT_TRUE(pressable);

  // Reading the identifier first, as a tree walk does, brings some texts and the child count
  // along: what follows it answers exactly as the same reads on their own.
  api.runExclusive([&] {
    auto texts = [&](const AxElement& e) {
      return std::tuple{
          readText(api, e, ax::kTitle), readText(api, e, ax::kDescription),
          readText(api, e, ax::kValue),
          readElements(api, e, ax::kChildren).value_or(std::vector<AxElement>{}).size()};
    };
    int titled = 0;
    for (const auto& f : found) {
      const auto alone = texts(f.element);
      (void)api.attribute(f.element, ax::kIdentifier);
      EXPECT_EQ(texts(f.element), alone) << f.role << " " << f.title.value_or("");
      if (std::get<0>(alone)) ++titled;
    }
    EXPECT_GT(titled, 10);
  });

  // A text field takes a value and gives it back.
  bool written = false;
  for (const auto& f : fields) {
    if (api.setAttribute(f.element, ax::kValue, std::string("kelvo was here"))) {
      EXPECT_EQ(readText(api, f.element, ax::kValue), "kelvo was here");
      written = true;
      break;
    }
  }
  EXPECT_TRUE(written);

  // The element under a button's centre is that button (or something inside it).
  const auto& button = buttons.front();
  auto hit = api.elementAtPoint(button.position.x + button.size.width / 2,
                                button.position.y + button.size.height / 2);
  ASSERT_TRUE(hit);
  AxElement current = *hit;
  bool reached = false;
  for (int i = 0; i < 4 && current && !reached; ++i) {
    auto pos = api.attribute(current, ax::kPosition);
    auto role = readText(api, current, ax::kRole);
    reached = role == "AXButton" && pos && *pos == AxValue(button.position);
    current = readElement(api, current, ax::kParent);
  }
  EXPECT_TRUE(reached);

  // A messaging time-out applies to that application only and can be set back.
  api.setMessagingTimeout(application, 0.25f);
  EXPECT_TRUE(readText(api, application, ax::kRole));
  api.setMessagingTimeout(application, 0);

  // The Chromium switch has no counterpart for one running application on this bus: it is
  // neither read nor written (the desktop-wide flags are never touched through it).
  for (auto name : {ax::kManualAccessibility, ax::kEnhancedUserInterface}) {
    EXPECT_FALSE(api.attribute(application, name)) << name;
    EXPECT_FALSE(api.setAttribute(application, name, true)) << name;
  }
}

}  // namespace
}  // namespace kelvo::platform
