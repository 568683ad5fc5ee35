#include "ui/termination_signals.hpp"

#include <array>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace kelvo {

namespace {

// Written by the signal handler, read on the main thread.
int signalPipe[2] = {-1, -1};

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

void onSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> requested)
    : requested_(std::move(requested)) {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    char buffer[64];
    while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (requested_) requested_();
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kSignals) sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  for (int number : kSignals) std::signal(number, SIG_DFL);
  notifier_.reset();
  if (signalPipe[0] >= 0) close(signalPipe[0]);
  if (signalPipe[1] >= 0) close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

}  // namespace kelvo
