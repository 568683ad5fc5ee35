#include "platform/linux/atspi_accessibility.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <atspi/atspi.h>
#include <dbus/dbus.h>

namespace kelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultTimeoutMs = 800;
constexpr int kStartupTimeMs = 15000;
// Texts are read up to this many characters: readers keep far less, and a huge document must
// not be copied over the bus whole.
constexpr int kMaxTextCharacters = 4096;
// Elements with more children than this list only the first ones.
constexpr int kMaxChildren = 10000;

thread_local bool onWorkerThread = false;

template <class T>
struct GObjectRef {
  T* ptr = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* p) : ptr(p) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
  ~GObjectRef() {
    if (ptr != nullptr) g_object_unref(ptr);
  }
  T* get() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }
};

struct GText {
  gchar* ptr = nullptr;
  ~GText() { g_free(ptr); }
};

// The outcome of one call: its GError (if any) judged against the time it took.
struct CallWatch {
  Clock::time_point start = Clock::now();
  int timeoutMs = kDefaultTimeoutMs;
  GError* error = nullptr;

  ~CallWatch() {
    if (error != nullptr) g_error_free(error);
  }
  AxError failure() const {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // libatspi reports a missing answer as an ordinary IPC error; the time tells them apart.
    if (took.count() * 10 >= timeoutMs * 9) return AxError::timedOut;
    return AxError::failure;
  }
};

// A method call on the application's own connection, sent as libatspi would send it. Nothing
// when it failed: w.error is set then, unless the application does not know the method.
DBusMessage* callBlocking(DBusConnection* bus, DBusMessage* message, CallWatch& w) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, w.timeoutMs, &error);
  dbus_message_unref(message);
  if (reply == nullptr) {
    const bool unknown = dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_METHOD) ||
                         dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_INTERFACE) ||
                         dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_PROPERTY);
    if (!unknown) {
      w.error = g_error_new_literal(g_quark_from_static_string("kelvo-atspi"), 1,
                                    error.message != nullptr ? error.message : "no reply");
    }
  }
  dbus_error_free(&error);
  return reply;
}

}  // namespace

// The worker thread, its GLib context, and the state only it touches.
struct AtspiAccessibility::Impl : std::enable_shared_from_this<AtspiAccessibility::Impl> {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread worker;
  bool connected = false;

  // Worker-only state.
  std::map<std::int32_t, int> timeouts;                // pid -> ms
  std::unordered_map<std::string, std::int32_t> pids;  // bus name -> pid
  std::map<std::int32_t, bool> cacheSet;
  int currentTimeoutMs = -1;
  DBusConnection* session = nullptr;

  void start() {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    std::promise<bool> ready;
    auto started = ready.get_future();
    worker = std::thread([this, &ready] {
      onWorkerThread = true;
      g_main_context_push_thread_default(context);
      const int status = atspi_init();
      // Events of the bus are dispatched here, never on the thread running the default context.
      atspi_set_main_context(context);
      AtspiAccessible* desktop = status <= 1 ? atspi_get_desktop(0) : nullptr;
      const bool ok = desktop != nullptr;
      if (desktop != nullptr) g_object_unref(desktop);
      ready.set_value(ok);
      g_main_loop_run(loop);
      if (session != nullptr) {
        dbus_connection_close(session);
        dbus_connection_unref(session);
      }
      g_main_context_pop_thread_default(context);
    });
    connected = started.get();
  }

