#pragma once

#include <QApplication>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "support/qt_app_suite.hpp"

namespace kelvo::testing {

// Processes Qt events until `done` holds or 20 s passed: windows on the real desktop appear when
// the X server and the window manager have handled them.
inline bool waitForQt(const std::function<bool()>& done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A suite of tests of windows on the real desktop: one QApplication on the session's display,
// made before the suite's first test and destroyed after its last.
using DesktopUiTest = QtAppSuite<QApplication>;

}  // namespace kelvo::testing
