#pragma once

#include <errno.h>
#include <gtest/gtest.h>

namespace kelvo::testing {

// A suite whose tests need a Qt application object of class `App` (QCoreApplication for the
// event loop, D-Bus and socket notifiers; QGuiApplication for the clipboard; QApplication for
// widgets): one is made before the suite's first test and destroyed after its last.
template <class App>
class QtAppSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    app_ = new App(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  inline static App* app_ = nullptr;
};

}  // namespace kelvo::testing
