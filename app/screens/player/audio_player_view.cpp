/*
 * Builds the full player page and keeps it in step with the music player, the mini player's state,
 * the library and the downloads. The constructor creates the widgets first and then subscribes,
 * since the listeners write straight into them. A track change goes through onTrack, which
 * refreshes the texts and the backdrop and starts the liked and downloaded look-ups; counters let
 * a late answer be recognised and dropped. The page has a narrow and a wide mode, chosen by
 * relayout from the window's width: the queue is a sheet over the page in the first and a sliding
 * side panel in the second.
 */
#include "app/screens/player/audio_player_view.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <QVariantAnimation>
#include <array>

#include "app/blocs/downloader/downloader_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/core/constants/sentinel_values.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/screens/player/artwork_ambient_background.h"
#include "app/screens/player/cover_image_vol_slider.h"
#include "app/screens/player/like_btn_widget.h"
#include "app/screens/player/play_pause_button.h"
#include "app/screens/player/player_play_control.h"
#include "app/screens/player/player_progress_bar.h"
#include "app/screens/player/track_texts.h"
#include "app/blocs/state_providers.h"
#include "app/navigation/navigator.h"
#include "app/screens/player/fullscreen_lyrics_view.h"
#include "app/screens/settings/player_settings.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/player/segments_sheet.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/utility/timer_view.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/player/up_next_panel.h"
#include "app/screens/widgets/window_frame.h"
#include "app/services/corvane_music_player.h"
#include "app/services/player/queue_manager.h"
#include "app/utils/launch_url.h"

