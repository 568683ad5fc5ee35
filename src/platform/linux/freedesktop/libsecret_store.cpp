#include "platform/linux/freedesktop/libsecret_store.hpp"

// libsecret's session functions that encrypt and decrypt secrets for raw D-Bus
// calls are part of its "unstable" API.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <libsecret/secret.h>

#include "base/expected.hpp"
#include "platform/linux/gio/glib_ptr.hpp"

// Every call is made on the Secret Service's D-Bus interface directly, and only
// the connection and the session encryption come from libsecret: its own
// helpers run any prompt the service asks for (unlocking a collection, creating
// an item in a locked one), which would block with nobody there to answer, and
// wait for the service as long as D-Bus lets them (25 s a call).
// Here a prompt is never shown and the call fails instead, except in
// prepareToWrite(mayPrompt) and unlock(), which the owner's own actions call.
//
// No prompt is ever dismissed (the Prompt interface's Dismiss). gnome-keyring 42
// aborts when an unlock prompt is dismissed while one is being shown, its own or another
// program's: its queue of unlock prompts then restarts the one it is showing. A prompt not shown
// is simply left; one shown and no longer waited for stays with the owner, who may answer or
// close it.

namespace kelvo::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kSchemaName = "dev.kelvo.agent.GenericPassword";
constexpr const char* kContentType = "application/octet-stream";
constexpr std::string_view kNoObject = "/";

using glib::ErrorPtr;
using glib::VariantPtr;
using ServicePtr = glib::ObjectPtr<SecretService>;
using GCharPtr = glib::CharPtr;
using CancellablePtr = glib::ObjectPtr<GCancellable>;

struct ValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What the service last said with an error of its own, per thread (SecretStore::lastFailure).
thread_local std::string lastFailureText;

// The status of a D-Bus error that does not carry its remote name: a local failure, or one of
// the service's answers after libsecret stripped the name (it does so for the calls it makes
// itself, opening the session), which keep the code the name maps to.
SecretStatus localStatusOf(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
        return SecretStatus::notAvailable;
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return SecretStatus::noAnswer;
      case G_DBUS_ERROR_ACCESS_DENIED:
        return SecretStatus::authFailed;
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
        return SecretStatus::itemNotFound;
      default:
        // The service is there and answered: it failed, it is not missing.
        return SecretStatus::ioError;
    }
  }
  if (error->domain == SECRET_ERROR) {
    if (error->code == SECRET_ERROR_IS_LOCKED) return SecretStatus::interactionNotAllowed;
    if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return SecretStatus::itemNotFound;
    return SecretStatus::ioError;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      // The call's own time-out, or this store's, which cancels.
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CANCELLED:
        return SecretStatus::noAnswer;
      // A reply of the wrong type, or an answer whose error name GLib does not know.
      case G_IO_ERROR_INVALID_ARGUMENT:
      case G_IO_ERROR_DBUS_ERROR:
        return SecretStatus::ioError;
      default:
        // No bus, or the connection to it refused or closed.
        return SecretStatus::notAvailable;
    }
  }
  return SecretStatus::ioError;
}

// The status a failed D-Bus call stands for. An error the service answered is noted as its last
// failure on this thread.
SecretStatus statusOf(const GError* error) {
  SecretStatus status = SecretStatus::ioError;
  std::string remoteName;
  if (g_dbus_error_is_remote_error(error)) {
    const GCharPtr remote(g_dbus_error_get_remote_error(error));
    remoteName = remote.get();
    const std::string_view name(remoteName);
    if (name == "org.freedesktop.Secret.Error.IsLocked") {
      status = SecretStatus::interactionNotAllowed;
    } else if (name == "org.freedesktop.Secret.Error.NoSuchObject" ||
               name == "org.freedesktop.DBus.Error.UnknownObject") {
      status = SecretStatus::itemNotFound;
    } else if (name == "org.freedesktop.DBus.Error.AccessDenied") {
      status = SecretStatus::authFailed;
    } else if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
               name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
               name == "org.freedesktop.DBus.Error.Spawn.ServiceNotFound" ||
               name == "org.freedesktop.DBus.Error.NoServer" ||
               name == "org.freedesktop.DBus.Error.Disconnected") {
      // Nobody owns the name and nothing installed would take it, or the bus itself is gone.
      status = SecretStatus::notAvailable;
    } else if (name == "org.freedesktop.DBus.Error.NoReply" ||
               name == "org.freedesktop.DBus.Error.Timeout" ||
               name == "org.freedesktop.DBus.Error.TimedOut" ||
               startsWith(name, "org.freedesktop.DBus.Error.Spawn.")) {
      // A service is there, or one is installed and being started, but no answer came.
      status = SecretStatus::noAnswer;
    }
  } else {
    status = localStatusOf(error);
  }
  if (status == SecretStatus::ioError) {
    glib::ErrorPtr copy(g_error_copy(error));
    g_dbus_error_strip_remote_error(copy.get());
    lastFailureText =
        copy->message != nullptr && *copy->message != '\0' ? copy->message : remoteName;
  }
  return status;
}

