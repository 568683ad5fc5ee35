#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace kelvo::testing {

// A test suite whose tests need a Qt application object (event loop, D-Bus, socket notifiers):
// one is made before the suite's first test and destroyed after its last.
class QtAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "kelvo_platform_linux_itests";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  inline static QCoreApplication* app_ = nullptr;
};

}  // namespace kelvo::testing