namespace corvane::app {

namespace {

// The page's icons while their mode is off or they only act: the light tone of the page's text;
// an active mode takes the second accent.
const QColor kPlayerIdleIcon = AppColors::text;

QLabel* textLabel(const char* name, int pixelSize, bool bold, double opacity, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  QFont font(AppTheme::fontFamily);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  setTextColor(label, withAlpha(AppColors::text, opacity));
  // The ignored width lets a long queue title be cut off instead of forcing the header wider.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

// Marks a track kept on this device; a press does nothing.
class OfflineMark : public QWidget {
 public:
  OfflineMark(const QString& tooltip, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("playerOfflineMark"));
    setFixedSize(32, 32);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The 25 px glyph is centred in the 32 px box, which puts it 3.5 px from each edge.
    paintGlyph(p, Glyph::offlinePin, QRectF((width() - 25) / 2.0, (height() - 25) / 2.0, 25, 25),
               withAlpha(AppColors::text, 0.5));
  }
};

// Picks an artwork variant and falls back to the plain address when the variant is missing or
// empty. The result holds a value in both cases; with nothing to offer, that value is an empty
// string.
std::optional<QString> variantOr(const std::optional<QString>& variant, const QString& plain) {
  return variant && !variant->isEmpty() ? *variant : plain;
}

}  // namespace

AudioPlayerView::AudioPlayerView(blocs::CorvanePlayerCubit& player, blocs::MiniPlayerCubit& mini,
                                 blocs::PlayerOverlayCubit& overlay, LikeStore likes,
                                 DownloaderCubit* downloads, QWidget* parent)
    : QWidget(parent),
      player_(player),
      overlay_(overlay),
      likes_(std::move(likes)),
      downloads_(downloads) {
  setObjectName(QStringLiteral("audioPlayerView"));
  const auto& texts = textsOf(this);
  auto& music = player_.musicPlayer();
  // Starts without an address; onTrack supplies one when it first takes over a track.
  background_ = new ArtworkAmbientBackground(QString(), std::nullopt, this);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(AppSpacing::xl, AppSpacing::m, AppSpacing::xl, AppSpacing::xl);
  page->setSpacing(AppSpacing::m);
  header_ = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(0, 0, 0, 0);
  // The leading button and the actions sit in boxes of one width, so that the title stays in
  // the middle of the page whichever actions show.
  leading_ = new QWidget(header_);
  auto* leadingRow = new QHBoxLayout(leading_);
  leadingRow->setContentsMargins(0, 0, 0, 0);
  collapse_ = new IconButton(Glyph::chevronDown, texts.playerClose(), [this] { onCollapse(); },
                             leading_, 44, kPlayerIdleIcon);
  leadingRow->addWidget(collapse_);
  leadingRow->addStretch(1);
  headerRow->addWidget(leading_);
  auto* from = new QVBoxLayout;
  from->setSpacing(0);
  auto* enjoying = textLabel("playerEnjoyingFrom", AppTextSizes::caption, true, 1.0, header_);
  enjoying->setText(texts.playerEnjoyingFrom());
  enjoying->setAlignment(Qt::AlignCenter);
  queueTitle_ = textLabel("playerQueueTitle", AppTextSizes::caption, false, 0.7, header_);
  queueTitle_->setAlignment(Qt::AlignCenter);
  from->addWidget(enjoying);
  from->addWidget(queueTitle_);
  headerRow->addLayout(from, 1);
  actions_ = new QWidget(header_);
  auto* actionsRow = new QHBoxLayout(actions_);
  actionsRow->setContentsMargins(0, 0, 0, 0);
  actionsRow->addStretch(1);
  upNextButton_ = new IconButton(Glyph::queue, texts.upNextTitle(),
                                 [this] { setShowDesktopQueue(!showDesktopQueue_); }, actions_, 44,
                                 kPlayerIdleIcon);
  upNextButton_->setObjectName(QStringLiteral("upNextButton"));
  actionsRow->addWidget(upNextButton_);
  segments_ = new IconButton(Glyph::segments, texts.segmentsSheetTitle(),
                             [this] { openSegments(); }, actions_, 44, kPlayerIdleIcon);
  segments_->setObjectName(QStringLiteral("segmentsButton"));
  actionsRow->addWidget(segments_);
  options_ = new IconButton(Glyph::more, texts.tooltipMoreOptions(), [this] { openOptions(); },
                            actions_, 44, kPlayerIdleIcon);
  options_->setObjectName(QStringLiteral("playerOptionsButton"));
  actionsRow->addWidget(options_);
  headerRow->addWidget(actions_);
  page->addWidget(header_);

  body_ = new QBoxLayout(QBoxLayout::TopToBottom);
  body_->setSpacing(AppSpacing::xl);
  artwork_ = new CoverImageVolSlider(player_, this);
  // Stretches either side centre the player part's artwork and controls on the wide layout.
  body_->addStretch(0);
  body_->addWidget(artwork_, 1);
  controls_ = new QWidget(this);
  auto* column = new QVBoxLayout(controls_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Grouped in the middle of the space they are given.
  column->addStretch(1);
  auto* titles = new QHBoxLayout;
  // Holds the title now; onTrack adds the line of artist links below it and replaces that line
  // when the track's details change.
  names_ = new QVBoxLayout;
  names_->setSpacing(AppSpacing::xs);
  names_->setSizeConstraint(QLayout::SetMinimumSize);
  title_ = new ElidedText(QString(), AppTextSizes::title, QFont::Bold, AppColors::text, 1,
                          controls_);
  title_->setObjectName(QStringLiteral("playerTitle"));
  names_->addWidget(title_);
  titles->addLayout(names_, 1);
  titles->addSpacing(AppSpacing::s);
  offline_ = new OfflineMark(texts.tooltipAvailableOffline(), controls_);
  offline_->hide();
  titles->addWidget(offline_, 0, Qt::AlignVCenter);
  like_ = new LikeBtnWidget(false, music.engine().playing(), texts.playerAddToFavorites(),
                            [this] { setLiked(true); }, [this] { setLiked(false); }, controls_);
  titles->addWidget(like_, 0, Qt::AlignVCenter);
  column->addLayout(titles);
  progress_ = new PlayerProgressBar(player_, controls_);
  column->addWidget(progress_);
  column->addSpacing(15);
  // Five columns, each a main control above a secondary one.
  auto* row = new QWidget(controls_);
  row->setObjectName(QStringLiteral("playerControlsRow"));
  row->setMaximumWidth(450);
  auto* grid = new QGridLayout(row);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setRowMinimumHeight(0, 70);
  grid->setRowMinimumHeight(1, 40);
  timer_ = new IconButton(Glyph::timer, texts.timerTitle(), [this] { openTimer(); }, row, 50,
                          kPlayerIdleIcon);
  timer_->setObjectName(QStringLiteral("playerTimerButton"));
  loop_ = new IconButton(Glyph::loop, texts.playerLoopMode(), [this] { openLoopMenu(); }, row, 44,
                         kPlayerIdleIcon);
  loop_->setObjectName(QStringLiteral("playerLoopButton"));
  // The press starts the skip and does not wait for it; the page changes when the player reports
  // its new item.
  auto* previous = new IconButton(Glyph::skipPrevious, texts.trayPrevious(), [&music] {
    auto skipping = music.skipToPrevious();
  }, row, 60, kPlayerIdleIcon);
  lyrics_ = new IconButton(Glyph::lyrics, texts.lyricsTitle(),
                           [this] { FullscreenLyricsView::open(this); }, row, 40, kPlayerIdleIcon);
  lyrics_->setObjectName(QStringLiteral("playerLyricsButton"));
  playControl_ = new PlayerPlayControl(music, mini.state(), row);
  auto* next = new IconButton(Glyph::skipNext, texts.trayNext(), [&music] {
    auto skipping = music.skipToNext();
  }, row, 60, kPlayerIdleIcon);
  // The player settings hold the equaliser.
  settings_ = new IconButton(Glyph::settings, texts.playerSettingTitle(), [this] {
    auto* providers = StateProviders::of(this);
    Navigator* navigator = navigatorOf(this);
    if (!providers || !navigator) return;
    RouteMatch route;
    route.name = QStringLiteral("PlayerSettings");
    navigator->push(new PlayerSettings(providers->settingsCubit(), navigator), route);
  }, row, 40, kPlayerIdleIcon);
  settings_->setObjectName(QStringLiteral("playerSettingsButton"));
  // Asks for the opposite of the mode last reported. The icon is not touched here: showShuffle
  // changes it when the player confirms, so a request that has no effect leaves the icon right.
  shuffle_ = new IconButton(Glyph::shuffle, texts.playerShuffle(),
                            [&music, this] { auto shuffling = music.shuffle(!shuffleShown_); }, row,
                            50, kPlayerIdleIcon);
  shuffle_->setObjectName(QStringLiteral("playerShuffleButton"));
  link_ = new IconButton(Glyph::link, texts.tooltipOpenOriginalLink(), [this] { openLink(); }, row,
                         40, kPlayerIdleIcon);
  link_->setObjectName(QStringLiteral("playerLinkButton"));
  // Listed column by column from left to right, upper control first. The middle column has no
  // lower control, hence the null that the loop checks for.
  const std::array<std::pair<QWidget*, QWidget*>, 5> cells{{{timer_, loop_},
                                                            {previous, lyrics_},
                                                            {playControl_, nullptr},
                                                            {next, settings_},
                                                            {shuffle_, link_}}};
  for (int c = 0; c < int(cells.size()); ++c) {
    grid->setColumnStretch(c, 1);
    grid->addWidget(cells[c].first, 0, c, Qt::AlignCenter);
    if (cells[c].second) grid->addWidget(cells[c].second, 1, c, Qt::AlignCenter);
  }
  // As wide as it may be, up to its limit, in the middle of the column.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  // In a column 600 px wide the factors 1, 100 and 1 would give the row about 588 px. Its maximum
  // cuts that to 450, and the two stretches share the remaining 150.
  centred->addWidget(row, 100);
  centred->addStretch(1);
  column->addLayout(centred);
  column->addStretch(1);
  body_->addWidget(controls_, 0);
  body_->addStretch(0);
  // The player part, then (wide layouts) the gap and the slot the up-next panel slides into
  // from the right edge.
  auto* main = new QHBoxLayout;
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  main->addLayout(body_, 1);
  gap_ = new QWidget(this);
  // The gap and the slot start at zero width, which is the closed state; placeSidePanel widens
  // them together.
  gap_->setFixedWidth(0);
  main->addWidget(gap_);
  slot_ = new QWidget(this);
  slot_->setObjectName(QStringLiteral("upNextSlot"));
  slot_->setFixedWidth(0);
  // The layout may resize the slot after placeSidePanel has run, for example in height, so the
  // panel is fitted again on the slot's own resize events.
  slot_->installEventFilter(this);
  main->addWidget(slot_);
  page->addLayout(main, 1);
  UpNextPanel::Options side;
  side.desktopMode = true;
  side.onClose = [this] { setShowDesktopQueue(false); };
  // The queue's links and options open their pages on the shell, as the title row's do.
  side.stepAside = [overlay = &overlay_] { overlay->hidePlayer(); };
  // As a child of the slot the panel is clipped to it, which lets a half-open slot show a part of
  // a full-width panel.
  sidePanel_ = new UpNextPanel(player_, side, slot_);
  slotAnimation_ = new QVariantAnimation(this);
  slotAnimation_->setDuration(280);
  slotAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(slotAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    slotOpen_ = v.toReal();
    placeSidePanel();
  });
  // Settles on the exact end value, taken from the wanted state and not from the last animated
  // step.
  connect(slotAnimation_, &QVariantAnimation::finished, this, [this] {
    slotOpen_ = showDesktopQueue_ ? 1.0 : 0.0;
    placeSidePanel();
  });

  // Has to exist before the sheet's options are filled in, because they take the raw pointer. The
  // view keeps the ownership.
  upNextController_ = std::make_unique<UpNextPanelController>();
  UpNextPanel::Options sheet;
  sheet.controller = upNextController_.get();
  sheet.stepAside = side.stepAside;
  sheet_ = new UpNextPanel(player_, sheet, this);
  // Back and Escape collapse an open sheet before they hide the player.
  overlay_.collapseUpNextHandler = [self = QPointer<AudioPlayerView>(this)]() -> std::optional<bool> {
    // Without a live view, or on the wide layout where no sheet is in use, the answer is false:
    // nothing was collapsed. The guarded pointer covers a call that comes after the view has gone.
    if (!self || !self->stacked_) return false;
    return self->upNextController_->collapse();
  };

  subscriptions_.push_back(music.engine().playingStream().listen(
      [this](const bool& playing) { like_->setPlaying(playing); }));
  subscriptions_.push_back(mini.listen(
      [this](const blocs::MiniPlayerState& state) { playControl_->setState(state); }));
  // The listener ignores the item it is handed; onTrack reads the current media from the player
  // itself.
  subscriptions_.push_back(music.mediaItem.listen([this](const auto&) { onTrack(); }));
  subscriptions_.push_back(
      music.queueTitle().listen([this](const QString& title) { queueTitle_->setText(title); }));
  subscriptions_.push_back(
      music.loopMode().listen([this](const player::LoopMode& mode) { showLoopMode(mode); }));
  subscriptions_.push_back(music.shuffleMode().listen([this](const bool& on) { showShuffle(on); }));
  // Both modes are also read once directly, so the icons are right from the start even if a stream
  // reports nothing until its next change.
  showLoopMode(music.loopMode().value());
  showShuffle(music.shuffleMode().value());
  // The liked state can change elsewhere in the app, so a change of the library asks again for the
  // track on show.
  if (likes_.library) {
    connect(likes_.library, &StateHolderBase::stateChanged, this, [this] { lookUpLiked(); });
  }
  if (downloads_) {
    // A download finished or removed while the track plays shows at once.
    downloadedSeen_ = downloads_->state().downloaded;
    connect(downloads_, &StateHolderBase::stateChanged, this, [this] {
      // Progress of the active tasks changes nothing here; a change of the downloaded list may.
      if (!downloads_ || downloads_->state().downloaded == downloadedSeen_) return;
      downloadedSeen_ = downloads_->state().downloaded;
      lookUpDownload();
    });
  }
}

AudioPlayerView::~AudioPlayerView() {
  // The handler was set by the constructor and leads back into this view. The overlay cubit has to
  // outlive the view, since it is written to here.
  overlay_.collapseUpNextHandler = nullptr;
}

// The panel's width in steps by page width: 1240 gives 420, 1239 and 1100 give 370, and 1099 gives
// 320. The steps at 1240 match those of the gap and the margins.
int AudioPlayerView::sidePanelWidth(int width) {
  if (width >= 1240) return 420;
  if (width >= 1100) return 370;
  return 320;
}

int AudioPlayerView::sidePanelGap(int width) { return width >= 1240 ? 36 : 24; }

// The top value is not the page's upper margin: applyMargins uses it as the spacing between the
// header and the body, and layoutBody subtracts it as such.
QMargins AudioPlayerView::wideMargins(int width) {
  return width >= 1240 ? QMargins(48, 8, 28, 24) : QMargins(28, 8, 20, 24);
}

// The side of the square artwork for a given player part. Beside the controls, the smallest of the
// three limits wins: 1000 x 700 gives min(480, 640, 602) = 480.
int AudioPlayerView::artworkSide(int width, int height) {
  if (width >= sideBySideFrom) {
    return int(std::min({0.48 * width, 640.0, 0.86 * height}));
  }
  // Above the controls, 300 px of the height are set aside for them. A height of 600 gives 300, a
  // height of 450 is raised to 200, and a height of 800 is held at 360. The width still wins, so a
  // part 180 px wide gets 180.
  return std::max(0, std::min(width, std::clamp(height - 300, 200, 360)));
}

PlayPauseButton* AudioPlayerView::playPauseButton() const {
  return playControl_->playPauseButton();
}

// A true result from collapse means that a sheet was closed, so the press is used up and a second
// one hides the player.
void AudioPlayerView::onCollapse() {
  // On the narrow layout an open queue sheet closes first.
  if (stacked_ && upNextController_->collapse()) return;
  overlay_.hidePlayer();
}

// Opens or closes the side panel. The wanted state is stored before the animation starts, because
// its finished handler reads it; asking for the present state again does nothing.
void AudioPlayerView::setShowDesktopQueue(bool show) {
  if (show == showDesktopQueue_) return;
  showDesktopQueue_ = show;
  slotAnimation_->stop();
  // Starts from where the slot is now. A panel closed again at 0.4 runs from 0.4 to 0 and does not
  // jump to fully open first.
  slotAnimation_->setStartValue(slotOpen_);
  slotAnimation_->setEndValue(show ? 1.0 : 0.0);
  startAnimation(slotAnimation_);
}

// Turns the open fraction into pixels and is called on animation steps, resizes and mode changes.
// At a page width of 1240 and a fraction of 0.5 the gap is 18 px and the slot 210. The narrow
// layout forces the fraction to 0 but leaves slotOpen_ alone, so an open queue is back when the
// window grows.
void AudioPlayerView::placeSidePanel() {
  const int w = width();
  const qreal t = stacked_ ? 0.0 : slotOpen_;
  const int panel = sidePanelWidth(w);
  gap_->setFixedWidth(int(std::lround(sidePanelGap(w) * t)));
  slot_->setFixedWidth(int(std::lround(panel * t)));
  slot_->setVisible(!stacked_);
  fitSidePanel();
  // Comes last because it subtracts the gap and slot widths that were set above.
  layoutBody();
}

// Arranges artwork and controls for the current mode and space. It is run again while the panel
// slides, as the player part narrows with each step.
void AudioPlayerView::layoutBody() {
  const auto stretches = [this](int outer, int artwork) {
    // The indexes follow the order in which the constructor filled the body: stretch, artwork,
    // controls, stretch. Adding an item there shifts them.
    body_->setStretch(0, outer);
    body_->setStretch(1, artwork);
    body_->setStretch(3, outer);
  };
  if (stacked_) {
    // The artwork takes the height the controls leave.
    bodyStacked_ = true;
    body_->setDirection(QBoxLayout::TopToBottom);
    body_->setSpacing(AppSpacing::xl);
    stretches(0, 1);
    // Lifts the fixed sizes that the wide branch below may have set; otherwise the artwork and the
    // controls would keep them after the window is made narrow.
    artwork_->setMinimumSize(0, 0);
    artwork_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    controls_->setMinimumWidth(0);
    controls_->setMaximumWidth(QWIDGETSIZE_MAX);
    body_->setAlignment(artwork_, {});
    body_->setAlignment(controls_, {});
    return;
  }
  const QMargins margins = wideMargins(width());
  // The width left for the player part. A page of 1400 px loses 76 to the margins, so 1324 remain
  // with the queue closed and 868 with it open, after 36 for the gap and 420 for the slot.
  const int part = width() - margins.left() - margins.right() - gap_->width() - slot_->width();
  // Has to mirror applyMargins: 12 and the inset above the header, margins.top() between header
  // and body, and the lower margin. A change there needs the same change here.
  const int height = this->height() - margins.top() - 12 - topInset_ -
                     header_->sizeHint().height() - margins.bottom();
  // The artwork goes above the controls when the player part is too narrow to hold both.
  const bool beside = part >= sideBySideFrom;
  bodyStacked_ = !beside;
  const int side = artworkSide(part, height);
  // 28 px between artwork and controls when they are stacked; side by side, 48 from a part of 900
  // px and 32 below that.
  const int gap = !beside ? 28 : part >= 900 ? 48 : 32;
  body_->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  body_->setSpacing(gap);
  // The artwork has a fixed size here, so the spare room goes in equal shares to the two outer
  // stretches.
  stretches(1, 0);
  artwork_->setFixedSize(side, side);
  // The controls take what the artwork and the gap leave, but no more than their limit. The lower
  // bound of 0 keeps a very small page from asking for a negative width.
  controls_->setFixedWidth(
      std::max(0, std::min(controlsLimit, beside ? part - side - gap : part)));
  const Qt::Alignment centred = beside ? Qt::AlignVCenter : Qt::AlignHCenter;
  body_->setAlignment(artwork_, centred);
  body_->setAlignment(controls_, centred);
}

void AudioPlayerView::fitSidePanel() {
  // The panel keeps its full width and slides in from the right edge of the clipping slot.
  const int panel = sidePanelWidth(width());
  // With a panel of 420 in a slot of 210, x is -210: the right edges stay aligned and the left
  // half is cut off.
  sidePanel_->setGeometry(slot_->width() - panel, 0, panel, slot_->height());
}

// Watches the slot without consuming anything; the event still reaches it.
bool AudioPlayerView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == slot_ && event->type() == QEvent::Resize) fitSidePanel();
  return QWidget::eventFilter(watched, event);
}