// Service and account as the NUL-terminated UTF-8 texts D-Bus requires.
struct Attributes {
  std::string service;
  std::string account;

  bool valid() const {
    return g_utf8_validate(service.data(), static_cast<gssize>(service.size()), nullptr) &&
           g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr);
  }

  // a{ss}, floating. With the schema name, as written on items this store creates.
  GVariant* toVariant(bool withSchema) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&builder, "{ss}", "service", service.c_str());
    g_variant_builder_add(&builder, "{ss}", "account", account.c_str());
    if (withSchema) g_variant_builder_add(&builder, "{ss}", "xdg:schema", kSchemaName);
    return g_variant_builder_end(&builder);
  }
};

// ao, floating.
GVariant* objectPathArray(const std::vector<std::string>& paths) {
  std::vector<const gchar*> raw;
  raw.reserve(paths.size());
  for (const auto& path : paths) raw.push_back(path.c_str());
  return g_variant_new_objv(raw.data(), static_cast<gssize>(raw.size()));
}

std::vector<std::string> objectPaths(GVariant* array) {
  std::vector<std::string> paths;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* path = nullptr;
  while (g_variant_iter_next(&iter, "&o", &path)) paths.emplace_back(path);
  return paths;
}

// The object path of a reply's child at `index`.
std::string pathAt(GVariant* reply, gsize index) {
  const VariantPtr child(g_variant_get_child_value(reply, index));
  return g_variant_get_string(child.get(), nullptr);
}

// A GLib main context of this thread's own, the thread's default while the object lives:
// asynchronous calls started meanwhile complete through it, and only run() dispatches them, so
// nothing of theirs runs once it is gone.
class PrivateContext {
 public:
  enum class Ended { done, timedOut, stopped };

  PrivateContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~PrivateContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;

  // Dispatches until `finished()` holds, `bound` has passed, or `stop` (when given) is cancelled.
  template <class Finished>
  Ended run(Finished finished, std::chrono::milliseconds bound, GCancellable* stop = nullptr) {
    bool timedOut = false;
    bool stopped = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(timer, &PrivateContext::raise, &timedOut, nullptr);
    g_source_attach(timer, context_);
    GSource* cancelled = nullptr;
    if (stop != nullptr) {
      cancelled = g_cancellable_source_new(stop);
      g_source_set_callback(cancelled, G_SOURCE_FUNC(&PrivateContext::raiseOnCancel), &stopped,
                            nullptr);
      g_source_attach(cancelled, context_);
    }
    while (!finished() && !timedOut && !stopped) g_main_context_iteration(context_, TRUE);
    for (GSource* source : {timer, cancelled}) {
      if (source == nullptr) continue;
      g_source_destroy(source);
      g_source_unref(source);
    }
    if (finished()) return Ended::done;
    return stopped ? Ended::stopped : Ended::timedOut;
  }

 private:
  static gboolean raise(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }
  static gboolean raiseOnCancel(GCancellable*, gpointer flag) { return raise(flag); }

  GMainContext* context_;
};

