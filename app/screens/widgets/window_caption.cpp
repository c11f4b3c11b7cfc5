#include "app/screens/widgets/window_caption.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVariantAnimation>
#include <QWindow>
#include <cmath>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/services/desktop_window.h"
#include "app/utils/image_assets.h"

namespace corvane::app {

namespace {

constexpr int kHoveredFadeMs = 90;
constexpr int kWindowCaptionFadeMs = 160;
constexpr int kTitleFadeMs = 150;
constexpr int kLogoGap = 10;
constexpr int kTitleFadeWidth = 24;

QEasingCurve easeOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

// A fade of 0..1 that calls `step` with each value.
QVariantAnimation* fade(QObject* owner, int durationMs, std::function<void(qreal)> step) {
  auto* animation = new QVariantAnimation(owner);
  animation->setDuration(durationMs);
  animation->setEasingCurve(easeOut());
  QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                   [step](const QVariant& value) { step(value.toReal()); });
  // The easing curve's last value need not be exactly its end.
  QObject::connect(animation, &QVariantAnimation::finished, owner,
                   [animation, step] { step(animation->endValue().toReal()); });
  return animation;
}

void restart(QVariantAnimation* animation, qreal from, qreal to) {
  animation->stop();
  animation->setStartValue(from);
  animation->setEndValue(to);
  startAnimation(animation);
}

// A caption glyph at its own 8 px size in the middle of a 16 px menu icon, dimmed when its entry
// does not apply.
QIcon captionGlyphIcon(Glyph glyph) {
  constexpr int side = 16;
  constexpr qreal ratio = 2.0;
  auto draw = [glyph](const QColor& colour) {
    QPixmap pixmap(int(side * ratio), int(side * ratio));
    pixmap.fill(Qt::transparent);
    {
      QPainter painter(&pixmap);
      painter.scale(ratio, ratio);
      const qreal inset = (side - CaptionButton::glyphSide) / 2.0;
      paintGlyph(painter, glyph,
                 QRectF(inset, inset, CaptionButton::glyphSide, CaptionButton::glyphSide), colour);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
  };
  QIcon icon(draw(withAlpha(AppColors::lightText, 0.88)));
  icon.addPixmap(draw(withAlpha(AppColors::lightText, 0.38)), QIcon::Disabled);
  return icon;
}

}  // namespace

void WindowPointerDrag::start(QWidget* window, QPointF globalPos, Qt::Edges edges) {
  window_.clear();
  if (!window) return;
  QWindow* handle = window->windowHandle();
  const bool bySystem =
      handle && (edges ? handle->startSystemResize(edges) : handle->startSystemMove());
  if (bySystem) return;
  window_ = window;
  edges_ = edges;
  startPos_ = globalPos;
  startTopLeft_ = window->pos();
  startGeometry_ = window->geometry();
}

void WindowPointerDrag::follow(QPointF globalPos) {
  QWidget* window = window_;
  if (!window) return;
  const QPoint delta = (globalPos - startPos_).toPoint();
  if (!edges_) {
    window->move(startTopLeft_ + delta);
    return;
  }
  QRect r = startGeometry_;
  const QSize least = window->minimumSize();
  if (edges_ & Qt::LeftEdge)
    r.setLeft(std::min(r.left() + delta.x(), r.right() + 1 - least.width()));
  if (edges_ & Qt::RightEdge)
    r.setRight(std::max(r.right() + delta.x(), r.left() - 1 + least.width()));
  if (edges_ & Qt::TopEdge)
    r.setTop(std::min(r.top() + delta.y(), r.bottom() + 1 - least.height()));
  if (edges_ & Qt::BottomEdge) {
    r.setBottom(std::max(r.bottom() + delta.y(), r.top() - 1 + least.height()));
  }
  window->setGeometry(r);
}

CaptionButton::CaptionButton(Glyph glyph, QString label, bool closeStyle, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), label_(std::move(label)), closeStyle_(closeStyle) {
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  setAccessibleName(label_);
  shownBackground_ = targetBackground();
  shownGlyph_ = targetGlyphColor();
  fade_ = fade(this, kWindowCaptionFadeMs, [this](qreal t) {
    shownBackground_ = blendColors(fromBackground_, targetBackground(), t);
    shownGlyph_ = blendColors(fromGlyph_, targetGlyphColor(), t);
    update();
  });
  connect(this, &QAbstractButton::pressed, this, &CaptionButton::retarget);
  connect(this, &QAbstractButton::released, this, &CaptionButton::retarget);
}

void CaptionButton::setGlyph(Glyph glyph, QString label) {
  if (glyph_ == glyph && label_ == label) return;
  glyph_ = glyph;
  label_ = std::move(label);
  setAccessibleName(label_);
  update();
}

void CaptionButton::setWindowFocused(bool focused) {
  if (windowFocused_ == focused) return;
  windowFocused_ = focused;
  retarget();
}

QColor CaptionButton::targetBackground() const {
  if (isDanger())
    return isDown() ? blendColors(AppColors::accent, AppColors::scrim, 0.18) : AppColors::accent;
  const qreal alpha = isDown() ? 0.20 : hovered_ ? 0.13 : windowFocused_ ? 0.07 : 0.04;
  return withAlpha(AppColors::onBackground, alpha);
}

QColor CaptionButton::targetGlyphColor() const {
  if (isDanger()) return AppColors::onBackground;
  return withAlpha(AppColors::lightText, windowFocused_ || hovered_ ? 0.88 : 0.40);
}

QSize CaptionButton::sizeHint() const { return {cellWidth, WindowCaption::captionHeight}; }

void CaptionButton::retarget() {
  if (shownBackground_ == targetBackground() && shownGlyph_ == targetGlyphColor()) {
    fade_->stop();
    return;
  }
  fromBackground_ = shownBackground_;
  fromGlyph_ = shownGlyph_;
  fade_->setDuration(hovered_ ? kHoveredFadeMs : kWindowCaptionFadeMs);
  restart(fade_, 0.0, 1.0);
}

void CaptionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  p.setPen(Qt::NoPen);
  p.setBrush(shownBackground_);
  p.drawEllipse(centre, circleDiameter / 2.0, circleDiameter / 2.0);
  const qreal half = glyphSide / 2.0;
  paintGlyph(p, glyph_, QRectF(centre.x() - half, centre.y() - half, glyphSide, glyphSide),
             shownGlyph_);
}

void CaptionButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovered_ = true;
  retarget();
  Q_EMIT hoverChanged(true);
}

void CaptionButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovered_ = false;
  if (isDown()) setDown(false);
  retarget();
  Q_EMIT hoverChanged(false);
}

CaptionTooltip::CaptionTooltip(QWidget* layer) : QWidget(layer) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont small = font();
  small.setPixelSize(AppTextSizes::caption);
  setFont(small);
  hide();
}

void CaptionTooltip::showFor(const QWidget* anchor, const QString& text) {
  QWidget* layer = parentWidget();
  if (!layer || !anchor) return;
  text_ = text;
  const QFontMetrics metrics(font());
  const QSize size(metrics.horizontalAdvance(text_) + 16, metrics.height() + 10);
  const QPoint below = anchor->mapTo(layer, QPoint(anchor->width() / 2, anchor->height()));
  const int x =
      std::clamp(below.x() - size.width() / 2, 4, std::max(4, layer->width() - size.width() - 4));
  setGeometry(QRect(QPoint(x, below.y() + 2), size));
  raise();
  show();
  update();
}

void CaptionTooltip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(withAlpha(AppColors::onBackground, 0.08), 1));
  p.setBrush(AppColors::surfaceRaised);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p.setPen(AppColors::lightText);
  p.drawText(rect(), Qt::AlignCenter, text_);
}

CaptionTitle::CaptionTitle(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  fade_ = fade(this, kTitleFadeMs, [this](qreal value) {
    level_ = value;
    update();
  });
}

void CaptionTitle::setWindowFocused(bool focused) {
  const qreal target = focused ? 1.0 : 0.0;
  if (fade_->state() == QAbstractAnimation::Running ? fade_->endValue().toReal() == target
                                                    : level_ == target) {
    return;
  }
  restart(fade_, level_, target);
}

const QImage& CaptionTitle::logoFor(qreal devicePixelRatio) {
  if (logoRatio_ != devicePixelRatio) {
    logoRatio_ = devicePixelRatio;
    const int side = int(std::ceil(logoSide * devicePixelRatio));
    const QImage source = appAssetImage(kLogoAsset);
    logo_ = source.isNull()
                ? QImage()
                : source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo_.setDevicePixelRatio(devicePixelRatio);
  }
  return logo_;
}

