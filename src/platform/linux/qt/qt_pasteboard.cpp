#include "platform/linux/qt/qt_pasteboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kelvo::platform {

struct QtPasteboard::Impl {
  QClipboard* clipboard = nullptr;
  QObject context;  // disconnects the change counter when destroyed
  std::int64_t changes = 0;
  std::function<void()> changed;
};

QtPasteboard::QtPasteboard() : impl_(std::make_unique<Impl>()) {
  impl_->clipboard = QGuiApplication::clipboard();
  if (impl_->clipboard == nullptr) throw std::logic_error("QtPasteboard needs a QGuiApplication");
  Impl* impl = impl_.get();
  QObject::connect(
      impl->clipboard, &QClipboard::changed, &impl->context, [impl](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard) return;
        // Wraps rather than overflows; only equality is ever compared.
        impl->changes =
            impl->changes == std::numeric_limits<std::int64_t>::max() ? 0 : impl->changes + 1;
        if (impl->changed) impl->changed();
      });
}

QtPasteboard::~QtPasteboard() = default;

std::int64_t QtPasteboard::changeCount() {
  return impl_->changes;
}

bool QtPasteboard::notifyChanges(std::function<void()> changed) {
  impl_->changed = std::move(changed);
  return true;
}

std::optional<std::string> QtPasteboard::text() {
  const QMimeData* data = impl_->clipboard->mimeData(QClipboard::Clipboard);
  if (data == nullptr || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

void QtPasteboard::setText(std::string_view text) {
  // Invalid UTF-8 becomes replacement characters rather than reaching other applications.
  impl_->clipboard->clear(QClipboard::Clipboard);
  impl_->clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                            QClipboard::Clipboard);
}

}  // namespace kelvo::platform