// Opens the connection to the service with an encrypted session, giving up after `bound`.
Expected<SecretService*, SecretStatus> openService(std::chrono::milliseconds bound) {
  PrivateContext context;
  struct Opened {
    bool done = false;
    SecretService* service = nullptr;
    GError* error = nullptr;
  } opened;
  const CancellablePtr cancel(g_cancellable_new());
  secret_service_open(
      SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancel.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto& into = *static_cast<Opened*>(data);
        into.service = secret_service_open_finish(result, &into.error);
        into.done = true;
      },
      &opened);
  const auto opens = [&opened] { return opened.done; };
  if (context.run(opens, bound) != PrivateContext::Ended::done) {
    // Cancelled calls end at once; their callbacks must have run before `opened` goes.
    g_cancellable_cancel(cancel.get());
    context.run(opens, bound);
    if (opened.service != nullptr) g_object_unref(opened.service);
    if (opened.error != nullptr) g_error_free(opened.error);
    return Unexpected(SecretStatus::noAnswer);
  }
  const ErrorPtr error(opened.error);
  if (opened.service == nullptr) {
    return Unexpected(error ? statusOf(error.get()) : SecretStatus::notAvailable);
  }
  return opened.service;
}

// The connection to the service with its open session, shared by all calls and
// opened again after it broke (the service quit or restarted) or was replaced.
class ServiceCache {
 public:
  ServiceCache() = default;
  ServiceCache(const ServiceCache&) = delete;
  ServiceCache& operator=(const ServiceCache&) = delete;
  ~ServiceCache() {
    if (service_ != nullptr) g_object_unref(service_);
  }

  Expected<ServicePtr, SecretStatus> get(std::chrono::milliseconds bound) {
    std::lock_guard lock(mutex_);
    const unsigned generation = generation_.load();
    if (service_ != nullptr && openedIn_ != generation) {
      g_object_unref(service_);
      service_ = nullptr;
    }
    if (service_ == nullptr) {
      auto opened = openService(bound);
      if (!opened) return Unexpected(opened.error());
      service_ = *opened;
      openedIn_ = generation;
    }
    return ServicePtr(static_cast<SecretService*>(g_object_ref(service_)));
  }

  void forget(SecretService* broken) {
    std::lock_guard lock(mutex_);
    if (service_ != nullptr && service_ == broken) {
      g_object_unref(service_);
      service_ = nullptr;
    }
  }

  // What is open now is not used again; returns without waiting for the lock.
  void forgetAll() { ++generation_; }

 private:
  std::mutex mutex_;
  SecretService* service_ = nullptr;
  unsigned openedIn_ = 0;
  std::atomic<unsigned> generation_{0};
};

// The prompts being waited on, so that abandonPrompts() can end the waits from another thread. A
// prompt of an operation that began before the waits were abandoned is never shown.
class PromptWaits {
 public:
  // Registers `stop` while the object lives: cancelling it ends the wait. It is cancelled at
  // once when the waits were abandoned since `began`.
  class Registration {
   public:
    Registration(PromptWaits& waits, GCancellable* stop, std::uint64_t began)
        : waits_(waits), stop_(stop) {
      std::lock_guard lock(waits_.mutex_);
      waits_.waiting_.insert(stop_);
      if (waits_.abandoned_ != began) g_cancellable_cancel(stop_);
    }
    ~Registration() {
      std::lock_guard lock(waits_.mutex_);
      waits_.waiting_.erase(stop_);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    PromptWaits& waits_;
    GCancellable* stop_;
  };

  // Counts the times the waits were abandoned; an operation notes it when it begins.
  std::uint64_t abandoned() {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }

  void abandonAll() {
    std::lock_guard lock(mutex_);
    ++abandoned_;
    for (GCancellable* stop : waiting_) g_cancellable_cancel(stop);
  }

 private:
  std::mutex mutex_;
  std::set<GCancellable*> waiting_;
  std::uint64_t abandoned_ = 0;
};

// What every call of the store shares.
struct Shared {
  LibsecretBounds bounds;
  ServiceCache cache;
  PromptWaits prompts;
};

struct Found {
  std::vector<std::string> unlocked;
  std::vector<std::string> locked;

