#include "app/screens/settings/presence_preview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/overlay_kit.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/discord/discord_service.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace st = settings_style;
using std::chrono::milliseconds;

namespace {

constexpr int kArt = 76;
constexpr int kBadge = 24;

QLabel* line(const QString& text, qreal opacity, QWidget* parent, int px = AppTextSizes::cardTitle,
             bool bold = false) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = st::fontOf(parent, px, bold ? QFont::Bold : QFont::Medium);
  if (bold) font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
  label->setFont(font);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  label->setFixedHeight(QFontMetrics(font).height() + 3);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextColor(label, withAlpha(st::text, opacity));
  label->setProperty("fullText", text);
  label->setText(text);
  label->setToolTip(text);
  return label;
}

// A label that cuts its one line with an ellipsis at its width.
class ElidedLine : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QString full = property("fullText").toString();
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop,
               fontMetrics().elidedText(full, Qt::ElideRight, width()));
  }
};

QLabel* elided(const QString& text, qreal opacity, QWidget* parent, int px = AppTextSizes::cardTitle,
               bool bold = false) {
  QLabel* made = line(text, opacity, parent, px, bold);
  auto* label = new ElidedLine(parent);
  label->setFont(made->font());
  label->setStyleSheet(made->styleSheet());
  label->setSizePolicy(made->sizePolicy());
  label->setFixedHeight(made->height());
  label->setProperty("fullText", text);
  label->setToolTip(text);
  delete made;
  return label;
}

// The card's artwork with the play badge standing out at its lower right corner.
class PreviewArt : public QWidget {
 public:
  PreviewArt(const std::optional<QString>& url, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("presenceArtwork"));
    setFixedSize(kArt + 5, kArt + 5);
    if (url && !url->isEmpty()) {
      loader_ = new LoadImageCached(*url, std::nullopt, ImageFit::cover, 152, 152, this);
      loader_->hide();
      connect(loader_, &LoadImageCached::shownChanged, this, qOverload<>(&QWidget::update));
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF tile(0, 0, kArt, kArt);
    QPainterPath clip;
    clip.addRoundedRect(tile, AppRadii::large, AppRadii::large);
    const bool image = loader_ && !loader_->image().isNull() &&
                       loader_->shown().kind != LoadImageCached::Shown::Kind::placeholder;
    if (image) {
      p.save();
      p.setClipPath(clip);
      const QImage& picture = loader_->image();
      p.drawImage(fittedImageRect(QSizeF(picture.size()) / picture.devicePixelRatio(), tile,
                                  ImageFit::cover),
                  picture);
      p.restore();
    } else {
      p.fillPath(clip, withAlpha(st::text, 0.06));
      paintGlyph(p, Glyph::musicNote, QRectF(kArt / 2.0 - 14, kArt / 2.0 - 14, 28, 28),
                 withAlpha(st::text, 0.5));
    }
    const QRectF badge(kArt + 5 - kBadge, kArt + 5 - kBadge, kBadge, kBadge);
    p.setPen(QPen(st::background, 3));
    p.setBrush(st::accent);
    p.drawEllipse(badge.adjusted(1.5, 1.5, -1.5, -1.5));
    paintGlyph(p, Glyph::play, QRectF(badge.center().x() - 5, badge.center().y() - 5, 10, 10),
               AppColors::lightText);
  }

 private:
  LoadImageCached* loader_ = nullptr;
};

// The card's button: it only shows what the real card offers.
class PreviewButton : public QWidget {
 public:
  PreviewButton(QString label, QWidget* parent) : QWidget(parent), label_(std::move(label)) {
    setObjectName(QStringLiteral("presenceButton"));
    setFont(st::fontOf(parent, AppTextSizes::cardTitle, QFont::DemiBold));
    setFixedHeight(QFontMetrics(font()).height() + 18);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(st::text, 0.06), 1));
    p.setBrush(withAlpha(st::text, 0.06));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setPen(withAlpha(st::text, 0.9));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(label_, Qt::ElideRight, width() - 16));
  }

 private:
  QString label_;
};

}  // namespace

PresencePreviewProgress::PresencePreviewProgress(
    const ValueStream<blocs::ProgressBarStreams>* progress, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("presenceProgress"));
  QFont font = st::fontOf(parent, AppTextSizes::tiny);
  font.setStyleHint(QFont::Monospace);
  setFont(font);
  setFixedHeight(QFontMetrics(font).height() + 2);
  show(blocs::ProgressBarStreams{});
  if (progress) {
    subscription_ = progress->listen([this](const blocs::ProgressBarStreams& value) { show(value); });
  }
}

