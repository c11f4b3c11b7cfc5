/*
 * Lays out the frameless window: one rebuild() places the child, the caption and the eight resize
 * grips from the window's state, its size and the current immersive request. Events of the
 * top-level window reach the frame through an event filter, and state changes, resizes and
 * announced request changes all end in rebuild(). Pages register their wish in a shared list when
 * shown and withdraw it when hidden or destroyed. The list announces its changes a turn of the
 * event loop later, and the frame then decides whether the child starts below the caption or runs
 * under it.
 */
#include "app/screens/widgets/window_frame.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "app/core/theme/app_theme.h"
#include "app/services/desktop_window.h"

namespace corvane::app {

namespace {

// Corners are larger than the edges so that they can be hit.
constexpr int kCorner = 2 * WindowFrame::resizeBorder;

// Two set directions mean a corner: top-left and bottom-right share the falling diagonal, the
// other two corners the rising one. Without a left or right edge the result is the vertical
// cursor.
Qt::CursorShape cursorFor(Qt::Edges edges) {
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    const bool falling =
        edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
    return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

}  // namespace

ImmersiveRequests& ImmersiveRequests::instance() {
  // Allocated once and never deleted, so a page destroyed late in the program can still call
  // remove().
  static auto* requests = new ImmersiveRequests;
  return *requests;
}

void ImmersiveRequests::add(const ImmersiveRequest* request) {
  // The list doesn't own the request: whoever adds it must remove it before freeing it. The last
  // one added is current, and removing it makes the one before it current again.
  requests_.append(request);
  announce();
}

void ImmersiveRequests::remove(const ImmersiveRequest* request) {
  requests_.removeAll(request);
  announce();
}

void ImmersiveRequests::announce() {
  if (scheduled_) return;
  scheduled_ = true;
  // Pages come and go in bursts (a route change releases one and requests another): the frame
  // is laid out once after them.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the signal, so that a change made by a slot schedules another announcement
    // instead of being lost.
    scheduled_ = false;
    ++revision_;
    Q_EMIT revisionChanged(revision_);
  });
}

WindowFrame::WindowFrame(std::unique_ptr<QWidget> child, QWidget* parent)
    : QWidget(parent), child_(child.release()) {
  QPalette base = palette();
  base.setColor(QPalette::Window, AppColors::background);
  setPalette(base);
  setAutoFillBackground(true);
  if (child_) child_->setParent(this);
  if (DesktopWindow::customFrameActive()) {
    caption_ = new WindowCaption(this, this);
    const Qt::Edges edges[] = {Qt::TopEdge,
                               Qt::BottomEdge,
                               Qt::LeftEdge,
                               Qt::RightEdge,
                               Qt::TopEdge | Qt::LeftEdge,
                               Qt::TopEdge | Qt::RightEdge,
                               Qt::BottomEdge | Qt::LeftEdge,
                               Qt::BottomEdge | Qt::RightEdge};
    for (std::size_t i = 0; i < grips_.size(); ++i)
      grips_[i] = new WindowResizeGrip(edges[i], this);
    connect(&ImmersiveRequests::instance(), &ImmersiveRequests::revisionChanged, this,
            &WindowFrame::rebuild);
    // Must come after the grips are made: it ends in rebuild(), which dereferences each of them
    // once there is a caption.
    watchWindow();
  }
  rebuild();
}

WindowFrame::~WindowFrame() {
  if (watched_) watched_->removeEventFilter(this);
}

QList<WindowResizeGrip*> WindowFrame::resizeGrips() const {
  QList<WindowResizeGrip*> grips;
  for (WindowResizeGrip* grip : grips_) {
    if (grip) grips.append(grip);
  }
  return grips;
}

// The search starts at the widget itself and goes up through its parents, so the nearest frame
// answers.
int WindowFrame::topInsetFor(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (const auto* frame = qobject_cast<const WindowFrame*>(w)) return frame->contentTopInset();
  }
  return 0;
}

bool WindowFrame::event(QEvent* event) {
  // Put into its window after it was made: follow that window from now on.
  if (event->type() == QEvent::ParentChange && caption_) watchWindow();
  return QWidget::event(event);
}

void WindowFrame::watchWindow() {
  QWidget* top = window();
  if (watched_ == top) return;
  // The filter moves along with the frame; left on the old window, it would go on calling in here.
  if (watched_) watched_->removeEventFilter(this);
  watched_ = top;
  top->installEventFilter(this);
  syncState();
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched != watched_.data()) return false;
  switch (event->type()) {
    case QEvent::ActivationChange:
      state_.focused = watched_->isActiveWindow();
      rebuild();
      break;
    case QEvent::WindowStateChange: {
      const auto* change = static_cast<QWindowStateChangeEvent*>(event);
      // The XOR keeps the bits that changed, so this holds on entering or leaving the minimised
      // state only. From maximised (2) to minimised and maximised (3) gives 1, the minimised bit;
      // from normal (0) to maximised (2) gives 2, and the buttons stay.
      if ((change->oldState() ^ watched_->windowState()) & Qt::WindowMinimized) renewButtons();
      syncState();
      break;
    }
    case QEvent::Show:
    case QEvent::Hide:
      renewButtons();
      syncState();
      break;
    default:
      break;
  }
  // The frame only observes: the window still handles its own events.
  return false;
}

// The revision counts each call, while calls made before the queued one runs share a single
// recreation. With the caption as context, the queued call is dropped if the caption is destroyed
// first.
void WindowFrame::renewButtons() {
  ++state_.buttonsRevision;
  if (renewScheduled_) return;
  renewScheduled_ = true;
  // After the event: a window being destroyed hides itself first, and its children must not
  // grow new ones then.
  QMetaObject::invokeMethod(
      caption_,
      [this] {
        renewScheduled_ = false;
        caption_->recreateButtons();
      },
      Qt::QueuedConnection);
}