  bool empty() const { return unlocked.empty() && locked.empty(); }
  std::vector<std::string> all() const {
    std::vector<std::string> paths = unlocked;
    paths.insert(paths.end(), locked.begin(), locked.end());
    return paths;
  }
};

// One operation's use of the service. A call that finds the service gone, or that fails with the
// session, makes the cache open anew for the next operation.
class Session {
 public:
  // `began`: PromptWaits::abandoned() when the operation began.
  Session(Shared& shared, std::uint64_t began) : shared_(shared), began_(began) {
    auto service = shared.cache.get(shared.bounds.call);
    if (!service) {
      status_ = service.error();
      return;
    }
    service_ = std::move(*service);
    connection_ = g_dbus_proxy_get_connection(G_DBUS_PROXY(service_.get()));
    name_ = g_dbus_proxy_get_name(G_DBUS_PROXY(service_.get()));
    session_ = secret_service_get_session_dbus_path(service_.get());
    if (connection_ == nullptr || name_ == nullptr || session_ == nullptr) {
      status_ = SecretStatus::notAvailable;
      broken_ = true;
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (broken_ && service_) shared_.cache.forget(service_.get());
  }

  SecretStatus status() const { return status_; }
  // The service refused a call made with the session (it restarted since it was opened): the
  // operation may be tried once more, with a new one.
  bool sessionLost() const { return sessionLost_; }

  Expected<Found, SecretStatus> search(const Attributes& attributes) {
    auto reply = call(kServicePath, kServiceInterface, "SearchItems",
                      g_variant_new("(@a{ss})", attributes.toVariant(false)), "(aoao)");
    if (!reply) return Unexpected(reply.error());
    const VariantPtr unlocked(g_variant_get_child_value(reply->get(), 0));
    const VariantPtr locked(g_variant_get_child_value(reply->get(), 1));
    return Found{objectPaths(unlocked.get()), objectPaths(locked.get())};
  }

  // Unlocks items or collections when the service can do so without asking, or, with
  // `mayPrompt`, after the user answered the service's prompt.
  SecretStatus unlock(const std::vector<std::string>& paths, bool mayPrompt = false) {
    auto reply = call(kServicePath, kServiceInterface, "Unlock",
                      g_variant_new("(@ao)", objectPathArray(paths)), "(aoo)");
    if (!reply) return reply.error();
    const std::string prompt = pathAt(reply->get(), 1);
    if (!mayPrompt || prompt == kNoObject) return refusePrompt(prompt);
    runPrompt(prompt);
    // A prompt the owner closed, or no longer waited for, leaves it locked; asking again without
    // a prompt tells.
    const SecretStatus after = unlock(paths);
    return after == SecretStatus::interactionNotAllowed ? SecretStatus::userCanceled : after;
  }

  // Creates the collection behind the alias "default" after the user chose its password in
  // the service's prompt.
  SecretStatus createDefaultCollection() {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string("Default keyring"));
    auto reply =
        call(kServicePath, kServiceInterface, "CreateCollection",
             g_variant_new("(@a{sv}s)", g_variant_builder_end(&properties), "default"), "(oo)");
    if (!reply) return reply.error();
    const std::string prompt = pathAt(reply->get(), 1);
    if (prompt != kNoObject) runPrompt(prompt);
    auto created = defaultCollection();
    if (!created) return created.error();
    if (*created == kNoObject) {
      return prompt != kNoObject ? SecretStatus::userCanceled : SecretStatus::interactionNotAllowed;
    }
    return unlock({*created});
  }