void AudioPlayerView::openSegments() {
  const auto& item = player_.musicPlayer().mediaItem.value();
  // Without a current item there is no id to ask segments for, so the press does nothing.
  if (!item) return;
  auto& music = player_.musicPlayer();
  showSegmentsSheet(this, [&music](std::chrono::milliseconds at) { auto seeking = music.seek(at); },
                    item->id, segmentSources_);
}

// Brings the page up to date with the current track. It sorts changes into three cases: an equal
// track leaves the page alone, new details of the same id refresh texts and artwork, and another
// id also resets and asks again for the liked and downloaded states.
void AudioPlayerView::onTrack() {
  const bridge::Track track = player_.musicPlayer().currentMedia();
  // Nothing to like without a current item.
  like_->setVisible(player_.musicPlayer().mediaItem.value().has_value() && !isTrackNull(track));
  // New details of the same track (its metadata refreshed) are shown as well.
  if (track_ && *track_ == track) return;
  // Compared before track_ is overwritten, as the old id is gone afterwards.
  const bool sameTrack = track_ && track_->id() == track.id();
  track_ = track;
  title_->setText(track.title());
  // The deletion is deferred, so a links widget that is still handling an event can finish. The
  // pointer is set to the replacement below.
  if (artists_) artists_->deleteLater();
  InlineMetadataText::Look look;
  look.font = pixelFont(AppTextSizes::body);
  look.color = withAlpha(AppColors::text, 0.75);
  // A link slides the player down and opens its page on the shell.
  artists_ = playerTrackLinks(
      this, track, true, look,
      [overlay = &overlay_] { overlay->hidePlayer(); }, controls_);
  names_->addWidget(artists_);
  const auto& art = track.thumbnail();
  // The backdrop tries the high variant first and has the low one as its fallback. A track without
  // any address yields an empty string, which clears the blurred picture.
  background_->setUrls(variantOr(art.urlHigh(), art.url()).value_or(QString()),
                       variantOr(art.urlLow(), art.url()));
  // The liked and downloaded states belong to the id; they are asked again for another track.
  if (sameTrack) return;
  // The earlier track's heart must not stay lit while the answer for this one is on its way.
  liked_ = false;
  like_->setLiked(false);
  lookUpLiked();
  lookUpDownload();
}

