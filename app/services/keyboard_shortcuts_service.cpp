#include "app/services/keyboard_shortcuts_service.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/core/constants/sentinel_values.h"
#include "app/core/services/snackbar_service.h"
#include "app/l10n/app_localizations.h"
#include "app/routes/app_router.h"
#include "app/screens/widgets/modal_route.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/desktop_window.h"
#include "app/services/shortcut_indicator_service.h"

namespace corvane::app {

namespace {

bool isEditableText(const QWidget* w) {
  if (auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
  if (auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return !spin->isReadOnly();
  return false;
}

player::LoopMode nextLoopMode(player::LoopMode mode) {
  switch (mode) {
    case player::LoopMode::off:
      return player::LoopMode::all;
    case player::LoopMode::all:
      return player::LoopMode::one;
    case player::LoopMode::one:
      return player::LoopMode::off;
  }
  return player::LoopMode::off;
}

}  // namespace

KeyboardShortcutsHandler::KeyboardShortcutsHandler(QWidget* child, KeyboardShortcutTargets targets,
                                                   ShortcutIndicatorCubit* indicator,
                                                   QWidget* parent)
    : QWidget(parent), targets_(std::move(targets)), indicator_(indicator) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
  repeatTimer_.setInterval(volumeRepeatMs);
  connect(&repeatTimer_, &QTimer::timeout, this, &KeyboardShortcutsHandler::stepVolume);
  qApp->installEventFilter(this);
}

KeyboardShortcutsHandler::~KeyboardShortcutsHandler() {
  qApp->removeEventFilter(this);
  repeatTimer_.stop();
}

KeyboardShortcutTargets KeyboardShortcutsHandler::appTargets() {
  KeyboardShortcutTargets t;
  auto music = []() -> player::CorvaneMusicPlayer* {
    auto* cubit = corvanePlayerCubit();
    return cubit ? &cubit->musicPlayer() : nullptr;
  };
  t.playing = [music] { return music() && music()->engine().playing(); };
  // Through the player, as its play button goes: a queue restored at start has nothing open on
  // the engine yet, and the player opens its current track first.
  t.play = [music] {
    if (music()) auto playing = music()->play();
  };
  t.pause = [music] {
    if (music()) auto pausing = music()->pause();
  };
  t.skipToNext = [music] {
    if (music()) auto skipping = music()->skipToNext();
  };
  t.skipToPrevious = [music] {
    if (music()) auto skipping = music()->skipToPrevious();
  };
  t.stop = [music] {
    if (music()) auto stopping = music()->stop();
  };
  t.seekForward = [music] {
    if (music()) auto seeking = music()->seekNSecForward();
  };
  t.seekBackward = [music] {
    if (music()) auto seeking = music()->seekNSecBackward();
  };
  t.shuffleMode = [music] { return music() && music()->shuffleMode().value(); };
  t.shuffle = [music](bool on) {
    if (music()) auto shuffling = music()->shuffle(on);
  };
  t.loopMode = [music] { return music() ? music()->loopMode().value() : player::LoopMode::off; };
  t.setLoopMode = [music](player::LoopMode mode) {
    if (music()) music()->setLoopMode(mode);
  };
  t.volume = [music] { return music() ? music()->engine().volume() : 1.0; };
  t.setVolume = [music](double volume) {
    if (music()) auto setting = music()->engine().setVolume(volume);
  };
  t.currentTrack = [music]() -> std::optional<bridge::Track> {
    if (!music()) return std::nullopt;
    return music()->queueManager().currentTrack();
  };
  t.playerShown = [] {
    auto* overlay = playerOverlayAccessor() ? playerOverlayAccessor()() : nullptr;
    return overlay && overlay->state();
  };
  t.collapseUpNextPanel = [] {
    auto* overlay = playerOverlayAccessor() ? playerOverlayAccessor()() : nullptr;
    return overlay && overlay->collapseUpNextPanel();
  };
  t.hidePlayer = [] {
    if (auto* overlay = playerOverlayAccessor() ? playerOverlayAccessor()() : nullptr) {
      overlay->hidePlayer();
    }
  };
  t.isTrackLiked = [](QString mediaId) -> QCoro::Task<bool> {
    db::TrackDAO tracks(db::DBProvider::db);
    db::PlaylistDAO playlists(db::DBProvider::db, tracks);
    auto asking = playlists.isTrackLiked(mediaId);
    co_return co_await asking;
  };
  t.setTrackLiked = [](bridge::Track track, bool liked) -> QCoro::Task<> {
    db::TrackDAO tracks(db::DBProvider::db);
    db::PlaylistDAO playlists(db::DBProvider::db, tracks);
    auto storing = playlists.setTrackLiked(std::move(track), liked);
    co_await storing;
  };
  t.rootNavigator = [] { return AppRouter::globalRouterKey().currentState(); };
  t.openTimer = [](Navigator& navigator) {
    if (timerPage()) navigator.push(timerPage()(), RouteMatch{});
  };
  return t;
}

std::function<blocs::PlayerOverlayCubit*()>& KeyboardShortcutsHandler::playerOverlayAccessor() {
  static std::function<blocs::PlayerOverlayCubit*()> accessor;
  return accessor;
}

std::function<QWidget*()>& KeyboardShortcutsHandler::timerPage() {
  static std::function<QWidget*()> page;
  return page;
}

bool KeyboardShortcutsHandler::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  // Only keys meant for this window; a key event passes here once per widget it is offered to.
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != window()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->isAutoRepeat()) return false;
  if (event->type() == QEvent::KeyRelease) {
    handleKeyUp(key->key());
    return false;
  }
  return handleKeyDown(key->key(), key->modifiers());
}

