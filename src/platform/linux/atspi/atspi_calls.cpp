#include "platform/linux/atspi/atspi_calls.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

// libatspi's maker of an element reference from an "(so)" pair (bus name, object path): exported,
// though its public headers leave it out. The one its own child reads use, so the references
// made here share its cache and its bookkeeping of applications.
extern "C" AtspiAccessible* _atspi_dbus_consume_accessible(DBusMessageIter* iter);
// Its cache's test and bookkeeping, and the setters its own reads of interfaces and states use.
extern "C" gboolean _atspi_accessible_test_cache(AtspiAccessible* accessible, AtspiCache flag);
extern "C" void _atspi_accessible_add_cache(AtspiAccessible* accessible, AtspiCache flag);
extern "C" void _atspi_dbus_set_interfaces(AtspiAccessible* accessible, DBusMessageIter* iter);
extern "C" void _atspi_dbus_set_state(AtspiAccessible* accessible, DBusMessageIter* iter);

namespace kelvo::platform::atspi {
namespace {

constexpr int kStartupTimeMs = 15000;

struct MessageUnref {
  void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;

// Where an element's calls go: the application's own connection (often peer to peer), its bus
// name and the element's object path.
struct Target {
  DBusConnection* bus;
  const char* name;
  const char* path;
};

std::optional<Target> targetOf(AtspiAccessible* object) {
  AtspiObject* base = ATSPI_OBJECT(object);
  if (base->app == nullptr || base->app->bus == nullptr || base->app->bus_name == nullptr ||
      base->path == nullptr) {
    return std::nullopt;
  }
  return Target{base->app->bus, base->app->bus_name, base->path};
}

void noteFailure(CallWatch& w, const char* message) {
  if (w.error) return;
  g_set_error_literal(w.error.out(), g_quark_from_static_string("kelvo-atspi"), 1,
                      message != nullptr ? message : "failed");
}

// Sends a call without waiting; nothing when it could not be sent (noted in w).
DBusPendingCall* send(const Target& target, MessagePtr message, CallWatch& w) {
  DBusPendingCall* pending = nullptr;
  if (!message ||
      !dbus_connection_send_with_reply(target.bus, message.get(), &pending, w.timeoutMs) ||
      pending == nullptr) {
    noteFailure(w, "not sent");
    return nullptr;
  }
  return pending;
}

// Waits for the reply to a sent call. Nothing when it failed (noted in w), or when the
// application does not know the method (not noted: the caller reads another way).
MessagePtr await(DBusPendingCall* pending, CallWatch& w) {
  if (pending == nullptr) return nullptr;
  dbus_pending_call_block(pending);
  MessagePtr reply(dbus_pending_call_steal_reply(pending));
  dbus_pending_call_unref(pending);
  if (!reply) {
    noteFailure(w, "no reply");
    return nullptr;
  }
  if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
    const std::string_view name = dbus_message_get_error_name(reply.get());
    const bool unknown = name == DBUS_ERROR_UNKNOWN_METHOD ||
                         name == DBUS_ERROR_UNKNOWN_INTERFACE ||
                         name == DBUS_ERROR_UNKNOWN_PROPERTY;
    if (!unknown) noteFailure(w, dbus_message_get_error_name(reply.get()));
    return nullptr;
  }
  return reply;
}

MessagePtr methodCall(const Target& target, const char* interface, const char* method) {
  return MessagePtr(dbus_message_new_method_call(target.name, target.path, interface, method));
}

bool hasSignature(DBusMessage* reply, std::string_view signature) {
  const char* actual = dbus_message_get_signature(reply);
  return actual != nullptr && signature == actual;
}

// The items of a reply that is one array of the given signature.
bool openArray(DBusMessage* reply, std::string_view signature, DBusMessageIter& items) {
  DBusMessageIter iter;
  if (!hasSignature(reply, signature) || !dbus_message_iter_init(reply, &iter)) return false;
  dbus_message_iter_recurse(&iter, &items);
  return true;
}

std::optional<AccessibleProperties> parseProperties(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!hasSignature(reply, "a{sv}") || !dbus_message_iter_init(reply, &iter)) return std::nullopt;
  AccessibleProperties result;
  DBusMessageIter dict;
  dbus_message_iter_recurse(&iter, &dict);
  while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    dbus_message_iter_recurse(&dict, &entry);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &variant);
    const int type = dbus_message_iter_get_arg_type(&variant);
    const std::string_view name = key != nullptr ? key : "";
    if (type == DBUS_TYPE_STRING) {
      const char* text = nullptr;
      dbus_message_iter_get_basic(&variant, &text);
      std::string value = text != nullptr ? text : "";
      if (name == "AccessibleId") result.identifier = std::move(value);
      if (name == "Name") result.name = std::move(value);
      if (name == "Description") result.description = std::move(value);
    } else if (name == "ChildCount" && type == DBUS_TYPE_INT32) {
      dbus_int32_t count = 0;
      dbus_message_iter_get_basic(&variant, &count);
      result.childCount = count;
    }
    dbus_message_iter_next(&dict);
  }
  return result;
}

