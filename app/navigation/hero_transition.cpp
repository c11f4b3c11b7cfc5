#include "app/navigation/hero_transition.h"

#include <QHash>
#include <QPainter>
#include <QVariantAnimation>
#include <utility>

#include "app/core/theme/motion.h"
#include "app/l10n/localization_scope.h"

namespace corvane::app {

namespace {

// The tagged elements of every page. A widget has at most one tag; it leaves with the widget.
class TagRegistry : public QObject {
 public:
  static TagRegistry& instance() {
    static auto* registry = new TagRegistry;  // lives as long as the process
    return *registry;
  }
  QHash<QWidget*, QString> tags;
};

struct Tagged {
  QPointer<QWidget> widget;
  QString tag;
};

// A copy of the tagged elements inside `page`: taking a picture or showing a widget runs the
// widgets' own code, which may tag and untag others while the copy is walked.
QList<Tagged> taggedIn(const QWidget* page) {
  QList<Tagged> found;
  const auto& tags = TagRegistry::instance().tags;
  for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
    if (page->isAncestorOf(it.key())) found.append({it.key(), it.value()});
  }
  return found;
}

// Shown, and at least partly inside the part of its page that is on screen (a card scrolled
// out of its list has nothing to fly from).
bool onScreen(const QWidget* widget) {
  return widget && widget->isVisible() && !widget->visibleRegion().isEmpty();
}

QRect globalRect(const QWidget* widget) {
  return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// The element as it is drawn, without the window's background behind it: a rounded cover
// keeps its transparent corners.
QPixmap pictureOf(QWidget* widget) {
  const qreal ratio = widget->devicePixelRatioF();
  QPixmap picture(widget->size() * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

// What the picture flies over: the widget owning the texts of `place` (the app inside the
// window's frame), else the window. On the frame it would lie outside the app.
QWidget* hostOf(QWidget* place) {
  if (auto* scope = l10n::LocalizationScope::of(place)) return scope->owner();
  return place->window();
}

// The picture in flight: filled into its rectangle keeping its proportions, like the covers
// it travels between, and transparent for the pointer.
class HeroOverlay : public QWidget {
 public:
  HeroOverlay(QPixmap picture, QWidget* host) : QWidget(host), picture_(std::move(picture)) {
    setObjectName(QStringLiteral("heroOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (picture_.isNull() || width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF pixels = picture_.size();
    const qreal scale = std::max(width() / pixels.width(), height() / pixels.height());
    const QSizeF part(width() / scale, height() / scale);
    const QRectF source(QPointF((pixels.width() - part.width()) / 2,
                                (pixels.height() - part.height()) / 2),
                        part);
    painter.drawPixmap(QRectF(rect()), picture_, source);
  }

 private:
  QPixmap picture_;
};

QRect between(const QRect& from, const QRect& to, qreal t) {
  const auto mix = [t](int a, int b) { return a + (b - a) * t; };
  return QRectF(QPointF(mix(from.x(), to.x()), mix(from.y(), to.y())),
                QSizeF(mix(from.width(), to.width()), mix(from.height(), to.height())))
      .toRect();
}

}  // namespace

// One picture on its way. The landing element is hidden, keeping its place in its layout, and
// shown again when the flight ends, however it ends.
class HeroTransition::Flight {
 public:
  Flight(HeroTransition& owner, QWidget* host, QWidget* source, const QPixmap& picture,
         const QRect& from, QWidget* target)
      : host_(host), source_(source), target_(target), from_(from),
        policy_(target->sizePolicy()) {
    QSizePolicy keepPlace = policy_;
    keepPlace.setRetainSizeWhenHidden(true);
    target->setSizePolicy(keepPlace);
    target->hide();
    overlay_ = new HeroOverlay(picture, host);
    overlay_->setGeometry(QRect(host->mapFromGlobal(from.topLeft()), from.size()));
    overlay_->show();
    overlay_->raise();
    animation_ = new QVariantAnimation(&owner);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(static_cast<int>(duration.count()));
    animation_->setEasingCurve(curve());
    // The landing place is read at every frame: the new page's layout settles after the push,
    // and the window may change size meanwhile.
    QObject::connect(animation_, &QVariantAnimation::valueChanged, &owner,
                     [this, &owner](const QVariant& value) {
                       if (!step(value.toReal())) owner.finish();
                     });
    QObject::connect(animation_, &QAbstractAnimation::finished, &owner, [&owner] { owner.finish(); });
  }

  QVariantAnimation* animation() const { return animation_; }

  ~Flight() {
    // The animation may be the one calling: it goes once it has returned.
    animation_->disconnect();
    animation_->stop();
    animation_->deleteLater();
    delete overlay_.data();
    if (restore_ && target_) {
      target_->show();
      target_->setSizePolicy(policy_);
    }
  }

  // When the pages themselves go, the element goes with them and needs nothing back.
  void abandon() { restore_ = false; }

  QWidget* overlay() const { return overlay_; }
  QWidget* source() const { return source_; }
  QWidget* target() const { return target_; }

 private:
  // Moves the picture; false when there is nowhere left to land (the element or its page went,
  // or another branch is on show).
  bool step(qreal t) {
    if (!target_ || !overlay_ || !host_) return false;
    QWidget* page = target_->parentWidget();
    if (!page || !page->isVisible()) return false;
    const QRect to = globalRect(target_);
    const QRect now = between(from_, to, t);
    overlay_->setGeometry(QRect(host_->mapFromGlobal(now.topLeft()), now.size()));
    return true;
  }

  QPointer<QWidget> host_;
  QPointer<QWidget> source_;
  QPointer<QWidget> target_;
  QPointer<HeroOverlay> overlay_;
  QRect from_;
  QSizePolicy policy_;
  QVariantAnimation* animation_ = nullptr;
  bool restore_ = true;
};

void HeroTransition::setTag(QWidget* widget, const QString& tag) {
  if (!widget) return;
  auto& registry = TagRegistry::instance();
  if (tag.isEmpty()) {
    registry.tags.remove(widget);
    return;
  }
  if (!registry.tags.contains(widget)) {
    connect(widget, &QObject::destroyed, &registry,
            [widget] { TagRegistry::instance().tags.remove(widget); });
  }
  registry.tags.insert(widget, tag);
}

QString HeroTransition::tagOf(const QWidget* widget) {
  return TagRegistry::instance().tags.value(const_cast<QWidget*>(widget));
}

HeroTransition::HeroTransition(QObject* parent) : QObject(parent) {}

HeroTransition::~HeroTransition() {
  if (flight_) flight_->abandon();
}

QWidget* HeroTransition::overlay() const { return flight_ ? flight_->overlay() : nullptr; }
QWidget* HeroTransition::source() const { return flight_ ? flight_->source() : nullptr; }
QWidget* HeroTransition::target() const { return flight_ ? flight_->target() : nullptr; }

void HeroTransition::finish() { flight_.reset(); }

void HeroTransition::beforePush(QWidget* from) {
  finish();
  departures_.clear();
  if (!from || !Motion::animationsEnabled()) return;
  // Where each element was and how it looked while its page was on show. Drawing a widget of
  // a hidden page would lay the whole window out first, which may rebuild (and so delete) the
  // very widget being drawn.
  for (const Tagged& element : taggedIn(from)) {
    if (!onScreen(element.widget)) continue;
    departures_.append({element.tag, element.widget, globalRect(element.widget),
                        pictureOf(element.widget)});
  }
}

void HeroTransition::afterPush(QWidget* page) {
  const QList<Departure> departures = std::exchange(departures_, {});
  if (departures.isEmpty() || !page || !page->isVisible()) return;
  for (const Tagged& landing : taggedIn(page)) {
    if (!landing.widget || !landing.widget->isVisibleTo(page)) continue;
    for (const Departure& departure : departures) {
      if (departure.tag != landing.tag || !departure.widget) continue;
      fly(departure.widget, departure.picture, departure.globalRect, landing.widget);
      return;
    }
  }
}

void HeroTransition::beforePop(QWidget* leaving, QWidget* returning) {
  // A pop in the middle of the push's flight sends the picture back from where it is.
  std::optional<QRect> interrupted;
  QPointer<QWidget> interruptedAt;
  if (flight_ && flight_->overlay()) {
    interrupted = globalRect(flight_->overlay());
    interruptedAt = flight_->target();
  }
  finish();
  leaving_.reset();
  returningTo_.clear();
  if (!leaving || !returning || !Motion::animationsEnabled()) return;
  const QList<Tagged> below = taggedIn(returning);
  for (const Tagged& element : taggedIn(leaving)) {
    if (!onScreen(element.widget)) continue;
    for (const Tagged& back : below) {
      if (back.tag != element.tag || !back.widget || !back.widget->isVisibleTo(returning)) {
        continue;
      }
      const bool resumed = interrupted && interruptedAt == element.widget;
      leaving_ = Departure{element.tag, element.widget,
                           resumed ? *interrupted : globalRect(element.widget),
                           pictureOf(element.widget)};
      returningTo_ = back.widget;
      return;
    }
  }
}

void HeroTransition::afterPop() {
  const std::optional<Departure> leaving = std::exchange(leaving_, std::nullopt);
  const QPointer<QWidget> returningTo = std::exchange(returningTo_, nullptr);
  // Only back to an element still on screen; one scrolled away meanwhile gets the plain pop.
  if (!leaving || !onScreen(returningTo)) return;
  fly(leaving->widget, leaving->picture, leaving->globalRect, returningTo);
}

void HeroTransition::fly(QWidget* source, const QPixmap& picture, const QRect& from,
                         QWidget* target) {
  if (picture.isNull() || !target) return;
  QWidget* host = hostOf(target);
  // Both ends inside one app: a picture never crosses from one window into another.
  if (!host || (source && !host->isAncestorOf(source))) return;
  flight_ = std::make_unique<Flight>(*this, host, source, picture, from, target);
  // Without motion the animation ends at once and the flight with it; the animation itself is
  // only let go later.
  startAnimation(flight_->animation());
}

}  // namespace corvane::app
