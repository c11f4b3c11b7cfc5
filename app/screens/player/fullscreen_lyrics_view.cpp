#include "app/screens/player/fullscreen_lyrics_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/core/utils/settle.h"
#include "app/navigation/navigator.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/player/artwork_ambient_background.h"
#include "app/screens/player/play_pause_button.h"
#include "app/screens/player/track_texts.h"
#include "app/screens/player/player_progress_bar.h"
#include "app/screens/player/fullscreen_synced_lyrics.h"
#include "app/screens/player/lyrics_search.h"
#include "app/screens/player/player_views_kit.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/sheets/sheet_kit.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/player/up_next_panel.h"
#include "app/screens/widgets/window_frame.h"
#include "app/services/corvane_music_player.h"
#include "app/services/keyboard_shortcuts_service.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app {

using blocs::LyricsState;
using blocs::LyricsStateKind;
using player_views::viewLabel;
using player_views::viewLine;
using std::chrono::milliseconds;

namespace {

constexpr int kTransportMaxWidth = 880;
constexpr int kPlainMaxWidth = 880;
constexpr int kSheetMaxWidth = 560;

QString pillStyle(bool filled) {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: none; border-radius: 18px; "
             "padding: 0 16px; }"
             "QPushButton:hover { background: %3; }"
             "QPushButton:disabled { color: %4; }")
      .arg(filled ? AppColors::accent.name()
                  : withAlpha(AppColors::onBackground, 0.1).name(QColor::HexArgb),
           AppColors::lightText.name(),
           filled ? AppColors::accent.lighter(115).name()
                  : withAlpha(AppColors::onBackground, 0.18).name(QColor::HexArgb),
           withAlpha(AppColors::lightText, 0.4).name(QColor::HexArgb));
}

QPushButton* pillButton(const QString& name, const QString& text, std::optional<Glyph> glyph,
                        bool filled, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFixedHeight(36);
  button->setFont(pixelFont(AppTextSizes::subtitle, QFont::DemiBold));
  button->setCursor(Qt::PointingHandCursor);
  if (glyph) button->setIcon(glyphIcon(*glyph, AppColors::lightText, 18));
  button->setStyleSheet(pillStyle(filled));
  return button;
}

// One entry of the lyrics settings sheet: glyph, bold title and a subtitle.
class LyricsMenuEntry : public Clickable {
 public:
  LyricsMenuEntry(Glyph glyph, QString title, QString subtitle, bool enabled, QWidget* parent)
      : Clickable(parent), glyph_(glyph) {
    setAccessibleName(title);
    setEnabled(enabled);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(56, 10, 16, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(AppSpacing::xxs);
    const double strength = enabled ? 1.0 : 0.4;
    auto* t = viewLabel(QStringLiteral("entryTitle"), AppTextSizes::body, QFont::Bold,
                        withAlpha(AppColors::lightText, strength), this);
    t->setText(title);
    t->setWordWrap(true);
    auto* s = viewLabel(QStringLiteral("entrySubtitle"), AppTextSizes::small, QFont::Normal,
                        withAlpha(AppColors::text, 0.6 * strength), this);
    s->setText(subtitle);
    s->setWordWrap(true);
    texts->addWidget(t);
    texts->addWidget(s);
    row->addLayout(texts, 1);
  }

 protected:
  void paintContent(QPainter& painter) override {
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered() && isEnabled()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withAlpha(AppColors::onBackground, 0.05));
      painter.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 12, 12);
    }
    const QColor color = withAlpha(AppColors::text, isEnabled() ? 0.9 : 0.35);
    paintGlyph(painter, glyph_, QRectF(18, height() / 2.0 - 12, 24, 24), color);
  }

 private:
  Glyph glyph_;
};

