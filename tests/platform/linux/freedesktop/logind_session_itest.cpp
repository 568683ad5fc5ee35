#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/freedesktop/fake_logind_support.hpp"
#include "platform/linux/freedesktop/logind_session.hpp"
#include "platform/linux/x11/x_display_probe.hpp"
#include "platform/login_session_printing.hpp"
#include "support/qt_app_suite.hpp"

namespace kelvo::platform {
namespace {

using testing::FakeLogind;
using testing::FakeLogindSetup;
using testing::PrivateBus;
using Event = LoginSessionEvent;
using Record = LoginSessionRecord;

bool onMainThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Everything a session hands on: each event as it arrives, with the record it reported then and
// the thread it came on, and each event as events() emits it, with its thread.
class EventRecorder {
 public:
  explicit EventRecorder(LoginSession& session) : session_(session) {
    session.setArrivalHandler([this, &session](Event event) {
      std::lock_guard lock(mutex_);
      arrivals_.push_back({event, session.current(), onMainThread()});
      arrived_.notify_all();
    });
    connection_ = session.events().connect([this](Event event) {
      events.push_back(event);
      emittedOnMainThread.push_back(onMainThread());
    });
  }
  ~EventRecorder() { session_.setArrivalHandler({}); }

  struct Arrival {
    Event event;
    std::optional<Record> record;
    bool onMainThread;
    friend bool operator==(const Arrival&, const Arrival&) = default;
  };
  // Waits, without running any event loop, until `count` events have arrived, for at most 5 s.
  std::vector<Arrival> arrivals(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return arrivals_.size() >= count; });
    return arrivals_;
  }

  // Runs the event loop until `count` events have been emitted, for at most 5 s.
  bool waitFor(std::size_t count) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(5000);
    while (events.size() < count && limit.isActive()) {
      loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return events.size() >= count;
  }

  std::vector<Event> events;
  std::vector<bool> emittedOnMainThread;

 private:
  LoginSession& session_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Arrival> arrivals_;
  boost::signals2::scoped_connection connection_;
};

class LogindSessionTest : public kelvo::testing::QtAppSuite<QCoreApplication> {
 protected:
  // Options whose display probe answers `reachable` and counts its calls.
  LogindSessionOptions probe(bool reachable) {
    LogindSessionOptions options;
    options.displayReachable = [this, reachable] {
      ++probes_;
      return reachable;
    };
    return options;
  }

  PrivateBus bus_;
  int probes_ = 0;
};

TEST_F(LogindSessionTest, ReadsTheSessionAndEmitsEachChangeOnceOnTheMainThread) {
  ASSERT_TRUE(bus_.started());
  FakeLogind logind(bus_, {});
  LogindSession session(bus_.connect(), probe(true));
  EXPECT_EQ(session.current(), (Record{.screenLocked = false, .onConsole = true}));
  EXPECT_EQ(probes_, 0);
  EventRecorder recorder(session);

  // The Lock signal and the LockedHint that follows it are one change; the
  // sleep signal after them shows that nothing else came.
  logind.sendLock();
  logind.setLockedHint(true);
  logind.sendPropertiesChanged({{QStringLiteral("LockedHint"), true}});
  logind.sendPrepareForSleep(true);
  logind.sendPrepareForSleep(false);
  // Unlocking through the hint, then the Unlock signal: again one change.
  logind.setLockedHint(false);
  logind.sendPropertiesChanged({{QStringLiteral("LockedHint"), false}});
  logind.sendUnlock();
  logind.setActive(false);
  logind.sendPropertiesChanged({{QStringLiteral("Active"), false}});
  // A property announced without its value is read again.
  logind.setActive(true);
  logind.sendPropertiesChanged({}, {QStringLiteral("Active")});

  ASSERT_TRUE(recorder.waitFor(6)) << recorder.events.size();
  const std::vector<Event> order{Event::screenLocked,
                                 Event::willSleep,
                                 Event::didWake,
                                 Event::screenUnlocked,
                                 Event::sessionResignedActive,
                                 Event::sessionBecameActive};
  EXPECT_EQ(recorder.events, order);
  EXPECT_EQ(recorder.emittedOnMainThread, std::vector<bool>(6, true));
  // Each event arrives, off the main thread, with the record it announces.
  const Record locked{.screenLocked = true, .onConsole = true};
  const Record ready{.screenLocked = false, .onConsole = true};
  const Record behind{.screenLocked = false, .onConsole = false};
  const std::vector<std::optional<Record>> records{locked, locked, locked, ready, behind, ready};
  std::vector<EventRecorder::Arrival> expected;
  for (std::size_t i = 0; i < order.size(); ++i) expected.push_back({order[i], records[i], false});
  EXPECT_EQ(recorder.arrivals(6), expected);
}