  void stop() {
    g_main_loop_quit(loop);
    if (worker.joinable()) worker.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Runs `work` on the worker and waits for it.
  void run(const std::function<void()>& work) {
    if (onWorkerThread) {
      work();
      return;
    }
    struct Job {
      const std::function<void()>* work;
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
      std::exception_ptr error;
    } job{&work, {}, {}, false, nullptr};
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          try {
            (*j->work)();
          } catch (...) {
            j->error = std::current_exception();
          }
          std::lock_guard lock(j->mutex);
          j->done = true;
          j->cv.notify_one();
          return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(job.mutex);
    job.cv.wait(lock, [&] { return job.done; });
    if (job.error) std::rethrow_exception(job.error);
  }

  template <class F>
  auto call(F&& f) -> decltype(f()) {
    if (onWorkerThread) return f();
    std::optional<decltype(f())> result;
    run([&] { result.emplace(f()); });
    return std::move(*result);
  }

  // Releases a reference on the worker: the last unref runs libatspi code.
  void release(AtspiAccessible* object) {
    if (onWorkerThread) {
      g_object_unref(object);
      return;
    }
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
          g_object_unref(data);
          return G_SOURCE_REMOVE;
        },
        object);
  }

  int timeoutFor(std::int32_t pid) const {
    auto it = timeouts.find(pid);
    return it == timeouts.end() ? kDefaultTimeoutMs : it->second;
  }

  // Sets libatspi's (process-wide) call time-out to the application's before each call.
  CallWatch watch(std::int32_t pid) {
    CallWatch w;
    w.timeoutMs = timeoutFor(pid);
    if (w.timeoutMs != currentTimeoutMs) {
      atspi_set_timeout(w.timeoutMs, kStartupTimeMs);
      currentTimeoutMs = w.timeoutMs;
    }
    w.start = Clock::now();
    return w;
  }

  std::int32_t pidOf(AtspiAccessible* object) {
    AtspiObject* base = ATSPI_OBJECT(object);
    if (base->app == nullptr || base->app->bus_name == nullptr) return 0;
    std::string bus = base->app->bus_name;
    if (auto it = pids.find(bus); it != pids.end()) return it->second;
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(object, &error);
    if (error != nullptr) {
      g_error_free(error);
      return 0;
    }
    pids.emplace(bus, static_cast<std::int32_t>(pid));
    return static_cast<std::int32_t>(pid);
  }

  DBusConnection* sessionBus() {
    if (session == nullptr) {
      DBusError error;
      dbus_error_init(&error);
      session = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
      if (session != nullptr) dbus_connection_set_exit_on_disconnect(session, FALSE);
      dbus_error_free(&error);
    }
    return session;
  }

  // org.a11y.Status properties of the bus launcher: the desktop-wide accessibility switches.
  std::optional<bool> statusProperty(const char* name) {
    DBusConnection* bus = sessionBus();
    if (bus == nullptr) return std::nullopt;
    DBusMessage* message = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                        "org.freedesktop.DBus.Properties", "Get");
    const char* interface = "org.a11y.Status";
    dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                             DBUS_TYPE_INVALID);
    dbus_message_set_auto_start(message, FALSE);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, 1000, &error);
    dbus_message_unref(message);
    dbus_error_free(&error);
    if (reply == nullptr) return std::nullopt;
    std::optional<bool> result;
    DBusMessageIter iter;
    DBusMessageIter variant;
    if (dbus_message_iter_init(reply, &iter) &&
        dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
      dbus_message_iter_recurse(&iter, &variant);
      if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
        dbus_bool_t value = FALSE;
        dbus_message_iter_get_basic(&variant, &value);
        result = value != FALSE;
      }
    }
    dbus_message_unref(reply);
    return result;
  }

  bool setStatusProperty(const char* name, bool on) {
    DBusConnection* bus = sessionBus();
    if (bus == nullptr) return false;
    DBusMessage* message = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                        "org.freedesktop.DBus.Properties", "Set");
    const char* interface = "org.a11y.Status";
    DBusMessageIter iter;
    DBusMessageIter variant;
    dbus_message_iter_init_append(message, &iter);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING,
                                     &variant);
    dbus_bool_t value = on ? TRUE : FALSE;
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
    dbus_message_iter_close_container(&iter, &variant);
    dbus_message_set_auto_start(message, FALSE);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, 1000, &error);
    dbus_message_unref(message);
    const bool ok = reply != nullptr && !dbus_error_is_set(&error);
    dbus_error_free(&error);
    if (reply != nullptr) dbus_message_unref(reply);
    return ok;
  }
};

namespace {

using Impl = AtspiAccessibility::Impl;

// What one Properties.GetAll call on the Accessible interface brings back that libatspi would
// fetch one property at a time.
struct AccessibleProperties {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::string identifier;
  std::optional<gint> childCount;
};

struct AtspiNode final : AccessibleNode {
  AtspiNode(std::shared_ptr<Impl> owner, AtspiAccessible* obj, std::int32_t p, bool isApp)
      : impl(std::move(owner)), object(obj), pid(p), application(isApp) {}
  ~AtspiNode() override { impl->release(object); }
  std::shared_ptr<Impl> impl;
  AtspiAccessible* object;  // one reference, owned
  std::int32_t pid;
  bool application;
  // The last extents read for "AXPosition", reused by an "AXSize" read right after it.
  mutable std::optional<std::pair<AtspiRect, Clock::time_point>> extents;
  // What the last "AXIdentifier" read brought along, reused by the reads a walk makes right
  // after it.
  mutable std::optional<std::pair<AccessibleProperties, Clock::time_point>> properties;
  const AccessibleProperties* freshProperties() const {
    if (!properties || Clock::now() - properties->second >= std::chrono::milliseconds(100)) {
      return nullptr;
    }
    return &properties->first;
  }
};

const AtspiNode* nodeOf(const AxElement& element) {
  return dynamic_cast<const AtspiNode*>(element.node());
}

AxElement wrap(const std::shared_ptr<Impl>& impl, AtspiAccessible* owned, std::int32_t pid,
               bool application = false) {
  if (owned == nullptr) return {};
  return AxElement(std::make_shared<AtspiNode>(impl, owned, pid, application));
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
  GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(object));
  return states && atspi_state_set_contains(states.get(), state);
}

