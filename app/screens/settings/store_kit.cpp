#include "app/screens/settings/store_kit.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimeZone>

#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/screens/settings/settings_style.h"
#include "app/core/theme/progress_spinner.h"

namespace corvane::app {

namespace st = settings_style;

QString repositoryDateText(const QDateTime& time) {
  const bool zoned = time.timeSpec() == Qt::UTC || time.timeSpec() == Qt::OffsetFromUTC ||
                     time.timeSpec() == Qt::TimeZone;
  const QDateTime shown = zoned ? time.toUTC() : time;
  return shown.date().toString(Qt::ISODate);
}

StoreBadge::StoreBadge(std::optional<Glyph> glyph, QString text, QColor color, QWidget* parent)
    : QWidget(parent), glyph_(glyph), text_(std::move(text)), color_(color) {
  setFont(st::fontOf(this, AppTextSizes::tiny, QFont::Medium));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StoreBadge::sizeHint() const {
  const QFontMetrics metrics(font());
  const int icon = glyph_ ? AppTextSizes::tiny + 5 : 0;
  return {8 + icon + metrics.horizontalAdvance(text_) + 8,
          std::max(22, metrics.height() + 8)};
}

void StoreBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(color_, 0.10));
  p.drawRoundedRect(QRectF(rect()), AppRadii::medium, AppRadii::medium);
  int x = 8;
  if (glyph_) {
    const qreal size = AppTextSizes::tiny;
    paintGlyph(p, *glyph_, QRectF(x, (height() - size) / 2.0, size, size), color_);
    x += AppTextSizes::tiny + 5;
  }
  p.setFont(font());
  p.setPen(color_);
  p.drawText(QRect(x, 0, width() - x - 6, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

StoreButton::StoreButton(QString label, QColor color, std::optional<Glyph> glyph,
                         std::function<void()> onTap, QWidget* parent)
    : Clickable(parent),
      label_(std::move(label)),
      color_(color),
      glyph_(glyph),
      onTap_(std::move(onTap)),
      spinner_(new ProgressSpinner(color, 16, 2, this)) {
  spinner_->hide();
  setCursor(Qt::PointingHandCursor);
  setToolTipDuration(-1);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (busy_ || disabled_ || !onTap_) return;
    onTap_();
  });
}

void StoreButton::setLook(QString label, QColor color, bool busy, bool disabled) {
  const bool changed = label != label_ || color != color_ || busy != busy_ || disabled != disabled_;
  if (!changed) return;
  if (color != color_) {
    delete spinner_;
    spinner_ = new ProgressSpinner(color, 16, 2, this);
  }
  label_ = std::move(label);
  color_ = color;
  busy_ = busy;
  disabled_ = disabled;
  spinner_->move((width() - 16) / 2, (height() - 16) / 2);
  spinner_->setVisible(busy_);
  setCursor(busy_ || disabled_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
  updateGeometry();
  update();
}

QFont StoreButton::labelFont() const { return st::fontOf(this, AppTextSizes::small, QFont::Bold); }

QSize StoreButton::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  const int icon = glyph_ ? 18 + 6 : 0;
  return {16 + icon + metrics.horizontalAdvance(label_) + 16, 38};
}

QSize StoreButton::minimumSizeHint() const { return {48, 36}; }

void StoreButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  spinner_->move((width() - 16) / 2, (height() - 16) / 2);
  const QColor tone = disabled_ ? withAlpha(AppColors::text, 0.45) : color_;
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(tone, disabled_ ? 0.06 : (isHovered() && !busy_ ? 0.22 : 0.14)));
  p.drawRoundedRect(QRectF(rect()), AppRadii::large, AppRadii::large);
  paintFocusRing(p, 12);
  if (busy_) return;
  const QFont font = labelFont();
  const QFontMetrics metrics(font);
  const int icon = glyph_ ? 18 : 0;
  const int gap = glyph_ ? 6 : 0;
  const int room = std::max(0, width() - 20 - icon - gap);
  const QString text = metrics.elidedText(label_, Qt::ElideRight, room);
  const int contentWidth = icon + gap + metrics.horizontalAdvance(text);
  int x = (width() - contentWidth) / 2;
  if (glyph_) {
    paintGlyph(p, *glyph_, QRectF(x, (height() - icon) / 2.0, icon, icon), tone);
    x += icon + gap;
  }
  p.setFont(font);
  p.setPen(tone);
  p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

OutdatedManifestSign::OutdatedManifestSign(const QString& tooltip, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("outdatedManifest"));
  setFixedSize(16, 16);
  setToolTip(tooltip);
}

void OutdatedManifestSign::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintGlyph(p, Glyph::warning, QRectF(rect()), AppColors::warning);
}

}  // namespace corvane::app
