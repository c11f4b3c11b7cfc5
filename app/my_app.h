#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/blocs/state_providers.h"

namespace corvane::app {

class ScaffoldMessenger;
class ScrollBehaviorInstaller;
namespace backup {
struct BackupFlowContext;
}
namespace l10n {
class LocalizationScope;
class QtTranslations;
}  // namespace l10n

// The moments a command-line file waits for, shared with the tasks that wait.
class RootLifecycle : public QObject {
  Q_OBJECT
 public:
  bool routerReady = false;
  bool appClosed = false;
  bool mounted = true;

 Q_SIGNALS:
  void changed();
};

// The root of the app inside the window frame. It shows the first-run onboarding overlay, then
// the first-start plug-in bootstrap overlay, then the app proper: the state holders, the theme,
// the snackbar messenger and the routed screens. Files given on the command line are opened
// once the router is ready.
class MyApp : public QWidget, public StateProvidersHolder {
  Q_OBJECT
 public:
  explicit MyApp(QStringList arguments, QWidget* parent = nullptr);
  ~MyApp() override;

  const QStringList& arguments() const { return arguments_; }
  bool showsOnboarding() const { return showOnboarding_; }
  bool showsPluginBootstrap() const { return showPluginBootstrap_; }
  bool isRouterReady() const { return lifecycle_->routerReady; }
  // Null until the app proper is shown.
  StateProviders* providers() const override { return providers_.get(); }
  QWidget* content() const { return content_; }
  // The catalogue of the chosen language for everything the root shows.
  l10n::LocalizationScope& localizationScope() const { return *localizationScope_; }

  // Seams of the subsystems that build what the root shows. An overlay gets the callback to
  // call when the user is done; a missing overlay counts as done.
  using OverlayFactory = std::function<QWidget*(std::function<void()> onDone)>;
  static OverlayFactory& onboardingOverlay();
  static OverlayFactory& pluginBootstrapOverlay();
  // Whether the first-start plug-in bootstrap is done: the plug-in bootstrap service's cached
  // flag.
  static std::function<bool()>& pluginBootstrapDone();
  // The backup import flow's `show` for a file given on the command line; by default the
  // app's own import flow over the root's state holders.
  using IncomingFileFlow = std::function<QCoro::Task<>(QWidget* context, QString path)>;
  static IncomingFileFlow& backupImportFlow();
  static QCoro::Task<> showBackupImport(QWidget* context, QString path);
  // Recovers playlist entries and download records from a retained library.
  static QCoro::Task<> recoverLibrary(QWidget* context);

 Q_SIGNALS:
  // The routed app was built and its root navigator exists.
  void routerReady();

 private:
  void rebuild();
  void buildApp();
  void setContent(QWidget* widget);
  void applyLanguage(const QString& languageCode);
  void onApplicationStateChanged(Qt::ApplicationState state);
  static QCoro::Task<> _ensurePlayerHealthyOnResume();
  static QCoro::Task<> _checkPluginUpdatesOnResume();
  static QCoro::Task<> _openDesktopArguments(QStringList arguments,
                                             std::shared_ptr<RootLifecycle> lifecycle);
  static QCoro::Task<> _openIncomingFile(QString path, std::shared_ptr<RootLifecycle> lifecycle);

  QStringList arguments_;
  bool showOnboarding_ = false;
  bool showPluginBootstrap_ = false;
  std::shared_ptr<RootLifecycle> lifecycle_ = std::make_shared<RootLifecycle>();
  std::unique_ptr<StateProviders> providers_;
  QPointer<QWidget> content_;
  ScaffoldMessenger* messenger_;
  l10n::LocalizationScope* localizationScope_;
  l10n::QtTranslations* qtTranslations_;
  ScrollBehaviorInstaller* scrollBehavior_;
  std::optional<QString> languageCode_;
  // The app was active once, and has left the foreground since.
  bool wasActive_ = false;
  bool leftForeground_ = false;
};

}  // namespace corvane::app