void CaptionTitle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF logoBox(leftInset, (height() - logoSide) / 2.0, logoSide, logoSide);
  // A logo that cannot be read leaves its box empty.
  if (const QImage& logo = logoFor(devicePixelRatioF()); !logo.isNull()) {
    p.setOpacity(0.5 + 0.5 * level_);
    p.drawImage(logoBox, logo);
    p.setOpacity(1.0);
  }

  QFont name(AppTheme::fontFamily);
  name.setPointSizeF(AppTextSizes::productName * 72.0 / std::max(1, logicalDpiY()));
  name.setWeight(QFont::DemiBold);
  name.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  p.setFont(name);
  const QString text = QStringLiteral("Corvane");
  const qreal left = logoBox.right() + kLogoGap;
  const QRectF box(left, 0, std::max(0.0, width() - left), height());
  const QColor colour = withAlpha(AppColors::lightText, 0.38 + 0.37 * level_);
  if (QFontMetricsF(name).horizontalAdvance(text) > box.width()) {
    // Too long for the room: the name fades out at the end instead of being cut.
    QLinearGradient ending(box.right() - kTitleFadeWidth, 0, box.right(), 0);
    ending.setColorAt(0, colour);
    ending.setColorAt(1, withAlpha(colour, 0));
    p.setPen(QPen(QBrush(ending), 1));
  } else {
    p.setPen(colour);
  }
  p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

CaptionDragArea::CaptionDragArea(QWidget* parent)
    : QWidget(parent), title_(new CaptionTitle(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CaptionDragArea::resizeEvent(QResizeEvent*) { title_->setGeometry(rect()); }

void CaptionDragArea::mousePressEvent(QMouseEvent* event) {
  event->accept();
  drag_.end();
  pressed_ = false;
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    pressPos_ = event->globalPosition();
  } else if (event->button() == Qt::RightButton) {
    Q_EMIT menuRequested(event->globalPosition().toPoint());
  }
}

void CaptionDragArea::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
  if (drag_.followingByHand()) {
    drag_.follow(event->globalPosition());
    return;
  }
  if ((event->globalPosition() - pressPos_).manhattanLength() < QApplication::startDragDistance()) {
    return;
  }
  // One drag per press: when the window system takes it over, this press is done.
  pressed_ = false;
  drag_.start(window(), pressPos_, {});
  if (drag_.followingByHand()) {
    pressed_ = true;
    drag_.follow(event->globalPosition());
  }
}

void CaptionDragArea::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  pressed_ = false;
  drag_.end();
}

void CaptionDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

WindowCaption::WindowCaption(QWidget* parent, QWidget* layer)
    : QWidget(parent),
      row_(new QHBoxLayout(this)),
      dragArea_(new CaptionDragArea(this)),
      tooltip_(new CaptionTooltip(layer    ? layer
                                  : parent ? parent
                                           : this)) {
  // Title on the left, buttons on the right, in every language.
  setLayoutDirection(Qt::LeftToRight);
  row_->setContentsMargins(0, 0, rightInset, 0);
  row_->setSpacing(0);
  row_->addWidget(dragArea_, 1);
  createButtons();
  tooltipDelay_.setSingleShot(true);
  tooltipDelay_.setInterval(CaptionTooltip::delayMs);
  connect(&tooltipDelay_, &QTimer::timeout, this, [this] {
    if (tooltipFor_ && tooltipFor_->isHovered())
      tooltip_->showFor(tooltipFor_, tooltipFor_->label());
  });
  scrimFade_ = fade(this, scrimFadeMs, [this](qreal value) {
    scrimStrength_ = value;
    update();
  });
  connect(dragArea_, &CaptionDragArea::doubleClicked, this, &WindowCaption::toggleMaximize);
  connect(dragArea_, &CaptionDragArea::menuRequested, this,
          [this](QPoint at) { popUpWindowMenu(at); });
  connect(&DesktopWindow::labelsNotifier(), &DesktopLabelsNotifier::changed, this,
          &WindowCaption::relabel);
  // The system menu's own key, for the menu that stands in for it.
  auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
  menuKey->setContext(Qt::WindowShortcut);
  connect(menuKey, &QShortcut::activated, this,
          [this] { popUpWindowMenu(mapToGlobal(QPoint(CaptionTitle::leftInset, captionHeight))); });
}

