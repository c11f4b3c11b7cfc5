/*
 * Draws a card above the app's content that confirms what a shortcut changed, fading in and out as
 * the state's visible flag turns. A state change in the cubit runs onState, which starts the fade
 * and the level-bar animations; their ticks store progress_ and shownLevel_ and ask for a repaint.
 * paintEvent then reads the cubit's state afresh, turns it into icon, label, colours and level
 * through shortcutIndicatorContent, and paints the result. No content is kept between paints, so
 * text, icon and colours switch at once while opacity, scale and bar width move gradually.
 */
#include "app/screens/overlays/shortcut_indicator_overlay.h"
#include "app/core/theme/app_theme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <cmath>

#include "app/core/theme/motion.h"
#include "app/services/desktop_window.h"

namespace corvane::app {

namespace {

// Card metrics in pixels. paintEvent adds them up to the card's height: 28 + 52 + 16 + 20 + 28 =
// 144 with a one-line label, and 16 + 6 more, 166, when the level bar is shown.
constexpr int kCardWidth = 170;
constexpr int kSide = 24;
constexpr int kTopBottom = 28;
constexpr int kShortcutIndicatorOverlayIcon = 52;
constexpr int kShortcutIndicatorOverlayGap = 16;
constexpr int kLabelHeight = 20;
constexpr int kBarWidth = 120;
constexpr int kBarHeight = 6;

// The icon helpers draw on a 24-unit grid that at() maps into the box. For the 52 px box one unit
// is about 2.17 px, so (12, 4) lands 26 px right and 8.7 px down. The unit comes from the width
// alone, so the box has to be square. Strokes and fills both take the painter's pen colour, which
// the caller must set first.
void drawSpeaker(QPainter& p, const QRectF& box, bool muted) {
  const double u = box.width() / 24.0;
  auto at = [&](double x, double y) { return box.topLeft() + QPointF(x * u, y * u); };
  QPainterPath body;
  body.moveTo(at(3, 9));
  body.lineTo(at(7, 9));
  body.lineTo(at(12, 4));
  body.lineTo(at(12, 20));
  body.lineTo(at(7, 15));
  body.lineTo(at(3, 15));
  body.closeSubpath();
  p.fillPath(body, p.pen().color());
  if (muted) {
    p.drawLine(at(15, 9), at(21, 15));
    p.drawLine(at(21, 9), at(15, 15));
  } else {
    // Angles are in sixteenths of a degree: starting at -50° and spanning 100° leaves the waves
    // open to the left, symmetric about the horizontal.
    p.drawArc(QRectF(at(9, 8), at(17, 16)), -50 * 16, 100 * 16);
    p.drawArc(QRectF(at(8, 4.5), at(21, 19.5)), -50 * 16, 100 * 16);
  }
}

void drawShuffle(QPainter& p, const QRectF& box) {
  const double u = box.width() / 24.0;
  auto at = [&](double x, double y) { return box.topLeft() + QPointF(x * u, y * u); };
  QPainterPath a;
  a.moveTo(at(3, 7));
  a.cubicTo(at(10, 7), at(12, 17), at(20, 17));
  QPainterPath b;
  b.moveTo(at(3, 17));
  b.cubicTo(at(10, 17), at(12, 7), at(20, 7));
  p.drawPath(a);
  p.drawPath(b);
  // Both curves end at x = 20, so one loop puts an arrowhead on each, its two strokes running 2.5
  // units back from the tip.
  for (double y : {7.0, 17.0}) {
    p.drawLine(at(20, y), at(17.5, y - 2.5));
    p.drawLine(at(20, y), at(17.5, y + 2.5));
  }
}

void drawRepeat(QPainter& p, const QRectF& box, bool one) {
  const double u = box.width() / 24.0;
  auto at = [&](double x, double y) { return box.topLeft() + QPointF(x * u, y * u); };
  p.drawRoundedRect(QRectF(at(4, 7), at(20, 17)), 3 * u, 3 * u);
  p.drawLine(at(14, 7), at(11.5, 4.5));
  p.drawLine(at(14, 7), at(11.5, 9.5));
  if (one) {
    // This font stays set on the painter after the call, so the caller has to set its own before
    // drawing more text.
    p.setFont(scaledPixelFont(7 * u, QFont::Bold));
    p.drawText(QRectF(at(4, 7), at(20, 17)), Qt::AlignCenter, QStringLiteral("1"));
  }
}

void drawHeart(QPainter& p, const QRectF& box, bool filled) {
  const double u = box.width() / 24.0;
  auto at = [&](double x, double y) { return box.topLeft() + QPointF(x * u, y * u); };
  QPainterPath heart;
  heart.moveTo(at(12, 20));
  heart.cubicTo(at(2, 13), at(2, 5), at(7.5, 5));
  heart.cubicTo(at(10, 5), at(12, 7.5), at(12, 8));
  heart.cubicTo(at(12, 7.5), at(14, 5), at(16.5, 5));
  heart.cubicTo(at(22, 5), at(22, 13), at(12, 20));
  // The outline is stroked in both cases, which keeps the filled and the empty heart the same
  // outer size.
  if (filled) p.fillPath(heart, p.pen().color());
  p.drawPath(heart);
}

void drawIcon(QPainter& p, ShortcutIndicatorIcon icon, const QRectF& box) {
  switch (icon) {
    case ShortcutIndicatorIcon::speaker:
      return drawSpeaker(p, box, false);
    case ShortcutIndicatorIcon::speakerMuted:
      return drawSpeaker(p, box, true);
    case ShortcutIndicatorIcon::shuffle:
      return drawShuffle(p, box);
    case ShortcutIndicatorIcon::repeat:
      return drawRepeat(p, box, false);
    case ShortcutIndicatorIcon::repeatOne:
      return drawRepeat(p, box, true);
    case ShortcutIndicatorIcon::heart:
      return drawHeart(p, box, true);
    case ShortcutIndicatorIcon::heartOutline:
      return drawHeart(p, box, false);
  }
}

}  // namespace

// Maps a state to what the card shows, without side effects. Absent optional fields fall back to
// quiet defaults: no type counts as volume, no level as 0, and no flag as off. Labels start out
// bright, and a branch overrides that only to use the accent colour.
ShortcutIndicatorContent shortcutIndicatorContent(const ShortcutIndicatorState& state,
                                                  const l10n::AppLocalizations& texts) {
  const QColor dim = withAlpha(AppColors::onBackground, 0.5);
  const QColor bright = withAlpha(AppColors::onBackground, 0.9);
  const double level = state.volumeLevel.value_or(0.0);
  ShortcutIndicatorContent c;
  c.labelColor = bright;
  switch (state.type.value_or(ShortcutIndicatorType::volume)) {
    case ShortcutIndicatorType::volume:
      c.showsLevel = true;
      c.level = level;
      c.icon = level > 0 ? ShortcutIndicatorIcon::speaker : ShortcutIndicatorIcon::speakerMuted;
      c.iconColor = level > 0 ? bright : dim;
      // Rounds to the nearest whole percent, so 0.456 gives 46%. The icon above tests the
      // unrounded level instead.
      c.label = QString::number(std::lround(level * 100)) + u'%';
      break;
    case ShortcutIndicatorType::mute:
      c.showsLevel = true;
      c.level = level;
      // The flag picks the icon here, not the level, so the bar can still show a level above zero
      // while muted.
      if (state.isMuted.value_or(false)) {
        c.icon = ShortcutIndicatorIcon::speakerMuted;
        c.iconColor = dim;
        c.label = texts.shortcutMuted();
      } else {
        c.icon = ShortcutIndicatorIcon::speaker;
        c.iconColor = AppColors::accent;
        c.label = texts.shortcutUnmuted();
        c.labelColor = AppColors::accent;
      }
      break;
    case ShortcutIndicatorType::shuffle:
      c.icon = ShortcutIndicatorIcon::shuffle;
      if (state.shuffleOn.value_or(false)) {
        c.iconColor = c.labelColor = AppColors::accent;
        c.label = texts.shortcutShuffleOn();
      } else {
        // Only the icon dims when a mode is off; the label keeps the bright default so that it
        // stays readable.
        c.iconColor = dim;
        c.label = texts.shortcutShuffleOff();
      }
      break;
    case ShortcutIndicatorType::loop:
      switch (state.loopMode.value_or(player::LoopMode::off)) {
        case player::LoopMode::all:
          c.icon = ShortcutIndicatorIcon::repeat;
          c.iconColor = c.labelColor = AppColors::accent;
          c.label = texts.playerLoopAll();
          break;
        case player::LoopMode::one:
          c.icon = ShortcutIndicatorIcon::repeatOne;
          c.iconColor = c.labelColor = AppColors::accent;
          c.label = texts.playerLoopOne();
          break;
        case player::LoopMode::off:
          c.icon = ShortcutIndicatorIcon::repeat;
          c.iconColor = dim;
          c.label = texts.shortcutRepeatOff();
          break;
      }
      break;
    case ShortcutIndicatorType::like:
      if (state.isLiked.value_or(false)) {
        c.icon = ShortcutIndicatorIcon::heart;
        c.iconColor = c.labelColor = AppColors::accent;
        c.label = texts.shortcutLiked();
      } else {
        c.icon = ShortcutIndicatorIcon::heartOutline;
        c.iconColor = bright;
        c.label = texts.shortcutUnliked();
      }
      break;
  }
  return c;
}

ShortcutIndicatorCard::ShortcutIndicatorCard(ShortcutIndicatorCubit& cubit, QWidget* parent)
    : QWidget(parent), cubit_(&cubit) {
  // Lets clicks through to the content, which this widget covers even while it draws nothing.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  appear_.setStartValue(0.0);
  appear_.setEndValue(1.0);
  connect(&appear_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    progress_ = v.toDouble();
    update();
  });
  connect(&appear_, &QVariantAnimation::finished, this, [this] {
    // Only the end of a fade-out stops the drawing. After a fade-in the card must stay, and a
    // fade-out cut short by a new show never reaches its end, so it does not clear drawn_ under
    // the new fade-in.
    if (appear_.direction() == QAbstractAnimation::Backward) {
      drawn_ = false;
      update();
    }
  });
  levelAnimation_.setDuration(200);
  levelAnimation_.setEasingCurve(QEasingCurve::OutQuart);
  connect(&levelAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    shownLevel_ = v.toDouble();
    update();
  });
  connect(&cubit, &StateHolderBase::stateChanged, this, &ShortcutIndicatorCard::onState);
}