// Starts a look-up of the liked state under a new number, which makes answers to earlier ones
// stale.
void AudioPlayerView::lookUpLiked() {
  // A look-up for an earlier track, or an earlier state of the library, is dropped when it
  // answers late.
  const quint64 generation = ++trackGeneration_;
  // The number has already been raised, so returning here still cancels a look-up under way. The
  // id "Null" marks a track with nothing to look up.
  if (!likes_.isTrackLiked || !track_ || track_->id() == QStringLiteral("Null")) return;
  loadLiked(this, generation, track_->id());
}

void AudioPlayerView::lookUpDownload() {
  const quint64 generation = ++downloadGeneration_;
  // Hidden until the answer arrives. The heart differs: lookUpLiked leaves it as it is, so a
  // change in the library does not make it flicker.
  offline_->hide();
  if (!downloads_ || !track_ || isTrackNull(*track_)) return;
  loadDownloaded(this, generation, *track_);
}

// Runs on after the caller has returned, so it takes its parameters by value. The view may be
// destroyed during the wait, which is why self is checked again before it is used.
QCoro::Task<> AudioPlayerView::loadDownloaded(QPointer<AudioPlayerView> self, quint64 generation,
                                              bridge::Track track) {
  bool downloaded = false;
  try {
    auto asking = self->downloads_->getDownloadInfo(std::move(track));
    downloaded = (co_await asking).has_value();
  } catch (...) {
    // A failed look-up shows the track as not downloaded.
  }
  // The answer for an earlier track, or an earlier state of the downloads, is dropped.
  if (!self || self->downloadGeneration_ != generation) co_return;
  self->offline_->setVisible(downloaded);
}

