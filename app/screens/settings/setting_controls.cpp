#include "app/screens/settings/setting_controls.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/core/theme/motion.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/flow_layout.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

// The app's style with a bullet as the mask of hidden text.
class BulletMaskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

QLabel* settingControlsLabel(const QString& text, const QFont& font, const QColor& color,
                             QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  setTextColor(l, color);
  return l;
}

// The small glyph at the end of a row (chevron), painted in a fixed box.
class TrailingGlyph : public QWidget {
 public:
  TrailingGlyph(Glyph glyph, QColor color, QWidget* parent)
      : QWidget(parent), glyph_(glyph), color_(color) {
    setFixedSize(20, 20);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintGlyph(p, glyph_, QRectF(rect()), color_);
  }

 private:
  Glyph glyph_;
  QColor color_;
};

// The accent pill of a navigation row's badge.
class BadgePill : public QLabel {
 public:
  BadgePill(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFont(st::fontOf(this, st::smallPx, QFont::Bold));
    setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 8px;")
                      .arg(st::background.name(), st::accent.name()));
  }
};

// The radio ring of a radio row.
class RadioRing : public QWidget {
 public:
  RadioRing(bool chosen, QWidget* parent) : QWidget(parent), chosen_(chosen) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(chosen_ ? st::accent : withAlpha(st::text, 0.4), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1, 1, 20, 20));
    if (chosen_) {
      p.setPen(Qt::NoPen);
      p.setBrush(st::accent);
      p.drawEllipse(QRectF(6, 6, 10, 10));
    }
  }

 private:
  bool chosen_;
};

// Keeps the floating scroll bar on the right edge of its area.
class OverlayBarPlacer : public QObject {
 public:
  OverlayBarPlacer(QScrollArea* area, QScrollBar* bar) : QObject(bar), area_(area), bar_(bar) {
    area->installEventFilter(this);
  }
  void place() {
    const int w = bar_->sizeHint().width();
    bar_->setGeometry(area_->width() - w, 0, w, area_->height());
    bar_->raise();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) place();
    return false;
  }

 private:
  QScrollArea* area_;
  QScrollBar* bar_;
};

}  // namespace

void overlayVerticalScrollBar(QScrollArea* area) {
  QScrollBar* real = area->verticalScrollBar();
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* bar = new QScrollBar(Qt::Vertical, area);
  bar->setObjectName(QStringLiteral("overlayScrollBar"));
  bar->setStyleSheet(real->styleSheet());
  bar->hide();
  auto* placer = new OverlayBarPlacer(area, bar);
  QObject::connect(real, &QScrollBar::rangeChanged, bar, [area, bar, real, placer](int min, int max) {
    bar->setRange(min, max);
    // The area sets the real bar's page step only after its range: the page is the viewport,
    // already at its new height here.
    bar->setPageStep(area->viewport()->height());
    bar->setSingleStep(real->singleStep());
    bar->setVisible(max > min);
    placer->place();
  });
  QObject::connect(real, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
  QObject::connect(bar, &QScrollBar::valueChanged, real, &QScrollBar::setValue);
}

QMargins settingsPagePaddingForWidth(int windowWidth, int minHorizontal, int vertical) {
  const int side = std::max(minHorizontal, (windowWidth - st::maxPageWidth) / 2);
  return {side, vertical, side, vertical};
}

QMargins settingsPagePadding(const QWidget* context, int minHorizontal, int vertical) {
  const QWidget* window = context ? context->window() : nullptr;
  const int width = window ? window->width() : 0;
  return settingsPagePaddingForWidth(width, minHorizontal, vertical);
}

QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  if (text.isEmpty() || width <= 0) return lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  const QFontMetrics metrics(font);
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == maxLines - 1) {
      lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

SettingCard::SettingCard(QList<QWidget*> children, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (QWidget* child : children) column->addWidget(child);
}

void SettingCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(st::faintBorder(), 1));
  p.setBrush(st::faintFill());
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), st::cardRadius, st::cardRadius);
}