  // The item's bytes, or why they cannot be read.
  Expected<std::string, SecretStatus> secretOf(const std::string& item) {
    auto reply =
        call(kServicePath, kServiceInterface, "GetSecrets",
             g_variant_new("(@aoo)", objectPathArray({item}), session_), "(a{o(oayays)})", true);
    if (!reply) return Unexpected(reply.error());
    const VariantPtr secrets(g_variant_get_child_value(reply->get(), 0));
    const VariantPtr encoded(
        g_variant_lookup_value(secrets.get(), item.c_str(), G_VARIANT_TYPE("(oayays)")));
    if (!encoded) return Unexpected(SecretStatus::interactionNotAllowed);  // locked meanwhile
    const ValuePtr value(secret_service_decode_dbus_secret(service_.get(), encoded.get()));
    if (!value) return Unexpected(SecretStatus::ioError);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  SecretStatus setSecret(const std::string& item, std::string_view bytes) {
    GVariant* encoded = encode(bytes);
    if (encoded == nullptr) return SecretStatus::ioError;
    auto reply = call(item.c_str(), kItemInterface, "SetSecret",
                      g_variant_new("(@(oayays))", encoded), nullptr, true);
    return reply ? SecretStatus::success : reply.error();
  }

  // The collection behind the alias "default"; "/" when there is none.
  Expected<std::string, SecretStatus> defaultCollection() {
    auto reply =
        call(kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (!reply) return Unexpected(reply.error());
    return pathAt(reply->get(), 0);
  }

  SecretStatus create(const std::string& collection, const Attributes& attributes,
                      std::string_view bytes) {
    GVariant* encoded = encode(bytes);
    if (encoded == nullptr) return SecretStatus::ioError;
    const std::string label = "KelvoAgent " + attributes.account;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          attributes.toVariant(true));
    auto reply = call(
        collection.c_str(), kCollectionInterface, "CreateItem",
        g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&properties), encoded, FALSE),
        "(oo)", true);
    if (!reply) return reply.error();
    return refusePrompt(pathAt(reply->get(), 1));
  }

  SecretStatus deleteItem(const std::string& item) {
    auto reply = call(item.c_str(), kItemInterface, "Delete", nullptr, "(o)");
    if (!reply) return reply.error();
    return refusePrompt(pathAt(reply->get(), 0));
  }

 private:
  // `arguments` is a floating reference and is consumed. `withSession`: the call carries the
  // session (a secret, or the session's path).
  Expected<VariantPtr, SecretStatus> call(const char* path, const char* interface,
                                          const char* method, GVariant* arguments,
                                          const char* replyType, bool withSession = false) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, name_, path, interface, method, arguments,
        replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(shared_.bounds.call.count()), nullptr, &raw);
    const ErrorPtr error(raw);
    if (reply == nullptr) {
      const SecretStatus status = error ? statusOf(error.get()) : SecretStatus::ioError;
      failed(status, withSession && error && g_dbus_error_is_remote_error(error.get()));
      return Unexpected(status);
    }
    return VariantPtr(reply);
  }

  // Notes what a failed call says of the connection: gone or silent, it is opened anew for the
  // next operation; refused with the session, the session is stale.
  void failed(SecretStatus status, bool refusedWithSession) {
    if (status == SecretStatus::notAvailable || status == SecretStatus::noAnswer) broken_ = true;
    if (refusedWithSession && status != SecretStatus::interactionNotAllowed) {
      broken_ = true;
      sessionLost_ = true;
    }
  }

  // Shows the service's prompt and waits for the user's answer, at most the prompt bound or
  // until abandonPrompts(); then the prompt is left to the owner (never dismissed, see above). What
  // became of it is read afterwards by the caller.
  void runPrompt(const std::string& prompt) {
    PrivateContext context;
    const CancellablePtr stop(g_cancellable_new());
    const PromptWaits::Registration waiting(shared_.prompts, stop.get(), began_);
    if (g_cancellable_is_cancelled(stop.get())) return;  // never shown
    struct Progress {
      bool completed = false;
      bool asked = false;     // the answer to the call that shows the prompt came
      bool released = false;  // the subscription to Completed let go of `progress`
      GError* error = nullptr;
    } progress;
    const GCharPtr owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service_.get())));
    const guint subscription = g_dbus_connection_signal_subscribe(
        connection_, owner.get(), kPromptInterface, "Completed", prompt.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) { static_cast<Progress*>(data)->completed = true; },
        &progress, [](gpointer data) { static_cast<Progress*>(data)->released = true; });
    // Services answer at once and tell the owner's answer by Completed; one that answers only
    // then is given as long.
    const CancellablePtr shown(g_cancellable_new());
    g_dbus_connection_call(
        connection_, name_, prompt.c_str(), kPromptInterface, "Prompt", g_variant_new("(s)", ""),
        nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(shared_.bounds.prompt.count()),
        shown.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto& into = *static_cast<Progress*>(data);
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &into.error);
          if (reply != nullptr) g_variant_unref(reply);
          into.asked = true;
        },
        &progress);
    const auto answered = [&progress] { return progress.completed || progress.error != nullptr; };
    context.run(answered, shared_.bounds.prompt, stop.get());
    // The call that showed it, cancelled, and the subscription let go of `progress` through this
    // context.
    g_cancellable_cancel(shown.get());
    context.run([&progress] { return progress.asked; }, 1s);
    g_dbus_connection_signal_unsubscribe(connection_, subscription);
    context.run([&progress] { return progress.released; }, 1s);
    const ErrorPtr error(progress.error);
    if (error && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      failed(statusOf(error.get()), false);
    }
  }

  // A call that answers with a prompt needs the user: give up, without showing it.
  static SecretStatus refusePrompt(const std::string& prompt) {
    return prompt == kNoObject ? SecretStatus::success : SecretStatus::interactionNotAllowed;
  }

  // The secret as (oayays) for this session, floating; null on failure.
  GVariant* encode(std::string_view bytes) {
    // secret_value_new copies into non-pageable memory; it needs a non-null pointer.
    const ValuePtr value(secret_value_new(bytes.empty() ? "" : bytes.data(),
                                          static_cast<gssize>(bytes.size()), kContentType));
    if (!value) return nullptr;
    return secret_service_encode_dbus_secret(service_.get(), value.get());
  }

  Shared& shared_;
  std::uint64_t began_;  // PromptWaits::abandoned() when this operation began
  ServicePtr service_;
  GDBusConnection* connection_ = nullptr;  // owned by service_
  const gchar* name_ = nullptr;            // owned by service_
  const gchar* session_ = nullptr;         // owned by service_
  SecretStatus status_ = SecretStatus::success;
  bool broken_ = false;
  bool sessionLost_ = false;
};

