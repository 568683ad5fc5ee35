#include "platform/linux/atspi/atspi_calls.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo::platform::atspi {
namespace {

struct MessageUnref {
  void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A reply carrying one array of `type` (or one string, to show a wrong signature).
template <class T>
Message replyWithArray(int type, const std::vector<T>& items) {
  Message message(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
  DBusMessageIter iter;
  DBusMessageIter array;
  dbus_message_iter_init_append(message.get(), &iter);
  const char signature[] = {static_cast<char>(type), '\0'};
  dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, signature, &array);
  for (const T& item : items) dbus_message_iter_append_basic(&array, type, &item);
  dbus_message_iter_close_container(&iter, &array);
  return message;
}

Message replyWithString(const char* text) {
  Message message(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
  dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  return message;
}

TEST(AtspiCallsTest, StateWordsMakeOneBitSetLowWordFirst) {
  struct Case {
    std::vector<dbus_uint32_t> words;
    StateBits expected;
  };
  for (const Case& c : {
           Case{{}, 0},
           Case{{bit(ATSPI_STATE_ENABLED) | bit(ATSPI_STATE_FOCUSED)},
                bit(ATSPI_STATE_ENABLED) | bit(ATSPI_STATE_FOCUSED)},
           // States past 31 (checkable, read-only) live in the second word.
           Case{{0x80000000u, (1u << (ATSPI_STATE_CHECKABLE - 32)) | 1u},
                StateBits{0x80000000u} | bit(ATSPI_STATE_CHECKABLE) | (StateBits{1} << 32)},
           Case{{1u, 0u, 0xffffffffu}, 1},  // a third word names no state
       }) {
    EXPECT_EQ(parseStates(replyWithArray(DBUS_TYPE_UINT32, c.words).get()), c.expected)
        << c.words.size() << " words";
  }
  EXPECT_EQ(parseStates(replyWithString("enabled").get()), std::nullopt);
}

TEST(AtspiCallsTest, InterfaceNamesBecomeTheBitsLookedFor) {
  const auto bits = [](std::vector<const char*> names) {
    return parseInterfaces(replyWithArray(DBUS_TYPE_STRING, names).get());
  };
  EXPECT_EQ(bits({}), 0u);
  EXPECT_EQ(
      bits({"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Collection"}),
      unsigned{kComponentInterface});
  EXPECT_EQ(bits({"org.a11y.atspi.Action", "org.a11y.atspi.Text", "org.a11y.atspi.Value",
                  "org.a11y.atspi.EditableText"}),
            kActionInterface | kTextInterface | kValueInterface);
  // Only whole names count.
  EXPECT_EQ(bits({"org.a11y.atspi.Actions", "Component"}), 0u);
  EXPECT_EQ(parseInterfaces(replyWithString("org.a11y.atspi.Component").get()), std::nullopt);
}

}  // namespace
}  // namespace kelvo::platform::atspi
