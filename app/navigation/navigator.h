#pragma once

// What a screen needs to move around the app: the navigator it is shown in and the routes it
// can ask for, without the router's table of every screen (which includes them all).

#include <QList>
#include <QMap>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QVariant>
#include <functional>

namespace corvane::app {

class HeroTransition;
class Navigator;

// Where a navigation went: the location, the route it matched and its inputs.
struct RouteMatch {
  QString location;  // path and query, as navigated to
  QString path;      // the full path, "/Explore/ChartScreen"
  QString name;      // "ChartScreen"
  QMap<QString, QString> queryParameters;
  QVariant extra;
  // The shell branch, -1 for a page on the root navigator, or shownBranch for a page that goes
  // on whichever branch is on show (resolved to that branch once pushed).
  int branch = -1;
  static constexpr int shownBranch = -2;

  QString query(const QString& key, const QString& absent = QString()) const {
    return queryParameters.value(key, absent);
  }
};

// How a navigator's requests reach the router that made it. The app's router is one; the
// navigators know only this, so the screens that move with them stay below the route table that
// builds them.
class Routes {
 public:
  virtual void go(const QString& location, QVariant extra) = 0;
  virtual void push(const QString& location, QVariant extra) = 0;
  virtual void pushNamed(const QString& name, const QMap<QString, QString>& queryParameters,
                         QVariant extra) = 0;
  virtual void pop() = 0;

 protected:
  ~Routes() = default;
};

// The app's own routes and root navigator, for a navigator made outside a router's view and
// for a widget that is in no window of the router's yet. The router registers them as the app
// library loads.
struct AppRoutes {
  std::function<Routes&()> routes;
  std::function<Navigator*()> rootNavigator;
};
AppRoutes& appRoutes();

// A stack of pages, the top one shown. Elements the page shown and the page coming in share
// by tag fly between them as the pages change.
class Navigator : public QStackedWidget {
  Q_OBJECT
 public:
  explicit Navigator(QWidget* parent = nullptr);

  void push(QWidget* page, RouteMatch route);
  // Removes the top page; the last page stays.
  bool pop();
  bool canPop() const { return count() > 1; }
  // Removes every page above the first `keep`.
  void truncate(int keep);
  // The route of each page, bottom first.
  const QList<RouteMatch>& routes() const { return routeMatches_; }
  QWidget* top() const { return currentWidget(); }
  // Only the tests read this: they watch the flights between pages.
  HeroTransition& heroTransition() const { return *heroes_; }

  // Set by the router that makes this navigator; without it the app's routes serve.
  void attachRoutes(Routes& routes) { routes_ = &routes; }

  // Moving to a route: the router that made this navigator decides which stack the route's
  // page goes on (see AppRouter's methods of the same names).
  void go(const QString& location, QVariant extra = {});
  void pushLocation(const QString& location, QVariant extra = {});
  void pushNamed(const QString& name, const QMap<QString, QString>& queryParameters = {},
                 QVariant extra = {});
  // Back from whatever is shown on top of the app, as the window's back gesture does.
  void back();

 Q_SIGNALS:
  void changed();

 private:
  Routes& router() const;

  QList<RouteMatch> routeMatches_;
  HeroTransition* heroes_;
  Routes* routes_ = nullptr;
};

// The key of a navigator: its live navigator, or null before one is built or after it is gone.
class NavigatorKey {
 public:
  Navigator* currentState() const { return navigator_.data(); }
  void attach(Navigator* navigator) { navigator_ = navigator; }

 private:
  QPointer<Navigator> navigator_;
};

// A page that refuses to be left while it is in a mode of its own (the library while it is
// reordered): a back request that would leave the page asks `refuse` first, which answers
// whether it took the request (leaving its mode) so that the app goes nowhere. Held as long as
// `page` lives.
void refuseBackWhile(QWidget* page, std::function<bool()> refuse);
// Whether a page shown in `page` (it or a page inside it) took the back request.
bool backRefusedBy(const QWidget* page);

// The navigator `widget` is shown in: its nearest navigator, or for a layer drawn over the window
// (a sheet, a dialog) the window's root navigator; the app's root navigator for a widget that is
// in no window of the router's yet.
Navigator* navigatorOf(const QWidget* widget);

}  // namespace corvane::app
