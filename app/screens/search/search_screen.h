#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/screens/browse/browse_services.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/search/search_suggestion_panel.h"
#include "app/core/streams/streams.h"
#include "app/core/models/media_item.h"

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;
class QLabel;

namespace corvane::app::plugins {
class PluginService;
struct PluginState;
}  // namespace corvane::app::plugins

namespace corvane::app {

class ContentBloc;
struct ContentState;
class SearchSuggestionBloc;
class SettingsCubit;
class ConnectivityCubit;
class IconButton;
class ProgressSpinner;
class TrackListView;
class SearchChip;
class ResponsiveGrid;
struct RouteMatch;

// What the search page needs from the app: the app-wide holders and the player.
struct SearchScreenServices {
  plugins::PluginService* pluginService = nullptr;
  Cubit<plugins::PluginState>* plugins = nullptr;
  SearchSuggestionBloc* suggestions = nullptr;
  SettingsCubit* settings = nullptr;          // optional: the remembered search source
  ConnectivityCubit* connectivity = nullptr;  // optional: the offline board
  // Plays the track alone.
  std::function<void(const bridge::Track&)> playTrack;
  // The player's current media item; the rows mark the track it names.
  const ValueStream<std::optional<platform::MediaItem>>* mediaItem = nullptr;
  // The track's options; without it the rows show no options button.
  std::function<void(const bridge::Track&)> openTrackOptions;
};

// The "/Search" branch page: a search field with a suggestion panel, filter chips, the
// search-source chips and the chosen plug-in's results, paged in while the user scrolls.
class SearchScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPagingDistance = 400;

  SearchScreen(SearchScreenServices services, QString query, QWidget* parent = nullptr);
  ~SearchScreen() override;

  ContentBloc& contentBloc() const { return *contentBloc_; }
  QLineEdit* searchField() const { return field_; }
  SearchSuggestionPanel* suggestionPanel() const { return panel_; }
  bool showsSuggestions() const { return showSuggestions_; }
  int highlightedIndex() const { return highlightedIndex_; }
  bridge::ContentSearchFilter selectedFilter() const { return selectedFilter_; }
  const std::optional<QString>& selectedPluginId() const { return selectedPluginId_; }
  QScrollArea* resultsArea() const { return resultsArea_; }
  // The tracks among the results.
  TrackListView* trackList() const { return trackList_; }

  // The route's page: the screen built over the app's holders once it is inside the app.
  static QWidget* page(const RouteMatch& route);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildBar(QVBoxLayout* column);
  void buildChips(QVBoxLayout* column);
  void choosePlugin(const plugins::PluginState& state);
  void rebuildSources();
  void onContentState();
  void showResults(const ContentState& state);
  void showBoard(QWidget* board);
  void buildListing();
  void appendItems(const QList<bridge::MediaItem>& items, int from);
  void markCurrent();
  void updateStatusIcon();
  void updateFilterChips();

  void doSearch(const QString& query);
  void triggerSearch();
  void performSearch(const QString& query, bridge::ContentSearchFilter filter);
  void openSuggestionPanel();
  void closeSuggestionPanel();
  void setSearchFieldText(const QString& text);
  void setHighlighted(int index);
  void fill(const QString& text);
  void onSearchScroll();
  // What the result cards open their pages through.
  BrowseServices cardServices() const;

  SearchScreenServices services_;
  std::unique_ptr<ContentBloc> contentBloc_;
  bridge::ContentSearchFilter selectedFilter_ = bridge::ContentSearchFilter::all;
  std::optional<QString> selectedPluginId_;
  bool showSuggestions_ = false;
  int highlightedIndex_ = -1;
  bool hadContentResolver_ = false;

  QLineEdit* field_ = nullptr;
  QWidget* statusIcon_ = nullptr;
  ProgressSpinner* statusSpinner_ = nullptr;
  QList<SearchChip*> filterChips_;
  QStackedWidget* body_ = nullptr;
  SearchSuggestionPanel* panel_ = nullptr;
  QScrollArea* resultsArea_ = nullptr;
  QWidget* sourceBox_ = nullptr;
  QHBoxLayout* sourceRow_ = nullptr;
  QVBoxLayout* resultsColumn_ = nullptr;
  // The board shown in place of the results (a spinner, offline, no results...), or null.
  QWidget* board_ = nullptr;
  // The results, kept for the page's life: a new state updates them in place.
  QWidget* listing_ = nullptr;

  // What the results list shows now, to append a grown page instead of starting again.
  QList<bridge::MediaItem> shownItems_;
  QWidget* searchingBanner_ = nullptr;
  QWidget* moreSpinner_ = nullptr;
  TrackListView* trackList_ = nullptr;
  ResponsiveGrid* grids_[3] = {nullptr, nullptr, nullptr};
  QWidget* sections_[4] = {nullptr, nullptr, nullptr, nullptr};
  std::optional<QString> nebulaKey_;
  Subscription pluginSubscription_;
  Subscription mediaSubscription_;
};

}  // namespace corvane::app