// Off and all share one glyph and differ in colour alone; one has its own glyph. This runs on the
// player's report and not on the menu choice, so the icon shows the mode really in force.
void AudioPlayerView::showLoopMode(player::LoopMode mode) {
  switch (mode) {
    case player::LoopMode::off:
      loop_->setGlyph(Glyph::loop, kPlayerIdleIcon);
      break;
    case player::LoopMode::one:
      loop_->setGlyph(Glyph::loopOne, AppColors::secondAccent);
      break;
    case player::LoopMode::all:
      loop_->setGlyph(Glyph::loop, AppColors::secondAccent);
      break;
  }
}

void AudioPlayerView::showShuffle(bool on) {
  // Remembered for the button, which requests the opposite of this value.
  shuffleShown_ = on;
  shuffle_->setGlyph(Glyph::shuffle, on ? AppColors::secondAccent : kPlayerIdleIcon);
}

void AudioPlayerView::openLoopMenu() {
  // An earlier menu is closed first, so that two are not open together.
  if (loopMenu_) loopMenu_->close();
  const auto& texts = textsOf(this);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("playerLoopMenu"));
  AppTheme().apply(menu);
  // The menu deletes itself on closing, so loopMenu_ has to become null by then, or the check at
  // the top would reach a deleted menu.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto& music = player_.musicPlayer();
  const std::array<std::pair<QString, player::LoopMode>, 3> entries{{
      {texts.playerLoopOff(), player::LoopMode::off},
      {texts.playerLoopOne(), player::LoopMode::one},
      {texts.playerLoopAll(), player::LoopMode::all},
  }};
  for (const auto& [label, mode] : entries) {
    QAction* action = menu->addAction(label);
    connect(action, &QAction::triggered, this, [&music, mode] { music.setLoopMode(mode); });
  }
  loopMenu_ = menu;
  // Opens at the button's lower left corner and returns at once; the choice arrives later through
  // the actions.
  menu->popup(loop_->mapToGlobal(QPoint(0, loop_->height())));
}

