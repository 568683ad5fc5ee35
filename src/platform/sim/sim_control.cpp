#include "platform/sim/sim_control.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <boost/asio/post.hpp>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sim/sim_backend.hpp"

namespace kelvo::platform {
namespace {

// Longer lines are no command; they are dropped without growing the buffer.
constexpr std::size_t kMaxLine = 256;

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Sets one fact of the session record; without a session there is none to set.
void changeRecord(SimLoginSession& session, std::optional<bool> LoginSessionRecord::*fact,
                  bool value) {
  auto record = session.current();
  if (!record) return;
  (*record).*fact = value;
  session.setRecord(record);
}

// The session event a command fires, after changing the record as the event implies; nothing
// for the other commands.
std::optional<LoginSessionEvent> changeSession(SimLoginSession& session, SimCommand command) {
  switch (command) {
    case SimCommand::sleep:
      return LoginSessionEvent::willSleep;
    case SimCommand::wake:
      return LoginSessionEvent::didWake;
    case SimCommand::lock:
    case SimCommand::unlock: {
      const bool locked = command == SimCommand::lock;
      changeRecord(session, &LoginSessionRecord::screenLocked, locked);
      return locked ? LoginSessionEvent::screenLocked : LoginSessionEvent::screenUnlocked;
    }
    case SimCommand::resign:
    case SimCommand::activate: {
      const bool front = command == SimCommand::activate;
      changeRecord(session, &LoginSessionRecord::onConsole, front);
      return front ? LoginSessionEvent::sessionBecameActive
                   : LoginSessionEvent::sessionResignedActive;
    }
    default:
      return std::nullopt;
  }
}

// Longer holds of the main thread are refused.
constexpr std::chrono::milliseconds kMaxBusy{60000};

}  // namespace

std::optional<SimCommand> parseSimCommand(std::string_view line) {
  struct Name {
    std::string_view text;
    SimCommand command;
  };
  static constexpr Name kNames[] = {
      {"hotkey", SimCommand::hotKey},
      {"network up", SimCommand::networkUp},
      {"network down", SimCommand::networkDown},
      {"sleep", SimCommand::sleep},
      {"wake", SimCommand::wake},
      {"lock", SimCommand::lock},
      {"unlock", SimCommand::unlock},
      {"resign", SimCommand::resign},
      {"activate", SimCommand::activate},
      {"confirm allow", SimCommand::confirmAllow},
      {"confirm allow remember", SimCommand::confirmAllowRemember},
      {"confirm deny", SimCommand::confirmDeny},
      {"confirm close", SimCommand::confirmClose},
      {"typed", SimCommand::typed},
  };
  const auto text = trimmed(line);
  for (const auto& name : kNames) {
    if (name.text == text) return name.command;
  }
  return std::nullopt;
}

void applySimCommand(SimBackend& backend, SimCommand command) {
  if (const auto event = changeSession(backend.loginSession(), command)) {
    backend.loginSession().fire(*event);
    return;
  }
  switch (command) {
    case SimCommand::hotKey:
      backend.pauseHotKey().press();
      return;
    case SimCommand::networkUp:
    case SimCommand::networkDown:
      backend.networkPathMonitor().setUsable(command == SimCommand::networkUp);
      return;
    case SimCommand::confirmAllow:
    case SimCommand::confirmAllowRemember:
      backend.questionPanels().answerFront(QuestionPanel::Answer::allow,
                                           command == SimCommand::confirmAllowRemember);
      return;
    case SimCommand::confirmDeny:
      backend.questionPanels().answerFront(QuestionPanel::Answer::deny);
      return;
    case SimCommand::confirmClose:
      backend.questionPanels().answerFront(QuestionPanel::Answer::close);
      return;
    case SimCommand::typed:
      reportTyped(backend);
      return;
    case SimCommand::sleep:
    case SimCommand::wake:
    case SimCommand::lock:
    case SimCommand::unlock:
    case SimCommand::resign:
    case SimCommand::activate:
      return;  // fired above
  }
}

void receiveSimCommand(SimBackend& backend, SimCommand command, const Executor& main) {
  auto& session = backend.loginSession();
  if (const auto event = changeSession(session, command)) {
    session.arrive(*event);
    boost::asio::post(main, [&session, event = *event] { session.deliver(event); });
    return;
  }
  if (command == SimCommand::hotKey || command == SimCommand::typed) {
    applySimCommand(backend, command);
    return;
  }
  boost::asio::post(main, [&backend, command] { applySimCommand(backend, command); });
}

void reportTyped(SimBackend& backend) {
  std::size_t bytes = 0;
  for (const auto& event : backend.inputEvents().events()) bytes += event.text.size();
  std::fprintf(stderr, "KelvoAgent sim: typed %zu\n", bytes);
}

std::optional<std::chrono::milliseconds> parseSimBusy(std::string_view line) {
  constexpr std::string_view kVerb = "busy ";
  const auto text = trimmed(line);
  if (!text.starts_with(kVerb)) return std::nullopt;
  const auto digits = text.substr(kVerb.size());
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  std::int64_t ms = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    ms = ms * 10 + (c - '0');
  }
  if (ms > kMaxBusy.count()) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

std::optional<SimCopy> parseSimCopy(std::string_view line) {
  constexpr std::string_view kVerb = "copy ";
  const auto text = trimmed(line);
  if (!text.starts_with(kVerb)) return std::nullopt;
  const auto rest = text.substr(kVerb.size());
  const auto space = rest.find(' ');
  if (space == 0 || space == std::string_view::npos) return std::nullopt;
  return SimCopy{std::string(rest.substr(0, space)), std::string(rest.substr(space + 1))};
}

void applySimCopy(SimBackend& backend, const SimCopy& copy) {
  auto& workspace = backend.workspace();
  std::int32_t pid = 0;
  for (const auto& app : workspace.runningApplications()) {
    if (app.bundleId == copy.bundleId) pid = app.pid;
  }
  workspace.activate(pid);
  backend.pasteboard().copyFromElsewhere(copy.text);
}

std::optional<std::string> parseSimNotificationAction(std::string_view line) {
  constexpr std::string_view kVerb = "notification action ";
  const auto text = trimmed(line);
  if (!text.starts_with(kVerb) || text.size() == kVerb.size()) return std::nullopt;
  return std::string(text.substr(kVerb.size()));
}

Expected<std::unique_ptr<SimControl>, std::string> SimControl::open(const std::string& path,
                                                                    SimBackend& backend,
                                                                    Executor main,
                                                                    OtherLine other) {
  // Read and write: the pipe then always has a writer, so reading never sees
  // an end of file when a test's writer closes it.
  const int fifo = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifo < 0) {
    return Unexpected(std::string("cannot open the control pipe ") + path + ": " +
                      std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fifo, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    ::close(fifo);
    return Unexpected(std::string("the control pipe ") + path + " is not a FIFO");
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fifo);
    return Unexpected(std::string("cannot watch the control pipe: ") + reason);
  }
  return std::unique_ptr<SimControl>(
      new SimControl(fifo, wake[0], wake[1], backend, std::move(main), std::move(other)));
}