// The sheet behind the page's more button.
class LyricsSettingsSheet : public QWidget {
 public:
  LyricsSettingsSheet(QWidget* caller, bool loaded, bool synced,
                      std::function<void(FullscreenLyricsView::Action)> choose)
      : caller_(caller) {
    setObjectName(QStringLiteral("lyricsSettingsSheet"));
    const auto& t = textsOf(caller);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 10, 8, 16);
    column->setSpacing(AppSpacing::xxs);
    auto* handle = new QWidget(this);
    handle->setFixedSize(40, 4);
    handle->setAttribute(Qt::WA_StyledBackground);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                              .arg(withAlpha(AppColors::text, 0.3).name(QColor::HexArgb)));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(AppSpacing::s);
    using Action = FullscreenLyricsView::Action;
    auto add = [&](Glyph glyph, const QString& title, const QString& subtitle, bool enabled,
                   Action action) {
      auto* entry = new LyricsMenuEntry(glyph, title, subtitle, enabled, this);
      connect(entry, &QAbstractButton::clicked, this, [this, choose, action] {
        if (auto* route = ModalRoute::of(this)) route->pop();
        choose(action);
      });
      column->addWidget(entry);
      entries_ << entry;
    };
    add(Glyph::search, t.lyricsSettingsSearchTitle(), t.lyricsSettingsSearchSubtitle(), true,
        Action::search);
    add(Glyph::refresh, t.lyricsSettingsSyncTitle(), t.lyricsSettingsSyncSubtitle(), synced,
        Action::timing);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;")
                               .arg(withAlpha(AppColors::onBackground, 0.08).name(QColor::HexArgb)));
    column->addWidget(divider);
    add(Glyph::download, t.lyricsSettingsSaveTitle(), t.lyricsSettingsSaveSubtitle(), loaded,
        Action::save);
    add(Glyph::trash, t.lyricsSettingsDeleteTitle(), t.lyricsSettingsDeleteSubtitle(), loaded,
        Action::remove);
  }
  QSize sizeHint() const override {
    return sheetSize(this, caller_, kSheetMaxWidth, layout()->sizeHint().height());
  }

 protected:
  void paintEvent(QPaintEvent*) override { paintSheetPanel(this, rect(), 20, false); }

 private:
  QWidget* caller_;
  QList<QWidget*> entries_;
};

}  // namespace