bool ShortcutIndicatorCard::event(QEvent* event) {
  // The label is looked up on every paint, so a repaint is enough to change its language.
  if (event->type() == QEvent::LanguageChange) update();
  return QWidget::event(event);
}

// Acts on changes of visibility by comparing with wasVisible_. A further state change while the
// card is up, such as repeated volume steps, moves the bar and repaints the content without
// restarting the fade.
void ShortcutIndicatorCard::onState() {
  if (!cubit_) return;
  const ShortcutIndicatorState& state = cubit_->state();
  const double level = state.volumeLevel.value_or(0.0);
  levelAnimation_.stop();
  // Starts from the level currently drawn rather than the previous target, so a change during the
  // 200 ms run continues without a jump.
  levelAnimation_.setStartValue(shownLevel_);
  levelAnimation_.setEndValue(level);
  startAnimation(levelAnimation_);
  if (state.visible && !wasVisible_) {
    // Turning visible: fade and scale in from nothing.
    drawn_ = true;
    appear_.stop();
    appear_.setDirection(QAbstractAnimation::Forward);
    appear_.setDuration(300);
    appear_.setEasingCurve(QEasingCurve::OutCubic);
    appear_.setCurrentTime(0);
    progress_ = 0;
    startAnimation(appear_);
  } else if (!state.visible && wasVisible_) {
    // The fade-out plays the curve in reverse, from 250 ms down to 0. Halfway, at 125 ms, InCubic
    // gives 0.5³ = 0.125, so most of the fading happens early.
    appear_.stop();
    appear_.setDirection(QAbstractAnimation::Backward);
    appear_.setDuration(250);
    appear_.setEasingCurve(QEasingCurve::InCubic);
    appear_.setCurrentTime(250);
    startAnimation(appear_);
  }
  wasVisible_ = state.visible;
  update();
}