bool isWindowRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return true;
    default:
      return false;
  }
}

bool isDialogRole(AtspiRole role) {
  return role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER ||
         role == ATSPI_ROLE_COLOR_CHOOSER || role == ATSPI_ROLE_FONT_CHOOSER;
}

// The role names the program uses for AT-SPI roles (docs/accessibility-roles.md).
std::string mapRole(AtspiAccessible* object, AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_APPLICATION:
      return "AXApplication";
    case ATSPI_ROLE_PUSH_BUTTON:
      return "AXButton";
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
      return "AXCheckBox";
    case ATSPI_ROLE_RADIO_BUTTON:
      return "AXRadioButton";
    case ATSPI_ROLE_PASSWORD_TEXT:
      return "AXSecureTextField";
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_SPIN_BUTTON:
      return "AXTextField";
    case ATSPI_ROLE_TEXT:
      if (!hasState(object, ATSPI_STATE_EDITABLE)) return "AXStaticText";
      return hasState(object, ATSPI_STATE_SINGLE_LINE) ? "AXTextField" : "AXTextArea";
    case ATSPI_ROLE_LINK:
      return "AXLink";
    case ATSPI_ROLE_COMBO_BOX:
      return hasState(object, ATSPI_STATE_EDITABLE) ? "AXComboBox" : "AXPopUpButton";
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return "AXMenuItem";
    case ATSPI_ROLE_MENU: {
      GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(object, nullptr));
      if (parent && atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_MENU_BAR) {
        return "AXMenuBarItem";
      }
      return "AXMenu";
    }
    case ATSPI_ROLE_MENU_BAR:
      return "AXMenuBar";
    case ATSPI_ROLE_POPUP_MENU:
      return "AXMenu";
    case ATSPI_ROLE_SLIDER:
      return "AXSlider";
    case ATSPI_ROLE_SCROLL_BAR:
      return "AXScrollBar";
    case ATSPI_ROLE_PAGE_TAB:
      return "AXTab";
    case ATSPI_ROLE_PAGE_TAB_LIST:
      return "AXTabGroup";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_PARAGRAPH:
      return "AXStaticText";
    case ATSPI_ROLE_HEADING:
      return "AXHeading";
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
      return "AXImage";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return "AXWindow";
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_VIEWPORT:
      return "AXGroup";
    case ATSPI_ROLE_SPLIT_PANE:
      return "AXSplitGroup";
    case ATSPI_ROLE_SEPARATOR:
      return "AXSplitter";
    case ATSPI_ROLE_SCROLL_PANE:
      return "AXScrollArea";
    case ATSPI_ROLE_TOOL_BAR:
      return "AXToolbar";
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
      return "AXTable";
    case ATSPI_ROLE_TREE:
      return "AXOutline";
    case ATSPI_ROLE_TABLE_ROW:
      return "AXRow";
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TREE_ITEM:
      return "AXCell";
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
      return "AXCell";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return "AXList";
    case ATSPI_ROLE_LIST_ITEM:
      return "AXCell";
    case ATSPI_ROLE_PROGRESS_BAR:
      return "AXProgressIndicator";
    case ATSPI_ROLE_LEVEL_BAR:
      return "AXLevelIndicator";
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_WEB:
      return "AXWebArea";
    case ATSPI_ROLE_EMBEDDED:
      return "AXGroup";
    case ATSPI_ROLE_TOOL_TIP:
      return "AXHelpTag";
    default:
      return "AXUnknown";
  }
}

bool isTextInput(AtspiRole role) {
  return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT ||
         role == ATSPI_ROLE_SPIN_BUTTON || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_COMBO_BOX;
}

bool isStaticText(AtspiRole role) {
  return role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC || role == ATSPI_ROLE_CAPTION ||
         role == ATSPI_ROLE_PARAGRAPH;
}

bool isPressLike(std::string_view name) {
  return name == "click" || name == "press" || name == "activate" || name == "toggle" ||
         name == "jump" || name == "Press" || name == "Toggle";
}

bool isMenuLike(std::string_view name) {
  return name == "menu" || name == "popup" || name == "showMenu" || name == "ShowMenu";
}