QString PresencePreviewProgress::format(milliseconds duration) {
  const qint64 seconds = std::max<qint64>(0, duration.count() / 1000);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qreal PresencePreviewProgress::fraction(milliseconds position, milliseconds duration) {
  if (duration.count() < 1) return 0;
  return std::clamp(qreal(position.count()) / qreal(duration.count()), 0.0, 1.0);
}

void PresencePreviewProgress::show(const blocs::ProgressBarStreams& value) {
  const auto position = std::chrono::duration_cast<milliseconds>(value.position);
  const auto duration = std::chrono::duration_cast<milliseconds>(value.duration);
  fraction_ = fraction(position, duration);
  position_ = format(position);
  duration_ = format(duration);
  update();
}

void PresencePreviewProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font());
  const QFontMetrics metrics(font());
  const int left = metrics.horizontalAdvance(position_);
  const int right = metrics.horizontalAdvance(duration_);
  p.setPen(withAlpha(st::text, 0.5));
  p.drawText(QRect(0, 0, left, height()), Qt::AlignLeft | Qt::AlignVCenter, position_);
  p.drawText(QRect(width() - right, 0, right, height()), Qt::AlignRight | Qt::AlignVCenter,
             duration_);
  const QRectF bar(left + 10, height() / 2.0 - 2, std::max(0, width() - left - right - 20), 4);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(st::text, 0.08));
  p.drawRoundedRect(bar, 2, 2);
  if (fraction_ > 0) {
    p.setBrush(st::text);
    p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * fraction_, bar.height()), 2, 2);
  }
}

PresencePreview::PresencePreview(const discord::DiscordPresenceSettings& settings,
                                 const ValueStream<std::optional<platform::MediaItem>>* mediaItem,
                                 const ValueStream<blocs::ProgressBarStreams>* progress,
                                 QWidget* parent)
    : QWidget(parent), settings_(settings), progress_(progress) {
  setObjectName(QStringLiteral("presencePreview"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(AppSpacing::l, AppSpacing::l, AppSpacing::l, AppSpacing::l);
  column->setSpacing(0);
  if (mediaItem) {
    subscription_ = mediaItem->listen(
        [this](const std::optional<platform::MediaItem>& item) { show(item); });
  } else {
    show(std::nullopt);
  }
}

QWidget* PresencePreview::artwork() const {
  return body_ ? body_->findChild<QWidget*>(QStringLiteral("presenceArtwork")) : nullptr;
}

PresencePreviewProgress* PresencePreview::progressRow() const {
  return body_ ? body_->findChild<PresencePreviewProgress*>() : nullptr;
}

void PresencePreview::show(const std::optional<platform::MediaItem>& item) {
  title_ = item ? item->title.trimmed() : QString();
  artistLine_.reset();
  albumLine_.reset();
  if (!title_.isEmpty()) {
    const QString artists = item->artist.value_or(QString());
    const QList<QString> names = artists.isEmpty() ? QList<QString>() : artists.split(QStringLiteral(", "));
    artistLine_ = discord::DiscordService::artistLine(names, item->album, title_);
    albumLine_ = discord::DiscordService::albumLine(item->album, artistLine_, title_);
  }
  build(item);
}

void PresencePreview::build(const std::optional<platform::MediaItem>& item) {
  if (body_) {
    layout()->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  layout()->addWidget(body_);
  const auto& t = textsOf(this);
  if (!showsTrack()) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(14);
    row->addWidget(new SettingIconBox(Glyph::musicNote, std::nullopt, body_));
    auto* text = new QLabel(t.discordPreviewEmpty(), body_);
    text->setObjectName(QStringLiteral("presencePreviewEmpty"));
    text->setWordWrap(true);
    text->setFont(st::fontOf(this, AppTextSizes::cardTitle));
    setTextColor(text, withAlpha(st::text, 0.5));
    row->addWidget(text, 1);
    column->addLayout(row);
    return;
  }
  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  header->addWidget(new GlyphView(Glyph::broadcast, withAlpha(st::text, 0.5), 14, body_),
                    0, Qt::AlignVCenter);
  QLabel* kind = elided(upperCased(body_, t.discordKindListening()), 0.5, body_, AppTextSizes::tiny, true);
  QFont kindFont = kind->font();
  kindFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  kind->setFont(kindFont);
  header->addWidget(kind, 1);
  column->addLayout(header);
  column->addSpacing(AppSpacing::m);

  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  if (settings_.showArtwork) {
    std::optional<QString> url;
    if (item && item->artUri) url = item->artUri->toString();
    row->addWidget(new PreviewArt(url, body_), 0, Qt::AlignTop);
    row->addSpacing(14);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  QLabel* title = elided(title_, 0.95, body_, AppTextSizes::body, true);
  title->setObjectName(QStringLiteral("presenceTitle"));
  texts->addWidget(title);
  if (artistLine_) {
    QLabel* artist = elided(*artistLine_, 0.7, body_);
    artist->setObjectName(QStringLiteral("presenceArtist"));
    texts->addWidget(artist);
  }
  if (albumLine_) {
    QLabel* album = elided(*albumLine_, 0.45, body_);
    album->setObjectName(QStringLiteral("presenceAlbum"));
    texts->addWidget(album);
  }
  texts->addStretch(1);
  row->addLayout(texts, 1);
  column->addLayout(row);
  if (settings_.showProgress) {
    column->addSpacing(14);
    column->addWidget(new PresencePreviewProgress(progress_, body_));
  }
  column->addSpacing(14);
  // The card's button names the app itself, the same in every language.
  column->addWidget(new PreviewButton(QStringLiteral("Get Corvane \U0001F338"), body_));
}

}  // namespace corvane::app
