#include "app/screens/widgets/row_entrance.h"
#include "app/screens/settings/plugin_manager_screen.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/horizontal_swipe.h"
#include "app/screens/settings/plugin_card.h"
#include "app/screens/settings/plugin_detail_sheet.h"
#include "app/screens/settings/plugin_repository_view.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/services/file_pickers.h"

namespace corvane::app {

namespace st = settings_style;
using bridge::PluginType;
using plugins::PluginState;

namespace {

constexpr int kMaxContentWidth = 900;

struct FilterOption {
  std::optional<PluginType> value;
  QString label;
};

QList<FilterOption> filterOptions(const l10n::AppLocalizations& t) {
  return {{std::nullopt, t.pluginManagerFilterAll()},
          {PluginType::contentResolver, t.pluginManagerFilterContent()},
          {PluginType::chartProvider, t.pluginManagerFilterCharts()},
          {PluginType::lyricsProvider, t.pluginManagerFilterLyrics()},
          {PluginType::searchSuggestionProvider, t.pluginManagerFilterSuggestions()},
          {PluginType::contentImporter, t.pluginManagerFilterImporters()}};
}

// The empty-filter view: an icon above the message.
class NoMatchView : public QWidget {
 public:
  NoMatchView(const QString& message, QWidget* parent) : QWidget(parent), message_(message) {
    setObjectName(QStringLiteral("noMatch"));
  }
  void setMessage(const QString& message) {
    message_ = message;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF icon(width() / 2.0 - 20, height() / 2.0 - 44, 40, 40);
    paintGlyph(p, Glyph::filter, icon, withAlpha(st::text, 0.4));
    p.setFont(st::fontOf(this, st::infoPx + 1, QFont::Medium));
    p.setPen(withAlpha(st::text, 0.6));
    p.drawText(QRect(16, int(icon.bottom()) + 12, width() - 32, 48),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, message_);
  }

 private:
  QString message_;
};

// One tab of the bar under the title: its label, in the accent colour and bold with a line
// under it while selected.
class TabButton : public Clickable {
 public:
  TabButton(QString label, QWidget* parent) : Clickable(parent), label_(std::move(label)) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void setSelected(bool selected) {
    selected_ = selected;
    update();
  }
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override {
    return {fontMetrics().horizontalAdvance(label_) + 24, 44};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = st::fontOf(this, AppTextSizes::subtitle,
                                  selected_ ? QFont::Bold : QFont::Medium);
    p.setFont(font);
    p.setPen(selected_ ? AppColors::accent : withAlpha(AppColors::text, isHovered() ? 0.85 : 0.6));
    const QRect room = rect().adjusted(6, 0, -6, -3);
    p.drawText(room, Qt::AlignCenter,
               QFontMetrics(font).elidedText(label_, Qt::ElideRight, room.width()));
    p.setPen(Qt::NoPen);
    p.setBrush(selected_ ? AppColors::accent : withAlpha(AppColors::text, 0.08));
    const qreal line = selected_ ? 3 : 1;
    p.drawRoundedRect(QRectF(0, height() - line, width(), line), line / 2, line / 2);
    paintFocusRing(p, 8);
  }

 private:
  QString label_;
  bool selected_ = false;
};

}  // namespace

PluginCardList::PluginCardList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pluginList"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int PluginCardList::columnsFor(int width) const {
  if (width <= gridThreshold) return 1;
  return std::max(1, (width + gridGap + maxTileWidth - 1) / (maxTileWidth + gridGap));
}

int PluginCardList::columns() const { return columnsFor(width()); }

int PluginCardList::heightForWidth(int width) const {
  const int n = int(shown_.size());
  if (n == 0) return 0;
  if (width <= gridThreshold) return n * rowHeight + (n - 1) * columnGap;
  const int rows = (n + columnsFor(width) - 1) / columnsFor(width);
  return rows * tileHeight + (rows - 1) * gridGap;
}

void PluginCardList::show(QList<PluginCard*> cards) {
  for (PluginCard* card : shown_) {
    if (!cards.contains(card)) card->hide();
  }
  shown_ = std::move(cards);
  for (PluginCard* card : shown_) {
    card->setParent(this);
    card->show();
  }
  setMinimumHeight(heightForWidth(width()));
  updateGeometry();
  place();
}

void PluginCardList::resizeEvent(QResizeEvent*) {
  setMinimumHeight(heightForWidth(width()));
  place();
}

