#pragma once

#include <QObject>

namespace kelvo {

// An event filter on the application itself, from its making to its end: it sees the events of
// every object of the main thread before they are delivered and before any filter of the object.
// Derived classes override eventFilter(). Main thread only, once the application exists.
class ApplicationFilter : public QObject {
 public:
  ~ApplicationFilter() override;
  ApplicationFilter(const ApplicationFilter&) = delete;
  ApplicationFilter& operator=(const ApplicationFilter&) = delete;

 protected:
  explicit ApplicationFilter(QObject* parent = nullptr);
};

}  // namespace kelvo
