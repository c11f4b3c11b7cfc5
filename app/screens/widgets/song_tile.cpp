#include "app/screens/widgets/song_tile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/icon_button.h"
#include "app/core/services/snackbar_service.h"
#include "app/routes/app_router.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {

constexpr int kHeight = 66;
constexpr int kMargin = 2;
constexpr int kInnerX = 8;
constexpr int kSlot = 36;
constexpr int kArt = 50;

}  // namespace

SongCardWidget::SongCardWidget(bridge::Track track, Options options, QWidget* parent)
    : QAbstractButton(parent), track_(std::move(track)), options_(std::move(options)) {
  setFixedHeight(kHeight + 2 * kMargin);
  // A button keeps its size hint as its least width; a row takes the width of its list.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(track_.title());
  setContextMenuPolicy(Qt::PreventContextMenu);
  const auto& art = track_.thumbnail();
  const QString url = art.urlLow().value_or(art.url());
  art_ = new RoundedImage(url.isEmpty() ? std::nullopt : std::optional<QString>(url),
                          QSize(kArt, kArt), 10, this);
  art_->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (options_.showMoreButton) {
    more_ = new IconButton(Glyph::more, QString(), [this] {
      if (options_.onOptionsTap) options_.onOptionsTap();
    }, this, 36, withAlpha(AppColors::text, 0.65));
  }
  if (options_.showDeleteButton) {
    delete_ = new IconButton(Glyph::trash, QString(), [this] {
      if (options_.onDeleteTap) options_.onDeleteTap();
    }, this, 36, withAlpha(AppColors::text, 0.65));
  }
  if (options_.showInfoButton) {
    info_ = new IconButton(Glyph::info, QString(), [this] { openInfo(); }, this, 36,
                           withAlpha(AppColors::text, 0.65));
  }
  if (options_.showCopyButton) {
    copy_ = new IconButton(Glyph::file, QString(), [this] { copyToClipboard(); }, this, 36,
                           withAlpha(AppColors::text, 0.65));
  }
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (options_.onTap) options_.onTap();
  });
  place();
}

QString SongCardWidget::clipboardText(const bridge::Track& track) {
  QStringList names;
  for (const auto& artist : track.artists().get()) names << artist.name();
  return track.title() + QStringLiteral(" by ") + names.join(QStringLiteral(", "));
}

void SongCardWidget::copyToClipboard() {
  QGuiApplication::clipboard()->setText(clipboardText(track_));
  SnackbarService::showMessage(
      textsOf(options_.textsFrom ? options_.textsFrom.data() : this).snackbarCopiedToClipboard());
}

void SongCardWidget::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  // The tooltips come from the texts of the place the row is shown in.
  if (more_ || info_ || copy_ || delete_) {
    const auto& texts = textsOf(options_.textsFrom ? options_.textsFrom.data() : this);
    if (more_) more_->setToolTip(texts.tooltipMoreOptions());
    if (delete_) delete_->setToolTip(texts.trackOptionsDelete());
    if (info_) info_->setToolTip(texts.tooltipSongInfo());
    if (copy_) copy_->setToolTip(texts.tooltipCopyToClipboard());
  }
}

void SongCardWidget::openInfo() {
  if (options_.onInfoTap) {
    options_.onInfoTap();
    return;
  }
  AppRouter::globalRouter().pushNamed(QStringLiteral("SongInfo"),
                                      {{QStringLiteral("id"), track_.id()}},
                                      QVariant::fromValue(track_));
}

QString SongCardWidget::artistLine(const bridge::Track& track) {
  QStringList names;
  for (const auto& artist : track.artists().get()) names << artist.name();
  return names.isEmpty() ? QStringLiteral("Unknown") : names.join(QStringLiteral(", "));
}

void SongCardWidget::setCurrent(bool current) {
  if (current_ == current) return;
  current_ = current;
  place();
  update();
}

int SongCardWidget::textLeft() const {
  const bool slot = options_.index.has_value() || current_;
  return kInnerX + (slot ? kSlot : 0) + kArt + 14;
}

void SongCardWidget::place() {
  const bool slot = options_.index.has_value() || current_;
  art_->move(kInnerX + (slot ? kSlot : 0), kMargin + (kHeight - kArt) / 2);
  // Copy, information, delete, more: right to left from the row's end.
  int right = width() - kInnerX;
  for (IconButton* button : {more_, delete_, info_, copy_}) {
    if (!button) continue;
    right -= 36;
    button->move(right, kMargin + (kHeight - 36) / 2);
  }
}

void SongCardWidget::paintEvent(QPaintEvent*) {
  place();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF surface = QRectF(rect()).adjusted(0, kMargin, 0, -kMargin);
  QColor fill = Qt::transparent;
  if (current_) fill = withAlpha(AppColors::accent, 0.08);
  else if (hovered_ || hasFocus()) fill = withAlpha(AppColors::text, 0.05);
  if (fill.alpha() > 0) {
    QPainterPath path;
    path.addRoundedRect(surface, 14, 14);
    p.fillPath(path, fill);
  }
  const int mid = kMargin + kHeight / 2;
  if (current_) {
    paintGlyph(p, Glyph::play, QRectF(kInnerX + (kSlot - 18) / 2.0, mid - 9, 18, 18),
               AppColors::accent);
  } else if (options_.index) {
    p.setFont(pixelFont(AppTextSizes::small, QFont::DemiBold));
    p.setPen(withAlpha(AppColors::text, 0.5));
    p.drawText(QRect(kInnerX, mid - 10, kSlot, 20), Qt::AlignCenter,
               QString::number(*options_.index));
  }
  const int left = textLeft();
  int right = width() - kInnerX;
  for (IconButton* button : {more_, delete_, info_, copy_}) {
    if (button) right = std::min(right, button->x() - 8);
  }
  const int w = std::max(0, right - left);
  const QFont title = pixelFont(AppTextSizes::body, QFont::DemiBold);
  const QFont second = pixelFont(AppTextSizes::small);
  p.setFont(title);
  p.setPen(current_ ? AppColors::accent : withAlpha(AppColors::onBackground, 0.75));
  p.drawText(QRect(left, mid - 21, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(title).elidedText(track_.title(), Qt::ElideRight, w));
  p.setFont(second);
  p.setPen(withAlpha(AppColors::text, 0.6));
  p.drawText(QRect(left, mid + 2, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(second).elidedText(options_.subtitle.value_or(artistLine(track_)),
                                             Qt::ElideRight, w));
}

void SongCardWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (options_.onOptionsTap) options_.onOptionsTap();
    event->accept();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void SongCardWidget::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SongCardWidget::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace corvane::app