void PluginCardList::place() {
  if (width() <= gridThreshold) {
    int y = 0;
    for (PluginCard* card : shown_) {
      card->setGeometry(0, y, width(), rowHeight);
      y += rowHeight + columnGap;
    }
    return;
  }
  const int cols = columns();
  const int tile = std::min(maxTileWidth, (width() - (cols - 1) * gridGap) / cols);
  for (int i = 0; i < shown_.size(); ++i) {
    const int col = i % cols;
    const int row = i / cols;
    shown_[i]->setGeometry(col * (tile + gridGap), row * (tileHeight + gridGap), tile, tileHeight);
  }
}

PluginManagerScreen::PluginManagerScreen(plugins::PluginBloc& bloc, SettingsServices services,
                                         QWidget* parent)
    : QWidget(parent), bloc_(bloc), services_(services) {
  setObjectName(QStringLiteral("pluginManagerScreen"));
  build();
  shownState_ = bloc_.state();
  render(shownState_);
  subscription_ = bloc_.listen([self = QPointer<PluginManagerScreen>(this)](const PluginState& s) {
    if (self) self->onState(s);
  });
}

PluginManagerScreen::~PluginManagerScreen() {
  subscription_.cancel();
  if (dialog_) dialog_->deleteLater();
  // The store's holder lives only as long as this screen; a fetch still running ends quietly.
  if (repositories_) repositories_->close();
}

void PluginManagerScreen::build() {
  const auto& t = textsOf(this);
  delete layout();
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  cards_.clear();
  chips_.clear();
  barBusy_.reset();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new SettingsTopBar(t.pluginManagerTitle(), t.settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->pop();
  });
  column->addWidget(bar_);

  // The two tabs, at most 380 wide and centred.
  auto* tabHost = new QWidget(this);
  QVBoxLayout* tabColumn =
      centredColumn(tabHost, 380, {AppSpacing::l, 0, AppSpacing::l, AppSpacing::s});
  auto* tabBar = new QWidget(tabColumn->parentWidget());
  tabBar->setObjectName(QStringLiteral("pluginManagerTabs"));
  tabColumn->addWidget(tabBar);
  auto* tabRow = new QHBoxLayout(tabBar);
  tabRow->setContentsMargins(0, 0, 0, 0);
  tabRow->setSpacing(0);
  store_ = nullptr;
  tabButtons_.clear();
  for (const auto& [tab, label, name] :
       {std::tuple{Tab::installed, t.pluginManagerTabInstalled(), "tabInstalled"},
        std::tuple{Tab::store, t.pluginManagerTabStore(), "tabStore"}}) {
    auto* button = new TabButton(label, tabBar);
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QAbstractButton::clicked, this, [this, tab = tab] { setTab(tab); });
    tabRow->addWidget(button, 1);
    tabButtons_ << button;
  }
  column->addWidget(tabHost);

  tabs_ = new QStackedWidget(this);
  tabs_->setObjectName(QStringLiteral("pluginManagerPages"));
  column->addWidget(tabs_, 1);
  // A sideways swipe over either page changes the tab, as a tap on the bar does.
  new HorizontalSwipe(tabs_, [this](int direction) {
    setTab(direction > 0 ? Tab::store : Tab::installed);
  });
  storeHost_ = new QWidget(tabs_);
  storeHost_->setObjectName(QStringLiteral("storeTab"));
  auto* storeColumn = new QVBoxLayout(storeHost_);
  storeColumn->setContentsMargins(0, 0, 0, 0);

  pages_ = new QStackedWidget(tabs_);
  loadingPage_ = new QWidget(pages_);
  {
    auto* box = new QVBoxLayout(loadingPage_);
    box->addWidget(new ProgressSpinner(st::accent, 32, 3, loadingPage_), 0, Qt::AlignCenter);
  }
  emptyPage_ = new SignBoardWidget(t.pluginManagerEmpty(), Glyph::plugin, pages_);
  emptyPage_->setObjectName(QStringLiteral("pluginsEmpty"));

  listPage_ = new QWidget(pages_);
  auto* listColumn = new QVBoxLayout(listPage_);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(0);
  auto* centred = new QWidget(listPage_);
  QVBoxLayout* innerColumn = centredColumn(centred, kMaxContentWidth);
  QWidget* inner = innerColumn->parentWidget();
  innerColumn->setContentsMargins(AppSpacing::l, AppSpacing::xs, AppSpacing::l, AppSpacing::l);
  innerColumn->setSpacing(AppSpacing::s);

  auto* chipRow = new QWidget();
  auto* chipLayout = new QHBoxLayout(chipRow);
  chipLayout->setContentsMargins(0, 0, 0, 0);
  chipLayout->setSpacing(AppSpacing::s + AppSpacing::xxs);
  for (const FilterOption& option : filterOptions(t)) {
    auto* chip = new SettingQualityChip(option.label, option.value == filter_,
                                        [this, value = option.value] { setFilter(value); }, chipRow);
    chip->setObjectName(QStringLiteral("filterChip%1").arg(chips_.size()));
    chips_ << chip;
    chipLayout->addWidget(chip, 0, Qt::AlignVCenter);
  }
  chipLayout->addStretch(1);
  QScrollArea* chipScroll = stripScrollArea(inner, chipRow, 52);
  chipScroll->setObjectName(QStringLiteral("filterChips"));
  innerColumn->addWidget(chipScroll);

  listScroll_ = pageScrollArea(inner);
  listScroll_->setObjectName(QStringLiteral("pluginScroll"));
  auto* listHolder = new QWidget();
  auto* holderColumn = new QVBoxLayout(listHolder);
  holderColumn->setContentsMargins(0, 0, 0, 0);
  list_ = new PluginCardList(listHolder);
  holderColumn->addWidget(list_);
  holderColumn->addStretch(1);
  setPageContent(listScroll_, listHolder);
  innerColumn->addWidget(listScroll_, 1);
  noMatch_ = new NoMatchView(t.pluginManagerNoMatch(), inner);
  innerColumn->addWidget(noMatch_, 1);
  listColumn->addWidget(centred, 1);

  pages_->addWidget(loadingPage_);
  pages_->addWidget(emptyPage_);
  pages_->addWidget(listPage_);
  tabs_->addWidget(pages_);
  tabs_->addWidget(storeHost_);
  const Tab shown = tab_;
  tab_ = Tab::installed;
  setTab(shown);
}

