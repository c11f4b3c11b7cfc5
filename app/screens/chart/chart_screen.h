#pragma once

// One chart of a chart-provider plug-in: the number-one entry as a masthead, the chart's title in
// a bar that stays at the top while scrolling, and the other entries as ranked rows. Playing or
// adding an entry first resolves it to a playable track of a loaded content resolver; without an
// acceptable match the page says so and opens the search page with the entry's text.

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"

class QScrollArea;
class QVBoxLayout;
class QLabel;

namespace corvane::app::plugins {
class PluginService;
struct PluginState;
class ChartItemResolver;
}  // namespace corvane::app::plugins

namespace corvane::app {

class ChartBloc;
class SettingsCubit;
class Playlist;
class IconButton;
class ProgressSpinner;
class LoadImageCached;
struct RouteMatch;

enum class ChartResolveActionStatus { idle, resolving, success };

// Kind and id of the entry's item, ":" and its rank ("track:t1:1").
QString chartItemActionIdentity(const bridge::ChartItem& entry);

// Title, subtitle and artwork address of an entry, by the kind of its item.
struct ChartItemInfo {
  QString title;
  QString subtitle;
  QString artwork;
};
ChartItemInfo extractItemInfo(const bridge::ChartItem& entry);

struct ChartScreenServices {
  plugins::PluginService* pluginService = nullptr;
  Cubit<plugins::PluginState>* plugins = nullptr;
  SettingsCubit* settings = nullptr;  // optional: the resolver priority
  // Replaces the queue and starts playing.
  std::function<void(const Playlist& playlist)> playPlaylist;
  std::function<void(const QString& message)> showMessage;
  // How long the check mark of a finished action stays, and the pause before the add page.
  int successHoldMs = 1400;
  int addHoldMs = 1200;
  int addDelayMs = 350;
};

// A round action button of the chart: its glyph while idle, a spinner while resolving and a
// check mark once done; disabled while resolving.
class ChartActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  ChartActionButton(bool play, int size, QWidget* parent = nullptr);
  void setStatus(ChartResolveActionStatus status);
  // A pill with a text beside the glyph, one text per status (idle, resolving, success).
  void setLabels(QStringList labels);
  ChartResolveActionStatus status() const { return status_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QStringList labels_;
  bool play_;
  int size_;
  ChartResolveActionStatus status_ = ChartResolveActionStatus::idle;
  ProgressSpinner* spinner_;
};

// One ranked entry: rank, movement, artwork, title and subtitle, statistics when wide, and
// the play and add buttons. A click elsewhere on the row plays.
class ChartListTile : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kCompactWidth = 600;

  ChartListTile(bridge::ChartItem entry, QWidget* parent = nullptr);
  const bridge::ChartItem& entry() const { return entry_; }
  QString identity() const { return chartItemActionIdentity(entry_); }
  void setStatuses(ChartResolveActionStatus play, ChartResolveActionStatus add);
  ChartActionButton* playButton() const { return play_; }
  ChartActionButton* addButton() const { return add_; }
  bool isCompact() const { return width() < kCompactWidth; }
  QSize sizeHint() const override;
  // The tier colour of a rank.
  static QColor rankColor(quint32 rank);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bridge::ChartItem entry_;
  ChartItemInfo info_;
  LoadImageCached* loader_ = nullptr;
  ChartActionButton* play_;
  ChartActionButton* add_;
};

class ChartScreen : public QWidget {
  Q_OBJECT
 public:
  ChartScreen(ChartScreenServices services, QString pluginId, QString chartId, QString chartTitle,
              QWidget* parent = nullptr);
  ~ChartScreen() override;

  ChartBloc& chartBloc() const { return *chart_; }
  QList<ChartListTile*> rows() const;
  QWidget* masthead() const { return masthead_; }
  ChartActionButton* mastheadPlay() const { return heroPlay_; }
  ChartActionButton* mastheadAdd() const { return heroAdd_; }
  QScrollArea* scrollArea() const { return area_; }
  QWidget* body() const { return body_; }
  ChartResolveActionStatus status(const QString& key) const {
    return statuses_.value(key, ChartResolveActionStatus::idle);
  }
  const QString& chartTitle() const { return chartTitle_; }

  // The play and add actions of an entry, as the buttons run them.
  void play(const bridge::ChartItem& entry);
  void addToPlaylist(const bridge::ChartItem& entry);

  static QWidget* page(const RouteMatch& route);
  static constexpr int kCompactMasthead = 700;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawBody();
  void refreshStatuses();
  std::optional<int> beginAction(const QString& key);
  void resetAction(const QString& key, int generation);
  void completeAction(const QString& key, int generation, int holdMs);
  bool isShown(const QString& identity) const;
  QStringList candidates() const;
  void fallbackSearch(const bridge::ChartItem& entry);
  // Back from this page, as its back button does.
  void goBack();
  void message(const QString& text);

  static QCoro::Task<> runPlay(QPointer<ChartScreen> self, bridge::ChartItem entry);
  static QCoro::Task<> runAdd(QPointer<ChartScreen> self, bridge::ChartItem entry);
  static QCoro::Task<std::optional<bridge::Track>> resolveItem(QPointer<ChartScreen> self,
                                                               bridge::ChartItem entry,
                                                               QString noMatch,
                                                               QString noResolver,
                                                               bool fallbackOnNoResolver);

  ChartScreenServices services_;
  QString pluginId_;
  QString chartId_;
  QString chartTitle_;
  std::unique_ptr<ChartBloc> chart_;
  std::shared_ptr<plugins::ChartItemResolver> resolver_;
  QHash<QString, ChartResolveActionStatus> statuses_;
  QHash<QString, int> generations_;
  bool pluginWasLoaded_ = false;
  Subscription pluginSubscription_;

  IconButton* refreshButton_ = nullptr;
  ProgressSpinner* refreshSpinner_ = nullptr;
  QVBoxLayout* bodyColumn_ = nullptr;
  QWidget* body_ = nullptr;
  QScrollArea* area_ = nullptr;
  QWidget* masthead_ = nullptr;
  QString mastheadIdentity_;
  bool mastheadCompact_ = false;
  ChartActionButton* heroPlay_ = nullptr;
  ChartActionButton* heroAdd_ = nullptr;
  QWidget* titleBar_ = nullptr;
  QWidget* pinnedBar_ = nullptr;
  QList<QPointer<ChartListTile>> rows_;
};

}  // namespace corvane::app
