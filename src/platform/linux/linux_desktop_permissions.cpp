#include "platform/linux/linux_desktop_permissions.hpp"

// Qt first: Xlib defines macros (None, Bool, Status) that break Qt's headers.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

#include "platform/linux/x_error_trap.hpp"

namespace kelvo::platform {
namespace {

constexpr int kCallTimeoutMs = 1000;

bool accessibilityEnabled(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
  // Asking is not switching on: a launcher that is not running stays so.
  call.setAutoStartService(false);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("v")) {
    return false;
  }
  const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant();
  return value.metaType() == QMetaType::fromType<bool>() && value.toBool();
}

bool screenReadable(const std::optional<std::string>& name) {
  Display* display = XOpenDisplay(name ? name->c_str() : nullptr);
  if (display == nullptr) return false;
  bool readable = false;
  {
    XErrorTrap trap(display);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    readable = image != nullptr && !trap.failedAfterSync();
    if (image != nullptr) XDestroyImage(image);
  }
  XCloseDisplay(display);
  return readable;
}

}  // namespace

struct LinuxDesktopPermissions::Impl {
  Impl(const QDBusConnection& connection, LinuxDesktopPermissionsOptions settings)
      : bus(connection), options(std::move(settings)) {}

  QDBusConnection bus;
  LinuxDesktopPermissionsOptions options;

  std::mutex mutex;  // guards the cache below; held while checking
  std::optional<std::chrono::steady_clock::time_point> checkedAt;
  DesktopAccess access;
};

LinuxDesktopPermissions::LinuxDesktopPermissions()
    : LinuxDesktopPermissions(QDBusConnection::sessionBus(), {}) {}

LinuxDesktopPermissions::LinuxDesktopPermissions(const QDBusConnection& bus,
                                                 LinuxDesktopPermissionsOptions options)
    : impl_(std::make_unique<Impl>(bus, std::move(options))) {}

LinuxDesktopPermissions::~LinuxDesktopPermissions() = default;

DesktopAccess LinuxDesktopPermissions::current() const {
  std::lock_guard lock(impl_->mutex);
  const auto now = std::chrono::steady_clock::now();
  if (impl_->checkedAt && now - *impl_->checkedAt < impl_->options.cacheFor) return impl_->access;
  impl_->access.accessibility = accessibilityEnabled(impl_->bus);
  // Once captured, the display stays capturable for this process.
  if (!impl_->access.screenRecording) {
    impl_->access.screenRecording = screenReadable(impl_->options.display);
  }
  impl_->checkedAt = now;
  return impl_->access;
}

void LinuxDesktopPermissions::requestAccessibility() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
  call.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                     QVariant::fromValue(QDBusVariant(true))});
  impl_->bus.call(call, QDBus::Block, kCallTimeoutMs);
  impl_->checkedAt.reset();  // read afresh next time
}

}  // namespace kelvo::platform
