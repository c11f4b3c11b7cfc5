#include "app/screens/settings/plugin_defaults_settings.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "app/blocs/settings/settings_cubit.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace st = settings_style;
using plugins::PluginInfoList;

namespace {

constexpr int kSectionGap = 28;

QStringList idsOf(const PluginInfoList& plugins) {
  QStringList ids;
  for (const auto& info : plugins) ids << info->manifest().id();
  return ids;
}

// The stored order's loaded ids first, then the loaded ones it does not name, in list order.
QStringList displayedOrder(const QStringList& stored, const QStringList& loaded) {
  QStringList order;
  for (const QString& id : stored) {
    if (loaded.contains(id) && !order.contains(id)) order << id;
  }
  for (const QString& id : loaded) {
    if (!order.contains(id)) order << id;
  }
  return order;
}

// A radio card: the first row for the empty value, then one per plug-in.
QList<QWidget*> radioRows(const QString& noneTitle, const QString& noneSubtitle,
                          const PluginInfoList& candidates, const QString& selected,
                          const QString& namePrefix, std::function<void(QString)> choose,
                          QWidget* host) {
  QList<QWidget*> rows;
  auto* none = makeSettingRadioTile<QString>(noneTitle, noneSubtitle, QString(), selected, choose,
                                             host);
  none->setObjectName(namePrefix);
  rows << none;
  for (const auto& info : candidates) {
    const QString id = info->manifest().id();
    auto* row = makeSettingRadioTile<QString>(info->name(), id, id, selected, choose, host);
    row->setObjectName(namePrefix + QStringLiteral("-") + id);
    rows << row;
  }
  return rows;
}

}  // namespace

QStringList mergePriority(const QStringList& stored, const QStringList& shown) {
  const QSet<QString> loaded(shown.begin(), shown.end());
  QStringList head;
  QMap<QString, QStringList> behind;
  QString anchor;
  for (const QString& id : stored) {
    if (loaded.contains(id)) {
      anchor = id;
      continue;
    }
    if (anchor.isEmpty()) {
      if (!head.contains(id)) head << id;
    } else {
      behind[anchor] << id;
    }
  }
  QStringList merged = head;
  for (const QString& id : shown) {
    merged << id;
    for (const QString& kept : behind.value(id)) {
      if (!merged.contains(kept)) merged << kept;
    }
  }
  return merged;
}

PriorityTile::PriorityTile(int position, const QString& name, const QString& id, QWidget* parent)
    : QWidget(parent), position_(position), name_(name), id_(id) {
  setObjectName(QStringLiteral("priorityRow-") + id);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PriorityTile::setRaised(bool raised) {
  raised_ = raised;
  update();
}

void PriorityTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (raised_) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(st::background, 0.6));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 4, 2, 4), AppRadii::large, AppRadii::large);
    p.setBrush(withAlpha(st::accent, 0.10));
    p.setPen(QPen(withAlpha(st::accent, 0.3), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::large,
                      AppRadii::large);
  }
  const QRectF number(16, (height() - 28) / 2.0, 28, 28);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(st::accent, 0.12));
  p.drawRoundedRect(number, AppRadii::medium, AppRadii::medium);
  p.setPen(st::accent);
  p.setFont(st::fontOf(this, st::chipPx, QFont::Bold));
  p.drawText(number, Qt::AlignCenter, QString::number(position_));

  const int left = 16 + 28 + 14;
  const int right = width() - 16 - 20 - 12;
  const QFont nameFont = st::fontOf(this, st::rowTitlePx, QFont::DemiBold);
  const QFont idFont = st::fontOf(this, st::smallPx);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics idMetrics(idFont);
  const int textHeight = nameMetrics.height() + 2 + idMetrics.height();
  int y = (height() - textHeight) / 2;
  p.setFont(nameFont);
  p.setPen(st::text);
  p.drawText(QRect(left, y, right - left, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             nameMetrics.elidedText(name_, Qt::ElideRight, right - left));
  y += nameMetrics.height() + 2;
  p.setFont(idFont);
  p.setPen(withAlpha(st::text, 0.5));
  p.drawText(QRect(left, y, right - left, idMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             idMetrics.elidedText(id_, Qt::ElideRight, right - left));
  paintGlyph(p, Glyph::dragHandle, QRectF(width() - 16 - 20, (height() - 20) / 2.0, 20, 20),
             withAlpha(st::text, 0.45));
}

ResolverPriorityList::ResolverPriorityList(QStringList ids, QMap<QString, QString> names,
                                           std::function<void(QStringList)> onChanged,
                                           QWidget* parent)
    : QWidget(parent), ids_(std::move(ids)), names_(std::move(names)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("priorityList"));
  setCursor(Qt::OpenHandCursor);
  setFixedHeight(rowHeight * int(ids_.size()));
  makeTiles();
}