FullscreenLyricsView::FullscreenLyricsView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), state_(LyricsState::initial()) {
  setObjectName(QStringLiteral("fullscreenLyricsView"));
  setFocusPolicy(Qt::StrongFocus);
  const auto& t = textsOf(this);
  auto& music = services_.player->musicPlayer();
  background_ = new ArtworkAmbientBackground(QString(), std::nullopt, this);

  column_ = new QWidget(this);
  columnLayout_ = new QVBoxLayout(column_);
  columnLayout_->setContentsMargins(0, 0, 0, 0);
  columnLayout_->setSpacing(0);

  // Title bar.
  titleBar_ = new QWidget(column_);
  titleBar_->setObjectName(QStringLiteral("lyricsTitleBar"));
  auto* bar = new QHBoxLayout(titleBar_);
  bar->setContentsMargins(AppSpacing::m, AppSpacing::s, AppSpacing::m, AppSpacing::s);
  bar->setSpacing(AppSpacing::s);
  backButton_ = new IconButton(Glyph::chevronDown, t.settingsBack(), [this] { back(); },
                               titleBar_, 44);
  bar->addWidget(backButton_);
  headerColumn_ = new QVBoxLayout;
  headerColumn_->setSpacing(AppSpacing::xxs);
  title_ = viewLine(QStringLiteral("lyricsTrackTitle"), AppTextSizes::large, QFont::Bold,
                    AppColors::lightText, titleBar_);
  headerColumn_->addWidget(title_);
  bar->addLayout(headerColumn_, 1);
  fullscreenButton_ = new IconButton(Glyph::fullscreen, t.lyricsEnterFullscreen(),
                                     [this] { setFullscreen(true); }, titleBar_, 40);
  upNextButton_ = new IconButton(Glyph::queue, t.upNextTitle(), [this] {
    if (wide()) {
      sidePanelOpen_ = !sidePanelOpen_;
      animateSidePanel();
    } else {
      upNextController_->toggle();
    }
  }, titleBar_, 40);
  more_ = new IconButton(Glyph::more, t.tooltipMoreOptions(), [this] { openSettings(); },
                         titleBar_, 40);
  bar->addWidget(fullscreenButton_);
  bar->addWidget(upNextButton_);
  bar->addWidget(more_);
  columnLayout_->addWidget(titleBar_);

  // Body: the lyrics beside the side panel slot.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  area_ = new QWidget(column_);
  area_->setObjectName(QStringLiteral("lyricsArea"));
  areaLayout_ = new QVBoxLayout(area_);
  areaLayout_->setContentsMargins(0, 0, 0, 0);
  row->addWidget(area_, 1);
  sideSlot_ = new QWidget(column_);
  sideSlot_->setObjectName(QStringLiteral("lyricsUpNextSlot"));
  sideSlot_->setFixedWidth(0);
  row->addWidget(sideSlot_);
  UpNextPanel::Options side;
  side.desktopMode = true;
  side.onClose = [this] {
    sidePanelOpen_ = false;
    animateSidePanel();
  };
  side.stepAside = [self = QPointer<FullscreenLyricsView>(this)] {
    if (self) self->stepAside();
  };
  // Built once and kept while hidden, so the queue keeps its place.
  sidePanel_ = new UpNextPanel(*services_.player, side, sideSlot_);
  columnLayout_->addLayout(row, 1);
  sideAnimation_ = new QVariantAnimation(this);
  sideAnimation_->setDuration(240);
  sideAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(sideAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    sideSlot_->setFixedWidth(v.toInt());
    relayout();
  });

  // Timing panel.
  timingPanel_ = new QWidget(column_);
  timingPanel_->setObjectName(QStringLiteral("lyricsTimingPanel"));
  timingPanel_->setAttribute(Qt::WA_StyledBackground);
  timingPanel_->setStyleSheet(QStringLiteral("#lyricsTimingPanel { background: %1; }")
                                  .arg(withAlpha(AppColors::scrim, 0.55).name(QColor::HexArgb)));
  auto* timingRow = new QHBoxLayout(timingPanel_);
  timingRow->setContentsMargins(16, 10, 16, 10);
  timingRow->setSpacing(AppSpacing::s);
  timingRow->addStretch(1);
  auto* earlier = pillButton(QStringLiteral("lyricsTimingEarlier"), t.lyricsTimingEarlier(),
                             Glyph::minus, false, timingPanel_);
  connect(earlier, &QPushButton::clicked, this, [this] { nudgeOffset(timingStep); });
  auto* offset = pillButton(QStringLiteral("lyricsTimingOffset"), QString(), std::nullopt, false,
                            timingPanel_);
  offset->setToolTip(t.lyricsSyncTapToReset());
  QFont figures = pixelFont(AppTextSizes::subtitle, QFont::Bold);
  offset->setFont(figures);
  connect(offset, &QPushButton::clicked, this, [this] { resetOffset(); });
  offsetLabel_ = new QLabel(offset);
  offsetLabel_->hide();  // the button shows the text; the label keeps it readable for tests
  auto* later = pillButton(QStringLiteral("lyricsTimingLater"), t.lyricsTimingLater(), Glyph::plus,
                           false, timingPanel_);
  connect(later, &QPushButton::clicked, this, [this] { nudgeOffset(-timingStep); });
  auto* cancel = pillButton(QStringLiteral("lyricsTimingCancel"), t.buttonCancel(), std::nullopt,
                            false, timingPanel_);
  connect(cancel, &QPushButton::clicked, this, [this] { cancelTiming(); });
  auto* store = pillButton(QStringLiteral("lyricsTimingSave"), t.lyricsTimingSave(), std::nullopt,
                           true, timingPanel_);
  connect(store, &QPushButton::clicked, this, [this] { saveTiming(); });
  for (QWidget* w : {static_cast<QWidget*>(earlier), static_cast<QWidget*>(offset),
                     static_cast<QWidget*>(later), static_cast<QWidget*>(cancel),
                     static_cast<QWidget*>(store)})
    timingRow->addWidget(w);
  timingRow->addStretch(1);
  timingPanel_->hide();
  columnLayout_->addWidget(timingPanel_);

  // Transport.
  // As wide as the lyrics area gives it, up to its limit, in the middle.
  transportRow_ = new QWidget(column_);
  auto* transportColumn = centredColumn(transportRow_, kTransportMaxWidth);
  transport_ = transportColumn->parentWidget();
  transport_->setObjectName(QStringLiteral("lyricsTransport"));
  transportColumn->setContentsMargins(AppSpacing::xl, AppSpacing::s, AppSpacing::xl, AppSpacing::l);
  transportColumn->setSpacing(AppSpacing::xs);
  auto* hairline = new QWidget(transport_);
  hairline->setFixedHeight(1);
  hairline->setAttribute(Qt::WA_StyledBackground);
  hairline->setStyleSheet(QStringLiteral("background: %1;")
                              .arg(withAlpha(AppColors::onBackground, 0.08).name(QColor::HexArgb)));
  transportColumn->addWidget(hairline);
  transportColumn->addWidget(new PlayerProgressBar(*services_.player, transport_));
  auto* controls = new QHBoxLayout;
  controls->setSpacing(18);
  controls->addStretch(1);
  controls->addWidget(new IconButton(Glyph::skipPrevious, t.trayPrevious(), [&music] {
    auto skipping = music.skipToPrevious();
  }, transport_, 44));
  playSlot_ = new QWidget(transport_);
  playPause_ = new PlayPauseButton(
      48,
      [this, &music] {
        const bool completed = services_.mini && services_.mini->state().isCompleted;
        auto playing = [](player::CorvaneMusicPlayer& m, bool fromStart) -> QCoro::Task<> {
          if (fromStart) {
            auto seek = m.seek(player::Duration(0));
            co_await seek;
          }
          auto play = m.play();
          co_await play;
        };
        auto run = playing(music, completed);
      },
      [&music] { auto pausing = music.pause(); }, music.engine().playing(), playSlot_);
  // The button's glow reaches past its 48 px circle; the spinner sits where the circle is.
  playSlot_->setFixedSize(playPause_->sizeHint());
  playSpinner_ = new ProgressSpinner(AppColors::accent, 22, 2.5, playSlot_);
  playSpinner_->setGeometry((playSlot_->width() - 22) / 2, (playSlot_->height() - 22) / 2, 22, 22);
  playSpinner_->hide();
  controls->addWidget(playSlot_);
  controls->addWidget(new IconButton(Glyph::skipNext, t.trayNext(), [&music] {
    auto skipping = music.skipToNext();
  }, transport_, 44));
  controls->addStretch(1);
  transportColumn->addLayout(controls);
  columnLayout_->addWidget(transportRow_);

  exitFullscreen_ = new IconButton(Glyph::fullscreenExit, t.lyricsExitFullscreen(),
                                   [this] { setFullscreen(false); }, this, 44);
  exitFullscreen_->hide();

  upNextController_ = std::make_unique<UpNextPanelController>();
  UpNextPanel::Options sheet;
  sheet.hideWhenCollapsed = true;
  sheet.controller = upNextController_.get();
  sheet.stepAside = side.stepAside;
  upNextSheet_ = new UpNextPanel(*services_.player, sheet, this);

  // Opening: the offset and key of lyrics already loaded for this track.
  shownTrackId_ = music.currentMedia().id();
  const LyricsState& current = services_.lyrics->state();
  if (current.kind == LyricsStateKind::loaded && current.track.id() == shownTrackId_) {
    offset_ = storedOffset(current);
    lyricsKey_ = keyOf(current);
  }
  subscriptions_.push_back(music.mediaItem.listen([this](const auto&) { onTrack(); }));
  subscriptions_.push_back(
      services_.lyrics->listen([this](const LyricsState& state) { onLyricsChanged(state); }));
  if (services_.mini) {
    subscriptions_.push_back(services_.mini->listen(
        [this](const blocs::MiniPlayerState& state) { showPlayState(state); }));
  }
  showOffset();
  relayout();
}