void AudioPlayerView::openTimer() {
  Navigator* navigator = navigatorOf(this);
  // Outside a navigator there is nowhere to push the page, so the press does nothing.
  if (!navigator) return;
  RouteMatch route;
  route.name = QStringLiteral("SleepTimer");
  navigator->push(timerPage(), route);
}

void AudioPlayerView::openOptions() {
  const auto current = player_.musicPlayer().queueManager().currentTrack();
  TrackSheetOptions options;
  // The song's information opens on the shell, under the player: the player slides down first.
  options.stepAside = [overlay = &overlay_] { overlay->hidePlayer(); };
  // The sheet opens even when the queue has no current track; it is then given the null track.
  showMoreBottomSheet(this, current ? *current : trackNull(), std::move(options));
}

void AudioPlayerView::openLink() {
  const QString text = player_.musicPlayer().currentMedia().url().value_or(QString());
  // The address comes from a plug-in: only a web address goes to the system's opener, never a
  // local file or another program's scheme.
  const QUrl url(text, QUrl::StrictMode);
  // An empty text, a malformed address or one without a scheme fails this test and ends in the
  // message. QUrl reports schemes in lower case, so the comparison also accepts one written in
  // capitals.
  const bool web = !text.isEmpty() && url.isValid() &&
                   (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
  if (!web) {
    SnackbarService::showMessage(textsOf(this).snackbarCouldNotOpenLink());
    return;
  }
  launch_Url(url);
}

QCoro::Task<> AudioPlayerView::loadLiked(QPointer<AudioPlayerView> self, quint64 generation,
                                         QString mediaId) {
  // The id is the coroutine's own copy, so it stays valid during the wait even if the page has
  // moved on to another track.
  auto asking = self->likes_.isTrackLiked(mediaId);
  const bool liked = co_await asking;
  // The view may be gone, or a newer look-up or a press on the heart may have raised the number;
  // the answer is then out of date.
  if (!self || self->trackGeneration_ != generation) co_return;
  self->liked_ = liked;
  self->like_->setLiked(liked);
}

// Handles a press on the heart. Without a track or a way to store the state it does nothing, and
// no message appears.
void AudioPlayerView::setLiked(bool liked) {
  if (!track_ || !likes_.setTrackLiked) return;
  // Shown at once; the library stores it meanwhile, and a look-up still on its way is dropped.
  ++trackGeneration_;
  // The number is raised before this call and not after it: a look-up that the library's own
  // change starts from here gets a newer number and stays valid.
  auto storing = likes_.setTrackLiked(*track_, liked);
  liked_ = liked;
  like_->setLiked(liked);
  const auto& texts = textsOf(this);
  SnackbarService::showMessage(liked ? texts.playerLiked(track_->title())
                                     : texts.playerUnliked(track_->title()));
}

void AudioPlayerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  background_->setGeometry(rect());
  // The background belongs to no layout; it is sized by hand and kept beneath its siblings.
  background_->lower();
  // Returns early while the mode stays the same, so the sheet and the side panel are placed
  // separately for the new size.
  relayout();
  placeSheet();
  placeSidePanel();
}