// The value of a Get answer (one variant), when it is of `type`.
bool openVariant(DBusMessage* reply, int type, DBusMessageIter& value) {
  DBusMessageIter iter;
  if (reply == nullptr || !hasSignature(reply, "v") || !dbus_message_iter_init(reply, &iter)) {
    return false;
  }
  dbus_message_iter_recurse(&iter, &value);
  return dbus_message_iter_get_arg_type(&value) == type;
}

std::optional<std::string> parseText(DBusMessage* reply) {
  DBusMessageIter value;
  if (!openVariant(reply, DBUS_TYPE_STRING, value)) return std::nullopt;
  const char* text = nullptr;
  dbus_message_iter_get_basic(&value, &text);
  return std::string(text != nullptr ? text : "");
}

std::optional<Extents> parseExtents(DBusMessage* reply) {
  DBusMessageIter iter;
  if (!hasSignature(reply, "(iiii)") || !dbus_message_iter_init(reply, &iter)) return std::nullopt;
  DBusMessageIter fields;
  dbus_message_iter_recurse(&iter, &fields);
  dbus_int32_t numbers[4] = {0, 0, 0, 0};
  for (auto& number : numbers) {
    dbus_message_iter_get_basic(&fields, &number);
    dbus_message_iter_next(&fields);
  }
  return Extents{static_cast<double>(numbers[0]), static_cast<double>(numbers[1]),
                 static_cast<double>(numbers[2]), static_cast<double>(numbers[3])};
}

std::optional<std::int32_t> parseCount(DBusMessage* reply) {
  DBusMessageIter value;
  if (!openVariant(reply, DBUS_TYPE_INT32, value)) return std::nullopt;
  dbus_int32_t count = 0;
  dbus_message_iter_get_basic(&value, &count);
  return count;
}

MessagePtr getCall(const Target& target, const char* interface, const char* property) {
  MessagePtr get = methodCall(target, DBUS_INTERFACE_PROPERTIES, "Get");
  if (get) {
    dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
  }
  return get;
}

// The accessible properties a description reads, in the order of SentDescription::property.
constexpr std::array<const char*, 4> kEachProperty = {"Name", "Description", "AccessibleId",
                                                      "ChildCount"};

std::optional<AccessibleProperties> awaitEachProperty(const std::array<DBusPendingCall*, 4>& sent,
                                                      CallWatch& w) {
  std::array<MessagePtr, 4> replies;
  bool answered = false;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    replies[i] = await(sent[i], w);
    answered = answered || replies[i] != nullptr;
  }
  if (!answered) return std::nullopt;
  AccessibleProperties result;
  result.name = parseText(replies[0].get());
  result.description = parseText(replies[1].get());
  result.identifier = parseText(replies[2].get()).value_or("");
  result.childCount = parseCount(replies[3].get());
  return result;
}

}  // namespace

AxError CallWatch::failure() const {
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (took.count() * 10 >= static_cast<long long>(timeoutMs) * 9) return AxError::timedOut;
  return AxError::failure;
}

void Timeouts::set(std::int32_t pid, float seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) {
    milliseconds_.erase(pid);
  } else {
    milliseconds_[pid] = static_cast<int>(std::clamp(seconds * 1000.0f, 1.0f, 3.6e6f));
  }
}