FullscreenLyricsView::~FullscreenLyricsView() { subscriptions_.clear(); }

void FullscreenLyricsView::open(QWidget* from) {
  Navigator* navigator = navigatorOf(from);
  if (!navigator) return;
  RouteMatch route;
  route.name = QStringLiteral("FullscreenLyrics");
  navigator->push(page(), route);
}

bool FullscreenLyricsView::wide() const {
  const QWidget* win = window();
  return (win ? win->width() : width()) > wideAbove;
}

std::optional<FullscreenLyricsView::LyricsKey> FullscreenLyricsView::keyOf(
    const LyricsState& state) {
  if (state.kind != LyricsStateKind::loaded) return std::nullopt;
  const auto& lyrics = state.lyrics;
  return LyricsKey{state.track.id(), lyrics.id(),
                   lyrics.lyricsSynced() ? *lyrics.lyricsSynced() : lyrics.lyricsPlain()};
}

milliseconds FullscreenLyricsView::storedOffset(const LyricsState& state) const {
  return milliseconds(state.lyrics.offset().value_or(0));
}

void FullscreenLyricsView::stepAside() {
  if (auto* overlay = KeyboardShortcutsHandler::playerOverlayAccessor()
                          ? KeyboardShortcutsHandler::playerOverlayAccessor()()
                          : nullptr)
    overlay->hidePlayer();
  if (Navigator* navigator = navigatorOf(this)) navigator->pop();
}