void WindowCaption::createButtons() {
  const auto& labels = DesktopWindow::labels();
  minimize_ = new CaptionButton(Glyph::windowMinimize, labels.windowMinimize(), false, this);
  maximize_ =
      new CaptionButton(maximized_ ? Glyph::windowRestore : Glyph::windowMaximize,
                        maximized_ ? labels.windowRestore() : labels.windowMaximize(), false, this);
  close_ = new CaptionButton(Glyph::windowClose, labels.windowClose(), true, this);
  connect(minimize_, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
  connect(maximize_, &QAbstractButton::clicked, this, &WindowCaption::toggleMaximize);
  // The window's close request: the close action decides whether it hides, minimises or quits.
  connect(close_, &QAbstractButton::clicked, this, [this] { window()->close(); });
  for (CaptionButton* button : {minimize_, maximize_, close_}) {
    button->setWindowFocused(focused_);
    connect(button, &CaptionButton::hoverChanged, this,
            [this, button](bool hovered) { hoverTooltip(button, hovered); });
    connect(button, &QAbstractButton::pressed, tooltip_, &QWidget::hide);
    row_->addWidget(button);
  }
}

void WindowCaption::recreateButtons() {
  tooltipDelay_.stop();
  tooltip_->hide();
  for (CaptionButton* button : {minimize_, maximize_, close_}) {
    row_->removeWidget(button);
    button->hide();
    // Later: this may run inside one of the button's own click handlers.
    button->deleteLater();
  }
  createButtons();
}

void WindowCaption::relabel() {
  const auto& labels = DesktopWindow::labels();
  minimize_->setGlyph(Glyph::windowMinimize, labels.windowMinimize());
  maximize_->setGlyph(maximized_ ? Glyph::windowRestore : Glyph::windowMaximize,
                      maximized_ ? labels.windowRestore() : labels.windowMaximize());
  close_->setGlyph(Glyph::windowClose, labels.windowClose());
  if (tooltip_->isVisible() && tooltipFor_) tooltip_->showFor(tooltipFor_, tooltipFor_->label());
}

void WindowCaption::followWindowState(bool focused, bool maximized) {
  const bool maximizedChanged = maximized_ != maximized;
  focused_ = focused;
  maximized_ = maximized;
  dragArea_->title()->setWindowFocused(focused);
  for (CaptionButton* button : {minimize_, maximize_, close_}) button->setWindowFocused(focused);
  if (maximizedChanged) relabel();
}

void WindowCaption::hoverTooltip(CaptionButton* button, bool hovered) {
  if (hovered) {
    tooltipFor_ = button;
    tooltip_->hide();
    tooltipDelay_.start();
  } else if (tooltipFor_ == button) {
    tooltipDelay_.stop();
    tooltip_->hide();
  }
}

void WindowCaption::setScrimOpacity(qreal opacity) {
  const qreal target = std::clamp(opacity, 0.0, 1.0);
  if (target == scrimTarget_) return;
  scrimTarget_ = target;
  restart(scrimFade_, scrimStrength_, target);
}

void WindowCaption::toggleMaximize() {
  QWidget* w = window();
  if (w->isMaximized()) {
    w->showNormal();
  } else {
    w->showMaximized();
  }
}

QMenu* WindowCaption::popUpWindowMenu(QPoint globalPos, bool show) {
  if (menu_) menu_->close();
  delete menu_;
  auto* menu = new QMenu(this);
  menu_ = menu;
  AppTheme().apply(menu);
  // The theme colours every menu entry alike; an entry that does not apply now must look so.
  const QColor& text = AppColors::text;
  menu->setStyleSheet(menu->styleSheet() +
                      QStringLiteral("QMenu::item:disabled { color: rgba(%1, %2, %3, 38%); }")
                          .arg(text.red())
                          .arg(text.green())
                          .arg(text.blue()));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const auto& labels = DesktopWindow::labels();
  QWidget* w = window();
  auto entry = [menu](const QString& key, Glyph glyph, const QString& text, bool enabled,
                      std::function<void()> act) {
    QAction* action = menu->addAction(captionGlyphIcon(glyph), text);
    action->setData(key);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, menu, std::move(act));
  };
  entry(QStringLiteral("restore"), Glyph::windowRestore, labels.windowRestore(), maximized_,
        [w] { w->showNormal(); });
  entry(QStringLiteral("minimize"), Glyph::windowMinimize, labels.windowMinimize(), true,
        [w] { w->showMinimized(); });
  entry(QStringLiteral("maximize"), Glyph::windowMaximize, labels.windowMaximize(), !maximized_,
        [w] { w->showMaximized(); });
  menu->addSeparator();
  entry(QStringLiteral("close"), Glyph::windowClose, labels.windowClose(), true,
        [w] { w->close(); });
  // Whatever the close action does, the user can always end the program from the window.
  QAction* quit = menu->addAction(labels.windowQuit());
  quit->setData(QStringLiteral("quit"));
  connect(quit, &QAction::triggered, menu, [] { auto quitting = DesktopWindow::quit(); });
  if (show) menu->popup(globalPos);
  return menu;
}

void WindowCaption::paintEvent(QPaintEvent*) {
  if (scrimStrength_ == 0) return;
  QPainter p(this);
  QLinearGradient shade(0, 0, 0, height());
  shade.setColorAt(0, withAlpha(AppColors::scrim, scrimStrength_));
  shade.setColorAt(0.55, withAlpha(AppColors::scrim, 0.45 * scrimStrength_));
  shade.setColorAt(1, Qt::transparent);
  p.fillRect(rect(), shade);
}

}  // namespace corvane::app