void ResolverPriorityList::makeTiles() {
  qDeleteAll(tiles_);
  tiles_.clear();
  for (int i = 0; i < ids_.size(); ++i) {
    auto* tile = new PriorityTile(i + 1, names_.value(ids_[i], ids_[i]), ids_[i], this);
    tile->show();
    tiles_ << tile;
  }
  place();
}

QSize ResolverPriorityList::sizeHint() const { return {400, rowHeight * int(ids_.size())}; }

QPoint ResolverPriorityList::rowCentre(int index) const {
  return {width() / 2, index * rowHeight + rowHeight / 2};
}

int ResolverPriorityList::indexAt(int y) const {
  return std::clamp(y / rowHeight, 0, std::max(0, int(ids_.size()) - 1));
}

void ResolverPriorityList::place(int dragY) {
  // While a row is dragged the others make room where it would land.
  const int target = dragged_ >= 0 ? indexAt(dragY - grabOffset_ + rowHeight / 2) : -1;
  int slot = 0;
  for (int i = 0; i < tiles_.size(); ++i) {
    if (i == dragged_) continue;
    if (slot == target) ++slot;
    tiles_[i]->setGeometry(0, slot * rowHeight, width(), rowHeight);
    ++slot;
  }
  if (dragged_ >= 0) {
    const int top = std::clamp(dragY - grabOffset_, 0, std::max(0, height() - rowHeight));
    tiles_[dragged_]->setGeometry(0, top, width(), rowHeight);
    tiles_[dragged_]->raise();
  }
}

void ResolverPriorityList::resizeEvent(QResizeEvent*) { place(); }

void ResolverPriorityList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || ids_.isEmpty()) return;
  const int y = int(event->position().y());
  dragged_ = indexAt(y);
  grabOffset_ = y - dragged_ * rowHeight;
  tiles_[dragged_]->setRaised(true);
  setCursor(Qt::ClosedHandCursor);
  place(y);
}

void ResolverPriorityList::mouseMoveEvent(QMouseEvent* event) {
  if (dragged_ < 0) return;
  place(int(event->position().y()));
}

void ResolverPriorityList::mouseReleaseEvent(QMouseEvent* event) {
  if (dragged_ < 0 || event->button() != Qt::LeftButton) return;
  const int from = dragged_;
  const int to = indexAt(int(event->position().y()) - grabOffset_ + rowHeight / 2);
  dragged_ = -1;
  setCursor(Qt::OpenHandCursor);
  if (from == to) {
    tiles_[from]->setRaised(false);
    place();
    return;
  }
  ids_.move(from, to);
  makeTiles();
  if (onChanged_) onChanged_(ids_);
}

PluginDefaultsSettings::PluginDefaultsSettings(SettingsCubit& settings, plugins::PluginBloc& plugins,
                                               QWidget* parent)
    : SettingsPage(QStringLiteral("pluginDefaultsSettings"), parent),
      settings_(settings),
      plugins_(plugins) {
  // Its rows are dragged to reorder them; the page scrolls by wheel and scroll bar.
  scrollArea()->setProperty("corvaneDragReorders", true);
  settingsChanged_ = connect(&settings_, &SettingsCubit::stateChanged, this, [this] { rebuild(); });
  pluginsChanged_ = plugins_.listen([self = QPointer<PluginDefaultsSettings>(this)](
                                        const plugins::PluginState&) {
    if (self) self->rebuild();
  });
  rebuild();
}

