#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "app/blocs/global_events/global_events_cubit.h"
#include "app/core/events/global_event_bus.h"
#include "app/core/streams/streams.h"
#include "app/plugins/utils/async_utils.h"

namespace corvane::app {

namespace bridge {
class PluginManagerEvent;
}

class ModalRoute;
class NavigatorKey;

// Wraps the routed content of the app for its whole life and turns app-wide events into what
// the user sees: plug-in manager events and errors of the global error bus become snackbars
// (the same text is not shown again within two seconds), an available update becomes a dialog
// and the release notes of a newly installed version open as a page over the current one.
// Dialogs and pages open from the root navigator when it exists, else over the listener.
class GlobalEventListener : public QWidget {
  Q_OBJECT
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::microseconds repeatWindow{2'000'000};

  // `globalEvents` may be null (no update events then).
  GlobalEventListener(QWidget* child, NavigatorKey& rootNavigatorKey,
                      GlobalEventsCubit* globalEvents = nullptr, QWidget* parent = nullptr);
  ~GlobalEventListener() override;

  QWidget* child() const { return child_; }
  // The time the repeat suppression goes by; the steady clock unless a test sets its own.
  void setClock(Clock clock) { clock_ = std::move(clock); }
  // The update dialog on screen, or null.
  ModalRoute* updateDialog() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _onPluginEvent(const bridge::PluginManagerEvent& event);
  void _onAppError(const AppErrorPtr& error);
  void _throttledSnackbar(const QString& message);
  void onGlobalEvent();
  void showUpdateDialog(const UpdateAvailable& update);
  void showChangelog(const QString& changelog);
  // Where dialogs and pages open: the root navigator, or the listener itself.
  QWidget* place() const;

  QWidget* child_;
  NavigatorKey& rootNavigatorKey_;
  QPointer<GlobalEventsCubit> globalEvents_;
  Subscription pluginEvents_;
  QMetaObject::Connection appErrors_;
  Clock clock_;
  std::optional<QString> lastMessage_;
  std::chrono::steady_clock::time_point lastShown_{};
  QPointer<ModalRoute> updateDialog_;
  // The event last acted on: each is shown once.
  std::optional<GlobalEventsState> handled_;
};

}  // namespace corvane::app
