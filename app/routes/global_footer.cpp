/*
 * Stacks the page body, the mini player slot and an optional bottom bar in one column, then lays
 * the full player over that column once the player's state holders can be found. The attachment is
 * tried on construction and again on every show, and the first success is final. Width changes
 * switch between the side rail and the bottom bar. An application-wide event filter turns the
 * mouse's back button and the back key into back(), which first lets handleBackButton() undo one
 * visible thing and otherwise falls back to the first branch and then to backOut().
 */
#include "app/routes/global_footer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/my_app.h"
#include "app/routes/app_router.h"
#include "app/screens/player/audio_player_view.h"
#include "app/screens/player/mini_player_widget.h"
#include "app/screens/player/player_overlay_wrapper.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/window_frame.h"
#include "app/service_locator.h"
#include "app/services/bootstrap.h"
#include "app/services/keyboard_shortcuts_service.h"

namespace corvane::app {

namespace {
// A QPointer clears itself when its widget is destroyed, so current() gives null rather than a
// dangling pointer after the footer is gone.
QPointer<GlobalFooter>& currentFooter() {
  static QPointer<GlobalFooter> footer;
  return footer;
}
}  // namespace

GlobalFooter::GlobalFooter(QWidget* body, QWidget* rail, QWidget* bottomBar, QWidget* parent)
    : QWidget(parent), body_(body), rail_(rail), bottomBar_(bottomBar) {
  setObjectName(QStringLiteral("globalFooter"));
  column_ = new QWidget(this);
  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The stretch of 1 gives the body all spare height; the slot and the bar keep the height they
  // ask for.
  column->addWidget(body_, 1);
  slot_ = new QWidget(column_);
  slot_->setObjectName(QStringLiteral("miniPlayerSlot"));
  auto* slotLayout = new QVBoxLayout(slot_);
  slotLayout->setContentsMargins(10, 0, 10, 8);
  column->addWidget(slot_);
  if (bottomBar_) column->addWidget(bottomBar_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(column_);
  // The footer made or shown last is the current one; showEvent() claims the place again.
  currentFooter() = this;
  attachRootHolders();
  qApp->installEventFilter(this);
}

GlobalFooter::~GlobalFooter() {
  qApp->removeEventFilter(this);
  delete wrapper_;  // while the holders its widgets follow are still there
}

// Returned by reference so that the platform's own request can be assigned over the empty default.
std::function<void()>& GlobalFooter::backOut() {
  static std::function<void()> request = [] {};
  return request;
}

// Takes one step per request and returns at the first thing that could react, so the order of the
// checks is the priority.
bool GlobalFooter::handleBackButton() {
  if (ModalRoute* route = ModalRoute::topmostOver(this)) {
    // A route that may not be dismissed stays open but still uses up the request, so nothing
    // beneath it moves.
    if (route->options().barrierDismissible) route->pop();
    return true;
  }
  AppRouter* router = shell_ ? &shell_->router() : nullptr;
  Navigator* root = router ? router->rootNavigator() : nullptr;
  if (root && root->pop()) return true;
  // A page of the current branch pops even under the full player, so the player opens again
  // on the page the user went back to.
  if (router && router->canPop()) {
    router->pop();
    return true;
  }
  if (overlay_ && overlay_->state()) {
    // With the up-next panel open, the first request collapses it and the next one hides the
    // player.
    if (!overlay_->collapseUpNextPanel()) overlay_->hidePlayer();
    return true;
  }
  return false;
}

void GlobalFooter::back() {
  if (handleBackButton() || !shell_) return;
  // The branch's page on show may refuse to be left, leaving a mode of its own instead.
  if (Navigator* branch = shell_->router().branchNavigator(shell_->currentIndex());
      branch && backRefusedBy(branch->top()))
    return;
  // From branch 2 with nothing to pop, one request goes to branch 0 and a second one reaches
  // backOut().
  if (shell_->currentIndex() != 0) {
    shell_->goBranch(0);
    return;
  }
  if (isVisible() && backOut()) backOut()();
}

bool GlobalFooter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                     type == QEvent::MouseButtonDblClick;
  if (!mouse && type != QEvent::KeyPress) return false;
  // Only what is meant for this footer's window, while it is the app's footer.
  auto* target = qobject_cast<QWidget*>(watched);
  // Qt hands the same input to the native window object before the widget; the cast drops that
  // first delivery, so one press does not go back twice.
  if (!target || target->window() != window() || current() != this) return false;
  if (mouse) {
    if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton) return false;
    // The press goes back; its release and a double press go nowhere else.
    if (type == QEvent::MouseButtonPress) back();
    return true;
  }
  auto* key = static_cast<QKeyEvent*>(event);
  // Repeats of a held key are passed on, so holding it does not run back through several pages.
  if (key->key() != Qt::Key_Back || key->isAutoRepeat()) return false;
  back();
  return true;
}

