#include "app/screens/widgets/sign_board_widget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {

constexpr int kSignBoardWidgetSide = 16;
constexpr int kSignBoardWidgetTopBottom = 24;
constexpr int kSignBoardWidgetIcon = 40;
constexpr int kIconGap = 8;
constexpr int kActionGap = 16;
constexpr int kActionHeight = 36;
constexpr int kFlags = Qt::AlignHCenter | Qt::TextWordWrap;

}  // namespace

SignBoardWidget::SignBoardWidget(QString message, Glyph icon, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), icon_(icon) {
  setAccessibleName(message_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

SignBoardWidget* SignBoardWidget::error(QString message, std::function<void()> retry,
                                        QWidget* parent) {
  auto* board = new SignBoardWidget(std::move(message), Glyph::warning, parent);
  board->kind_ = Kind::error;
  if (retry) board->setAction(QString(), std::move(retry));
  return board;
}

void SignBoardWidget::setAction(QString label, std::function<void()> action) {
  actionLabel_ = std::move(label);
  if (!action_) {
    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("signBoardAction"));
    action_->setCursor(Qt::PointingHandCursor);
    action_->setFixedHeight(kActionHeight);
    action_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                          "border: 1px solid %2; border-radius: %5px; "
                                          "padding: 0 20px; font-size: %3px; }"
                                          "QPushButton:hover { background: %4; }")
                               .arg(AppColors::lightText.name(), AppColors::accent.name())
                               .arg(AppTextSizes::small)
                               .arg(cssColor(AppColors::accent, 40 / 255.0))
                               .arg(AppRadii::pill));
  }
  action_->disconnect(this);
  connect(action_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  relabel();
  updateGeometry();
}

void SignBoardWidget::relabel() {
  if (!action_) return;
  // The catalogue is read once the board is shown: it may be made before it is placed
  // inside the app's localisation scope.
  if (!actionLabel_.isEmpty()) {
    action_->setText(actionLabel_);
  } else if (isVisible()) {
    action_->setText(textsOf(this).stateTryAgain());
  }
  placeAction();
}

QFont SignBoardWidget::messageFont() const {
  QFont font = this->font();
  font.setPixelSize(AppTextSizes::subtitle);
  return font;
}

int SignBoardWidget::messageHeight(int width) const {
  const QFontMetrics metrics(messageFont());
  const int textWidth = std::max(1, width - 2 * kSignBoardWidgetSide);
  return metrics.boundingRect(QRect(0, 0, textWidth, 1 << 20), kFlags, message_).height();
}

int SignBoardWidget::heightForWidth(int width) const {
  int height =
      2 * kSignBoardWidgetTopBottom + kSignBoardWidgetIcon + kIconGap + messageHeight(width);
  if (action_) height += kActionGap + kActionHeight;
  return height;
}

QSize SignBoardWidget::sizeHint() const { return {320, heightForWidth(320)}; }

QSize SignBoardWidget::minimumSizeHint() const { return {120, 0}; }

void SignBoardWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A parent that ignores height-for-width still may not cut the text.
  const int needed = heightForWidth(width());
  if (minimumHeight() != needed) setMinimumHeight(needed);
  placeAction();
}

void SignBoardWidget::placeAction() {
  if (!action_) return;
  const int content = heightForWidth(width()) - 2 * kSignBoardWidgetTopBottom;
  const int top = std::max(kSignBoardWidgetTopBottom, (height() - content) / 2);
  const int w =
      std::min(width() - 2 * kSignBoardWidgetSide, std::max(action_->sizeHint().width(), 140));
  action_->setGeometry((width() - w) / 2,
                       top + kSignBoardWidgetIcon + kIconGap + messageHeight(width()) + kActionGap,
                       w, kActionHeight);
}

void SignBoardWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) relabel();
  QWidget::changeEvent(event);
}

void SignBoardWidget::showEvent(QShowEvent* event) {
  relabel();
  QWidget::showEvent(event);
}

void SignBoardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = withAlpha(AppColors::lightText, 0.7);
  const int content = heightForWidth(width()) - 2 * kSignBoardWidgetTopBottom;
  const int top = std::max(kSignBoardWidgetTopBottom, (height() - content) / 2);
  const QColor iconColor = kind_ == Kind::error ? AppColors::error : color;
  paintGlyph(p, icon_,
             QRectF((width() - kSignBoardWidgetIcon) / 2.0, top, kSignBoardWidgetIcon,
                    kSignBoardWidgetIcon),
             iconColor);
  p.setFont(messageFont());
  p.setPen(color);
  p.drawText(QRect(kSignBoardWidgetSide, top + kSignBoardWidgetIcon + kIconGap,
                   width() - 2 * kSignBoardWidgetSide, messageHeight(width())),
             kFlags, message_);
}