// Nothing when the call failed (w.error set) or the application does not answer it (w.error
// unset: the caller reads the properties one by one).
std::optional<AccessibleProperties> accessibleProperties(AtspiAccessible* object, CallWatch& w) {
  AtspiObject* base = ATSPI_OBJECT(object);
  if (base->app == nullptr || base->app->bus == nullptr || base->app->bus_name == nullptr ||
      base->path == nullptr) {
    return std::nullopt;
  }
  DBusMessage* message = dbus_message_new_method_call(base->app->bus_name, base->path,
                                                      DBUS_INTERFACE_PROPERTIES, "GetAll");
  if (message == nullptr) return std::nullopt;
  const char* interface = "org.a11y.atspi.Accessible";
  dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
  DBusMessage* reply = callBlocking(base->app->bus, message, w);
  if (reply == nullptr) return std::nullopt;
  std::optional<AccessibleProperties> result;
  DBusMessageIter iter;
  DBusMessageIter dict;
  if (dbus_message_iter_init(reply, &iter) &&
      std::string_view(dbus_message_get_signature(reply)) == "a{sv}") {
    result.emplace();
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
        if (name == "AccessibleId") result->identifier = std::move(value);
        if (name == "Name") result->name = std::move(value);
        if (name == "Description") result->description = std::move(value);
      } else if (name == "ChildCount" && type == DBUS_TYPE_INT32) {
        dbus_int32_t count = 0;
        dbus_message_iter_get_basic(&variant, &count);
        result->childCount = count;
      }
      dbus_message_iter_next(&dict);
    }
  }
  dbus_message_unref(reply);
  return result;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility() : impl_(std::make_shared<Impl>()) {
  impl_->start();
}

AtspiAccessibility::~AtspiAccessibility() {
  impl_->stop();
}

bool AtspiAccessibility::connected() const {
  return impl_->connected;
}

void AtspiAccessibility::runExclusive(const std::function<void()>& work) {
  impl_->run(work);
}

AxElement AtspiAccessibility::applicationElement(std::int32_t pid) {
  if (pid <= 0) return {};
  auto impl = impl_;
  return impl->call([&]() -> AxElement {
    GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return {};
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.get(), i, nullptr);
      if (app == nullptr) continue;
      if (impl->pidOf(app) == pid) {
        if (!impl->cacheSet[pid]) {
          atspi_accessible_set_cache_mask(app, ATSPI_CACHE_ALL);
          impl->cacheSet[pid] = true;
        }
        return wrap(impl, app, pid, true);
      }
      g_object_unref(app);
    }
    return {};
  });
}

std::optional<std::int32_t> AtspiAccessibility::processId(const AxElement& element) {
  const auto* node = nodeOf(element);
  if (node == nullptr || node->pid <= 0) return std::nullopt;
  return node->pid;
}

void AtspiAccessibility::setMessagingTimeout(const AxElement& application, float seconds) {
  const auto* node = nodeOf(application);
  if (node == nullptr || !node->application) return;
  auto impl = impl_;
  const std::int32_t pid = node->pid;
  impl->call([&] {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
      impl->timeouts.erase(pid);
    } else {
      impl->timeouts[pid] = static_cast<int>(std::clamp(seconds * 1000.0f, 1.0f, 3.6e6f));
    }
    return 0;
  });
}

