#include "ui/application_filter.hpp"

#include <QCoreApplication>

namespace kelvo {

ApplicationFilter::ApplicationFilter(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installEventFilter(this);
}

ApplicationFilter::~ApplicationFilter() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
}

}  // namespace kelvo
