#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/core/models/media_item.h"
#include "app/screens/explore/home_layout.h"
#include "app/core/streams/streams.h"

class QScrollArea;
class QVBoxLayout;

namespace corvane::app::plugins {
class PluginService;
struct PluginState;
}  // namespace corvane::app::plugins

namespace corvane::app {

class ContentBloc;
class NotificationCubit;
class HomeFeedCard;
class SettingsCubit;
class ConnectivityCubit;
class RecentlyCubit;
class Playlist;
class ChartCarousel;
class HomeMediaShelf;
class HomeTrackShelf;
class SignBoardWidget;
class OverscrollRefresh;
struct RouteMatch;
struct SettingsState;

// What the home page needs from the app.
struct ExploreScreenServices {
  plugins::PluginService* pluginService = nullptr;
  Cubit<plugins::PluginState>* plugins = nullptr;
  SettingsCubit* settings = nullptr;          // optional: the home plug-in, charts shown
  ConnectivityCubit* connectivity = nullptr;  // optional: the offline board
  RecentlyCubit* recently = nullptr;          // optional: the recently played shelf
  NotificationCubit* notifications = nullptr; // optional: the feed's home card
  // Replaces the queue with the playlist and starts it at the index.
  std::function<void(const Playlist& playlist, int index)> playPlaylist;
  const ValueStream<std::optional<platform::MediaItem>>* mediaItem = nullptr;
  std::function<void(const bridge::Track&)> openTrackOptions;  // optional
  // Optional: the user's Last.fm picks as playable tracks of these plug-ins, in order of
  // preference.
  std::function<QCoro::Task<QList<bridge::Track>>(QStringList pluginIds)> recommendedTracks;
};

// The home page, the first branch: a title bar with the inbox's bell and the about, sleep-timer
// and settings entries, the feed's home card, the chart carousel, the recently played tracks
// and the home sections of one content-resolver plug-in, each a horizontal shelf that loads
// more at its end. Pulling the page down at its top refreshes it.
class ExploreScreen : public QWidget {
  Q_OBJECT
 public:
  ExploreScreen(ExploreScreenServices services, QWidget* parent = nullptr);
  ~ExploreScreen() override;

  ContentBloc& homeBloc() const { return *home_; }
  ChartCarousel* carousel() const { return carousel_; }
  HomeFeedCard* feedCard() const { return feedCard_; }
  QScrollArea* scrollArea() const { return area_; }
  QList<HomeMediaShelf*> sectionShelves() const;
  HomeTrackShelf* recentlyShelf() const { return recently_; }
  // Null while there are no Last.fm picks to show.
  HomeTrackShelf* lastFmShelf() const;
  bool lastFmPicksPending() const { return picksPending_; }
  // The board of the sections area, or null.
  SignBoardWidget* board() const;
  bool showsSectionsSkeleton() const;
  HomeMetrics metrics() const { return metrics_; }

  // Reloads the sections without the cache and the Last.fm picks, and ends once the
  // announcement feed is fetched again.
  QCoro::Task<> refresh();
  OverscrollRefresh* pullToRefresh() const { return pull_; }

  static QWidget* page(const RouteMatch& route);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void loadHomeSections();
  std::optional<QString> homePluginId(const plugins::PluginState& state) const;
  void onSettings(const SettingsState& next);
  void onPlugins(const plugins::PluginState& state);
  void drawSections();
  void drawRecently();
  void loadLastFm(bool force);
  void drawLastFm();
  // Pushes the named page over the branch.
  void openRoute(const QString& name);
  void openItem(const QString& pluginId, const bridge::Section& section,
                const bridge::MediaItem& item);
  void updateMetrics();

  ExploreScreenServices services_;
  std::unique_ptr<ContentBloc> home_;
  HomeMetrics metrics_;
  bool settingsLoaded_ = false;
  QString homeSetting_;
  QScrollArea* area_ = nullptr;
  OverscrollRefresh* pull_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  ChartCarousel* carousel_ = nullptr;
  HomeFeedCard* feedCard_ = nullptr;
  QWidget* recentlyBox_ = nullptr;
  HomeTrackShelf* recently_ = nullptr;
  // The picks: none until asked for, then pending, then the answer.
  bool picksHeld_ = false;
  bool picksPending_ = false;
  QList<bridge::Track> picks_;
  int picksGeneration_ = 0;
  bool picksSetting_ = false;
  QWidget* lastFmBox_ = nullptr;
  HomeTrackShelf* lastFm_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QWidget* sections_ = nullptr;
  QVBoxLayout* sectionsColumn_ = nullptr;
  QList<QPointer<HomeMediaShelf>> shelves_;
  QWidget* sectionsState_ = nullptr;
  Subscription pluginSubscription_;
  Subscription mediaSubscription_;
};

}  // namespace corvane::app
