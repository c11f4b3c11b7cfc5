#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/blocs/plugin_repository_cubit.h"
#include "app/screens/settings/settings_services.h"

#include <QFileDialog>
class QScrollArea;
class QStackedWidget;

namespace corvane::app {

class IconButton;
class PluginCard;
class PluginRepositoryView;
class SettingQualityChip;
class SettingsTopBar;

// The installed plug-ins laid out as a grid of tiles on wide widths and a single column on
// narrow ones; cards are kept by plug-in id so that each keeps its state as the list changes.
class PluginCardList : public QWidget {
  Q_OBJECT
 public:
  static constexpr int gridThreshold = 750;
  static constexpr int maxTileWidth = 400;
  static constexpr int tileHeight = 94;
  static constexpr int gridGap = 16;
  static constexpr int columnGap = 12;
  static constexpr int rowHeight = 72;

  explicit PluginCardList(QWidget* parent = nullptr);
  // Shows these cards in this order; the others are hidden.
  void show(QList<PluginCard*> cards);
  bool isGrid() const { return width() > gridThreshold; }
  int columns() const;
  const QList<PluginCard*>& shown() const { return shown_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int columnsFor(int width) const;
  void place();
  QList<PluginCard*> shown_;
};

// The page on which the user sees the installed plug-ins, loads and unloads them, installs a
// packed plug-in file and refreshes the list. Everything it shows comes from the app-wide
// plug-in state holder, and every action is an event sent to it.
class PluginManagerScreen : public QWidget {
  Q_OBJECT
 public:
  // The store tab reads `services.repositories`, the API keys `services.pluginStorage`.
  PluginManagerScreen(plugins::PluginBloc& bloc, SettingsServices services,
                      QWidget* parent = nullptr);
  ~PluginManagerScreen() override;

  const std::optional<bridge::PluginType>& filter() const { return filter_; }
  void setFilter(std::optional<bridge::PluginType> filter);
  SettingsTopBar* topBar() const { return bar_; }
  PluginCardList* list() const { return list_; }
  QList<SettingQualityChip*> chips() const { return chips_; }
  PluginCard* card(const QString& id) const { return cards_.value(id); }
  // The file dialog of a running install, or null.
  QFileDialog* fileDialog() const { return dialog_; }

  enum class Tab { installed, store };
  Tab tab() const { return tab_; }
  void setTab(Tab tab);
  QWidget* tabButton(Tab tab) const;
  // The store tab's view, or null before the tab was first shown.
  PluginRepositoryView* store() const { return store_; }
  // The store tab's repository holder, made when the tab is first shown and closed with the
  // screen.
  const std::shared_ptr<plugins::PluginRepositoryCubit>& repositoryCubit() const {
    return repositories_;
  }

  // Opens the file dialog for a packed plug-in, as the install button does.
  void installFromFile();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void build();
  void onState(const plugins::PluginState& state);
  void render(const plugins::PluginState& state);
  void showMessages(const plugins::PluginState& previous, const plugins::PluginState& next);
  void openDetails(const std::shared_ptr<bridge::PluginInfo>& info);
  void updateBarActions(bool busy);

  plugins::PluginBloc& bloc_;
  SettingsServices services_;
  Subscription subscription_;
  plugins::PluginState shownState_;
  std::optional<bridge::PluginType> filter_;
  SettingsTopBar* bar_ = nullptr;
  std::optional<bool> barBusy_;
  QStackedWidget* pages_ = nullptr;
  QWidget* loadingPage_ = nullptr;
  QWidget* emptyPage_ = nullptr;
  QWidget* listPage_ = nullptr;
  QWidget* noMatch_ = nullptr;
  QScrollArea* listScroll_ = nullptr;
  PluginCardList* list_ = nullptr;
  QList<SettingQualityChip*> chips_;
  QHash<QString, PluginCard*> cards_;
  QPointer<QFileDialog> dialog_;
  Tab tab_ = Tab::installed;
  QStackedWidget* tabs_ = nullptr;
  QWidget* storeHost_ = nullptr;
  QList<QWidget*> tabButtons_;
  PluginRepositoryView* store_ = nullptr;
  std::shared_ptr<plugins::PluginRepositoryCubit> repositories_;
};

}  // namespace corvane::app