bool KeyboardShortcutsHandler::textFieldHasFocus() const {
  for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (isEditableText(w)) return true;
  }
  return false;
}

bool KeyboardShortcutsHandler::handleKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (!isVisible()) return false;
  switch (key) {
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
      togglePlayPause();
      return true;
    case Qt::Key_MediaNext:
      targets_.skipToNext();
      return true;
    case Qt::Key_MediaPrevious:
      targets_.skipToPrevious();
      return true;
    case Qt::Key_MediaStop:
      targets_.stop();
      return true;
    default:
      break;
  }
  if (textFieldHasFocus() || !targets_.playerShown()) return false;

  const Qt::KeyboardModifiers mods =
      modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
  if (mods == Qt::AltModifier) {
    if (key == Qt::Key_Right) {
      targets_.seekForward();
      return true;
    }
    if (key == Qt::Key_Left) {
      targets_.seekBackward();
      return true;
    }
    return false;
  }
  if (mods != Qt::NoModifier) return false;

  switch (key) {
    case Qt::Key_Space:
      togglePlayPause();
      return true;
    case Qt::Key_Right:
      targets_.skipToNext();
      return true;
    case Qt::Key_Left:
      targets_.skipToPrevious();
      return true;
    case Qt::Key_Up:
      startVolumeAdjust(key, volumeStep);
      return true;
    case Qt::Key_Down:
      startVolumeAdjust(key, -volumeStep);
      return true;
    case Qt::Key_R: {
      const player::LoopMode next = nextLoopMode(targets_.loopMode());
      targets_.setLoopMode(next);
      showIndicator([next](ShortcutIndicatorCubit& c) { c.showLoopMode(next); });
      return true;
    }
    case Qt::Key_S: {
      const bool on = !targets_.shuffleMode();
      targets_.shuffle(on);
      showIndicator([on](ShortcutIndicatorCubit& c) { c.showShuffle(on); });
      return true;
    }
    case Qt::Key_M:
      toggleMute();
      return true;
    case Qt::Key_L: {
      auto liking = toggleLike();
      return true;
    }
    case Qt::Key_T:
      if (Navigator* navigator = targets_.rootNavigator()) targets_.openTimer(*navigator);
      return true;
    case Qt::Key_Escape:
    case Qt::Key_Backspace: {
      Navigator* navigator = targets_.rootNavigator();
      // A page above the shell, or a dialog or sheet over the window, gets the key itself.
      if (navigator && navigator->canPop()) return false;
      if (ModalRoute* route = ModalRoute::topmostOver(this)) {
        const QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == route || route->isAncestorOf(focus))) return false;
        // The focus stayed behind the dialog: Escape still closes it, as a tap beside it would.
        if (key != Qt::Key_Escape || !route->options().barrierDismissible) return false;
        route->pop();
        return true;
      }
      if (!targets_.collapseUpNextPanel()) targets_.hidePlayer();
      return true;
    }
    default:
      return false;
  }
}

void KeyboardShortcutsHandler::handleKeyUp(int key) {
  if (repeatKey_ == key) stopVolumeAdjust();
}

void KeyboardShortcutsHandler::startVolumeAdjust(int key, double step) {
  if (repeatKey_ == key) return;
  stopVolumeAdjust();
  repeatStep_ = step;
  stepVolume();
  repeatKey_ = key;
  repeatTimer_.start();
}

void KeyboardShortcutsHandler::stopVolumeAdjust() {
  repeatTimer_.stop();
  repeatKey_.reset();
}

void KeyboardShortcutsHandler::stepVolume() {
  const double volume = std::clamp(targets_.volume() + repeatStep_, 0.0, 1.0);
  targets_.setVolume(volume);
  showIndicator([volume](ShortcutIndicatorCubit& c) { c.showVolume(volume); });
}

void KeyboardShortcutsHandler::togglePlayPause() {
  if (targets_.playing()) {
    targets_.pause();
  } else {
    targets_.play();
  }
}

void KeyboardShortcutsHandler::toggleMute() {
  const double volume = targets_.volume();
  if (volume > 0) {
    volumeBeforeMute_ = volume;
    targets_.setVolume(0);
    showIndicator([](ShortcutIndicatorCubit& c) { c.showMute(true, 0); });
  } else {
    const double restored = volumeBeforeMute_;
    targets_.setVolume(restored);
    showIndicator([restored](ShortcutIndicatorCubit& c) { c.showMute(false, restored); });
  }
}

QCoro::Task<> KeyboardShortcutsHandler::toggleLike() {
  const std::optional<bridge::Track> track = targets_.currentTrack();
  if (!track || isTrackNull(*track)) co_return;
  QPointer<KeyboardShortcutsHandler> self = this;
  auto asking = targets_.isTrackLiked(track->id());
  const bool liked = !(co_await asking);
  if (!self) co_return;
  auto storing = targets_.setTrackLiked(*track, liked);
  co_await storing;
  if (!self || !self->isVisible()) co_return;
  const l10n::AppLocalizations* scoped = l10n::AppLocalizations::of(self);
  const l10n::AppLocalizations& texts = scoped ? *scoped : DesktopWindow::labels();
  SnackbarService::showMessage(liked ? texts.playerLiked(track->title())
                                     : texts.playerUnliked(track->title()));
  self->showIndicator([liked](ShortcutIndicatorCubit& c) { c.showLike(liked); });
}

void KeyboardShortcutsHandler::showIndicator(
    const std::function<void(ShortcutIndicatorCubit&)>& show) {
  if (indicator_) show(*indicator_);
}

}  // namespace corvane::app