SettingSectionHeader::SettingSectionHeader(const QString& title, QWidget* parent)
    : QLabel(parent) {
  setText(upperCased(this, title));
  setFont(st::fontOf(this, st::headerPx, QFont::Bold));
  setTextColor(this, withAlpha(st::text, 0.5));
  setContentsMargins(AppSpacing::xs, 0, 0, AppSpacing::m);
}

SettingDivider::SettingDivider(QWidget* parent, int inset) : QWidget(parent), inset_(inset) {
  setFixedHeight(1);
}

void SettingDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(inset_, 0, width() - inset_ - 16, 1), st::faintBorder());
}

SettingIconBox::SettingIconBox(Glyph icon, std::optional<QColor> color, QWidget* parent,
                               bool destructive)
    : QWidget(parent), icon_(icon), color_(color), destructive_(destructive) {
  setFixedSize(40, 40);
}

void SettingIconBox::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

void SettingIconBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor tint = destructive_ ? st::destructive : st::text;
  p.setPen(QPen(withAlpha(tint, destructive_ ? 0.25 : 0.08), 1));
  p.setBrush(withAlpha(tint, destructive_ ? 0.12 : 0.04));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::large,
                    AppRadii::large);
  const QColor iconColor =
      destructive_ ? st::destructive : color_.value_or(withAlpha(st::text, 0.7));
  paintGlyph(p, icon_, QRectF(10, 10, 20, 20), iconColor);
}

SettingRow::SettingRow(QWidget* leading, const QString& title, const QString& subtitle,
                       QWidget* trailing, std::function<void()> onTap, QWidget* parent,
                       QMargins padding, bool destructive)
    : TappableWidget(std::move(onTap), parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(padding);
  row->setSpacing(0);
  if (leading) {
    leading->setParent(this);
    row->addWidget(leading, 0, Qt::AlignVCenter);
    row->addSpacing(14);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(AppSpacing::xs);
  texts->setContentsMargins(0, 0, 0, 0);
  title_ = settingControlsLabel(title, st::fontOf(this, st::rowTitlePx, QFont::DemiBold),
                                destructive ? st::destructive : st::text, this);
  title_->setWordWrap(true);
  texts->addWidget(title_);
  subtitle_ = settingControlsLabel(subtitle, st::fontOf(this, st::rowSubtitlePx),
                                   withAlpha(destructive ? st::destructive : st::text, 0.5), this);
  subtitle_->setWordWrap(true);
  subtitle_->setVisible(!subtitle.isEmpty());
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  if (trailing) {
    trailing->setParent(this);
    row->addSpacing(AppSpacing::m);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
  }
}

void SettingRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintHighlight(p, st::cardRadius);
}

TappableWidget::TappableWidget(std::function<void()> onTap, QWidget* parent)
    : Clickable(parent), onTap_(std::move(onTap)) {
  if (!onTap_) {
    // Without an action it is only a row: no pointer, no stop for Tab.
    unsetCursor();
    setFocusPolicy(Qt::NoFocus);
  }
  connect(this, &QAbstractButton::clicked, this, &TappableWidget::tap);
}

void TappableWidget::tap() {
  if (onTap_) onTap_();
}

void TappableWidget::paintHighlight(QPainter& p, qreal radius) const {
  if (!onTap_) return;
  paintFocusRing(p, radius);
  if (!(isHovered() || isDown())) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(st::text, isDown() ? 0.08 : 0.04));
  p.drawRoundedRect(QRectF(rect()), radius, radius);
  p.restore();
}

SettingToggleTile::SettingToggleTile(Glyph icon, const QString& title, const QString& subtitle,
                                     bool value, std::function<void(bool)> onChanged,
                                     QWidget* parent)
    : SettingRow(new SettingIconBox(icon), title, subtitle, new CorvaneSwitch(value), {},
                 parent) {
  switch_ = findChild<CorvaneSwitch*>();
  if (onChanged) connect(switch_, &QAbstractButton::clicked, this, std::move(onChanged));
}

void SettingToggleTile::setValue(bool value) { switch_->setValue(value); }

bool SettingToggleTile::currentValue() const { return switch_->isChecked(); }