void FullscreenLyricsView::onTrack() {
  const bridge::Track track = services_.player->musicPlayer().currentMedia();
  if (track_ && *track_ == track) return;
  track_ = track;
  const auto& t = textsOf(this);
  player_views::setElidedText(
      title_, track.id() == QStringLiteral("Null") ? t.lyricsTitle() : track.title());
  if (links_) links_->deleteLater();
  InlineMetadataText::Look look;
  look.font = pixelFont(AppTextSizes::small);
  look.color = withAlpha(AppColors::text, 0.75);
  // A link leaves the player for the artist's page.
  links_ = playerTrackLinks(
      this, track, false, look,
      [self = QPointer<FullscreenLyricsView>(this)] {
        if (self) self->stepAside();
      },
      titleBar_);
  headerColumn_->addWidget(links_);
  const auto& art = track.thumbnail();
  auto variantOr = [](const std::optional<QString>& variant, const QString& plain) {
    return variant && !variant->isEmpty() ? *variant : plain;
  };
  background_->setUrls(variantOr(art.urlHigh(), art.url()), variantOr(art.urlLow(), art.url()));
}

void FullscreenLyricsView::onLyricsChanged(const LyricsState& state) {
  const bool trackChanged = state.track.id() != shownTrackId_;
  const auto key = keyOf(state);
  const bool lyricsChanged = key && lyricsKey_ && *key != *lyricsKey_;
  if (trackChanged || lyricsChanged) {
    shownTrackId_ = state.track.id();
    timing_ = false;
    offset_ = milliseconds(0);
    lyricsKey_.reset();
  }
  if (key) lyricsKey_ = key;
  // A reload of the same lyrics (after a save) keeps an offset being edited.
  if (state.kind == LyricsStateKind::loaded && !timing_) offset_ = storedOffset(state);
  state_ = state;
  showOffset();
  refreshArea();
  relayout();
}