void AudioPlayerView::placeSheet() {
  if (!stacked_) {
    // The wide layout shows the queue in the side panel, so the sheet is given an empty area.
    sheet_->setSheetArea(QRect());
    return;
  }
  // The sheet may cover the whole page, the header included, up to below the caption.
  sheet_->setSheetArea(rect(), topInset_);
}

// Chooses between the narrow and the wide mode and applies what depends on it. The window's width
// decides, not the view's own, and a width equal to stackedUpTo still counts as narrow.
void AudioPlayerView::relayout() {
  const QWidget* win = window();
  const bool stacked = (win ? win->width() : width()) <= stackedUpTo;
  // laidOut_ lets the first call through even when the mode equals the initial value of stacked_.
  if (laidOut_ && stacked == stacked_) return;
  laidOut_ = true;
  stacked_ = stacked;
  // The narrow layout keeps the queue in its sheet, the wide one beside the player.
  upNextButton_->setVisible(!stacked);
  // Measured after the queue button is shown or hidden, since a hidden button takes no room in the
  // hint. The larger hint goes to both boxes.
  const int sides = std::max(leading_->sizeHint().width(), actions_->sizeHint().width());
  leading_->setFixedWidth(sides);
  actions_->setFixedWidth(sides);
  placeSheet();
  applyMargins();
  placeSidePanel();
}