CallWatch Timeouts::watch(std::int32_t pid) {
  CallWatch w;
  auto it = milliseconds_.find(pid);
  w.timeoutMs = it == milliseconds_.end() ? kDefaultTimeoutMs : it->second;
  if (w.timeoutMs != current_) {
    atspi_set_timeout(w.timeoutMs, kStartupTimeMs);
    current_ = w.timeoutMs;
  }
  w.start = Clock::now();
  return w;
}

SentDescription sendDescription(AtspiAccessible* object, PropertyCalls calls, bool withExtents,
                                bool withActions, CallWatch& w) {
  SentDescription sent;
  auto target = targetOf(object);
  if (!target) return sent;
  const char* interface = ATSPI_DBUS_INTERFACE_ACCESSIBLE;
  if (calls == PropertyCalls::getAll) {
    MessagePtr getAll = methodCall(*target, DBUS_INTERFACE_PROPERTIES, "GetAll");
    if (getAll)
      dbus_message_append_args(getAll.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    sent.properties = send(*target, std::move(getAll), w);
  } else {
    for (std::size_t i = 0; i < kEachProperty.size(); ++i) {
      sent.property[i] = send(*target, getCall(*target, interface, kEachProperty[i]), w);
    }
  }
  if (withExtents) {
    MessagePtr getExtents = methodCall(*target, "org.a11y.atspi.Component", "GetExtents");
    const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
    if (getExtents) {
      dbus_message_append_args(getExtents.get(), DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
    }
    sent.extents = send(*target, std::move(getExtents), w);
  }
  if (withActions)
    sent.actions = send(*target, getCall(*target, "org.a11y.atspi.Action", "NActions"), w);
  return sent;
}

Description awaitDescription(const SentDescription& sent, CallWatch& w) {
  Description description;
  if (auto reply = await(sent.properties, w)) {
    description.properties = parseProperties(reply.get());
  }
  if (auto each = awaitEachProperty(sent.property, w)) description.properties = std::move(each);
  if (auto reply = await(sent.extents, w)) description.extents = parseExtents(reply.get());
  if (auto reply = await(sent.actions, w)) description.actionCount = parseCount(reply.get());
  return description;
}

Description readDescription(AtspiAccessible* object, PropertyCalls calls, bool withExtents,
                            bool withActions, CallWatch& w) {
  return awaitDescription(sendDescription(object, calls, withExtents, withActions, w), w);
}

std::optional<std::string> readToolkitName(AtspiAccessible* object, CallWatch& w) {
  auto target = targetOf(object);
  if (!target) return std::nullopt;
  // Asked of the root: Qt's bridge answers the Application interface nowhere else.
  target->path = ATSPI_DBUS_PATH_ROOT;
  auto reply =
      await(send(*target, getCall(*target, ATSPI_DBUS_INTERFACE_APPLICATION, "ToolkitName"), w), w);
  return parseText(reply.get());
}

std::vector<DBusPendingCall*> sendActionNames(AtspiAccessible* object, gint count, CallWatch& w) {
  std::vector<DBusPendingCall*> pending;
  auto target = targetOf(object);
  if (!target) return pending;
  pending.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (dbus_int32_t i = 0; i < count; ++i) {
    MessagePtr message = methodCall(*target, "org.a11y.atspi.Action", "GetName");
    if (message) dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &i, DBUS_TYPE_INVALID);
    pending.push_back(send(*target, std::move(message), w));
  }
  return pending;
}

std::optional<std::vector<std::string>> awaitActionNames(const std::vector<DBusPendingCall*>& sent,
                                                         CallWatch& w) {
  // Every reply is awaited, so none is left pending.
  std::optional<std::vector<std::string>> names(std::in_place);
  for (DBusPendingCall* call : sent) {
    auto reply = await(call, w);
    const char* name = nullptr;
    if (!reply || !hasSignature(reply.get(), "s") ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
      names.reset();
      continue;
    }
    if (names) names->emplace_back(name != nullptr ? name : "");
  }
  return names;
}

std::optional<std::vector<std::string>> readActionNames(AtspiAccessible* object, gint count,
                                                        CallWatch& w) {
  if (!targetOf(object)) return std::nullopt;
  return awaitActionNames(sendActionNames(object, count, w), w);
}

SentBasics sendBasics(AtspiAccessible* object, CallWatch& w) {
  SentBasics sent;
  auto target = targetOf(object);
  if (!target) return sent;
  auto ask = [&](AtspiCache part, const char* method) -> DBusPendingCall* {
    if (_atspi_accessible_test_cache(object, part)) return nullptr;
    return send(*target, methodCall(*target, "org.a11y.atspi.Accessible", method), w);
  };
  sent.interfaces = ask(ATSPI_CACHE_INTERFACES, "GetInterfaces");
  sent.role = ask(ATSPI_CACHE_ROLE, "GetRole");
  sent.states = ask(ATSPI_CACHE_STATES, "GetState");
  return sent;
}

std::optional<unsigned> parseInterfaces(DBusMessage* reply) {
  DBusMessageIter names;
  if (!openArray(reply, "as", names)) return std::nullopt;
  unsigned bits = 0;
  while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
    const char* name = nullptr;
    dbus_message_iter_get_basic(&names, &name);
    const std::string_view interface = name != nullptr ? name : "";
    if (interface == "org.a11y.atspi.Component") bits |= kComponentInterface;
    if (interface == "org.a11y.atspi.Action") bits |= kActionInterface;
    if (interface == "org.a11y.atspi.Text") bits |= kTextInterface;
    if (interface == "org.a11y.atspi.Value") bits |= kValueInterface;
    dbus_message_iter_next(&names);
  }
  return bits;
}

