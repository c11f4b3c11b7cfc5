#include "app/screens/browse/browse_kit.h"

#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/row_entrance.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/screens/player/ambient_artwork_texture.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/sign_board_widget.h"

namespace corvane::app {

namespace browse_kit {

QLabel* textLabel(QFont font, QColor color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(font);
  setTextColor(label, color);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

std::optional<QString> cleaned(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty() || trimmed == QStringLiteral("[]")) return std::nullopt;
  return trimmed;
}

QStringList artistNames(const QList<bridge::ArtistSummary>& artists) {
  QStringList names;
  for (const auto& artist : artists) {
    const QString name = artist.name().trimmed();
    if (!name.isEmpty()) names << name;
  }
  return names;
}

QString countText(qsizetype count, const QString& noun) {
  return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString firstAddress(std::initializer_list<std::optional<QString>> candidates) {
  for (const auto& candidate : candidates) {
    if (candidate && !candidate->isEmpty()) return *candidate;
  }
  return {};
}

std::optional<QString> highOrMain(const std::optional<bridge::Artwork>& art) {
  if (!art) return std::nullopt;
  if (art->urlHigh() && !art->urlHigh()->isEmpty()) return art->urlHigh();
  if (!art->url().isEmpty()) return art->url();
  return std::nullopt;
}

QString formatDuration(std::optional<quint64> durationMs) {
  if (!durationMs) return QStringLiteral("0:00");
  const quint64 minutes = *durationMs / 60000;
  const quint64 seconds = *durationMs / 1000 - 60 * minutes;
  return QString::number(minutes) + u':' + QStringLiteral("%1").arg(seconds, 2, 10, QChar(u'0'));
}

}  // namespace browse_kit


// The shade sits in a child above the texture so that it covers it.
namespace {

class BackdropShade : public QWidget {
 public:
  BackdropShade(qreal top, qreal middle, qreal stop, QWidget* parent)
      : QWidget(parent), top_(top), middle_(middle), stop_(stop) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, withAlpha(AppColors::background, top_));
    shade.setColorAt(stop_, withAlpha(AppColors::background, middle_));
    shade.setColorAt(1, AppColors::background);
    p.fillRect(rect(), shade);
  }

 private:
  qreal top_, middle_, stop_;
};

}  // namespace


PageBackdrop::PageBackdrop(qreal topAlpha, qreal middleAlpha, qreal middleStop, QWidget* parent)
    : QWidget(parent), topAlpha_(topAlpha), middleAlpha_(middleAlpha), middleStop_(middleStop) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  shade_ = new BackdropShade(topAlpha_, middleAlpha_, middleStop_, this);
}

void PageBackdrop::setImage(const QString& url, const std::optional<QString>& fallback) {
  if (hasImage_ && url == url_) return;
  hasImage_ = true;
  url_ = url;
  if (!texture_) {
    texture_ = new AmbientArtworkTexture(url, fallback, this);
    texture_->setGeometry(rect());
    texture_->lower();
    texture_->setVisible(true);
  } else {
    texture_->setUrls(url, fallback);
  }
  update();
}

void PageBackdrop::resizeEvent(QResizeEvent*) {
  if (texture_) texture_->setGeometry(rect());
  shade_->setGeometry(rect());
}

void PageBackdrop::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

PremiumCircularButton::PremiumCircularButton(Glyph glyph, QString tooltip, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
  setFixedSize(44, 44);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
}

void PremiumCircularButton::setLook(Glyph glyph, bool active, const QString& tooltip) {
  glyph_ = glyph;
  active_ = active;
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  update();
}

void PremiumCircularButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor tone = active_ ? AppColors::accent : AppColors::text;
  p.setPen(QPen(withAlpha(tone, active_ ? 0.55 : 0.18), 1));
  p.setBrush(withAlpha(tone, (active_ ? 0.18 : 0.08) + (hovered_ || showsFocusRing(this) ? 0.08 : 0)));
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  paintGlyph(p, glyph_, QRectF(12, 12, 20, 20), active_ ? AppColors::accent : AppColors::text);
}

void PremiumCircularButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PremiumCircularButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

PremiumPlayButton::PremiumPlayButton(QString label, QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setLabel(label);
}

void PremiumPlayButton::setLabel(const QString& label) {
  setText(label);
  setAccessibleName(label);
  setFixedSize(sizeHint());
  update();
}

QSize PremiumPlayButton::sizeHint() const {
  const int text = QFontMetrics(pixelFont(AppTextSizes::body, QFont::Bold))
                       .horizontalAdvance(this->text());
  return {22 + 20 + 8 + text + 26, 44};
}

void PremiumPlayButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(hovered_ && isEnabled() ? AppColors::accent.lighter(112) : AppColors::accent);
  p.drawRoundedRect(QRectF(rect()), 22, 22);
  paintGlyph(p, Glyph::play, QRectF(22, 12, 20, 20), AppColors::lightText);
  p.setFont(pixelFont(AppTextSizes::body, QFont::Bold));
  p.setPen(AppColors::lightText);
  p.drawText(QRect(22 + 20 + 8, 0, width() - 50, height()), Qt::AlignLeft | Qt::AlignVCenter,
             text());
}

void PremiumPlayButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PremiumPlayButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

int AnimatedListItem::durationFor(int index) { return entranceDurationMs(index); }

AnimatedListItem::AnimatedListItem(int index, QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child) {
  child_->setParent(this);
  setSizePolicy(child_->sizePolicy());
  enterOnFirstShow(this, index);
}

bool AnimatedListItem::isAnimating() const { return isEntering(this); }

QSize AnimatedListItem::sizeHint() const { return child_->sizeHint(); }
QSize AnimatedListItem::minimumSizeHint() const { return child_->minimumSizeHint(); }

void AnimatedListItem::resizeEvent(QResizeEvent*) { child_->setGeometry(rect()); }

EndPager::EndPager(QScrollArea* area, int distance, std::function<std::optional<QString>()> next,
                   std::function<void(const QString&)> ask)
    : area_(area),
      distance_(distance),
      next_(std::move(next)),
      ask_(std::move(ask)),
      lastValue_(area->verticalScrollBar()->value()) {
  QScrollBar* bar = area->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    // Pulled back to a lower end (the spinner under the list went) is no scroll: with the
    // range unchanged, a value that went down cannot be the maximum.
    const bool pulledBack = value < lastValue_ && value == bar->maximum();
    lastValue_ = value;
    look(!pulledBack);
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this] { look(false); });
}

void EndPager::stateChanged() {
  QTimer::singleShot(0, this, [this] { look(false); });
}

void EndPager::moved() {
  QTimer::singleShot(0, this, [this] { look(true); });
}

void EndPager::look(bool scrolled) {
  const std::optional<QString> token = next_();
  if (!token) return;
  if (!scrolled && token == asked_) return;
  const QScrollBar* bar = area_->verticalScrollBar();
  if (bar->maximum() - bar->value() > distance_) return;
  asked_ = token;
  ask_(*token);
}

QWidget* centredSpinner(QWidget* parent, int height) {
  auto* box = new QWidget(parent);
  box->setMinimumHeight(height);
  auto* column = new QVBoxLayout(box);
  column->addWidget(new ProgressSpinner(AppColors::accent, 32, 3, box), 0, Qt::AlignCenter);
  return box;
}

QWidget* centredSign(SignBoardWidget* board, QWidget* parent, int height) {
  auto* box = new QWidget(parent);
  box->setMinimumHeight(height);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(AppSpacing::pageEdge, 0, AppSpacing::pageEdge, 0);
  board->setParent(box);
  // Across the width, so its text wraps only where the page ends.
  column->addStretch(1);
  column->addWidget(board);
  column->addStretch(1);
  return box;
}

}  // namespace corvane::app
