#include "app/navigation/navigator.h"

#include "app/navigation/hero_transition.h"

namespace corvane::app {

Navigator::Navigator(QWidget* parent)
    : QStackedWidget(parent), heroes_(new HeroTransition(this)) {}

void Navigator::push(QWidget* page, RouteMatch route) {
  heroes_->beforePush(currentWidget());
  routeMatches_ << std::move(route);
  addWidget(page);
  setCurrentWidget(page);
  heroes_->afterPush(page);
  Q_EMIT changed();
}

bool Navigator::pop() {
  if (!canPop()) return false;
  heroes_->beforePop(widget(count() - 1), widget(count() - 2));
  truncate(count() - 1);
  heroes_->afterPop();
  return true;
}

void Navigator::truncate(int keep) {
  keep = std::max(0, keep);
  // No picture flies on over pages that go.
  if (count() > keep) heroes_->finish();
  bool removed = false;
  while (count() > keep) {
    QWidget* page = widget(count() - 1);
    removeWidget(page);
    page->deleteLater();
    routeMatches_.removeLast();
    removed = true;
  }
  if (count() > 0) setCurrentIndex(count() - 1);
  if (removed) Q_EMIT changed();
}

AppRoutes& appRoutes() {
  static AppRoutes routes;
  return routes;
}

Routes& Navigator::router() const {
  // A navigator made outside a router's view (a test's own stack) moves the app's router.
  return routes_ ? *routes_ : appRoutes().routes();
}

void Navigator::go(const QString& location, QVariant extra) {
  router().go(location, std::move(extra));
}

void Navigator::pushLocation(const QString& location, QVariant extra) {
  router().push(location, std::move(extra));
}

void Navigator::pushNamed(const QString& name, const QMap<QString, QString>& queryParameters,
                          QVariant extra) {
  router().pushNamed(name, queryParameters, std::move(extra));
}

void Navigator::back() { router().pop(); }

namespace {

// The refusal a page holds, found by name among the page's children.
class BackRefusal : public QObject {
 public:
  static inline const QString name = QStringLiteral("backRefusal");
  BackRefusal(QWidget* page, std::function<bool()> refuse)
      : QObject(page), refuse_(std::move(refuse)) {
    setObjectName(name);
  }
  bool refuse() const { return refuse_(); }

 private:
  std::function<bool()> refuse_;
};

}  // namespace

void refuseBackWhile(QWidget* page, std::function<bool()> refuse) {
  new BackRefusal(page, std::move(refuse));
}

bool backRefusedBy(const QWidget* page) {
  if (!page) return false;
  for (QObject* child : page->findChildren<QObject*>(BackRefusal::name)) {
    const auto* refusal = dynamic_cast<const BackRefusal*>(child);
    const auto* owner = refusal ? qobject_cast<const QWidget*>(refusal->parent()) : nullptr;
    // Only a page on show refuses.
    if (owner && owner->isVisible() && refusal->refuse()) return true;
  }
  return false;
}

Navigator* navigatorOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return navigator;
  }
  if (widget) {
    if (auto* root = widget->window()->findChild<Navigator*>(QStringLiteral("rootNavigator"))) {
      return root;
    }
  }
  return appRoutes().rootNavigator ? appRoutes().rootNavigator() : nullptr;
}

}  // namespace corvane::app
