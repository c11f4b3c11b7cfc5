#include "app/screens/widgets/modal_route.h"

#include <QApplication>
#include <QDialog>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/theme/motion.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/bottom_sheet.h"
#include "app/screens/widgets/page_scaffold.h"

namespace corvane::app {

namespace {

// What a route covers: the widget that owns the texts of `context` (the app inside the
// program's window frame), or the whole window where no such widget is above it. A route on the
// window frame itself would lie outside the app, and its content would find neither the chosen
// language nor the app around it.
QWidget* modalRouteHostOf(const QWidget* context) {
  if (!context) return nullptr;
  if (auto* scope = l10n::LocalizationScope::of(context)) return scope->owner();
  return context->window();
}

}  // namespace

ModalRoute::~ModalRoute() {
  // The drag watches the content's widgets, which QWidget's destructor removes after this
  // object is no longer a route: it has to go first.
  delete sheetDrag_;
  // Gone without a pop (with the window or the app it covered): the waits on it end all the
  // same.
  resumeWaiting();
}

ModalRoute* ModalRoute::push(QWidget* context, QWidget* content, Options options) {
  const HeldFocus opener = HeldFocus::current();
  auto* route = new ModalRoute(modalRouteHostOf(context), content, std::move(options));
  route->opener_ = opener;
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
  if (options_.placement == Placement::bottom) {
    body_ = pageScrollArea(this);
    setPageContent(body_, content_);
    // The body follows the sheet's size as its content changes (rows arriving, a list loaded).
    body_->viewport()->installEventFilter(this);
  } else {
    content_->setParent(this);
  }
  content_->installEventFilter(this);
  content_->show();
  // A dialog ends itself (a button's accept(), Escape's reject(), done() from its own timer)
  // by hiding; the route it was shown in ends with it.
  if (auto* dialog = qobject_cast<QDialog*>(content_)) {
    connect(dialog, &QDialog::finished, this, &ModalRoute::pop);
  }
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
  const QWidget* host = modalRouteHostOf(context);
  ModalRoute* top = nullptr;
  for (auto* child : host->findChildren<ModalRoute*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isClosing()) top = child;
  }
  return top;
}

QWidget* ModalRoute::frame() const { return body_ ? static_cast<QWidget*>(body_) : content_; }

QRect ModalRoute::contentGeometry() const { return frame()->geometry(); }

void ModalRoute::layoutContent() {
  const QSize hint = content_->sizeHint();
  const int w = std::min(hint.width(), width());
  int needed = content_->hasHeightForWidth() ? content_->heightForWidth(w) : hint.height();
  // A sheet is never cut short of what its layout needs: what the window cannot show, its
  // body scrolls.
  if (body_) {
    needed = std::max({needed, content_->minimumSizeHint().height(), content_->minimumHeight()});
  }
  const int h = std::min(needed, height());
  const int x = (width() - w) / 2;
  int y = options_.placement == Placement::center ? (height() - h) / 2 : height() - h;
  y += int((1.0 - entrance_) * options_.slideFrom * h);
  if (options_.placement == Placement::bottom) y += int(std::round(sheetHidden_ * h));
  frame()->setGeometry(x, y, w, h);
}

void ModalRoute::pop() {
  if (closing_) return;
  closing_ = true;
  if (auto* dialog = qobject_cast<QDialog*>(content_); dialog && !dialog->isHidden()) {
    dialog->reject();
  }
  giveFocusBack();
  hide();
  Q_EMIT popped();
  resumeWaiting();
  deleteLater();
}

void ModalRoute::giveFocusBack() {
  QWidget* focus = QApplication::focusWidget();
  // A route under another one closing leaves the focus where the one above holds it.
  if (!focus || (focus != this && !isAncestorOf(focus))) return;
  // Without a place to go back to, the focus goes nowhere rather than on to whatever Qt would
  // pick next once the route is hidden.
  if (!opener_.restore()) focus->clearFocus();
}

// The waits are kept by the route itself and handed to the application object to resume: a
// connection to the route's own signal would be dropped with the route whenever it is deleted
// before the queued call reaches it.
struct ModalRoute::PoppedAwaiter {
  ModalRoute* route;
  bool await_ready() const noexcept { return route->closing_; }
  void await_suspend(std::coroutine_handle<> handle) { route->waiting_.push_back(handle); }
  void await_resume() const noexcept {}
};

QCoro::Task<> ModalRoute::untilPopped() {
  PoppedAwaiter popped{this};
  co_await popped;
}

void ModalRoute::resumeWaiting() {
  auto* application = QCoreApplication::instance();
  for (auto handle : std::exchange(waiting_, {})) {
    if (application) {
      QMetaObject::invokeMethod(application, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
  }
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
  if (!contentGeometry().contains(event->position().toPoint()) &&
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
  } else if (watched != parentWidget() && event->type() == QEvent::LayoutRequest && !closing_) {
    layoutContent();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvane::app