Expected<AxValue, AxError> AtspiAccessibility::attribute(const AxElement& element,
                                                         std::string_view name) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  auto impl = impl_;
  return impl->call([&]() -> Expected<AxValue, AxError> {
    AtspiAccessible* object = node->object;
    const std::int32_t pid = node->pid;
    auto child = [&](AtspiAccessible* owned) { return wrap(impl, owned, pid); };

    CallWatch roleWatch = impl->watch(pid);
    const AtspiRole role = atspi_accessible_get_role(object, &roleWatch.error);
    if (roleWatch.error != nullptr) return Unexpected(roleWatch.failure());

    auto text = [&](gchar* (*read)(AtspiAccessible*, GError**)) -> Expected<AxValue, AxError> {
      CallWatch w = impl->watch(pid);
      GText value{read(object, &w.error)};
      if (w.error != nullptr) return Unexpected(w.failure());
      if (value.ptr == nullptr || *value.ptr == '\0') return Unexpected(AxError::noValue);
      return AxValue(std::string(value.ptr));
    };

    // A name or description that came with the identifier, as the text reader would answer it.
    auto stashed = [&](std::optional<std::string> AccessibleProperties::*field)
        -> std::optional<Expected<AxValue, AxError>> {
      const auto* props = node->freshProperties();
      if (props == nullptr || !(props->*field)) return std::nullopt;
      if ((props->*field)->empty()) return Unexpected(AxError::noValue);
      return AxValue(*(props->*field));
    };

    if (name == ax::kRole) return AxValue(mapRole(object, role));
    if (name == ax::kSubrole) {
      if (isDialogRole(role)) return AxValue(std::string("AXDialog"));
      if (role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW) {
        return AxValue(std::string("AXStandardWindow"));
      }
      if (role == ATSPI_ROLE_TOGGLE_BUTTON) return AxValue(std::string("AXToggle"));
      return Unexpected(AxError::unsupported);
    }
    if (name == ax::kTitle) {
      if (isStaticText(role)) return Unexpected(AxError::noValue);
      if (auto value = stashed(&AccessibleProperties::name)) return std::move(*value);
      return text(atspi_accessible_get_name);
    }
    if (name == ax::kDescription) {
      if (auto value = stashed(&AccessibleProperties::description)) return std::move(*value);
      return text(atspi_accessible_get_description);
    }
    if (name == ax::kIdentifier) {
      // One round trip for the identifier and what a walk reads next: name, description and
      // child count.
      CallWatch w = impl->watch(pid);
      if (auto props = accessibleProperties(object, w)) {
        std::string identifier = props->identifier;
        node->properties = std::pair{std::move(*props), Clock::now()};
        if (identifier.empty()) return Unexpected(AxError::noValue);
        return AxValue(std::move(identifier));
      }
      if (w.error != nullptr) return Unexpected(w.failure());
      return text(atspi_accessible_get_accessible_id);
    }
    if (name == ax::kHelp) return Unexpected(AxError::unsupported);
    if (name == ax::kValue) {
      if (isStaticText(role)) {
        if (auto value = stashed(&AccessibleProperties::name)) return std::move(*value);
        return text(atspi_accessible_get_name);
      }
      if (isTextInput(role)) {
        GObjectRef<AtspiText> iface(atspi_accessible_get_text_iface(object));
        if (!iface) return Unexpected(AxError::unsupported);
        CallWatch w = impl->watch(pid);
        const gint count = atspi_text_get_character_count(iface.get(), &w.error);
        if (w.error != nullptr) return Unexpected(w.failure());
        CallWatch r = impl->watch(pid);
        GText value{
            atspi_text_get_text(iface.get(), 0, std::min(count, kMaxTextCharacters), &r.error)};
        if (r.error != nullptr) return Unexpected(r.failure());
        return AxValue(std::string(value.ptr != nullptr ? value.ptr : ""));
      }
      if (role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON ||
          role == ATSPI_ROLE_RADIO_BUTTON) {
        return AxValue(hasState(object, ATSPI_STATE_CHECKED) ? 1.0 : 0.0);
      }
      GObjectRef<AtspiValue> iface(atspi_accessible_get_value_iface(object));
      if (!iface) return Unexpected(AxError::unsupported);
      CallWatch w = impl->watch(pid);
      const double value = atspi_value_get_current_value(iface.get(), &w.error);
      if (w.error != nullptr) return Unexpected(w.failure());
      return AxValue(value);
    }
    if (name == ax::kPosition || name == ax::kSize) {
      const bool size = name == ax::kSize;
      if (size && node->extents &&
          Clock::now() - node->extents->second < std::chrono::milliseconds(100)) {
        const AtspiRect rect = node->extents->first;
        node->extents.reset();
        return AxValue(AxSize{static_cast<double>(rect.width), static_cast<double>(rect.height)});
      }
      GObjectRef<AtspiComponent> iface(atspi_accessible_get_component_iface(object));
      if (!iface) return Unexpected(AxError::unsupported);
      CallWatch w = impl->watch(pid);
      AtspiRect* rect = atspi_component_get_extents(iface.get(), ATSPI_COORD_TYPE_SCREEN, &w.error);
      if (w.error != nullptr || rect == nullptr) {
        g_free(rect);
        return Unexpected(w.error != nullptr ? w.failure() : AxError::noValue);
      }
      const AtspiRect copy = *rect;
      g_free(rect);
      if (size) {
        return AxValue(AxSize{static_cast<double>(copy.width), static_cast<double>(copy.height)});
      }
      node->extents = std::pair{copy, Clock::now()};
      return AxValue(AxPoint{static_cast<double>(copy.x), static_cast<double>(copy.y)});
    }
    if (name == ax::kEnabled) return AxValue(hasState(object, ATSPI_STATE_ENABLED));
    if (name == ax::kFocused) return AxValue(hasState(object, ATSPI_STATE_FOCUSED));
    if (name == ax::kParent) {
      CallWatch w = impl->watch(pid);
      AtspiAccessible* parent = atspi_accessible_get_parent(object, &w.error);
      if (w.error != nullptr) {
        if (parent != nullptr) g_object_unref(parent);
        return Unexpected(w.failure());
      }
      if (parent == nullptr) return Unexpected(AxError::noValue);
      if (atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_DESKTOP_FRAME) {
        g_object_unref(parent);
        return Unexpected(AxError::noValue);
      }
      return AxValue(wrap(impl, parent, pid,
                          atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_APPLICATION));
    }

    // Children, optionally only the visible windows of an application.
    auto children = [&](bool windowsOnly) -> Expected<std::vector<AxElement>, AxError> {
      CallWatch w = impl->watch(pid);
      gint count = 0;
      const auto* props = node->freshProperties();
      if (props != nullptr && props->childCount) {
        count = *props->childCount;
      } else {
        count = atspi_accessible_get_child_count(object, &w.error);
      }
      node->properties.reset();
      if (w.error != nullptr) return Unexpected(w.failure());
      std::vector<AxElement> list;
      const gint kept = std::min(count, kMaxChildren);
      list.reserve(static_cast<std::size_t>(std::max(kept, 0)));
      for (gint i = 0; i < kept; ++i) {
        CallWatch c = impl->watch(pid);
        AtspiAccessible* item = atspi_accessible_get_child_at_index(object, i, &c.error);
        if (c.error != nullptr) {
          if (item != nullptr) g_object_unref(item);
          if (c.failure() == AxError::timedOut) return Unexpected(AxError::timedOut);
          continue;
        }
        if (item == nullptr) continue;
        if (node->application) {
          const AtspiRole itemRole = atspi_accessible_get_role(item, nullptr);
          const bool visible = hasState(item, ATSPI_STATE_VISIBLE);
          if (!visible || (windowsOnly && !isWindowRole(itemRole))) {
            g_object_unref(item);
            continue;
          }
        }
        list.push_back(child(item));
      }
      return list;
    };
    if (name == ax::kChildren) {
      auto list = children(false);
      if (!list) return Unexpected(list.error());
      return AxValue(std::move(*list));
    }
    if (!node->application) return Unexpected(AxError::unsupported);

    if (name == ax::kWindows) {
      auto list = children(true);
      if (!list) return Unexpected(list.error());
      return AxValue(std::move(*list));
    }
    auto focusedWindow = [&]() -> AtspiAccessible* {
      const gint count = atspi_accessible_get_child_count(object, nullptr);
      for (gint i = 0; i < count; ++i) {
        AtspiAccessible* item = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (item == nullptr) continue;
        if (hasState(item, ATSPI_STATE_ACTIVE)) return item;
        g_object_unref(item);
      }
      return nullptr;
    };
    if (name == ax::kFocusedWindow) {
      AtspiAccessible* window = focusedWindow();
      if (window == nullptr) return Unexpected(AxError::noValue);
      return AxValue(child(window));
    }
    if (name == ax::kMenuBar) {
      // GTK keeps the menu bar inside the window: look a few levels down the focused window.
      GObjectRef<AtspiAccessible> window(focusedWindow());
      if (!window) return Unexpected(AxError::noValue);
      std::vector<std::pair<AtspiAccessible*, int>> queue{{g_object_ref(window.get()), 0}};
      AtspiAccessible* found = nullptr;
      for (std::size_t i = 0; i < queue.size() && i < 400; ++i) {
        auto [current, depth] = queue[i];
        if (found == nullptr &&
            atspi_accessible_get_role(current, nullptr) == ATSPI_ROLE_MENU_BAR) {
          found = g_object_ref(current);
          break;
        }
        if (depth >= 6) continue;
        const gint count = std::min(atspi_accessible_get_child_count(current, nullptr), 64);
        for (gint c = 0; c < count; ++c) {
          AtspiAccessible* item = atspi_accessible_get_child_at_index(current, c, nullptr);
          if (item != nullptr) queue.emplace_back(item, depth + 1);
        }
      }
      for (auto& [item, depth] : queue) g_object_unref(item);
      if (found == nullptr) return Unexpected(AxError::noValue);
      return AxValue(child(found));
    }
    if (name == ax::kFocusedUIElement) {
      GObjectRef<AtspiAccessible> window(focusedWindow());
      if (!window) return Unexpected(AxError::noValue);
      GObjectRef<AtspiCollection> collection(atspi_accessible_get_collection_iface(window.get()));
      if (!collection) return Unexpected(AxError::unsupported);
      GArray* states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
      AtspiStateType focused = ATSPI_STATE_FOCUSED;
      g_array_append_val(states, focused);
      GObjectRef<AtspiStateSet> set(atspi_state_set_new(states));
      g_array_free(states, TRUE);
      GObjectRef<AtspiMatchRule> rule(atspi_match_rule_new(
          set.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
          ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
      CallWatch w = impl->watch(pid);
      GArray* matches = atspi_collection_get_matches(
          collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &w.error);
      if (w.error != nullptr || matches == nullptr) {
        if (matches != nullptr) g_array_free(matches, TRUE);
        return Unexpected(w.error != nullptr ? w.failure() : AxError::noValue);
      }
      AtspiAccessible* hit = nullptr;
      for (guint i = 0; i < matches->len; ++i) {
        AtspiAccessible* item = g_array_index(matches, AtspiAccessible*, i);
        if (hit == nullptr) {
          hit = item;
        } else {
          g_object_unref(item);
        }
      }
      g_array_free(matches, TRUE);
      if (hit == nullptr) return Unexpected(AxError::noValue);
      return AxValue(child(hit));
    }
    if (name == ax::kManualAccessibility || name == ax::kEnhancedUserInterface) {
      auto on = impl->statusProperty(name == ax::kManualAccessibility ? "IsEnabled"
                                                                      : "ScreenReaderEnabled");
      if (!on) return Unexpected(AxError::failure);
      return AxValue(*on);
    }
    return Unexpected(AxError::unsupported);
  });
}

Expected<void, AxError> AtspiAccessibility::setAttribute(const AxElement& element,
                                                         std::string_view name,
                                                         const AxValue& value) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  auto impl = impl_;
  return impl->call([&]() -> Expected<void, AxError> {
    AtspiAccessible* object = node->object;
    if (name == ax::kManualAccessibility || name == ax::kEnhancedUserInterface) {
      const auto* on = std::get_if<bool>(&value);
      if (on == nullptr) return Unexpected(AxError::failure);
      const bool ok = impl->setStatusProperty(
          name == ax::kManualAccessibility ? "IsEnabled" : "ScreenReaderEnabled", *on);
      if (!ok) return Unexpected(AxError::failure);
      return {};
    }
    if (name == ax::kValue) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        GObjectRef<AtspiEditableText> iface(atspi_accessible_get_editable_text_iface(object));
        if (!iface) return Unexpected(AxError::unsupported);
        CallWatch w = impl->watch(node->pid);
        const gboolean ok =
            atspi_editable_text_set_text_contents(iface.get(), text->c_str(), &w.error);
        if (w.error != nullptr) return Unexpected(w.failure());
        if (!ok) return Unexpected(AxError::failure);
        return {};
      }
      if (const auto* number = std::get_if<double>(&value)) {
        GObjectRef<AtspiValue> iface(atspi_accessible_get_value_iface(object));
        if (!iface) return Unexpected(AxError::unsupported);
        CallWatch w = impl->watch(node->pid);
        const gboolean ok = atspi_value_set_current_value(iface.get(), *number, &w.error);
        if (w.error != nullptr) return Unexpected(w.failure());
        if (!ok) return Unexpected(AxError::failure);
        return {};
      }
      return Unexpected(AxError::failure);
    }
    if (name == ax::kFocused && value == AxValue(true)) {
      GObjectRef<AtspiComponent> iface(atspi_accessible_get_component_iface(object));
      if (!iface) return Unexpected(AxError::unsupported);
      CallWatch w = impl->watch(node->pid);
      const gboolean ok = atspi_component_grab_focus(iface.get(), &w.error);
      if (w.error != nullptr) return Unexpected(w.failure());
      if (!ok) return Unexpected(AxError::failure);
      return {};
    }
    return Unexpected(AxError::unsupported);
  });
}

