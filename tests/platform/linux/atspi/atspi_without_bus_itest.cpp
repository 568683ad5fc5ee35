// A session with no accessibility bus (at-spi2-core not running): the reader says it is not
// connected and refuses its calls, where libdbus would abort the process on a missing connection.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/atspi/atspi_accessibility.hpp"
#include "support/private_keyring.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::platform {
namespace {

TEST(AtspiWithoutBusTest, ReadsNothingAndLivesOn) {
  // libatspi connects once per process, so the check runs in a new run of this test binary
  // (which passes through here again: it takes the parent's bus rather than start its own).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kInherited = "KELVO_TEST_BARE_BUS";
  kelvo::testing::TempDir dir{"kelvo-atspi-nobus"};
  std::optional<kelvo::testing::PrivateKeyring> bus;
  std::string address;
  if (const char* inherited = std::getenv(kInherited)) {
    address = inherited;
  } else {
    // A bus that starts nothing: no accessibility bus on it.
    bus.emplace(dir.path() / "bus", /*withPrompter=*/false);
    ASSERT_TRUE(bus->started());
    address = bus->address();
    ::setenv(kInherited, address.c_str(), 1);
  }
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");
        // libatspi also finds the bus through the X root window, once a bus launcher ran.
        ::unsetenv("DISPLAY");
        AtspiAccessibility accessibility;
        const bool refused = !accessibility.connected() &&
                             !accessibility.applicationElement(::getpid()) &&
                             !accessibility.elementAtPoint(10, 10);
        std::_Exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv(kInherited);
}

}  // namespace
}  // namespace kelvo::platform
