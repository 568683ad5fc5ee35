#include "platform/sim/sim_control.hpp"

#include <cerrno>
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
  };
  const auto text = trimmed(line);
  for (const auto& name : kNames) {
    if (name.text == text) return name.command;
  }
  return std::nullopt;
}

void applySimCommand(SimBackend& backend, SimCommand command) {
  auto& session = backend.loginSession();
  switch (command) {
    case SimCommand::hotKey:
      backend.pauseHotKey().press();
      return;
    case SimCommand::networkUp:
    case SimCommand::networkDown:
      backend.networkPathMonitor().setUsable(command == SimCommand::networkUp);
      return;
    case SimCommand::sleep:
      session.fire(LoginSessionEvent::willSleep);
      return;
    case SimCommand::wake:
      session.fire(LoginSessionEvent::didWake);
      return;
    case SimCommand::lock:
    case SimCommand::unlock: {
      const bool locked = command == SimCommand::lock;
      changeRecord(session, &LoginSessionRecord::screenLocked, locked);
      session.fire(locked ? LoginSessionEvent::screenLocked : LoginSessionEvent::screenUnlocked);
      return;
    }
    case SimCommand::resign:
    case SimCommand::activate: {
      const bool front = command == SimCommand::activate;
      changeRecord(session, &LoginSessionRecord::onConsole, front);
      session.fire(front ? LoginSessionEvent::sessionBecameActive
                         : LoginSessionEvent::sessionResignedActive);
      return;
    }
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
  }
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
        if (!command && !copy && !action && !overlong && other_) {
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
        if (!command) continue;
        boost::asio::post(main_, [&backend = backend_, command = *command] {
          applySimCommand(backend, command);
        });
      }
    }
  }
}

}  // namespace kelvo::platform
