#include "app/main.h"

#include <cxxabi.h>

#include <QApplication>
#include <QPointer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "app/app_seams.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/main_window.h"
#include "app/my_app.h"
#include "app/platform/desktop_identity.h"
#include "app/platform/termination_signals.h"
#include "app/screens/overlays/startup_failure_app.h"
#include "app/screens/widgets/window_frame.h"
#include "app/services/bootstrap.h"
#include "app/services/desktop_window.h"
#include "app/services/discord/discord_service.h"

namespace corvane::app {

namespace {

// Handles its own failures and runs before the guarded start-up.
QCoro::Task<> initializeDesktopWindow() { return DesktopWindow::initialize(); }
// Playback's part: the media backend, initialised once per process. libmpv refuses to start
// unless numbers are formatted the C way, and Qt has set the user's locale by now.
void initMediaBackend() { std::setlocale(LC_NUMERIC, "C"); }
// Started and not awaited: the presence client connects on its own thread.
void startPresenceService() {
  if (auto* cubit = corvanePlayerCubit()) {
    cubit->musicPlayer().setPresenceSink(&discord::DiscordPresenceSink::instance());
  }
  auto started = discord::DiscordService::initialize();
  (void)started;
}
// Close action, tray and close interception; started and not awaited.
void attachDesktopWindow() { auto attaching = DesktopWindow::attach(); }

// The type of what was thrown: C++ exceptions carry no trace of where they were thrown, so the
// debug line names what was thrown instead.
QString exceptionType(const std::exception_ptr& error) {
  const std::type_info* type = error.__cxa_exception_type();
  if (!type) return QStringLiteral("unknown");
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  const QString text = QString::fromUtf8(status == 0 && name ? name : type->name());
  std::free(name);
  return text;
}

}  // namespace

QCoro::Task<std::unique_ptr<QWidget>> startApp(QStringList arguments, BootstrapSteps steps) {
  auto starting = settle([&]() -> QCoro::Task<> {
    installAppSeams();
    initMediaBackend();
    auto bootstrap = bootstrapApp(std::move(steps));
    co_await bootstrap;
    auto player = setupPlayerCubit();
    co_await player;
    startPresenceService();
    attachDesktopWindow();
  });
  const auto started = co_await starting;
  if (!started.failed()) co_return std::make_unique<MyApp>(std::move(arguments));

  const QString text = started.errorText();
  std::fprintf(stderr, "Application startup failed: %s\n    thrown as %s\n",
               text.toUtf8().constData(), exceptionType(started.error).toUtf8().constData());
  std::fflush(stderr);
  co_return std::make_unique<StartupFailureApp>(text);
}

QCoro::Task<> runStartUp(MainWindow* window, QStringList arguments) {
  QPointer<MainWindow> frame = window;
  auto desktop = initializeDesktopWindow();
  co_await desktop;
  auto started = startApp(std::move(arguments), BootstrapSteps::standard());
  std::unique_ptr<QWidget> child = co_await started;
  if (frame) frame->setChild(std::make_unique<WindowFrame>(std::move(child)));
  // A quit asked for by a signal waits for the start-up, which it would otherwise cut off.
  platform::TerminationSignals::onSignal([] { auto quitting = DesktopWindow::quit(); });
}

int main(const QStringList& arguments) {
  platform::TerminationSignals::install();
  platform::applyDesktopIdentity();
  MainWindow window;
  DesktopWindow::setWindow(&window);
  window.show();
  auto starting = runStartUp(&window, arguments);
  return QApplication::exec();
}

}  // namespace corvane::app
