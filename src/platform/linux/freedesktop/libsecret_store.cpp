#include "platform/linux/freedesktop/libsecret_store.hpp"

// libsecret's session functions that encrypt and decrypt secrets for raw D-Bus
// calls are part of its "unstable" API.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libsecret/secret.h>

#include "base/expected.hpp"
#include "platform/linux/gio/glib_ptr.hpp"

// Every call is made on the Secret Service's D-Bus interface directly, and only
// the connection and the session encryption come from libsecret: its own
// helpers run any prompt the service asks for (unlocking a collection, creating
// an item in a locked one), which would block with nobody there to answer.
// Here a prompt is dismissed at once and the call fails instead, except in
// prepareToWrite(mayPrompt) and unlock(), which the owner's own actions call.

namespace kelvo::platform {
namespace {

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

struct ValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The status a failed D-Bus call stands for.
SecretStatus statusOf(const GError* error) {
  if (g_dbus_error_is_remote_error(error)) {
    const GCharPtr remote(g_dbus_error_get_remote_error(error));
    const std::string_view name(remote.get());
    if (name == "org.freedesktop.Secret.Error.IsLocked") return SecretStatus::interactionNotAllowed;
    if (name == "org.freedesktop.Secret.Error.NoSuchObject" ||
        name == "org.freedesktop.DBus.Error.UnknownObject") {
      return SecretStatus::itemNotFound;
    }
    if (name == "org.freedesktop.DBus.Error.AccessDenied") return SecretStatus::authFailed;
    // The service went away or restarted (its sessions are gone with it).
    if (name == "org.freedesktop.Secret.Error.NoSession" ||
        name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.NoReply" ||
        name == "org.freedesktop.DBus.Error.NoServer" ||
        name == "org.freedesktop.DBus.Error.Disconnected" ||
        name == "org.freedesktop.DBus.Error.Timeout" ||
        name == "org.freedesktop.DBus.Error.TimedOut" ||
        startsWith(name, "org.freedesktop.DBus.Error.Spawn.")) {
      return SecretStatus::notAvailable;
    }
    return SecretStatus::ioError;
  }
  // Local failures: no bus, the connection closed, or the call timed out. A
  // reply of the wrong type is a fault of the service, not its absence.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT)) return SecretStatus::ioError;
  if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR) {
    return SecretStatus::notAvailable;
  }
  return SecretStatus::ioError;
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

// The connection to the service with its open session, shared by all calls and
// opened again after it broke (the service quit or restarted).
class ServiceCache {
 public:
  ServiceCache() = default;
  ServiceCache(const ServiceCache&) = delete;
  ServiceCache& operator=(const ServiceCache&) = delete;
  ~ServiceCache() {
    if (service_ != nullptr) g_object_unref(service_);
  }

  Expected<ServicePtr, SecretStatus> get() {
    std::lock_guard lock(mutex_);
    if (service_ == nullptr) {
      GError* raw = nullptr;
      service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                          nullptr, &raw);
      const ErrorPtr error(raw);
      if (service_ == nullptr) return Unexpected(SecretStatus::notAvailable);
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

 private:
  std::mutex mutex_;
  SecretService* service_ = nullptr;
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

// One operation's use of the service. A call that finds the service gone makes
// the cache reconnect for the next operation.
class Session {
 public:
  explicit Session(ServiceCache& cache) : cache_(cache) {
    auto service = cache.get();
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
    if (broken_ && service_) cache_.forget(service_.get());
  }

  SecretStatus status() const { return status_; }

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
    // A dismissed prompt leaves it locked; asking again without a prompt tells.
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
    auto reply = call(kServicePath, kServiceInterface, "GetSecrets",
                      g_variant_new("(@aoo)", objectPathArray({item}), session_), "(a{o(oayays)})");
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
                      g_variant_new("(@(oayays))", encoded), nullptr);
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
        "(oo)");
    if (!reply) return reply.error();
    return refusePrompt(pathAt(reply->get(), 1));
  }

  SecretStatus deleteItem(const std::string& item) {
    auto reply = call(item.c_str(), kItemInterface, "Delete", nullptr, "(o)");
    if (!reply) return reply.error();
    return refusePrompt(pathAt(reply->get(), 0));
  }