SettingNavTile::SettingNavTile(Glyph icon, const QString& title, const QString& subtitle,
                               std::optional<QString> badge, std::function<void()> onTap, bool,
                               QWidget* parent)
    : SettingRow(new SettingIconBox(icon), title, subtitle,
                 [&] {
                   auto* end = new QWidget();
                   auto* row = new QHBoxLayout(end);
                   row->setContentsMargins(0, 0, 0, 0);
                   row->setSpacing(AppSpacing::s);
                   if (badge) row->addWidget(new BadgePill(*badge, end));
                   row->addWidget(new TrailingGlyph(Glyph::chevronRight,
                                                    withAlpha(st::text, 0.5), end));
                   return end;
                 }(),
                 std::move(onTap), parent) {}

SettingDestructiveTile::SettingDestructiveTile(Glyph icon, const QString& title,
                                               const QString& subtitle,
                                               std::function<void()> onTap, QWidget* parent)
    : SettingRow(new SettingIconBox(icon == Glyph::trash ? icon : Glyph::trash, std::nullopt,
                                    nullptr, true),
                 title, subtitle, new TrailingGlyph(Glyph::chevronRight, st::destructive, nullptr),
                 std::move(onTap), parent, {16, 16, 16, 16}, true) {}

SettingQualityChip::SettingQualityChip(const QString& settingControlsLabel, bool selected,
                                       std::function<void()> onTap, QWidget* parent)
    : Clickable(parent),
      label_(settingControlsLabel),
      selected_(selected),
      look_(selected ? 1 : 0),
      onTap_(std::move(onTap)),
      animation_(new QVariantAnimation(this)) {
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onTap_) onTap_();
  });
  animation_->setDuration(200);
  animation_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    look_ = v.toReal();
    update();
  });
}

QSize SettingQualityChip::sizeHint() const {
  const QFontMetrics metrics(st::fontOf(this, st::chipPx, QFont::Bold));
  return {metrics.horizontalAdvance(label_) + 32, 36};
}

void SettingQualityChip::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  animation_->stop();
  animation_->setStartValue(look_);
  animation_->setEndValue(selected ? 1.0 : 0.0);
  startAnimation(animation_);
}

void SettingQualityChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(selected_ ? st::accent : st::faintBorder(), 1));
  p.setBrush(selected_ ? withAlpha(st::accent, 0.15 * look_ + 0.0) : st::faintFill());
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  p.setFont(st::fontOf(this, st::chipPx, selected_ ? QFont::Bold : QFont::Medium));
  p.setPen(selected_ ? st::accent : withAlpha(st::text, 0.7));
  p.drawText(rect(), Qt::AlignCenter, label_);
  paintFocusRing(p, height() / 2.0);
}

SettingQualityChipRow::SettingQualityChipRow(Glyph icon, const QString& title,
                                             const QString& subtitle, QStringList options,
                                             const QString& selected,
                                             std::function<void(QString)> onSelected,
                                             QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, AppSpacing::l);
  column->setSpacing(0);
  column->addWidget(new SettingRow(new SettingIconBox(icon), title, subtitle, nullptr, {}, this));
  auto* wrap = new QWidget(this);
  auto* flow = new FlowLayout(wrap, 10);
  for (const QString& option : options) {
    auto* chip = new SettingQualityChip(option, option == selected, [option, onSelected] {
      if (onSelected) onSelected(option);
    });
    chips_ << chip;
    flow->addWidget(chip);
  }
  auto* indented = new QHBoxLayout();
  indented->setContentsMargins(AppSpacing::l, 0, AppSpacing::l, 0);
  indented->addWidget(wrap);
  column->addLayout(indented);
}

SettingRadioTile::SettingRadioTile(const QString& title, const QString& subtitle, bool chosen,
                                   std::function<void()> onChosen, QWidget* parent)
    : SettingRow(new RadioRing(chosen, nullptr), title, subtitle, nullptr, std::move(onChosen),
                 parent, {16, 14, 16, 14}),
      chosen_(chosen) {}

SettingInfoText::SettingInfoText(const QString& text, QWidget* parent) : QLabel(parent) {
  setFont(st::fontOf(this, st::infoPx));
  setWordWrap(true);
  setTextColor(this, withAlpha(st::text, 0.5));
  setContentsMargins(16, 14, 16, 14);
  // Line height 1.5.
  setTextFormat(Qt::RichText);
  setText(QStringLiteral("<div style=\"line-height: 150%;\">%1</div>").arg(text.toHtmlEscaped()));
}