void FullscreenLyricsView::refreshArea() {
  const auto& t = textsOf(this);
  const bool isWide = wide();
  const auto& lyrics = state_.lyrics;
  const bool hasLines =
      lyrics.parsedLyrics() && !lyrics.parsedLyrics()->lyrics().isEmpty();
  QString signature;
  switch (state_.kind) {
    case LyricsStateKind::initial:
    case LyricsStateKind::loading: signature = QStringLiteral("spinner"); break;
    case LyricsStateKind::noPlugin: signature = QStringLiteral("noPlugin"); break;
    case LyricsStateKind::error: signature = QStringLiteral("none"); break;
    case LyricsStateKind::loaded: {
      const auto key = keyOf(state_);
      const QString keyText = std::get<0>(*key) + u'\x1f' + std::get<1>(*key) + u'\x1f' +
                              std::get<2>(*key);
      if (hasLines) {
        signature = QStringLiteral("synced|") + keyText;
      } else if (!lyrics.lyricsPlain().trimmed().isEmpty()) {
        signature = QStringLiteral("plain|") + keyText;
      } else {
        signature = QStringLiteral("none");
      }
      break;
    }
  }
  const bool synced = signature.startsWith(QStringLiteral("synced|"));
  if (synced && signature == areaSignature_) {
    if (auto* list = syncedLyrics()) list->setInputs(state_, offset_, isWide, !fullscreen_);
    return;
  }
  // Messages carry the search button only outside full-screen mode; plain text its size.
  if (!synced) signature += (fullscreen_ ? u'F' : u'-') + QString(isWide ? u'W' : u'N');
  if (signature == areaSignature_) return;
  areaSignature_ = signature;
  if (areaContent_) areaContent_->deleteLater();
  areaContent_ = nullptr;

  if (synced) {
    areaContent_ = new FullscreenSyncedLyrics(*services_.player, state_, offset_, isWide,
                                              !fullscreen_, area_);
  } else if (signature.startsWith(QStringLiteral("spinner"))) {
    auto* holder = new QWidget(area_);
    auto* centre = new QVBoxLayout(holder);
    centre->addWidget(new ProgressSpinner(AppColors::accent, 36, 3, holder), 0, Qt::AlignCenter);
    areaContent_ = holder;
  } else if (signature.startsWith(QStringLiteral("plain|"))) {
    auto* scroll = pageScrollArea(area_);
    scroll->setObjectName(QStringLiteral("plainLyrics"));
    auto* content = new QWidget();
    auto* centred = new QHBoxLayout(content);
    centred->setContentsMargins(32, 36, 32, 36);
    auto* text = viewLabel(QStringLiteral("plainLyricsText"),
                           isWide ? PlayerViewsTheme::plainLyricsWide : PlayerViewsTheme::plainLyrics,
                           QFont::Medium, withAlpha(AppColors::onBackground, 0.85), content);
    text->setMaximumWidth(kPlainMaxWidth);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setTextFormat(Qt::RichText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setText(QStringLiteral("<p align=\"center\" style=\"line-height:175%\">") +
                  lyrics.lyricsPlain().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                  QStringLiteral("</p>"));
    centred->addWidget(text, 1, Qt::AlignHCenter);
    setPageContent(scroll, content);
    areaContent_ = scroll;
  } else {
    showMessage(state_.kind == LyricsStateKind::noPlugin ? t.playerLyricsNoPlugin()
                                                         : t.playerNoLyricsFound());
  }
  if (areaContent_) areaLayout_->addWidget(areaContent_);
}

void FullscreenLyricsView::showMessage(const QString& text) {
  auto* holder = new QWidget(area_);
  holder->setObjectName(QStringLiteral("lyricsMessage"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(AppSpacing::xxl, AppSpacing::xl, AppSpacing::xxl, AppSpacing::xl);
  column->setSpacing(14);
  column->addStretch(1);
  auto* icon = new QLabel(holder);
  icon->setPixmap(glyphIcon(Glyph::lyrics, withAlpha(AppColors::text, 0.6), 44).pixmap(44, 44));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* label = viewLabel(QStringLiteral("lyricsMessageText"), PlayerViewsTheme::message,
                          QFont::Medium, withAlpha(AppColors::onBackground, 0.7), holder);
  label->setText(text);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setMaximumWidth(560);
  // Centred by stretches, not by the column's alignment: an aligned label is given the width of
  // its size hint but the height its lines take at the column's width, one line too few.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addWidget(label, 100);
  centred->addStretch(1);
  column->addLayout(centred);
  if (!fullscreen_) {
    auto* search = new QPushButton(textsOf(this).lyricsSettingsSearchTitle(), holder);
    search->setObjectName(QStringLiteral("lyricsMessageSearch"));
    search->setIcon(glyphIcon(Glyph::search, AppColors::accent, 18));
    search->setFont(pixelFont(AppTextSizes::body, QFont::DemiBold));
    search->setCursor(Qt::PointingHandCursor);
    search->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; "
                                         "border: none; padding: 8px 12px; }")
                              .arg(AppColors::accent.name()));
    connect(search, &QPushButton::clicked, this, [this] { openSettings(); });
    column->addWidget(search, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  areaContent_ = holder;
}

FullscreenSyncedLyrics* FullscreenLyricsView::syncedLyrics() const {
  return qobject_cast<FullscreenSyncedLyrics*>(areaContent_);
}

QLabel* FullscreenLyricsView::plainText() const {
  return areaContent_ ? areaContent_->findChild<QLabel*>(QStringLiteral("plainLyricsText"))
                      : nullptr;
}

QString FullscreenLyricsView::message() const {
  auto* label = areaContent_ ? areaContent_->findChild<QLabel*>(QStringLiteral("lyricsMessageText"))
                             : nullptr;
  return label ? label->text() : QString();
}

QWidget* FullscreenLyricsView::messageSearchButton() const {
  return areaContent_ ? areaContent_->findChild<QWidget*>(QStringLiteral("lyricsMessageSearch"))
                      : nullptr;
}

QWidget* FullscreenLyricsView::timingButton(const QString& name) const {
  return timingPanel_->findChild<QWidget*>(name);
}

void FullscreenLyricsView::showOffset() {
  const qint64 ms = offset_.count();
  const QString text = (ms >= 0 ? QStringLiteral("+") : QString()) +
                       QString::number(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
  offsetLabel_->setText(text);
  if (auto* button = qobject_cast<QPushButton*>(timingButton(QStringLiteral("lyricsTimingOffset"))))
    button->setText(text);
}

void FullscreenLyricsView::showPlayState(const blocs::MiniPlayerState& state) {
  const bool waiting = state.isBuffering || state.isLoadingTrack;
  playSpinner_->setVisible(waiting);
  playPause_->setVisible(!waiting);
  playPause_->setPlaying(state.isPlaying);
}

void FullscreenLyricsView::relayout() {
  const bool isWide = wide();
  titleBar_->setVisible(!fullscreen_);
  transportRow_->setVisible(!fullscreen_);
  timingPanel_->setVisible(timing_ && !fullscreen_);
  if (timingPanel_->isVisible()) timingPanel_->setMaximumHeight(int(height() * 0.45));
  exitFullscreen_->setVisible(fullscreen_);
  sideSlot_->setVisible(isWide && !fullscreen_);
  {
    const int w = sideSlot_->width();
    // The panel keeps its width and slides in from the right edge.
    sidePanel_->setGeometry(w - sidePanelWidth - 16, 12, sidePanelWidth,
                            std::max(0, sideSlot_->height() - 24));
  }
  if (isWide || fullscreen_) {
    upNextController_->collapse();
    upNextSheet_->hide();
  } else {
    // Over the body, below the title bar.
    const int top = titleBar_->isVisible() ? titleBar_->geometry().bottom() + 1 : 0;
    upNextSheet_->setSheetArea(QRect(0, top, width(), height() - top));
  }
  backButton_->setEnabled(!saving_);
  more_->setEnabled(!saving_);
  for (QPushButton* button : timingPanel_->findChildren<QPushButton*>()) button->setEnabled(!saving_);
  const int inset = WindowFrame::topInsetFor(this);
  columnLayout_->setContentsMargins(0, fullscreen_ ? 0 : inset, 0, 0);
  const QSize hint = exitFullscreen_->sizeHint();
  exitFullscreen_->setGeometry(width() - 16 - hint.width(), inset + 8, hint.width(),
                               hint.height());
  exitFullscreen_->raise();
  refreshArea();
}

void FullscreenLyricsView::animateSidePanel() {
  const int target = sidePanelOpen_ ? sidePanelWidth + 16 : 0;
  sideAnimation_->stop();
  sideAnimation_->setStartValue(sideSlot_->width());
  sideAnimation_->setEndValue(target);
  startAnimation(sideAnimation_);
}

void FullscreenLyricsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  background_->setGeometry(rect());
  background_->lower();
  column_->setGeometry(rect());
  relayout();
}

void FullscreenLyricsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setFocus(Qt::OtherFocusReason);
  // The caption turns immersive once the page shows, possibly after its first layout: the
  // title bar follows it down.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* frame = qobject_cast<WindowFrame*>(w)) {
      connect(frame, &WindowFrame::contentTopInsetChanged, this, &FullscreenLyricsView::relayout,
              Qt::UniqueConnection);
      break;
    }
  }
  relayout();
}

