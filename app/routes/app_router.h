#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/navigation/navigator.h"
#include "app/screens/settings/settings_services.h"

namespace corvane::app {

class ShellBranchContainer;
class StatefulNavigationShell;

using PageBuilder = std::function<QWidget*(const RouteMatch&)>;

// The running services the settings pages get, null where this run has none.
SettingsServices settingsServices();

// One route of the app. A child's path is relative to its parent's.
struct RouteDefinition {
  QString path;
  QString name;
  int branch = -1;
  QString parentPath;     // the branch route a child lives under, or empty
  bool constant = false;  // a page without inputs is built once
  PageBuilder build;

  QString fullPath() const { return parentPath.isEmpty() ? path : parentPath + u'/' + path; }
};

// The app's router: a root navigator for pages above everything, and a navigation shell of five
// branches (explore, library, search, local music, offline), each with its own page stack.
// Screens navigate by location or route name.
class AppRouter : public QObject, public Routes {
  Q_OBJECT
 public:
  static constexpr int branchCount = 5;

  AppRouter();
  ~AppRouter() override;

  static AppRouter& globalRouter();
  static NavigatorKey& globalRouterKey();

  // The location the router starts at, for the platform's default route.
  static QString initialLocation(const QString& platformDefaultRoute);
  static const QList<RouteDefinition>& routes();
  static std::optional<RouteMatch> match(const QString& location, QVariant extra = {});

  // Builds the routed view (the root navigator with the shell at its bottom) at the initial
  // location; its root navigator is what `key` names. Built under `parent`, the shell's frame
  // finds the app's holders and texts while it is made.
  QWidget* build(NavigatorKey& key, const QString& platformDefaultRoute = QStringLiteral("/"),
                 QWidget* parent = nullptr);
  bool isBuilt() const { return root_ != nullptr; }

  // Shows the location: a branch route switches to its branch, whose stack becomes the route's
  // page (and its parent's); a root route's page goes above the shell.
  void go(const QString& location, QVariant extra = {}) override;
  // Puts the location's page on top of the stack it belongs to; a page of any branch goes on
  // the branch on show.
  void push(const QString& location, QVariant extra = {}) override;
  void pushNamed(const QString& name, const QMap<QString, QString>& queryParameters = {},
                 QVariant extra = {}) override;
  bool canPop() const;
  void pop() override;

  // What is shown now.
  RouteMatch current() const;
  StatefulNavigationShell* shell() const { return shell_; }
  Navigator* rootNavigator() const { return root_; }
  Navigator* branchNavigator(int branch) const;

  // How the shell's frame is built around its branch container: the desktop frame's footer with
  // the navigation bar or rail. Until it exists, a plain rail.
  using ShellBuilder = std::function<QWidget*(StatefulNavigationShell&, ShellBranchContainer*)>;
  static ShellBuilder& shellBuilder();

 Q_SIGNALS:
  void locationChanged(const QString& location);

 private:
  friend class StatefulNavigationShell;
  void showBranch(int branch);
  void ensureBranchRoot(int branch);
  void pushOnShownBranch(RouteMatch route);
  QWidget* buildPage(const RouteMatch& route);
  void notify();

  QPointer<Navigator> root_;
  StatefulNavigationShell* shell_ = nullptr;
  QList<Navigator*> branches_;
  int generation_ = 0;
};

// The shell's state as the footer sees it: the branch shown and a way to switch branches.
class StatefulNavigationShell : public QObject {
  Q_OBJECT
 public:
  explicit StatefulNavigationShell(AppRouter& router) : router_(router) {}

  int currentIndex() const { return currentIndex_; }
  AppRouter& router() const { return router_; }
  // Switches to a branch, keeping every branch's own pages; the first visit builds its page.
  void goBranch(int index);

 Q_SIGNALS:
  void currentIndexChanged(int index);

 private:
  friend class AppRouter;
  void setCurrent(int index);
  AppRouter& router_;
  int currentIndex_ = 0;
  ShellBranchContainer* container_ = nullptr;
};

// A page that stands for a screen not built yet: its route and inputs.
class PlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  PlaceholderPage(const RouteMatch& route, QWidget* parent = nullptr);
  const RouteMatch& route() const { return route_; }

 private:
  RouteMatch route_;
};

}  // namespace corvane::app