void AudioPlayerView::applyMargins() {
  // The cast relies on the constructor having installed a vertical box layout on this view.
  auto* page = static_cast<QBoxLayout*>(layout());
  if (stacked_) {
    // Room under the controls for the peeking queue sheet.
    page->setContentsMargins(AppSpacing::xl, AppSpacing::m + topInset_, AppSpacing::xl,
                             AppSpacing::xl + UpNextPanel::defaultPeekHeight);
    page->setSpacing(AppSpacing::m);
    return;
  }
  const QMargins margins = wideMargins(width());
  // On a page 1300 px wide without an inset the margins are 48, 12, 28 and 24, with a spacing of 8
  // under the header.
  page->setContentsMargins(margins.left(), 12 + topInset_, margins.right(), margins.bottom());
  page->setSpacing(margins.top());
}

void AudioPlayerView::showEvent(QShowEvent* event) {
  // Sets the top inset before relayout uses it. By the time of showing, the view has its place in
  // the widget tree, so the frame around it can be found.
  followFrame();
  relayout();
  QWidget::showEvent(event);
}

void AudioPlayerView::followFrame() {
  // Under an immersive caption the header starts below the caption.
  auto apply = [this](int inset) {
    topInset_ = inset;
    applyMargins();
    placeSheet();
  };
  WindowFrame* frame = nullptr;
  // Climbs the parents and stops at the nearest window frame; without one, frame stays null.
  for (QWidget* w = parentWidget(); w && !frame; w = w->parentWidget())
    frame = qobject_cast<WindowFrame*>(w);
  // Connects again only when the frame has changed. The view can be shown many times, and a
  // connection per showing would run the handler several times for one change.
  if (frame != frame_) {
    if (frame_) disconnect(frame_, nullptr, this, nullptr);
    frame_ = frame;
    if (frame_) connect(frame_, &WindowFrame::contentTopInsetChanged, this, apply);
  }
  // Applies the present inset at once, as the signal tells of later changes only.
  apply(WindowFrame::topInsetFor(this));
}

}  // namespace corvane::app