QWidget* PluginManagerScreen::tabButton(Tab tab) const {
  return tabButtons_.value(tab == Tab::installed ? 0 : 1);
}

void PluginManagerScreen::setTab(Tab tab) {
  if (tab == Tab::store && !store_) {
    // Made on first use, over the app's repository service.
    if (!repositories_) {
      if (!services_.repositories) return;
      repositories_ = std::make_shared<plugins::PluginRepositoryCubit>(*services_.repositories);
    }
    store_ = new PluginRepositoryView(repositories_, bloc_, storeHost_);
    storeHost_->layout()->addWidget(store_);
  }
  tab_ = tab;
  tabs_->setCurrentWidget(tab == Tab::installed ? static_cast<QWidget*>(pages_) : storeHost_);
  for (int i = 0; i < tabButtons_.size(); ++i) {
    static_cast<TabButton*>(tabButtons_[i])->setSelected((i == 0) == (tab == Tab::installed));
  }
}

void PluginManagerScreen::updateBarActions(bool busy) {
  if (barBusy_ == busy) return;
  barBusy_ = busy;
  const auto& t = textsOf(this);
  QWidget* refresh;
  if (busy) {
    refresh = new QWidget();
    refresh->setFixedSize(40, 40);
    auto* ring = new ProgressSpinner(st::accent, 20, 2.2, refresh);
    ring->move(10, 10);
    refresh->setObjectName(QStringLiteral("refreshBusy"));
  } else {
    refresh = new IconButton(Glyph::refresh, t.pluginManagerTooltipRefresh(),
                             [this] { bloc_.add(plugins::RefreshPlugins{}); }, nullptr, 40, st::text);
    refresh->setObjectName(QStringLiteral("refreshButton"));
  }
  auto* install = new IconButton(Glyph::plus, t.pluginManagerTooltipInstall(),
                                 [this] { installFromFile(); }, nullptr, 40, st::text);
  install->setObjectName(QStringLiteral("installButton"));
  bar_->setActions({refresh, install});
}

void PluginManagerScreen::onState(const PluginState& state) {
  const PluginState previous = shownState_;
  shownState_ = state;
  render(state);
  showMessages(previous, state);
}