// Signals are received on the session's own thread: they arrive while the main thread runs no
// event loop (as when it is busy), and events() has them once it runs.
TEST_F(LogindSessionTest, EventsArriveWhileTheMainThreadIsBusy) {
  ASSERT_TRUE(bus_.started());
  FakeLogind logind(bus_, {});
  LogindSession session(bus_.connect(), probe(true));
  EventRecorder recorder(session);

  logind.sendLock();
  logind.sendPrepareForSleep(true);
  const Record locked{.screenLocked = true, .onConsole = true};
  EXPECT_EQ(recorder.arrivals(2),
            (std::vector<EventRecorder::Arrival>{{Event::screenLocked, locked, false},
                                                 {Event::willSleep, locked, false}}));
  EXPECT_TRUE(recorder.events.empty());
  ASSERT_TRUE(recorder.waitFor(2));
  EXPECT_EQ(recorder.events, (std::vector<Event>{Event::screenLocked, Event::willSleep}));
}

TEST_F(LogindSessionTest, SignalsFromAnyoneButLogindAreIgnored) {
  ASSERT_TRUE(bus_.started());
  FakeLogind logind(bus_, {});
  LogindSession session(bus_.connect(), probe(true));
  EventRecorder recorder(session);

  QDBusConnection impostor = bus_.connect();
  for (const auto& [path, interface, name] :
       {std::tuple{FakeLogind::kGraphicalSession, "org.freedesktop.login1.Session", "Lock"},
        std::tuple{QStringLiteral("/org/freedesktop/login1"), "org.freedesktop.login1.Manager",
                   "PrepareForSleep"}}) {
    QDBusMessage message =
        QDBusMessage::createSignal(path, QString::fromLatin1(interface), QString::fromLatin1(name));
    if (QLatin1String(name) == QLatin1String("PrepareForSleep")) message << false;
    ASSERT_TRUE(impostor.send(message));
  }
  // A round trip to the bus: its signals are routed before logind's below.
  impostor.interface()->isServiceRegistered(QStringLiteral("org.example.Nobody"));
  logind.sendPrepareForSleep(true);

  ASSERT_TRUE(recorder.waitFor(1));
  EXPECT_EQ(recorder.events, std::vector<Event>{Event::willSleep});
  EXPECT_EQ(session.current(), (Record{.screenLocked = false, .onConsole = true}));
}

TEST_F(LogindSessionTest, FindsTheGraphicalSessionOfTheProcessOrTheUser) {
  using Process = FakeLogindSetup::ProcessSession;
  // The graphical session is behind and locked, unlike the text session, so the
  // record shows which one was taken.
  const Record graphical{.screenLocked = true, .onConsole = false};
  struct Case {
    const char* name;
    FakeLogindSetup setup;
    bool displayReachable;
    std::optional<Record> expected;
    int probes;
  };
  const Case cases[] = {
      {"process session", {Process::graphical, false, false, true}, true, graphical, 0},
      {"no process session: the user's", {Process::none, true, false, true}, true, graphical, 0},
      {"text process session: the user's", {Process::text, true, false, true}, true, graphical, 0},
      {"text only, display reachable", {Process::text, false, false, true}, true, Record{}, 1},
      {"none, display unreachable", {Process::none, false, false, true}, false, std::nullopt, 1},
      {"properties missing",
       {Process::graphical, false, std::nullopt, std::nullopt},
       true,
       Record{},
       0},
  };
  for (const auto& c : cases) {
    probes_ = 0;
    FakeLogind logind(bus_, c.setup);
    LogindSession session(bus_.connect(), probe(c.displayReachable));
    EXPECT_EQ(session.current(), c.expected) << c.name;
    EXPECT_EQ(probes_, c.probes) << c.name;
  }
}

TEST_F(LogindSessionTest, WithoutLogindTheDisplayDecides) {
  ASSERT_TRUE(bus_.started());
  EXPECT_EQ(LogindSession(bus_.connect(), probe(true)).current(), Record{});
  EXPECT_EQ(LogindSession(bus_.connect(), probe(false)).current(), std::nullopt);
  // No bus at all.
  EXPECT_EQ(LogindSession(QDBusConnection(QStringLiteral("kelvo-no-such-connection")), probe(true))
                .current(),
            Record{});

  // The real probe: the desktop session's display is there, another is not.
  EXPECT_TRUE(xDisplayReachable());
  EXPECT_FALSE(xDisplayReachable(":4242"));
  EXPECT_FALSE(xDisplayReachable(""));
  EXPECT_EQ(LogindSession(bus_.connect()).current(), Record{});
}

TEST_F(LogindSessionTest, OnTheSystemBusThereIsAlwaysASessionOnThisDesktop) {
  // Whether or not the machine runs logind, the test's own display is reachable.
  LogindSession session;
  EXPECT_TRUE(session.current().has_value());
}

}  // namespace
}  // namespace kelvo::platform