namespace {

// The element's AT-SPI action names and, beside each, the name the program uses.
std::vector<std::pair<std::string, std::string>> mappedActions(AtspiAction* iface, CallWatch& w) {
  std::vector<std::pair<std::string, std::string>> actions;
  const gint count = atspi_action_get_n_actions(iface, &w.error);
  if (w.error != nullptr) return actions;
  bool pressSeen = false;
  bool menuSeen = false;
  for (gint i = 0; i < count; ++i) {
    GText raw{atspi_action_get_action_name(iface, i, nullptr)};
    std::string native = raw.ptr != nullptr ? raw.ptr : "";
    std::string mapped = native;
    if (isPressLike(native) && !pressSeen) {
      mapped = std::string(ax::kPress);
      pressSeen = true;
    } else if (isMenuLike(native) && !menuSeen) {
      mapped = "AXShowMenu";
      menuSeen = true;
    }
    actions.emplace_back(std::move(native), std::move(mapped));
  }
  return actions;
}

}  // namespace

Expected<std::vector<std::string>, AxError> AtspiAccessibility::actionNames(
    const AxElement& element) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  auto impl = impl_;
  return impl->call([&]() -> Expected<std::vector<std::string>, AxError> {
    GObjectRef<AtspiAction> iface(atspi_accessible_get_action_iface(node->object));
    if (!iface) return std::vector<std::string>{};
    CallWatch w = impl->watch(node->pid);
    auto actions = mappedActions(iface.get(), w);
    if (w.error != nullptr) return Unexpected(w.failure());
    std::vector<std::string> names;
    for (auto& [native, mapped] : actions) {
      if (!mapped.empty()) names.push_back(std::move(mapped));
    }
    return names;
  });
}