PluginDefaultsSettings::~PluginDefaultsSettings() { disconnect(settingsChanged_); }

QString PluginDefaultsSettings::title() const { return textsOf(this).pluginDefaultsTitle(); }

void PluginDefaultsSettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  QWidget* host = column->parentWidget();
  const SettingsState& s = settings_.state();
  const plugins::PluginState& p = plugins_.state();
  const PluginInfoList resolvers = p.loadedContentResolvers();
  const PluginInfoList lyrics = p.loadedLyricsProviders();
  const PluginInfoList suggestions = p.loadedSearchSuggestionProviders();

  // Discover source: a stored id of a plug-in that is not loaded shows as automatic, and stays
  // stored until the user picks a row.
  if (resolvers.isEmpty()) {
    addSettingSection(column, t.pluginDefaultsDiscoverHeader(),
                      {settingsNoticeRow(Glyph::plugin, t.pluginDefaultsNoResolver(), host)},
                      kSectionGap);
  } else {
    const QString home = idsOf(resolvers).contains(s.homePluginId) ? s.homePluginId : QString();
    addSettingSection(column, t.pluginDefaultsDiscoverHeader(),
                      radioRows(t.settingsAutomatic(), t.pluginDefaultsAutomaticSubtitle(),
                                resolvers, home, QStringLiteral("discoverRow"),
                                [this](QString id) { settings_.setHomePluginId(id); }, host),
                      kSectionGap);
  }

  const auto prioritySection = [&](const QString& header, const QString& description,
                                   const QString& empty, Glyph icon,
                                   const PluginInfoList& candidates, const QStringList& stored,
                                   const QString& name,
                                   std::function<void(SettingsCubit&, QStringList)> store) {
    if (candidates.isEmpty()) {
      addSettingSection(column, header, QList<QWidget*>{settingsNoticeRow(icon, empty, host)}, kSectionGap);
      return;
    }
    QMap<QString, QString> names;
    for (const auto& info : candidates) names.insert(info->manifest().id(), info->name());
    auto* list = new ResolverPriorityList(
        displayedOrder(stored, idsOf(candidates)), names,
        [this, stored, store](QStringList shown) {
          store(settings_, mergePriority(stored, shown));
        },
        host);
    list->setObjectName(name);
    addSettingSection(column, header, QList<QWidget*>{new SettingInfoText(description, host), list},
                      kSectionGap);
  };
  prioritySection(t.pluginDefaultsPriorityHeader(), t.pluginDefaultsPriorityDesc(),
                  t.pluginDefaultsNoPriority(), Glyph::swap, resolvers, s.resolverPriority,
                  QStringLiteral("resolverPriorityList"),
                  [](SettingsCubit& c, QStringList ids) { c.setResolverPriority(ids); });
  prioritySection(t.pluginDefaultsLyricsHeader(), t.pluginDefaultsLyricsDesc(),
                  t.pluginDefaultsLyricsNone(), Glyph::lyrics, lyrics, s.lyricsPriority,
                  QStringLiteral("lyricsPriorityList"),
                  [](SettingsCubit& c, QStringList ids) { c.setLyricsPriority(ids); });

  // Suggestions have no fall-back: a stored id of a plug-in that is not loaded selects nothing.
  if (suggestions.isEmpty()) {
    addSettingSection(column, t.pluginDefaultsSuggestionsHeader(),
                      {settingsNoticeRow(Glyph::search, t.pluginDefaultsSuggestionsNone(), host)},
                      40);
  } else {
    addSettingSection(column, t.pluginDefaultsSuggestionsHeader(),
                      radioRows(t.pluginDefaultsSuggestionsHistoryOnlyTitle(),
                                t.pluginDefaultsSuggestionsHistoryOnlySubtitle(), suggestions,
                                s.suggestionPluginId, QStringLiteral("suggestionRow"),
                                [this](QString id) { settings_.setSuggestionPluginId(id); }, host),
                      40);
  }
}

}  // namespace corvane::app
