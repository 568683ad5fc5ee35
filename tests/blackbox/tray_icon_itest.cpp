// On a desktop with a tray the program's icon goes into it at the first start, and standard error
// has only the program's own lines: nothing from Qt about the icon.
#include <csignal>
#include <sstream>
#include <string>

#include "blackbox_support.hpp"
#include "x_tray_support.hpp"

namespace kelvo::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(BlackBoxTest, WithATrayTheIconIsDockedAtTheFirstStartWithoutAWarning) {
  SystemTray tray;
  ASSERT_TRUE(tray.ok()) << "the tray selection is taken";
  launch();
  ASSERT_TRUE(tray.waitForIcon(30s)) << process->output();
  process->signal(SIGTERM);
  ASSERT_TRUE(process->wait(20s)) << process->output();
  // Every line its own: no warning of Qt's ("QSystemTrayIcon::setVisible: No Icon set").
  std::istringstream lines(process->output());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.empty() || line.starts_with("KelvoAgent: ")) << line;
  }
}

}  // namespace
}  // namespace kelvo::testing