Expected<void, AxError> AtspiAccessibility::performAction(const AxElement& element,
                                                          std::string_view action) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  auto impl = impl_;
  return impl->call([&]() -> Expected<void, AxError> {
    GObjectRef<AtspiAction> iface(atspi_accessible_get_action_iface(node->object));
    if (!iface) return Unexpected(AxError::unsupported);
    CallWatch w = impl->watch(node->pid);
    auto actions = mappedActions(iface.get(), w);
    if (w.error != nullptr) return Unexpected(w.failure());
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (actions[i].second != action) continue;
      CallWatch d = impl->watch(node->pid);
      const gboolean ok = atspi_action_do_action(iface.get(), static_cast<gint>(i), &d.error);
      if (d.error != nullptr) return Unexpected(d.failure());
      if (!ok) return Unexpected(AxError::failure);
      return {};
    }
    return Unexpected(AxError::unsupported);
  });
}

Expected<AxElement, AxError> AtspiAccessibility::elementAtPoint(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9) {
    return Unexpected(AxError::failure);
  }
  auto impl = impl_;
  return impl->call([&]() -> Expected<AxElement, AxError> {
    const gint px = static_cast<gint>(std::floor(x));
    const gint py = static_cast<gint>(std::floor(y));
    auto containsPoint = [&](AtspiAccessible* object) {
      GObjectRef<AtspiComponent> iface(atspi_accessible_get_component_iface(object));
      if (!iface) return false;
      AtspiRect* rect = atspi_component_get_extents(iface.get(), ATSPI_COORD_TYPE_SCREEN, nullptr);
      if (rect == nullptr) return false;
      const bool inside = px >= rect->x && py >= rect->y && px < rect->x + rect->width &&
                          py < rect->y + rect->height;
      g_free(rect);
      return inside;
    };
    // The active window under the point wins; otherwise the first showing one.
    GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return Unexpected(AxError::failure);
    AtspiAccessible* best = nullptr;
    bool bestActive = false;
    const gint apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint a = 0; a < apps && !bestActive; ++a) {
      GObjectRef<AtspiAccessible> app(
          atspi_accessible_get_child_at_index(desktop.get(), a, nullptr));
      if (!app) continue;
      const gint windows = atspi_accessible_get_child_count(app.get(), nullptr);
      for (gint w = 0; w < windows; ++w) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app.get(), w, nullptr);
        if (window == nullptr) continue;
        const bool candidate = hasState(window, ATSPI_STATE_SHOWING) && containsPoint(window);
        const bool active = candidate && hasState(window, ATSPI_STATE_ACTIVE);
        if (candidate && (best == nullptr || (active && !bestActive))) {
          if (best != nullptr) g_object_unref(best);
          best = window;
          bestActive = active;
          if (active) break;
        } else {
          g_object_unref(window);
        }
      }
    }
    if (best == nullptr) return Unexpected(AxError::noValue);
    AtspiAccessible* current = best;
    for (int step = 0; step < 64; ++step) {
      GObjectRef<AtspiComponent> iface(atspi_accessible_get_component_iface(current));
      if (!iface) break;
      AtspiAccessible* next = atspi_component_get_accessible_at_point(
          iface.get(), px, py, ATSPI_COORD_TYPE_SCREEN, nullptr);
      if (next == nullptr || next == current) {
        if (next != nullptr) g_object_unref(next);
        break;
      }
      g_object_unref(current);
      current = next;
    }
    return wrap(impl, current, impl->pidOf(current));
  });
}

