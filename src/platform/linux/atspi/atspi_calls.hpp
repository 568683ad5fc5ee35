#pragma once

// Calls on the accessibility bus that libatspi would make one property at a time, made in as
// few round trips as the bus allows, and the bookkeeping every call shares: its time-out and how
// its failure is judged. Worker thread only (atspi_worker.hpp).
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include "platform/accessibility.hpp"
#include "platform/linux/atspi/atspi_roles.hpp"
#include "platform/linux/gio/glib_ptr.hpp"

namespace kelvo::platform::atspi {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultTimeoutMs = 800;

// The outcome of one call: its GError (if any) judged against the time it took.
struct CallWatch {
  Clock::time_point start = Clock::now();
  int timeoutMs = kDefaultTimeoutMs;
  glib::ErrorOut error;

  bool failed() const { return static_cast<bool>(error); }
  // libatspi reports a missing answer as an ordinary IPC error; the time tells them apart.
  AxError failure() const;
};

// Each application's messaging time-out, applied to libatspi's (process-wide) setting before
// each call on one of its elements.
class Timeouts {
 public:
  void set(std::int32_t pid, float seconds);  // 0 or less, or not finite: the default
  CallWatch watch(std::int32_t pid);

 private:
  std::map<std::int32_t, int> milliseconds_;
  int current_ = -1;
};

// The accessible properties a description reads (of the Accessible interface).
struct AccessibleProperties {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::string identifier;
  std::optional<std::int32_t> childCount;
};

struct Extents {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// How an application's elements are asked for their accessible properties: all in one GetAll
// call, or one Get call each, for the bridges GetAll would harm (atspi_toolkits.hpp).
enum class PropertyCalls { getAll, getEach };

// The accessible properties and, when asked, the screen extents and the number of actions of an
// element, all requests sent before any answer is awaited. A part is empty when its call failed
// (w.error set, the first failure kept) or the application does not answer it (w.error unset: the
// caller falls back on libatspi's own reads). Asked one Get each, a property the application does
// not know is left empty, and the whole part only when it knows none.
struct Description {
  std::optional<AccessibleProperties> properties;
  std::optional<Extents> extents;
  std::optional<std::int32_t> actionCount;
};
Description readDescription(AtspiAccessible* object, PropertyCalls calls, bool withExtents,
                            bool withActions, CallWatch& w);

// The same in two halves, so that the requests for many elements can all be sent before any
// answer is awaited. Every sent description must be awaited (that releases its calls).
struct SentDescription {
  DBusPendingCall* properties = nullptr;       // GetAll
  std::array<DBusPendingCall*, 4> property{};  // Get of name, description, identifier, child count
  DBusPendingCall* extents = nullptr;
  DBusPendingCall* actions = nullptr;
};
SentDescription sendDescription(AtspiAccessible* object, PropertyCalls calls, bool withExtents,
                                bool withActions, CallWatch& w);
Description awaitDescription(const SentDescription& sent, CallWatch& w);

// The names of an element's first `count` actions (not their localized names), all asked
// before any answer is awaited; empty as above.
std::optional<std::vector<std::string>> readActionNames(AtspiAccessible* object, gint count,
                                                        CallWatch& w);
// The same in two halves, as for descriptions; every sent list must be awaited.
std::vector<DBusPendingCall*> sendActionNames(AtspiAccessible* object, gint count, CallWatch& w);
std::optional<std::vector<std::string>> awaitActionNames(const std::vector<DBusPendingCall*>& sent,
                                                         CallWatch& w);

// What libatspi keeps of an element and otherwise reads one blocking call at a time when first
// asked: its interfaces, role and states. Only what its cache lacks is asked for; every sent
// set must be awaited, which stores the answers in libatspi's cache just as its own reads do
// (a failed or unanswered part is left for libatspi to ask again).
struct SentBasics {
  DBusPendingCall* interfaces = nullptr;
  DBusPendingCall* role = nullptr;
  DBusPendingCall* states = nullptr;
};
SentBasics sendBasics(AtspiAccessible* object, CallWatch& w);

// The interfaces the reads here look for, as bits.
enum Interface : unsigned {
  kComponentInterface = 1u << 0,
  kActionInterface = 1u << 1,
  kTextInterface = 1u << 2,
  kValueInterface = 1u << 3,
};
// The answers awaitBasics got, each part empty when it was not asked or not answered. libatspi
// never trusts its cache for an element whose states say transient (table cells) and asks again
// on every read: the caller keeps these to spare those calls.
struct Basics {
  std::optional<unsigned> interfaces;  // Interface bits
  std::optional<AtspiRole> role;
  std::optional<StateBits> states;
};
Basics awaitBasics(AtspiAccessible* object, const SentBasics& sent, CallWatch& w);
// How GetInterfaces' ("as") and GetState's ("au") answers read; empty for any other signature.
std::optional<unsigned> parseInterfaces(DBusMessage* reply);
std::optional<StateBits> parseStates(DBusMessage* reply);

// The toolkit an element's application names ("GTK", "Qt", ...), asked of the application's
// root. Empty when the call failed (w.error set) or the application does not answer it.
std::optional<std::string> readToolkitName(AtspiAccessible* object, CallWatch& w);

// An element's children in one call ("GetChildren") in place of one call per child, as
// libatspi's own element references (each owned by the caller, at most `limit` of them, the
// first ones). Empty when the call failed (w.error set) or the application does not answer it
// (w.error unset: the caller asks child by child).
std::optional<std::vector<AtspiAccessible*>> readChildren(AtspiAccessible* object,
                                                          std::size_t limit, CallWatch& w);
// The same in two halves; a sent call must be awaited. Nothing is sent (nor awaited) for an
// element libatspi cannot address.
DBusPendingCall* sendChildren(AtspiAccessible* object, CallWatch& w);
std::optional<std::vector<AtspiAccessible*>> awaitChildren(DBusPendingCall* sent, std::size_t limit,
                                                           CallWatch& w);

}  // namespace kelvo::platform::atspi
