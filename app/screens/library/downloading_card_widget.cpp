#include "app/screens/library/downloading_card_widget.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/icon_button.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

constexpr int kCover = 55;
constexpr int kRing = 40;
constexpr int kControl = 28;

struct StateLook {
  Glyph icon;
  QColor iconColor;
  QColor textColor;
  int iconSize;
};

StateLook lookOf(DownloadState state) {
  const QColor white = AppColors::onBackground;
  switch (state) {
    case DownloadState::queued: return {Glyph::queue, white, AppColors::feedNotice, 20};
    case DownloadState::resolving: return {Glyph::link, white, white, 20};
    case DownloadState::downloading: return {Glyph::download, white, white, 20};
    case DownloadState::paused: return {Glyph::pauseCircle, AppColors::feedNotice, AppColors::feedNotice, 20};
    case DownloadState::retrying: return {Glyph::refresh, AppColors::feedNotice, AppColors::feedNotice, 20};
    case DownloadState::fetchingMetadata: return {Glyph::info, white, white, 20};
    case DownloadState::completed: return {Glyph::check, AppColors::chartRise, AppColors::chartRise, 24};
    case DownloadState::failed: return {Glyph::warning, AppColors::error, AppColors::error, 24};
    case DownloadState::cancelled:
    default: return {Glyph::close, AppColors::chartTierRest, AppColors::chartTierRest, 20};
  }
}

QString coverAddress(const bridge::Track& track) {
  const auto& low = track.thumbnail().urlLow();
  return low && !low->isEmpty() ? *low : track.thumbnail().url();
}

}  // namespace

DownloadingCardWidget::Controls DownloadingCardWidget::Controls::of(DownloaderCubit& downloader) {
  QPointer<DownloaderCubit> d(&downloader);
  // The card does not wait: the next progress record shows what happened.
  return {[d](const QString& id) { if (d) plugins::startDetached(d->pauseDownload(id)); },
          [d](const QString& id) { if (d) plugins::startDetached(d->resumeDownload(id)); },
          [d](const QString& id) { if (d) plugins::startDetached(d->cancelDownload(id)); }};
}

QString DownloadingCardWidget::stateText(DownloadState state) {
  switch (state) {
    case DownloadState::queued: return QStringLiteral("Queued");
    case DownloadState::resolving: return QStringLiteral("Resolving");
    case DownloadState::downloading: return QStringLiteral("Downloading");
    case DownloadState::paused: return QStringLiteral("Paused");
    case DownloadState::retrying: return QStringLiteral("Retrying");
    case DownloadState::fetchingMetadata: return QStringLiteral("Tagging");
    case DownloadState::completed: return QStringLiteral("Completed");
    case DownloadState::failed: return QStringLiteral("Failed");
    case DownloadState::cancelled:
    default: return QStringLiteral("Cancelled");
  }
}

QList<DownloadingCardWidget::Control> DownloadingCardWidget::controlsFor(DownloadState state) {
  switch (state) {
    case DownloadState::queued: return {Control::cancel};
    case DownloadState::resolving:
    case DownloadState::downloading:
    case DownloadState::retrying:
    case DownloadState::fetchingMetadata: return {Control::pause, Control::cancel};
    case DownloadState::paused:
    case DownloadState::failed: return {Control::resume, Control::cancel};
    default: return {};
  }
}

DownloadingCardWidget::DownloadingCardWidget(DownloadProgress progress, Controls controls,
                                             QWidget* parent)
    : QWidget(parent), progress_(std::move(progress)), controls_(std::move(controls)) {
  setObjectName(QStringLiteral("download:") + progress_.key());
  setFixedHeight(70);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const QString address = coverAddress(progress_.task.track);
  cover_ = new LoadImageCached(address.isEmpty() ? std::nullopt : std::optional(address),
                               std::nullopt, ImageFit::cover, kCover, kCover, this);
  cover_->hide();
  connect(cover_, &LoadImageCached::shownChanged, this, qOverload<>(&QWidget::update));
  const QString id = progress_.task.taskId;
  for (Control control : shownControls()) {
    const Glyph glyph = control == Control::pause    ? Glyph::pauseCircle
                        : control == Control::resume ? Glyph::play
                                                     : Glyph::close;
    std::function<void(const QString&)> act = control == Control::pause    ? controls_.pause
                                              : control == Control::resume ? controls_.resume
                                                                           : controls_.cancel;
    auto* button = new IconButton(
        glyph, QString(), [act, id] { if (act) act(id); }, this, kControl, AppColors::text);
    buttons_.append({control, button});
  }
}

QList<DownloadingCardWidget::Control> DownloadingCardWidget::shownControls() const {
  if (progress_.task.taskId.isEmpty()) return {};
  return controlsFor(progress_.status.state);
}