std::optional<StateBits> parseStates(DBusMessage* reply) {
  DBusMessageIter words;
  if (!openArray(reply, "au", words)) return std::nullopt;
  StateBits bits = 0;
  // The low word first; words past the second name no state.
  for (unsigned shift = 0; shift < 64 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32;
       shift += 32) {
    dbus_uint32_t word = 0;
    dbus_message_iter_get_basic(&words, &word);
    bits |= StateBits{word} << shift;
    dbus_message_iter_next(&words);
  }
  return bits;
}

Basics awaitBasics(AtspiAccessible* object, const SentBasics& sent, CallWatch& w) {
  Basics basics;
  DBusMessageIter iter;
  if (auto reply = await(sent.interfaces, w);
      reply && hasSignature(reply.get(), "as") && dbus_message_iter_init(reply.get(), &iter)) {
    basics.interfaces = parseInterfaces(reply.get());
    _atspi_dbus_set_interfaces(object, &iter);
    _atspi_accessible_add_cache(object, ATSPI_CACHE_INTERFACES);
  }
  dbus_uint32_t role = 0;
  if (auto reply = await(sent.role, w);
      reply && hasSignature(reply.get(), "u") &&
      dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID)) {
    object->role = static_cast<AtspiRole>(role);
    basics.role = object->role;
    _atspi_accessible_add_cache(object, ATSPI_CACHE_ROLE);
  }
  if (auto reply = await(sent.states, w);
      reply && hasSignature(reply.get(), "au") && dbus_message_iter_init(reply.get(), &iter)) {
    basics.states = parseStates(reply.get());
    _atspi_dbus_set_state(object, &iter);
    _atspi_accessible_add_cache(object, ATSPI_CACHE_STATES);
  }
  return basics;
}

DBusPendingCall* sendChildren(AtspiAccessible* object, CallWatch& w) {
  auto target = targetOf(object);
  if (!target) return nullptr;
  return send(*target, methodCall(*target, "org.a11y.atspi.Accessible", "GetChildren"), w);
}

std::optional<std::vector<AtspiAccessible*>> awaitChildren(DBusPendingCall* sent, std::size_t limit,
                                                           CallWatch& w) {
  auto reply = await(sent, w);
  DBusMessageIter iter;
  if (!reply || !hasSignature(reply.get(), "a(so)") ||
      !dbus_message_iter_init(reply.get(), &iter)) {
    return std::nullopt;
  }
  DBusMessageIter items;
  dbus_message_iter_recurse(&iter, &items);
  std::vector<AtspiAccessible*> children;
  // Each call moves `items` on to the next pair.
  while (children.size() < limit && dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
    if (AtspiAccessible* child = _atspi_dbus_consume_accessible(&items)) {
      children.push_back(child);
    }
  }
  return children;
}

std::optional<std::vector<AtspiAccessible*>> readChildren(AtspiAccessible* object,
                                                          std::size_t limit, CallWatch& w) {
  return awaitChildren(sendChildren(object, w), limit, w);
}

}  // namespace kelvo::platform::atspi
