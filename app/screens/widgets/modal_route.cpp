#include "app/screens/widgets/modal_route.h"

#include <QCoroSignal>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/l10n/localization_scope.h"
#include "app/core/theme/motion.h"
#include "app/screens/widgets/bottom_sheet.h"

namespace corvane::app {

ModalRoute::~ModalRoute() {
  // The drag watches the content's widgets, which QWidget's destructor removes after this
  // object is no longer a route: it has to go first.
  delete sheetDrag_;
}

ModalRoute* ModalRoute::push(QWidget* context, QWidget* content, Options options) {
  QWidget* window = context ? context->window() : nullptr;
  auto* route = new ModalRoute(window, content, std::move(options));
  // The route lies over the window, above the app's root: what it shows reaches the app's
  // texts and holders through the place it was opened from.
  if (context) {
    route->setProperty(l10n::kScopeContextProperty, QVariant::fromValue(QPointer<QWidget>(context)));
  }
  route->show();
  route->raise();
  route->setFocus(Qt::OtherFocusReason);
  return route;
}

ModalRoute::ModalRoute(QWidget* window, QWidget* content, Options options)
    : QWidget(window), content_(content), options_(std::move(options)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFocusPolicy(Qt::StrongFocus);
  if (!options_.barrierLabel.isEmpty()) setAccessibleName(options_.barrierLabel);
  if (!window) {
    // Without a window the route is a window of its own (only in tests and tools).
    resize(800, 600);
  } else {
    setGeometry(window->rect());
    window->installEventFilter(this);
  }
  content_->setParent(this);
  content_->show();
  if (options_.entrance == Entrance::fadeSlideUp) {
    auto* opacity = new QGraphicsOpacityEffect(content_);
    opacity->setOpacity(0.0);
    content_->setGraphicsEffect(opacity);
    entrance_ = 0.0;
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(int(options_.entranceDuration.count()));
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this, opacity](const QVariant& v) {
      entrance_ = v.toReal();
      opacity->setOpacity(entrance_);
      layoutContent();
      // The barrier fades in with the content.
      update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
      // Effects cost a repaint of their own; drop it when it is no longer needed.
      content_->setGraphicsEffect(nullptr);
    });
    startAnimation(animation_);
  }
  layoutContent();
  if (options_.placement == Placement::bottom && options_.sheet.draggable) {
    sheetDrag_ = new BottomSheetDrag(this, options_.sheet.snapPoints, options_.sheet.dragToDismiss);
  }
}

void ModalRoute::setSheetHidden(qreal fraction) {
  fraction = std::clamp<qreal>(fraction, 0, 1);
  if (fraction == sheetHidden_) return;
  sheetHidden_ = fraction;
  layoutContent();
  update();
}

ModalRoute* ModalRoute::of(const QWidget* widget) {
  for (auto* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* route = qobject_cast<ModalRoute*>(w)) return route;
  }
  return nullptr;
}

ModalRoute* ModalRoute::topmostOver(const QWidget* context) {
  if (!context) return nullptr;
  const QWidget* window = context->window();
  ModalRoute* top = nullptr;
  for (auto* child : window->findChildren<ModalRoute*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isClosing()) top = child;
  }
  return top;
}

QRect ModalRoute::contentGeometry() const { return content_->geometry(); }

void ModalRoute::layoutContent() {
  const QSize hint = content_->sizeHint();
  const int w = std::min(hint.width(), width());
  const int h = std::min(content_->hasHeightForWidth() ? content_->heightForWidth(w)
                                                       : hint.height(),
                         height());
  const int x = (width() - w) / 2;
  int y = options_.placement == Placement::center ? (height() - h) / 2 : height() - h;
  y += int((1.0 - entrance_) * options_.slideFrom * h);
  if (options_.placement == Placement::bottom) y += int(std::round(sheetHidden_ * h));
  content_->setGeometry(x, y, w, h);
}

void ModalRoute::pop() {
  if (closing_) return;
  closing_ = true;
  hide();
  Q_EMIT popped();
  deleteLater();
}

QCoro::Task<> ModalRoute::untilPopped() {
  if (closing_) co_return;
  QPointer<ModalRoute> self(this);
  co_await qCoro(this, &ModalRoute::popped);
}

void ModalRoute::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor barrier = options_.barrierColor;
  // A sheet's barrier stays while it rests at any snap point and fades as it is dragged away.
  qreal sheetShown = 1.0;
  if (sheetDrag_) {
    sheetShown = std::min<qreal>(1.0, (1.0 - sheetHidden_) / sheetDrag_->snapPoints().first());
  }
  barrier.setAlphaF(barrier.alphaF() * entrance_ * sheetShown);
  painter.fillRect(rect(), barrier);
}

void ModalRoute::mousePressEvent(QMouseEvent* event) {
  if (!content_->geometry().contains(event->position().toPoint()) &&
      options_.barrierDismissible) {
    pop();
  }
  event->accept();
}

void ModalRoute::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && options_.barrierDismissible) {
    pop();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ModalRoute::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    layoutContent();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvane::app