namespace {

constexpr int kRowHeight = 56;
constexpr int kSignBoardWidgetRowGap = 12;
constexpr int kTile = 160;
constexpr int kTileGap = 16;
constexpr int kLine = 12;

int columnsFor(int width) { return std::max(1, (width + kTileGap) / (kTile + kTileGap)); }
// Tiles shrink to fit a column narrower than one tile.
qreal tileFor(int width) { return std::clamp<qreal>(width - 2 * kSignBoardWidgetSide, 40, kTile); }

}  // namespace

LoadingSkeleton::LoadingSkeleton(Shape shape, int count, QWidget* parent)
    : QWidget(parent), shape_(shape), count_(std::max(1, count)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  sheen_.setStartValue(0.0);
  sheen_.setEndValue(1.0);
  sheen_.setDuration(1400);
  sheen_.setLoopCount(-1);
  connect(&sheen_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(&Motion::instance(), &Motion::enabledChanged, this, &LoadingSkeleton::followMotion);
}

QList<QRectF> LoadingSkeleton::blocks(int width) const {
  QList<QRectF> out;
  if (shape_ == Shape::rows) {
    for (int i = 0; i < count_; ++i) {
      const qreal top = i * (kRowHeight + kSignBoardWidgetRowGap);
      out.append(QRectF(kSignBoardWidgetSide, top, kRowHeight, kRowHeight));
      const qreal left = kSignBoardWidgetSide + kRowHeight + 12;
      const qreal lineWidth = std::max<qreal>(0, width - left - kSignBoardWidgetSide);
      out.append(QRectF(left, top + 12, lineWidth * 0.7, kLine));
      out.append(QRectF(left, top + 32, lineWidth * 0.4, kLine));
    }
  } else {
    const int columns = columnsFor(width - 2 * kSignBoardWidgetSide);
    const qreal tile = tileFor(width);
    for (int i = 0; i < count_; ++i) {
      const qreal left = kSignBoardWidgetSide + (i % columns) * (tile + kTileGap);
      const qreal top = (i / columns) * (tile + 2 * kLine + 3 * 8);
      out.append(QRectF(left, top, tile, tile));
      out.append(QRectF(left, top + tile + 8, tile * 0.8, kLine));
      out.append(QRectF(left, top + tile + 16 + kLine, tile * 0.5, kLine));
    }
  }
  return out;
}

int LoadingSkeleton::heightForWidth(int width) const {
  if (shape_ == Shape::rows)
    return count_ * (kRowHeight + kSignBoardWidgetRowGap) - kSignBoardWidgetRowGap;
  const int columns = columnsFor(width - 2 * kSignBoardWidgetSide);
  const int lines = (count_ + columns - 1) / columns;
  return int(std::ceil(lines * (tileFor(width) + 2 * kLine + 3 * 8)));
}

QSize LoadingSkeleton::sizeHint() const { return {360, heightForWidth(360)}; }

void LoadingSkeleton::followMotion() {
  if (isVisible() && Motion::animationsEnabled()) {
    if (!shimmering()) sheen_.start();
  } else {
    sheen_.stop();
  }
  update();
}

void LoadingSkeleton::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setAccessibleName(textsOf(this).stateLoading());
  followMotion();
}

void LoadingSkeleton::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  sheen_.stop();
}

void LoadingSkeleton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange && isVisible()) {
    setAccessibleName(textsOf(this).stateLoading());
  }
  QWidget::changeEvent(event);
}

void LoadingSkeleton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shapes;
  for (const QRectF& block : blocks(width())) shapes.addRoundedRect(block, 6, 6);
  p.fillPath(shapes, AppColors::surfaceContainerHighest);
  if (!shimmering()) return;
  // A band of light sweeping from left to right across every placeholder at once.
  const qreal t = sheen_.currentValue().toDouble();
  const qreal band = std::max(120, width() / 3);
  const qreal x = -band + t * (width() + 2 * band);
  QLinearGradient sheen(x - band / 2, 0, x + band / 2, 0);
  sheen.setColorAt(0, withAlpha(AppColors::lightText, 0.0));
  sheen.setColorAt(0.5, withAlpha(AppColors::lightText, 0.07));
  sheen.setColorAt(1, withAlpha(AppColors::lightText, 0.0));
  p.fillPath(shapes, sheen);
}

}  // namespace corvane::app