// Does nothing until both the player and the providers around this widget exist, which is why it
// can be called again freely.
void GlobalFooter::attachRootHolders() {
  if (wrapper_ || !corvanePlayerCubit()) return;
  StateProviders* providers = StateProviders::of(this);
  if (!providers) return;
  attachPlayer(providers->corvanePlayerCubit(), providers->miniPlayerCubit(),
               providers->playerOverlayCubit());
}

GlobalFooter* GlobalFooter::current() { return currentFooter(); }

bool GlobalFooter::narrow() const {
  const QWidget* win = window();
  // The whole window is measured, not the footer: 599 px is narrow, 600 px is not.
  return (win ? win->width() : width()) < narrowBelow;
}

void GlobalFooter::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool isNarrow = narrow();
  if (rail_) rail_->setVisible(!isNarrow);
  if (bottomBar_) bottomBar_->setVisible(isNarrow);
}

void GlobalFooter::showEvent(QShowEvent* event) {
  currentFooter() = this;
  attachRootHolders();
  QWidget::showEvent(event);
}

void GlobalFooter::attachPlayer(blocs::CorvanePlayerCubit& player, blocs::MiniPlayerCubit& mini,
                                blocs::PlayerOverlayCubit& overlay) {
  if (wrapper_) return;
  mini_ = &mini;
  overlay_ = &overlay;
  // The track is set before the route is pushed, so the page opens with its track already chosen.
  auto addToPlaylist = [this](bridge::Track track) {
    auto* providers = StateProviders::of(this);
    if (!providers) return;
    providers->addToPlaylistCubit().setTrack(track);
    AppRouter::globalRouter().pushNamed(QStringLiteral("AddToPlaylist"));
  };
  miniPlayer_ = new MiniPlayerWidget(player, *mini_, *overlay_, addToPlaylist, slot_);
  slot_->layout()->addWidget(miniPlayer_);
  // Captures the three holders by reference and is kept by the wrapper, so they must outlive it.
  auto buildPlayer = [this, &player, &mini, &overlay]() -> QWidget* {
    const auto targets = KeyboardShortcutsHandler::appTargets();
    auto* providers = StateProviders::of(this);
    // Made inside the footer, where it finds its texts; the caption then takes it over.
    auto page = std::make_unique<AudioPlayerView>(
        player, mini, overlay,
        AudioPlayerView::LikeStore{targets.isTrackLiked, targets.setTrackLiked,
                                   providers ? &providers->libraryItemsCubit() : nullptr},
        providers ? &providers->downloaderCubit() : nullptr, this);
    if (ServiceLocator::pluginServiceSlot.isSet())
      page->setSegmentSources(SegmentSources::of(ServiceLocator::pluginService()));
    // Immersive only once the player has fully slid up (from the start when made open).
    const bool shown = wrapper_ ? wrapper_->fullyShown() : overlay.state();
    // The wrapper may call this while it is still being constructed, when wrapper_ is null; the
    // overlay's state then decides whether the page starts immersive.
    return new ImmersiveCaption(shown, 0.28, std::move(page));
  };
  // The column leaves the footer's layout first, because the wrapper that takes it over fills that
  // place below.
  layout()->removeWidget(column_);
  wrapper_ = new PlayerOverlayWrapper(column_, overlay, &mini, buildPlayer, this);
  connect(wrapper_, &PlayerOverlayWrapper::fullyShownChanged, this, [this](bool shown) {
    if (auto* caption = dynamic_cast<ImmersiveCaption*>(wrapper_->playerPage()))
      caption->setImmersive(shown);
  });
  layout()->addWidget(wrapper_);
}

}  // namespace corvane::app