void ShortcutIndicatorCard::paintEvent(QPaintEvent*) {
  if (!drawn_ || !cubit_) return;
  const l10n::AppLocalizations* texts = l10n::AppLocalizations::of(this);
  const ShortcutIndicatorContent content =
      shortcutIndicatorContent(cubit_->state(), texts ? *texts : DesktopWindow::labels());

  QFont font = this->font();
  font.setPixelSize(AppTextSizes::body);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  // Longer labels wrap inside the card.
  const int labelHeight = std::max(
      kLabelHeight, QFontMetrics(font)
                        .boundingRect(QRect(0, 0, kCardWidth - 2 * kSide, 1000),
                                      Qt::AlignCenter | Qt::TextWordWrap, content.label)
                        .height());
  const int height =
      kTopBottom + kShortcutIndicatorOverlayIcon + kShortcutIndicatorOverlayGap + labelHeight +
      (content.showsLevel ? kShortcutIndicatorOverlayGap + kBarHeight : 0) + kTopBottom;
  // On the way in, scale is computed from the raw time, because progress_ already carries the
  // OutCubic easing. The 300 must match the fade-in duration set in onState. The scale runs from
  // 0.85 to about 1.015 and settles at 1; on the way out it falls back to 0.85 with progress_.
  const bool forward = appear_.direction() == QAbstractAnimation::Forward;
  // Scale eases out with a slight overshoot on the way in, and in cubically on the way out.
  const double scale =
      0.85 + 0.15 * (forward ? QEasingCurve(QEasingCurve::OutBack).valueForProgress(
                                   appear_.currentTime() / 300.0)
                             : progress_);

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(std::clamp(progress_, 0.0, 1.0));
  // The vertical terms add up to half the widget's height, so the origin is the widget's centre.
  // Scaling comes next, and only then the shift to the card's top left corner; in another order
  // the card would not grow from its middle.
  p.translate(width() / 2.0, height / 2.0 + (this->height() - height) / 2.0);
  p.scale(scale, scale);
  p.translate(-kCardWidth / 2.0, -height / 2.0);
  const QRectF card(0, 0, kCardWidth, height);

  // A soft shadow 10 px down.
  for (int i = 0; i < 8; ++i) {
    // Eight layers, each 2.5 px larger than the last, build the blur. Under the card they overlap
    // to an opacity of about 0.26, and outwards fewer layers remain.
    const QColor shadow = withAlpha(AppColors::scrim, 0.3 / 8);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    const double grow = i * 2.5;
    p.drawRoundedRect(card.translated(0, 10).adjusted(-grow, -grow, grow, grow), 32 + grow,
                      32 + grow);
  }
  const QColor fill = withAlpha(AppColors::glassFill, 0.65);
  // The half-pixel inset puts the 1 px border on whole pixels at full scale.
  p.setBrush(fill);
  p.setPen(QPen(withAlpha(AppColors::onBackground, 0.1), 1));
  p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 32, 32);

  QPen iconPen(content.iconColor, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(iconPen);
  // Without this the repeat icon's rounded rectangle would be filled with the card colour.
  p.setBrush(Qt::NoBrush);
  drawIcon(p, content.icon,
           QRectF((kCardWidth - kShortcutIndicatorOverlayIcon) / 2.0, kTopBottom,
                  kShortcutIndicatorOverlayIcon, kShortcutIndicatorOverlayIcon));

  p.setFont(font);
  p.setPen(content.labelColor);
  const QRectF labelBox(kSide,
                        kTopBottom + kShortcutIndicatorOverlayIcon + kShortcutIndicatorOverlayGap,
                        kCardWidth - 2 * kSide, labelHeight);
  p.drawText(labelBox, Qt::AlignCenter | Qt::TextWordWrap, content.label);

  if (content.showsLevel) {
    const QRectF track((kCardWidth - kBarWidth) / 2.0,
                       labelBox.bottom() + kShortcutIndicatorOverlayGap, kBarWidth, kBarHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::onBackground, 0.15));
    p.drawRoundedRect(track, 3, 3);
    // The width follows the animated level but the colour follows the target, so a bar going to
    // zero turns grey at once and then shrinks. At 0.5 the filled part is 60 of 120 px.
    const double level = std::clamp(shownLevel_, 0.0, 1.0);
    QRectF filled = track;
    filled.setWidth(kBarWidth * level);
    if (content.level > 0) {
      QColor glow = AppColors::accent;
      glow.setAlphaF(0.4 / 3);
      for (int i = 1; i <= 3; ++i) {
        p.setBrush(glow);
        p.drawRoundedRect(filled.adjusted(-i, -i, i, i), 3 + i, 3 + i);
      }
      p.setBrush(AppColors::accent);
    } else {
      p.setBrush(withAlpha(AppColors::onBackground, 0.3));
    }
    if (filled.width() > 0) p.drawRoundedRect(filled, 3, 3);
  }
}

ShortcutIndicatorOverlay::ShortcutIndicatorOverlay(QWidget* content, ShortcutIndicatorCubit& cubit,
                                                   QWidget* parent)
    : QWidget(parent), content_(content) {
  setLayoutDirection(Qt::LeftToRight);
  auto* stack = new QStackedLayout(this);
  // Both widgets stay visible at once; the default mode would show only the current one. Adding
  // them to the layout also makes them children of this overlay.
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(content);
  card_ = new ShortcutIndicatorCard(cubit, this);
  stack->addWidget(card_);
  // The current widget of an all-visible stack is the one on top.
  stack->setCurrentWidget(card_);
}

}  // namespace corvane::app
