#include "app/screens/settings/discord_settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/settings/presence_preview.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/setting_dropdown_tile.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/services/discord/discord_service.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace st = settings_style;
using bridge::DiscordConnectionState;
using discord::DiscordPausedBehavior;
using discord::DiscordPresenceSettings;
using discord::DiscordService;
using discord::DiscordStatusDisplay;

namespace {

// The section gap of the option cards.
constexpr int kDiscordSettingsGap = 28;

// Grows or shrinks `card` from `from` px to the height its rows ask for, its top edge in place
// and its rows cut at its bottom edge meanwhile; afterwards it follows its rows again.
void growDiscordCardFrom(QWidget* card, int from) {
  const auto natural = [card] {
    QLayout* rows = card->layout();
    return rows->hasHeightForWidth() ? rows->totalHeightForWidth(card->width())
                                     : rows->totalSizeHint().height();
  };
  card->setFixedHeight(from);
  auto* size = new QVariantAnimation(card);
  size->setDuration(220);
  size->setEasingCurve(QEasingCurve::OutCubic);
  size->setStartValue(0.0);
  size->setEndValue(1.0);
  QObject::connect(size, &QVariantAnimation::valueChanged, card, [card, from, natural](const QVariant& v) {
    card->setFixedHeight(qRound(from + (natural() - from) * v.toReal()));
  });
  QObject::connect(size, &QVariantAnimation::finished, card, [card] {
    card->setMinimumHeight(0);
    card->setMaximumHeight(QWIDGETSIZE_MAX);
  });
  startAnimation(size, QAbstractAnimation::DeleteWhenStopped);
}

void setColour(QLabel* label, const QColor& colour) {
  setTextColor(label, QColor(colour));
}

// A label that cuts its text with an ellipsis after `lines` lines at its width.
class CutLabel : public QLabel {
 public:
  CutLabel(int lines, QWidget* parent) : QLabel(parent), lines_(lines) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    setFixedHeight(QFontMetrics(font()).lineSpacing() *
                   std::max<int>(1, elidedLines(full_, font(), std::max(40, width()), lines_).size()));
    update();
  }
  const QString& fullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const int h = QFontMetrics(font()).lineSpacing() *
                  std::max<int>(1, elidedLines(full_, font(), std::max(40, width()), lines_).size());
    if (h != height()) setFixedHeight(h);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QString& line : elidedLines(full_, font(), width(), lines_)) {
      p.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                 line);
      y += metrics.lineSpacing();
    }
  }

 private:
  int lines_;
  QString full_;
};

}  // namespace

PresenceReconnectButton::PresenceReconnectButton(const QString& label, bool spinning,
                                                 QWidget* parent)
    : QAbstractButton(parent), spinning_(spinning) {
  setObjectName(QStringLiteral("presenceReconnect"));
  setFixedSize(40, 40);
  setToolTip(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  rotation_ = new QVariantAnimation(this);
  rotation_->setStartValue(0.0);
  rotation_->setEndValue(1.0);
  connect(rotation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    turn_ = v.toReal();
    update();
  });
  connect(rotation_, &QVariantAnimation::finished, this, [this] {
    // A finished last turn leaves the icon upright.
    if (!spinning_) {
      turn_ = 0;
      update();
    }
  });
  connect(this, &QAbstractButton::clicked, this, [this] {
    // A tap is taken only while the client is not connecting already.
    if (spinning_) return;
    DiscordService::reconnect();
    if (!isTurning()) turnOnce(0, false);
  });
  if (spinning_) turnOnce(0, true);
}

bool PresenceReconnectButton::isTurning() const {
  return rotation_->state() == QAbstractAnimation::Running;
}

void PresenceReconnectButton::turnOnce(qreal from, bool endless) {
  rotation_->stop();
  rotation_->setStartValue(from);
  rotation_->setEndValue(1.0);
  rotation_->setDuration(std::max(1, int((1.0 - from) * turnMs)));
  rotation_->setLoopCount(endless ? -1 : 1);
  rotation_->start();
}

void PresenceReconnectButton::setSpinning(bool spinning) {
  if (spinning == spinning_) return;
  spinning_ = spinning;
  if (spinning_ && !isTurning()) {
    turnOnce(0, true);
  } else if (!spinning_ && isTurning()) {
    // The turn under way is finished at the same speed.
    turnOnce(turn_, false);
  }
}

void PresenceReconnectButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(st::faintBorder(), 1));
  p.setBrush(underMouse() && !spinning_ ? withAlpha(st::text, 0.08) : st::faintFill());
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::large,
                    AppRadii::large);
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(360.0 * turn_);
  paintGlyph(p, Glyph::refresh, QRectF(-9, -9, 18, 18), withAlpha(st::text, 0.8));
}

PresenceStatusBadge::PresenceStatusBadge(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("presenceBadge"));
  setFixedSize(42, 42);
}

void PresenceStatusBadge::show(Glyph icon, bool active, bool error, std::optional<QString> avatar) {
  icon_ = icon;
  active_ = active;
  error_ = error;
  if (avatar != avatar_) {
    avatar_ = std::move(avatar);
    delete loader_;
    loader_ = nullptr;
    if (avatar_ && !avatar_->isEmpty()) {
      loader_ = new LoadImageCached(*avatar_, std::nullopt, ImageFit::cover, 80, 80, this);
      loader_->hide();
      connect(loader_, &LoadImageCached::shownChanged, this, qOverload<>(&QWidget::update));
    }
  }
  update();
}

bool PresenceStatusBadge::showsAvatar() const {
  return active_ && loader_ && !loader_->image().isNull() &&
         loader_->shown().kind == LoadImageCached::Shown::Kind::network;
}

void PresenceStatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const QRectF box(0, 0, 40, 40);
  if (showsAvatar()) {
    QPainterPath clip;
    clip.addRoundedRect(box, AppRadii::large, AppRadii::large);
    p.save();
    p.setClipPath(clip);
    const QImage& image = loader_->image();
    p.drawImage(fittedImageRect(QSizeF(image.size()) / image.devicePixelRatio(), box, ImageFit::cover),
                image);
    p.restore();
    // The online dot stands 2 px out of the picture's lower right corner.
    p.setPen(QPen(st::background, 2.5));
    p.setBrush(AppColors::presenceOnline);
    p.drawEllipse(QRectF(42 - 12, 42 - 12, 12, 12).adjusted(-0.5, -0.5, 0.5, 0.5));
    return;
  }
  const QColor tint = error_ ? withAlpha(st::destructive, 0.8)
                             : withAlpha(st::text, active_ ? 0.7 : 0.3);
  p.setPen(QPen(st::faintBorder(), 1));
  p.setBrush(st::faintFill());
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::large, AppRadii::large);
  paintGlyph(p, icon_, QRectF(10, 10, 20, 20), tint);
}