template <class Result>
Result failure(SecretStatus status) {
  if constexpr (std::is_same_v<Result, SecretStatus>) {
    return status;
  } else {
    return Unexpected(status);
  }
}

// Runs `act` with a session; once more with a new one when the service refused the first
// session on the way (it restarted since the session was opened).
template <class Act>
auto withSession(Shared& shared, Act act) {
  using Result = decltype(act(std::declval<Session&>()));
  const std::uint64_t began = shared.prompts.abandoned();
  for (int attempt = 0;; ++attempt) {
    Session session(shared, began);
    if (session.status() != SecretStatus::success) return failure<Result>(session.status());
    Result result = act(session);
    if (attempt == 0 && session.sessionLost()) continue;
    return result;
  }
}

// Runs `act` with a session and what the service finds for (service, account); a failure of
// any step before ends the call with its status.
template <class Act>
auto withMatches(Shared& shared, std::string_view service, std::string_view account, Act act) {
  using Result = decltype(act(std::declval<Session&>(), std::declval<const Attributes&>(),
                              std::declval<const Found&>()));
  const Attributes attributes{std::string(service), std::string(account)};
  if (!attributes.valid()) return failure<Result>(SecretStatus::badParameter);
  return withSession(shared, [&](Session& session) -> Result {
    auto found = session.search(attributes);
    if (!found) return failure<Result>(found.error());
    return act(session, attributes, *found);
  });
}

// The matches with every locked one unlocked, or why that was not possible.
Expected<std::vector<std::string>, SecretStatus> unlockedMatches(Session& session,
                                                                 const Found& found) {
  if (!found.locked.empty()) {
    const SecretStatus status = session.unlock(found.locked);
    if (status != SecretStatus::success) return Unexpected(status);
  }
  return found.all();
}

// The default collection made ready for a new item: created and unlocked, with the user's
// answers to the service's prompts when `mayPrompt`.
SecretStatus prepareDefaultCollection(Session& session, bool mayPrompt) {
  auto collection = session.defaultCollection();
  if (!collection) return collection.error();
  if (*collection == kNoObject) {
    return mayPrompt ? session.createDefaultCollection() : SecretStatus::interactionNotAllowed;
  }
  return session.unlock({*collection}, mayPrompt);
}

}  // namespace