SimControl::SimControl(int fifo, int wakeRead, int wakeWrite, SimBackend& backend, Executor main,
                       OtherLine other)
    : fifo_(fifo),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite),
      backend_(backend),
      main_(std::move(main)),
      other_(std::move(other)),
      thread_([this] { readLoop(); }) {}

SimControl::~SimControl() {
  // Closing the write end wakes the poll with a hang-up on the read end.
  ::close(wakeWrite_);
  thread_.join();
  ::close(wakeRead_);
  ::close(fifo_);
}

void SimControl::readLoop() {
  std::string line;
  bool overlong = false;
  char buffer[512];
  for (;;) {
    pollfd fds[2] = {{fifo_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    for (;;) {
      const ssize_t got = ::read(fifo_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // EAGAIN: drained
      for (ssize_t i = 0; i < got; ++i) {
        const char c = buffer[i];
        if (c != '\n') {
          if (line.size() < kMaxLine) {
            line.push_back(c);
          } else {
            overlong = true;
          }
          continue;
        }
        const auto command = overlong ? std::nullopt : parseSimCommand(line);
        const auto copy = overlong ? std::nullopt : parseSimCopy(line);
        const auto action = overlong ? std::nullopt : parseSimNotificationAction(line);
        const auto busy = overlong ? std::nullopt : parseSimBusy(line);
        if (!command && !copy && !action && !busy && !overlong && other_) {
          boost::asio::post(main_,
                            [other = other_, text = std::string(trimmed(line))] { other(text); });
        }
        line.clear();
        overlong = false;
        if (copy) {
          boost::asio::post(main_,
                            [&backend = backend_, copy = *copy] { applySimCopy(backend, copy); });
        }
        if (action) {
          boost::asio::post(main_, [&backend = backend_, key = *action] {
            backend.userNotifications().invoke(key);
          });
        }
        if (busy) {
          boost::asio::post(main_, [hold = *busy] { std::this_thread::sleep_for(hold); });
        }
        if (command) receiveSimCommand(backend_, *command, main_);
      }
    }
  }
}

}  // namespace kelvo::platform