Expected<AxElement, AxError> AtspiAccessibility::elementAtPointIn(const AxElement& root, double x,
                                                                  double y) {
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9) {
    return Unexpected(AxError::failure);
  }
  const auto* node = nodeOf(root);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  auto impl = impl_;
  return impl->call([&]() -> Expected<AxElement, AxError> {
    const gint px = static_cast<gint>(std::floor(x));
    const gint py = static_cast<gint>(std::floor(y));
    auto* current = static_cast<AtspiAccessible*>(g_object_ref(node->object));
    for (int step = 0; step < 64; ++step) {
      GObjectRef<AtspiComponent> iface(atspi_accessible_get_component_iface(current));
      if (!iface) break;
      CallWatch w = impl->watch(node->pid);
      AtspiAccessible* next = atspi_component_get_accessible_at_point(
          iface.get(), px, py, ATSPI_COORD_TYPE_SCREEN, &w.error);
      if (w.error != nullptr || next == nullptr || next == current) {
        if (next != nullptr) g_object_unref(next);
        // A deeper level that does not answer leaves the deepest one found so far, unless the
        // application stopped answering altogether.
        if (w.error != nullptr && w.failure() == AxError::timedOut) {
          g_object_unref(current);
          return Unexpected(AxError::timedOut);
        }
        break;
      }
      g_object_unref(current);
      current = next;
    }
    return wrap(impl, current, node->pid);
  });
}

}  // namespace kelvo::platform