struct LibsecretStore::Impl {
  Shared shared;
};

LibsecretStore::LibsecretStore(LibsecretBounds bounds) : impl_(std::make_unique<Impl>()) {
  impl_->shared.bounds = bounds;
}

LibsecretStore::~LibsecretStore() = default;

Expected<std::string, SecretStatus> LibsecretStore::read(std::string_view service,
                                                         std::string_view account) {
  return withMatches(impl_->shared, service, account,
                     [](Session& session, const Attributes&,
                        const Found& found) -> Expected<std::string, SecretStatus> {
                       if (found.empty()) return Unexpected(SecretStatus::itemNotFound);
                       if (!found.unlocked.empty()) return session.secretOf(found.unlocked.front());
                       if (const SecretStatus status = session.unlock(found.locked);
                           status != SecretStatus::success) {
                         return Unexpected(status);
                       }
                       return session.secretOf(found.locked.front());
                     });
}

SecretStatus LibsecretStore::update(std::string_view service, std::string_view account,
                                    std::string_view bytes) {
  return withMatches(impl_->shared, service, account,
                     [bytes](Session& session, const Attributes&, const Found& found) {
                       if (found.empty()) return SecretStatus::itemNotFound;
                       auto items = unlockedMatches(session, found);
                       if (!items) return items.error();
                       // Every match is rewritten, so a later read sees the new value whichever
                       // it finds.
                       for (const auto& item : *items) {
                         const SecretStatus status = session.setSecret(item, bytes);
                         if (status != SecretStatus::success) return status;
                       }
                       return SecretStatus::success;
                     });
}

SecretStatus LibsecretStore::add(std::string_view service, std::string_view account,
                                 std::string_view bytes) {
  return withMatches(impl_->shared, service, account,
                     [bytes](Session& session, const Attributes& attributes, const Found& found) {
                       if (!found.empty()) return SecretStatus::duplicateItem;
                       auto collection = session.defaultCollection();
                       if (!collection) return collection.error();
                       // Without a default collection one would have to be created, which asks the
                       // user for a password.
                       if (*collection == kNoObject) return SecretStatus::interactionNotAllowed;
                       if (const SecretStatus status = session.unlock({*collection});
                           status != SecretStatus::success) {
                         return status;
                       }
                       return session.create(*collection, attributes, bytes);
                     });
}

SecretStatus LibsecretStore::prepareToWrite(std::string_view service, bool mayPrompt) {
  const Attributes attributes{std::string(service), ""};
  if (!attributes.valid()) return SecretStatus::badParameter;
  return withSession(impl_->shared, [mayPrompt](Session& session) {
    return prepareDefaultCollection(session, mayPrompt);
  });
}

SecretStatus LibsecretStore::unlock(std::string_view service, std::string_view account) {
  return withMatches(impl_->shared, service, account,
                     [](Session& session, const Attributes&, const Found& found) {
                       // The service unlocks the collections that hold the items it is asked to
                       // unlock.
                       if (!found.locked.empty())
                         return session.unlock(found.locked, /*mayPrompt=*/true);
                       if (!found.unlocked.empty()) return SecretStatus::success;
                       return prepareDefaultCollection(session, /*mayPrompt=*/true);
                     });
}

SecretStatus LibsecretStore::remove(std::string_view service, std::string_view account) {
  return withMatches(impl_->shared, service, account,
                     [](Session& session, const Attributes&, const Found& found) {
                       if (found.empty()) return SecretStatus::itemNotFound;
                       auto items = unlockedMatches(session, found);
                       if (!items) return items.error();
                       for (const auto& item : *items) {
                         const SecretStatus status = session.deleteItem(item);
                         if (status != SecretStatus::success) return status;
                       }
                       return SecretStatus::success;
                     });
}

void LibsecretStore::abandonPrompts() {
  impl_->shared.prompts.abandonAll();
}

std::string LibsecretStore::lastFailure() const {
  return lastFailureText;
}

void LibsecretStore::serviceReplaced() {
  impl_->shared.cache.forgetAll();
}

}  // namespace kelvo::platform