void WindowFrame::syncState() {
  if (!watched_) return;
  state_.maximized = watched_->isMaximized();
  state_.fullScreen = watched_->isFullScreen();
  state_.focused = watched_->isActiveWindow();
  rebuild();
}

void WindowFrame::resizeEvent(QResizeEvent*) { rebuild(); }

void WindowFrame::rebuild() {
  const int w = width();
  const int h = height();
  if (!caption_) {
    if (child_) child_->setGeometry(rect());
    return;
  }
  const int captionHeight = state_.fullScreen ? 0 : WindowCaption::captionHeight;
  // In full screen the caption has no height, so requests are ignored, the child fills the frame
  // and the inset is 0.
  const ImmersiveRequest* request =
      captionHeight > 0 ? ImmersiveRequests::instance().current() : nullptr;
  if (child_) {
    // In an 800 x 600 frame the child gets (0, 38, 800, 562) normally and all 800 x 600 under an
    // immersive caption. The clamp avoids a negative height in a frame lower than the caption.
    child_->setGeometry(request ? rect()
                                : QRect(0, captionHeight, w, std::max(0, h - captionHeight)));
  }
  const int inset = request ? captionHeight : 0;
  if (inset != contentTopInset_) {
    // Stored before the signal, so that a slot asking for the inset reads the new value.
    contentTopInset_ = inset;
    Q_EMIT contentTopInsetChanged(inset);
  }

  caption_->setVisible(captionHeight > 0);
  caption_->setGeometry(0, 0, w, captionHeight);
  caption_->setScrimOpacity(request ? request->scrimOpacity : 0);
  caption_->followWindowState(state_.focused, state_.maximized);
  // Stacking order matters: the caption goes above the child, the grips above the caption so that
  // the top edge can still be grabbed, and a visible tooltip above them all.
  caption_->raise();

  // A maximised or full-screen window has no edge to drag.
  const bool resizable = !state_.maximized && !state_.fullScreen;
  const int b = resizeBorder;
  for (WindowResizeGrip* grip : grips_) {
    const Qt::Edges e = grip->edges();
    const bool corner =
        (e & (Qt::LeftEdge | Qt::RightEdge)) && (e & (Qt::TopEdge | Qt::BottomEdge));
    // With a border of 4 the corners are 8 x 8 and the edges fill the space between them. At 800 x
    // 600 the bottom-right corner is (792, 592, 8, 8), the top edge (8, 0, 784, 4) and the left
    // edge (0, 8, 4, 584).
    QRect area;
    if (corner) {
      area = QRect(e & Qt::LeftEdge ? 0 : w - kCorner, e & Qt::TopEdge ? 0 : h - kCorner, kCorner,
                   kCorner);
    } else if (e & (Qt::TopEdge | Qt::BottomEdge)) {
      area = QRect(kCorner, e & Qt::TopEdge ? 0 : h - b, std::max(0, w - 2 * kCorner), b);
    } else {
      area = QRect(e & Qt::LeftEdge ? 0 : w - b, kCorner, b, std::max(0, h - 2 * kCorner));
    }
    grip->setGeometry(area);
    grip->setVisible(resizable);
    grip->raise();
  }
  if (caption_->tooltip()->isVisible()) caption_->tooltip()->raise();
}

ImmersiveCaption::ImmersiveCaption(bool immersive, qreal scrimOpacity,
                                   std::unique_ptr<QWidget> child, QWidget* parent)
    : QWidget(parent), immersive_(immersive), scrimOpacity_(scrimOpacity) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child.release());
}

ImmersiveCaption::~ImmersiveCaption() { release(); }

void ImmersiveCaption::setImmersive(bool immersive) {
  if (immersive_ == immersive) return;
  immersive_ = immersive;
  sync();
}

void ImmersiveCaption::setScrimOpacity(qreal opacity) {
  scrimOpacity_ = opacity;
  sync();
}

void ImmersiveCaption::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  sync();
}

void ImmersiveCaption::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  sync();
}

// Safe to call repeatedly: a request is added only when none is held, and release() does nothing
// without one.
void ImmersiveCaption::sync() {
  // On screen stands for being the current page: a page behind another one is hidden.
  const bool wanted = DesktopWindow::customFrameActive() && immersive_ && isVisible();
  if (wanted && !request_) {
    request_ = std::make_unique<ImmersiveRequest>(ImmersiveRequest{scrimOpacity_});
    ImmersiveRequests::instance().add(request_.get());
  } else if (!wanted) {
    release();
  }
}

void ImmersiveCaption::release() {
  if (!request_) return;
  // Leaves the list before it is freed, since the list holds a bare pointer that the frame reads
  // on its next rebuild.
  ImmersiveRequests::instance().remove(request_.get());
  request_.reset();
}

WindowResizeGrip::WindowResizeGrip(Qt::Edges edges, QWidget* parent)
    : QWidget(parent), edges_(edges) {
  setCursor(cursorFor(edges));
}

void WindowResizeGrip::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // The grip passes its own edges and the top-level window, so the drag resizes the window and not
  // the frame widget.
  if (event->button() == Qt::LeftButton) drag_.start(window(), event->globalPosition(), edges_);
}

void WindowResizeGrip::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (event->buttons() & Qt::LeftButton) drag_.follow(event->globalPosition());
}

void WindowResizeGrip::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  drag_.end();
}

}  // namespace corvane::app