 private:
  // `arguments` is a floating reference and is consumed.
  Expected<VariantPtr, SecretStatus> call(const char* path, const char* interface,
                                          const char* method, GVariant* arguments,
                                          const char* replyType) {
    GError* raw = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, name_, path, interface, method, arguments,
                                    replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
    const ErrorPtr error(raw);
    if (reply == nullptr) {
      const SecretStatus status = error ? statusOf(error.get()) : SecretStatus::ioError;
      if (status == SecretStatus::notAvailable) broken_ = true;
      return Unexpected(status);
    }
    return VariantPtr(reply);
  }

  // Shows the service's prompt and waits for the user's answer; what became of it is read
  // afterwards by the caller.
  void runPrompt(const std::string& prompt) {
    GError* raw = nullptr;
    const VariantPtr result(secret_service_prompt_at_dbus_path_sync(service_.get(), prompt.c_str(),
                                                                    nullptr, nullptr, &raw));
    const ErrorPtr error(raw);
    if (error && statusOf(error.get()) == SecretStatus::notAvailable) broken_ = true;
  }

  // A call that answers with a prompt needs the user: dismiss it and give up.
  SecretStatus refusePrompt(const std::string& prompt) {
    if (prompt == kNoObject) return SecretStatus::success;
    static_cast<void>(call(prompt.c_str(), kPromptInterface, "Dismiss", nullptr, nullptr));
    return SecretStatus::interactionNotAllowed;
  }

  // The secret as (oayays) for this session, floating; null on failure.
  GVariant* encode(std::string_view bytes) {
    // secret_value_new copies into non-pageable memory; it needs a non-null pointer.
    const ValuePtr value(secret_value_new(bytes.empty() ? "" : bytes.data(),
                                          static_cast<gssize>(bytes.size()), kContentType));
    if (!value) return nullptr;
    return secret_service_encode_dbus_secret(service_.get(), value.get());
  }

  ServiceCache& cache_;
  ServicePtr service_;
  GDBusConnection* connection_ = nullptr;  // owned by service_
  const gchar* name_ = nullptr;            // owned by service_
  const gchar* session_ = nullptr;         // owned by service_
  SecretStatus status_ = SecretStatus::success;
  bool broken_ = false;
};

// The matches with every locked one unlocked, or why that was not possible.
Expected<std::vector<std::string>, SecretStatus> unlockedMatches(Session& session,
                                                                 const Found& found) {
  if (!found.locked.empty()) {
    const SecretStatus status = session.unlock(found.locked);
    if (status != SecretStatus::success) return Unexpected(status);
  }
  return found.all();
}

}  // namespace

struct LibsecretStore::Impl {
  ServiceCache cache;
};

LibsecretStore::LibsecretStore() : impl_(std::make_unique<Impl>()) {}

LibsecretStore::~LibsecretStore() = default;

Expected<std::string, SecretStatus> LibsecretStore::read(std::string_view service,
                                                         std::string_view account) {
  const Attributes attributes{std::string(service), std::string(account)};
  if (!attributes.valid()) return Unexpected(SecretStatus::badParameter);
  Session session(impl_->cache);
  if (session.status() != SecretStatus::success) return Unexpected(session.status());
  auto found = session.search(attributes);
  if (!found) return Unexpected(found.error());
  if (found->empty()) return Unexpected(SecretStatus::itemNotFound);
  if (!found->unlocked.empty()) return session.secretOf(found->unlocked.front());
  if (const SecretStatus status = session.unlock(found->locked); status != SecretStatus::success) {
    return Unexpected(status);
  }
  return session.secretOf(found->locked.front());
}

namespace {

// Runs `act` with a session and what the service finds for (service, account); a failure of
// any step before ends the call with its status.
template <class Act>
SecretStatus withMatches(ServiceCache& cache, std::string_view service, std::string_view account,
                         Act act) {
  const Attributes attributes{std::string(service), std::string(account)};
  if (!attributes.valid()) return SecretStatus::badParameter;
  Session session(cache);
  if (session.status() != SecretStatus::success) return session.status();
  auto found = session.search(attributes);
  if (!found) return found.error();
  return act(session, attributes, *found);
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

SecretStatus LibsecretStore::update(std::string_view service, std::string_view account,
                                    std::string_view bytes) {
  return withMatches(impl_->cache, service, account,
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
  return withMatches(impl_->cache, service, account,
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
  Session session(impl_->cache);
  if (session.status() != SecretStatus::success) return session.status();
  return prepareDefaultCollection(session, mayPrompt);
}

SecretStatus LibsecretStore::unlock(std::string_view service, std::string_view account) {
  return withMatches(impl_->cache, service, account,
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
  return withMatches(impl_->cache, service, account,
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

}  // namespace kelvo::platform