QString DownloadingCardWidget::percentText() const {
  return QString::number(std::lround(progress_.status.progress * 100)) + u'%';
}

QString DownloadingCardWidget::secondLine() const {
  if (progress_.status.message && !progress_.status.message->isEmpty())
    return *progress_.status.message;
  QStringList names;
  for (const auto& artist : progress_.task.track.artists().get()) names << artist.name();
  return names.join(QStringLiteral(", "));
}

IconButton* DownloadingCardWidget::controlButton(Control control) const {
  for (const auto& [c, button] : buttons_) {
    if (c == control) return button;
  }
  return nullptr;
}

void DownloadingCardWidget::resizeEvent(QResizeEvent*) {
  int x = width() - 8;
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
    x -= kControl;
    it->second->move(x, height() / 2 + 2);
  }
}

void DownloadingCardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const StateLook look = lookOf(progress_.status.state);
  // The cover, darkened, with the ring and the state's icon.
  const QRectF cover(8, (height() - kCover) / 2.0, kCover, kCover);
  QPainterPath clip;
  clip.addRoundedRect(cover, 10, 10);
  p.save();
  p.setClipPath(clip);
  p.fillRect(cover, AppColors::artworkBox);
  if (!cover_->image().isNull()) {
    const QImage& image = cover_->image();
    p.drawImage(fittedImageRect(QSizeF(image.size()) / image.devicePixelRatio(), cover,
                                ImageFit::cover),
                image);
  }
  p.fillRect(cover, withAlpha(AppColors::scrim, 0.6));
  p.restore();
  const QRectF ring(cover.center().x() - kRing / 2.0 + 2.5, cover.center().y() - kRing / 2.0 + 2.5,
                    kRing - 5, kRing - 5);
  QColor track = AppColors::lightText;
  track.setAlphaF(0.2);
  p.setPen(QPen(track, 5));
  p.drawEllipse(ring);
  p.setPen(QPen(AppColors::accent, 5, Qt::SolidLine, Qt::RoundCap));
  const double progress = std::clamp(progress_.status.progress, 0.0, 1.0);
  p.drawArc(ring, 90 * 16, -static_cast<int>(progress * 360 * 16));
  paintGlyph(p, look.icon,
             QRectF(cover.center().x() - look.iconSize / 2.0, cover.center().y() - look.iconSize / 2.0,
                    look.iconSize, look.iconSize),
             look.iconColor);

  // The right column: the state's word over the percentage and the controls.
  QFont stateFont;
  stateFont.setPixelSize(AppTextSizes::caption);
  stateFont.setBold(true);
  const QFontMetrics stateMetrics(stateFont);
  QFont percentFont;
  percentFont.setPixelSize(AppTextSizes::caption);
  const QFontMetrics percentMetrics(percentFont);
  const int controls = static_cast<int>(buttons_.size()) * kControl;
  const int rightWidth = std::max(stateMetrics.horizontalAdvance(stateText(progress_.status.state)),
                                  percentMetrics.horizontalAdvance(percentText()) + 6 + controls);
  const int right = width() - 8;
  p.setFont(stateFont);
  p.setPen(look.textColor);
  p.drawText(QRect(right - rightWidth, height() / 2 - stateMetrics.height() - 2, rightWidth,
                   stateMetrics.height()),
             Qt::AlignRight | Qt::AlignVCenter, stateText(progress_.status.state));
  p.setFont(percentFont);
  p.setPen(AppColors::text);
  p.drawText(QRect(right - rightWidth, height() / 2 + 2, rightWidth - controls - (controls ? 6 : 0),
                   kControl),
             Qt::AlignRight | Qt::AlignVCenter, percentText());

  // The title over the message or the artists, in the remaining width.
  const int left = static_cast<int>(cover.right()) + 10;
  const int textWidth = std::max(10, right - rightWidth - 10 - left);
  QFont titleFont;
  titleFont.setPixelSize(AppTextSizes::body);
  titleFont.setWeight(QFont::DemiBold);
  QFont subFont;
  subFont.setPixelSize(AppTextSizes::small);
  const QFontMetrics tm(titleFont);
  const QFontMetrics sm(subFont);
  p.setFont(titleFont);
  p.setPen(AppColors::lightText);
  p.drawText(QRect(left, height() / 2 - tm.height() - 1, textWidth, tm.height()),
             Qt::AlignLeft | Qt::AlignVCenter,
             tm.elidedText(progress_.task.track.title(), Qt::ElideRight, textWidth));
  QColor dim = AppColors::lightText;
  dim.setAlphaF(0.6);
  p.setFont(subFont);
  p.setPen(dim);
  p.drawText(QRect(left, height() / 2 + 1, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             sm.elidedText(secondLine(), Qt::ElideRight, textWidth));
}

}  // namespace corvane::app