void PluginManagerScreen::showMessages(const PluginState& previous, const PluginState& next) {
  const bool newError = next.error && next.error != previous.error;
  const bool newSuccess = next.successMessage && next.successMessage != previous.successMessage;
  if (!newError && !newSuccess) return;
  if (next.error) SnackbarService::showMessage(*next.error);
  if (next.successMessage) SnackbarService::showMessage(*next.successMessage);
}

void PluginManagerScreen::setFilter(std::optional<PluginType> filter) {
  if (filter == filter_) return;
  filter_ = filter;
  render(shownState_);
}

void PluginManagerScreen::render(const PluginState& state) {
  updateBarActions(state.hasActiveOperations());
  if (!state.isInitialized) {
    pages_->setCurrentWidget(loadingPage_);
    return;
  }
  if (state.availablePlugins.isEmpty()) {
    pages_->setCurrentWidget(emptyPage_);
  } else {
    pages_->setCurrentWidget(listPage_);
  }
  const QList<FilterOption> options = filterOptions(textsOf(this));
  for (int i = 0; i < chips_.size() && i < options.size(); ++i) {
    chips_[i]->setSelected(options[i].value == filter_);
  }

  QSet<QString> present;
  QList<PluginCard*> shown;
  for (const auto& info : state.availablePlugins) {
    const QString id = info->manifest().id();
    present.insert(id);
    const bool loaded = state.isPluginLoaded(id);
    const auto operation = state.operationFor(id);
    PluginCard* card = cards_.value(id);
    if (!card) {
      card = new PluginCard(
          info, loaded, operation,
          [this, id, type = info->pluginType()](bool currentlyLoaded) {
            if (currentlyLoaded) {
              bloc_.add(plugins::UnloadPlugin{id, type});
            } else {
              bloc_.add(plugins::LoadPlugin{id, type});
            }
          },
          [this, info] { openDetails(info); }, list_);
      cards_.insert(id, card);
      enterOnFirstShow(card, int(shown.size()));
    } else {
      card->update(loaded, operation);
    }
    if (!filter_ || info->pluginType() == *filter_) shown << card;
  }
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (present.contains(it.key())) {
      ++it;
      continue;
    }
    it.value()->deleteLater();
    it = cards_.erase(it);
  }
  list_->show(shown);
  const bool noMatch = shown.isEmpty() && !state.availablePlugins.isEmpty();
  noMatch_->setVisible(noMatch);
  listScroll_->setVisible(!noMatch);
}

void PluginManagerScreen::installFromFile() {
  if (dialog_) {
    dialog_->raise();
    return;
  }
  const auto& t = textsOf(this);
  auto* dialog = new QFileDialog(window(), t.pluginManagerSelectPackage());
  dialog->setObjectName(QStringLiteral("packageDialog"));
  file_pickers::styleFileDialog(dialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(QStringLiteral("*.cvx"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  QPointer<PluginManagerScreen> self(this);
  connect(dialog, &QFileDialog::finished, this, [self, dialog](int result) {
    if (!self) return;
    const QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) return;
    self->bloc_.add(plugins::InstallPlugin{files.first(), true});
    SnackbarService::showMessage(textsOf(self).pluginManagerInstalling(),
                                 SnackbarService::defaultDuration, true);
  });
  try {
    dialog->open();
  } catch (const std::exception& e) {
    SnackbarService::showMessage(t.pluginManagerPickFailed(QString::fromUtf8(e.what())));
  }
}

void PluginManagerScreen::openDetails(const std::shared_ptr<bridge::PluginInfo>& info) {
  // Parented for its texts until the route takes it over.
  auto* sheet = new PluginDetailSheet(
      bloc_, info, services_.pluginStorage ? std::optional(*services_.pluginStorage) : std::nullopt,
      this);
  ModalRoute::Options options;
  options.barrierColor = Qt::transparent;
  options.placement = ModalRoute::Placement::bottom;
  options.sheet.draggable = true;
  options.entrance = ModalRoute::Entrance::fadeSlideUp;
  ModalRoute::push(this, sheet, options);
}

void PluginManagerScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange && bar_) {
    QTimer::singleShot(0, this, [self = QPointer<PluginManagerScreen>(this)] {
      if (!self) return;
      self->build();
      self->render(self->shownState_);
    });
  }
  QWidget::changeEvent(event);
}

}  // namespace corvane::app
