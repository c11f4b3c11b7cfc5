/*
 * Turns SIGTERM and SIGINT into an ordinary call of a stored handler on the event loop. The signal
 * handler writes one byte to a socket pair; a notifier on the other end wakes the loop, drains the
 * bytes and sets `caught`. deliver() runs the handler once both flag and handler are there,
 * whichever came first.
 */
#include "app/platform/termination_signals.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace corvane::app::platform {

namespace {

// The signal handler may only write to a descriptor; the event loop reads the other end.
int signalPipe[2] = {-1, -1};

struct State {
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void()> handler;
  bool caught = false;
};

// Never deleted, so the notifier is not destroyed among the static objects at exit.
State& state() {
  static State* s = new State;
  return *s;
}

void deliver() {
  State& s = state();
  if (!s.caught || !s.handler) return;
  s.caught = false;
  s.handler();
}

extern "C" void onTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void TerminationSignals::install() {
  State& s = state();
  if (s.notifier) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
  s.notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [] {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    state().caught = true;
    deliver();
  });
  // Installed after the socket pair exists, or an early signal would write to descriptor -1.
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void TerminationSignals::onSignal(std::function<void()> handler) {
  state().handler = std::move(handler);
  QMetaObject::invokeMethod(QCoreApplication::instance(), &deliver, Qt::QueuedConnection);
}

}  // namespace corvane::app::platform