void FullscreenLyricsView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Backspace) {
    back();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FullscreenLyricsView::back() {
  if (fullscreen_) {
    setFullscreen(false);
    return;
  }
  if (saving_) return;
  if (upNextController_->collapse()) return;
  if (sidePanelOpen_) {
    sidePanelOpen_ = false;
    animateSidePanel();
    return;
  }
  if (timing_) {
    cancelTiming();
    return;
  }
  Navigator* navigator = navigatorOf(this);
  if (navigator && navigator->canPop()) navigator->pop();
}

void FullscreenLyricsView::setFullscreen(bool on) {
  if (on) {
    upNextController_->collapse();
    sidePanelOpen_ = false;
    sideAnimation_->stop();
    sideSlot_->setFixedWidth(0);
  }
  fullscreen_ = on;
  relayout();
  setFocus(Qt::OtherFocusReason);
}

void FullscreenLyricsView::nudgeOffset(milliseconds delta) {
  if (saving_) return;
  offset_ += delta;
  showOffset();
  refreshArea();
}

void FullscreenLyricsView::resetOffset() {
  if (saving_) return;
  offset_ = milliseconds(0);
  showOffset();
  refreshArea();
}

void FullscreenLyricsView::cancelTiming() {
  timing_ = false;
  offset_ = storedOffset(services_.lyrics->state());
  showOffset();
  relayout();
}

void FullscreenLyricsView::saveTiming() {
  const LyricsState state = services_.lyrics->state();
  if (state.kind != LyricsStateKind::loaded) return;
  auto saving = save(state, true);
}

void FullscreenLyricsView::openSettings() {
  if (saving_) return;
  const LyricsState state = services_.lyrics->state();
  const bridge::Track track = services_.player->musicPlayer().currentMedia();
  const bool loaded = state.kind == LyricsStateKind::loaded && state.track.id() == track.id();
  const bool synced = loaded && state.lyrics.parsedLyrics() &&
                      !state.lyrics.parsedLyrics()->lyrics().isEmpty();
  QPointer<FullscreenLyricsView> self(this);
  auto* sheet = new LyricsSettingsSheet(this, loaded, synced, [self](Action action) {
    if (self) self->runAction(action);
  });
  pushSheet(this, sheet, 0.54);
}

void FullscreenLyricsView::runAction(Action action) {
  const LyricsState state = services_.lyrics->state();
  const bridge::Track track = services_.player->musicPlayer().currentMedia();
  const bool loaded = state.kind == LyricsStateKind::loaded && state.track.id() == track.id();
  switch (action) {
    case Action::search:
      openSearch();
      break;
    case Action::timing:
      if (loaded && state.lyrics.parsedLyrics() && !state.lyrics.parsedLyrics()->lyrics().isEmpty()) {
        offset_ = storedOffset(state);
        timing_ = true;
        showOffset();
        relayout();
      }
      break;
    case Action::save:
      if (state.kind == LyricsStateKind::loaded) auto saving = save(state, false);
      break;
    case Action::remove: {
      auto removing = removeSaved(track);
      break;
    }
  }
}

void FullscreenLyricsView::openSearch() {
  const bridge::Track track = services_.player->musicPlayer().currentMedia();
  QStringList artists;
  for (const auto& artist : track.artists().get()) artists << artist.name();
  const std::optional<QString> album =
      track.album() ? std::optional<QString>(track.album()->title()) : std::nullopt;
  LyricsSearchDelegate::Services services;
  services.plugins = services_.plugins;
  services.db = services_.db;
  services.lyrics = services_.lyrics;
  services.player = services_.player;
  Navigator* navigator = navigatorOf(this);
  if (!navigator) return;
  auto* search = new LyricsSearchDelegate(
      track.id(), textsOf(this).lyricsSearchFieldLabel(),
      buildLyricsSearchSeedQuery(album, artists, track.title()), services, navigator);
  RouteMatch route;
  route.name = QStringLiteral("LyricsSearch");
  navigator->push(search, route);
}

QCoro::Task<> FullscreenLyricsView::save(LyricsState state, bool withTiming) {
  if (saving_) co_return;
  saving_ = true;
  relayout();
  QPointer<FullscreenLyricsView> self(this);
  const std::optional<qint64> offset =
      withTiming ? std::optional<qint64>(offset_.count()) : state.lyrics.offset();
  auto* cubit = services_.lyrics;
  auto storing = settle(cubit->setLyricsToDB(state.lyrics, state.track.id(), offset));
  const auto outcome = co_await storing;
  if (!self) co_return;
  const auto& t = textsOf(self);
  if (outcome.failed()) {
    SnackbarService::showMessage(t.lyricsSaveFailed());
  } else {
    if (withTiming && state.track.id() == self->shownTrackId_) self->timing_ = false;
    SnackbarService::showMessage(t.lyricsSaved());
  }
  self->saving_ = false;
  self->relayout();
}

QCoro::Task<> FullscreenLyricsView::removeSaved(bridge::Track track) {
  QPointer<FullscreenLyricsView> self(this);
  auto removing = settle(services_.lyrics->deleteLyricsFromDB(track));
  const auto outcome = co_await removing;
  if (self && outcome.failed()) SnackbarService::showMessage(textsOf(self).lyricsDeleteFailed());
}

}  // namespace corvane::app
