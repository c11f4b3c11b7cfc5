#pragma once

// One chart of a chart-provider plug-in: the number-one entry as a masthead, the chart's title in
// a bar that stays at the top while scrolling, and the other entries as ranked rows (a list model
// with a delegate, updated in place). Playing or adding an entry first resolves it to a playable
// track of a loaded content resolver; without an acceptable match the page says so and opens the
// search page with the entry's text.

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
#include "app/screens/chart/chart_entry_list.h"

class QScrollArea;
class QVBoxLayout;
class QLabel;
class QVariantAnimation;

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
struct RouteMatch;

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

 private:
  QStringList labels_;
  bool play_;
  int size_;
  ChartResolveActionStatus status_ = ChartResolveActionStatus::idle;
  // Turns the spinner while resolving.
  QVariantAnimation* turn_;
  int angle_ = 0;
};

class ChartScreen : public QWidget {
  Q_OBJECT
 public:
  ChartScreen(ChartScreenServices services, QString pluginId, QString chartId, QString chartTitle,
              QWidget* parent = nullptr);
  ~ChartScreen() override;

  ChartBloc& chartBloc() const { return *chart_; }
  // The ranked rows after the number one (none while a board or the spinner shows).
  ChartEntryList* rowList() const { return list_; }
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
  // Shows the holder's state: the page's rows are updated in place while it has entries.
  void showState();
  void clearBody();
  void buildPage();
  void buildMasthead(const bridge::ChartItem& first);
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
  QVBoxLayout* mastheadSlot_ = nullptr;
  ChartEntryList* list_ = nullptr;
  std::optional<bridge::ChartItem> mastheadEntry_;
  QWidget* body_ = nullptr;
  QScrollArea* area_ = nullptr;
  QWidget* masthead_ = nullptr;
  bool mastheadCompact_ = false;
  ChartActionButton* heroPlay_ = nullptr;
  ChartActionButton* heroAdd_ = nullptr;
  QWidget* titleBar_ = nullptr;
  QWidget* pinnedBar_ = nullptr;
};

}  // namespace corvane::app