SettingTextFieldTile::SettingTextFieldTile(const QString& settingControlsLabel,
                                           QLineEdit* controller, bool obscured, QWidget* parent)
    : QWidget(parent), field_(controller), label_(settingControlsLabel),
      float_(new QVariantAnimation(this)) {
  auto* column = new QVBoxLayout(this);
  // The floated label sits in the top margin; at rest it lies over the empty field's text.
  const int floated = QFontMetrics(st::fontOf(this, st::smallPx, QFont::Medium)).height();
  column->setContentsMargins(AppSpacing::l, AppSpacing::m + floated, AppSpacing::l, AppSpacing::m);
  column->setSpacing(0);
  field_->setParent(this);
  field_->setFont(st::fontOf(this, st::rowTitlePx));
  field_->setFrame(false);
  // A secret shows a bullet for each character, whatever the style's own mask is. The style
  // sheet below is laid over this style.
  auto* bullets = new BulletMaskStyle;
  bullets->setParent(field_);
  field_->setStyle(bullets);
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; padding: 4px 0; }")
                            .arg(st::text.name()));
  if (obscured) field_->setEchoMode(QLineEdit::Password);
  field_->installEventFilter(this);
  column->addWidget(field_);
  lift_ = floats() ? 1.0 : 0.0;
  showHint(floats());
  float_->setDuration(150);
  float_->setEasingCurve(QEasingCurve::OutCubic);
  connect(float_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    lift_ = v.toReal();
    update();
  });
  connect(field_, &QLineEdit::textChanged, this, &SettingTextFieldTile::placeLabel);
}

void SettingTextFieldTile::showHint(bool shown) {
  // The field's hint shows only under the floated label, never beneath the resting one.
  if (!shown && !field_->placeholderText().isEmpty()) hint_ = field_->placeholderText();
  field_->setPlaceholderText(shown ? hint_ : QString());
}

bool SettingTextFieldTile::floats() const { return field_->hasFocus() || !field_->text().isEmpty(); }

void SettingTextFieldTile::placeLabel() {
  const qreal target = floats() ? 1.0 : 0.0;
  showHint(target > 0);
  if (float_->state() == QAbstractAnimation::Running ? float_->endValue().toReal() == target
                                                     : lift_ == target) {
    update();
    return;
  }
  float_->stop();
  float_->setStartValue(lift_);
  float_->setEndValue(target);
  startAnimation(float_);
}

bool SettingTextFieldTile::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    placeLabel();
  }
  return QWidget::eventFilter(watched, event);
}

void SettingTextFieldTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const bool focused = field_->hasFocus();
  // The label moves from the field's text line up into the margin above it, shrinking from the
  // field's size to the small one.
  const QFont rest = st::fontOf(this, st::rowTitlePx);
  const QFont up = st::fontOf(this, st::smallPx, QFont::Medium);
  const qreal t = lift_;
  QFont font = up;
  font.setPixelSize(qRound(st::rowTitlePx + (st::smallPx - st::rowTitlePx) * t));
  const QRect text = field_->geometry();
  const qreal restTop = text.top() + (text.height() - QFontMetricsF(rest).height()) / 2;
  const qreal top = restTop + (AppSpacing::m - restTop) * t;
  p.setFont(font);
  const QColor resting = withAlpha(st::text, 0.5);
  const QColor lifted = focused ? st::accent : withAlpha(st::text, 0.6);
  p.setPen(blendColors(resting, lifted, t));
  const QRectF line(text.left(), top, text.width(), QFontMetricsF(font).height());
  p.drawText(line, Qt::AlignLeft | Qt::AlignTop,
             QFontMetrics(font).elidedText(label_, Qt::ElideRight, text.width()));
  const QRect underline(16, text.bottom() + 1, width() - 32, focused ? 2 : 1);
  p.fillRect(underline, focused ? st::accent : withAlpha(st::text, 0.2));
}

}  // namespace corvane::app