PresenceConnectionTile::PresenceConnectionTile(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("presenceConnection"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(0);
  badge_ = new PresenceStatusBadge(this);
  row->addWidget(badge_, 0, Qt::AlignVCenter);
  // The badge is 2 px wider than an icon box for its dot; the texts stay level with the rows'.
  row->addSpacing(AppSpacing::m);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  auto* title = new CutLabel(1, this);
  title->setFont(st::fontOf(this, st::rowTitlePx, QFont::DemiBold));
  title_ = title;
  title_->setObjectName(QStringLiteral("presenceStatusTitle"));
  auto* detail = new CutLabel(2, this);
  detail->setFont(st::fontOf(this, st::rowSubtitlePx));
  detail_ = detail;
  detail_->setObjectName(QStringLiteral("presenceStatusDetail"));
  texts->addWidget(title_);
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  row->addSpacing(AppSpacing::s);
  const auto& t = textsOf(parent);
  reconnect_ = new PresenceReconnectButton(t.discordReconnect(), false, this);
  row->addWidget(reconnect_, 0, Qt::AlignVCenter);
  subscription_ = DiscordService::status().listen(
      [this](const std::optional<bridge::DiscordStatus>& status) { show(status); });
}

void PresenceConnectionTile::show(const std::optional<bridge::DiscordStatus>& status) {
  const auto& t = textsOf(this);
  const DiscordConnectionState state = status ? status->connectionState() : DiscordConnectionState::idle;
  const std::optional<bridge::DiscordUser> user =
      status ? status->user() : std::optional<bridge::DiscordUser>();
  const std::optional<QString> message =
      status && status->message() && !status->message()->isEmpty() ? status->message()
                                                                    : std::optional<QString>();
  QString title;
  std::optional<QString> detail;
  Glyph icon = Glyph::hourglass;
  switch (state) {
    case DiscordConnectionState::idle:
      title = t.discordStatusIdle();
      detail = t.discordStatusIdleDetail();
      break;
    case DiscordConnectionState::connecting:
      title = t.discordStatusConnecting();
      break;
    case DiscordConnectionState::connected:
      icon = Glyph::broadcast;
      if (user) {
        title = t.discordStatusConnected(user->globalName().value_or(user->username()));
        if (message) {
          detail = message;
        } else if (user->globalName()) {
          detail = QStringLiteral("@") + user->username();
        }
      } else {
        title = t.discordStatusConnectedNoUser();
        detail = message;
      }
      break;
    case DiscordConnectionState::notFound:
      icon = Glyph::wifiOff;
      title = t.discordStatusNotFound();
      detail = t.discordStatusRetry(qint64(status && status->retryInSecs() ? *status->retryInSecs() : 0));
      break;
    case DiscordConnectionState::error:
      icon = Glyph::warning;
      title = t.discordStatusError();
      detail = message;
      break;
  }
  const bool active = state == DiscordConnectionState::connected;
  const bool error = state == DiscordConnectionState::error;
  badge_->show(icon, active, error, active && user ? user->avatar() : std::nullopt);
  static_cast<CutLabel*>(title_)->setFullText(title);
  setColour(title_, withAlpha(st::text, active || error ? 1.0 : 0.6));
  detail_->setVisible(detail.has_value());
  static_cast<CutLabel*>(detail_)->setFullText(detail.value_or(QString()));
  setColour(detail_, error ? withAlpha(st::destructive, 0.75)
                           : withAlpha(st::text, active ? 0.5 : 0.38));
  reconnect_->setSpinning(state == DiscordConnectionState::connecting);
}

DiscordSettings::DiscordSettings(QWidget* parent)
    : SettingsPage(QStringLiteral("discordSettings"), parent, 20, 16),
      shown_(DiscordService::settings().value()) {
  subscription_ = DiscordService::settings().listen([this](const DiscordPresenceSettings& next) {
    if (next == shown_ && body()) return;
    shown_ = next;
    rebuild();
  });
}

QString DiscordSettings::title() const { return textsOf(this).discordTitle(); }

void DiscordSettings::change(const DiscordPresenceSettings::Changes& changes) {
  plugins::startDetached(DiscordService::updateSettings(shown_.copyWith(changes)));
}

void DiscordSettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  QWidget* host = column->parentWidget();
  const DiscordPresenceSettings s = shown_;

  auto* enable = new SettingToggleTile(
      Glyph::broadcast, t.discordEnable(), t.discordEnableSubtitle(), s.enabled,
      [this](bool on) { change({.enabled = on}); }, host);
  enable->setObjectName(QStringLiteral("discordEnableRow"));
  QList<QWidget*> first{enable};
  if (s.enabled) {
    auto* tile = new PresenceConnectionTile(host);
    first << tile;
  }
  // The section header is the feature's own name in every language.
  QWidget* card = addSettingSection(column, QStringLiteral("Rich Presence"), first,
                                    s.enabled ? kDiscordSettingsGap : 0);
  card->setObjectName(QStringLiteral("discordEnableCard"));
  // The card's height follows the connection row coming or going.
  if (enableCard_ && shownEnabled_ && *shownEnabled_ != s.enabled) {
    growDiscordCardFrom(card, enableCard_->height());
  }
  enableCard_ = card;

  if (s.enabled) {
    auto* options = new QWidget(host);
    options->setObjectName(QStringLiteral("discordOptions"));
    auto* rows = new QVBoxLayout(options);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    const ValueStream<std::optional<platform::MediaItem>>* media = nullptr;
    const ValueStream<blocs::ProgressBarStreams>* progress = nullptr;
    if (auto* player = corvanePlayerCubit()) {
      media = &player->musicPlayer().mediaItem;
      progress = &player->progressStreams();
    }
    auto* preview = new PresencePreview(s, media, progress, options);
    addSettingSection(rows, t.discordSectionPreview(), QList<QWidget*>{preview},
                      kDiscordSettingsGap);

    auto* status = makeSettingDropdownTile<DiscordStatusDisplay>(
        Glyph::info, t.discordStatusText(), t.discordStatusTextSubtitle(), s.statusDisplay,
        {{DiscordStatusDisplay::appName, t.discordStatusTextApp()},
         {DiscordStatusDisplay::details, t.discordStatusTextSong()},
         {DiscordStatusDisplay::state, t.discordStatusTextArtist()}},
        [this](DiscordStatusDisplay value) { change({.statusDisplay = value}); }, options);
    status->setObjectName(QStringLiteral("discordStatusTextRow"));
    auto* artwork = new SettingToggleTile(
        Glyph::musicNote, t.discordShowArtwork(), t.discordShowArtworkSubtitle(), s.showArtwork,
        [this](bool on) { change({.showArtwork = on}); }, options);
    artwork->setObjectName(QStringLiteral("discordShowArtworkRow"));
    auto* progressRow = new SettingToggleTile(
        Glyph::chart, t.discordShowProgress(), t.discordShowProgressSubtitle(), s.showProgress,
        [this](bool on) { change({.showProgress = on}); }, options);
    progressRow->setObjectName(QStringLiteral("discordShowProgressRow"));
    auto* links = new SettingToggleTile(Glyph::link, t.discordShowLinks(),
                                        t.discordShowLinksSubtitle(), s.showLinks,
                                        [this](bool on) { change({.showLinks = on}); }, options);
    links->setObjectName(QStringLiteral("discordShowLinksRow"));
    addSettingSection(rows, t.discordSectionCard(),
                      QList<QWidget*>{status, artwork, progressRow, links}, kDiscordSettingsGap);

    QList<QWidget*> paused;
    const struct {
      DiscordPausedBehavior value;
      QString title;
      QString subtitle;
      const char* name;
    } behaviours[] = {
        {DiscordPausedBehavior::hideAfterDelay, t.discordPausedHideLater(),
         t.discordPausedHideLaterSubtitle(), "pausedHideAfterDelay"},
        {DiscordPausedBehavior::keep, t.discordPausedKeep(), t.discordPausedKeepSubtitle(),
         "pausedKeep"},
        {DiscordPausedBehavior::hide, t.discordPausedHide(), t.discordPausedHideSubtitle(),
         "pausedHide"},
    };
    for (const auto& b : behaviours) {
      auto* radio = makeSettingRadioTile<DiscordPausedBehavior>(
          b.title, b.subtitle, b.value, s.whenPaused,
          [this](DiscordPausedBehavior value) { change({.whenPaused = value}); }, options);
      radio->setObjectName(QString::fromLatin1(b.name));
      paused << radio;
    }
    addSettingSection(rows, t.discordWhenPaused(), paused, kDiscordSettingsGap);

    auto* local = new SettingToggleTile(
        Glyph::file, t.discordShareLocal(), t.discordShareLocalSubtitle(), s.shareLocalFiles,
        [this](bool on) { change({.shareLocalFiles = on}); }, options);
    local->setObjectName(QStringLiteral("discordShareLocalRow"));
    addSettingSection(rows, t.discordSectionPrivacy(), QList<QWidget*>{local}, 0);
    column->addWidget(options);
    // The options fade in when the presence is switched on, not on every rebuild.
    if (shownEnabled_ == false && Motion::animationsEnabled()) {
      auto* fade = new QGraphicsOpacityEffect(options);
      fade->setOpacity(0);
      options->setGraphicsEffect(fade);
      auto* in = new QPropertyAnimation(fade, "opacity", options);
      in->setDuration(220);
      in->setEasingCurve(QEasingCurve::OutCubic);
      in->setStartValue(0.0);
      in->setEndValue(1.0);
      connect(in, &QPropertyAnimation::finished, options, [options] {
        options->setGraphicsEffect(nullptr);
      });
      in->start(QAbstractAnimation::DeleteWhenStopped);
    }
  }
  shownEnabled_ = s.enabled;

  column->addSpacing(AppSpacing::l);
  auto* footnote = new QLabel(host);
  footnote->setObjectName(QStringLiteral("discordFootnote"));
  footnote->setWordWrap(true);
  footnote->setTextFormat(Qt::RichText);
  footnote->setFont(st::fontOf(host, st::smallPx));
  footnote->setText(QStringLiteral("<div style=\"line-height: 150%;\">%1</div>")
                        .arg(t.discordFooter().toHtmlEscaped()));
  setColour(footnote, withAlpha(st::text, 0.38));
  column->addWidget(footnote);
  column->addSpacing(40);
}

}  // namespace corvane::app
