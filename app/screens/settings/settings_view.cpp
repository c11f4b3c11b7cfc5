#include "app/screens/settings/settings_view.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/utils/app_distribution.h"
#include "app/blocs/state_providers.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/app_ui_settings.h"
#include "app/screens/settings/backup_settings.h"
#include "app/screens/settings/country_settings.h"
#include "app/screens/settings/discord_settings.h"
#include "app/screens/settings/download_settings.h"
#include "app/screens/settings/lastfm_settings.h"
#include "app/screens/settings/local_music_settings.h"
#include "app/screens/settings/player_settings.h"
#include "app/screens/settings/plugin_defaults_settings.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/updates_settings.h"
#include "app/screens/settings/window_settings.h"
#include "app/screens/utility/about_screen.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/desktop_window.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 14;
constexpr int kBox = 40;
constexpr int kSettingsViewGap = 14;
constexpr int kTrailingGap = 12;
constexpr int kChevron = 20;

}  // namespace

SettingsTile::SettingsTile(QString title, QString subtitle, Glyph icon,
                           std::function<void()> onTap, bool emphasised, QWidget* parent)
    : TappableWidget(std::move(onTap), parent),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      icon_(icon),
      emphasised_(emphasised) {
  setAccessibleName(title_);
  // As tall as its width needs: a fixed height would be the height at the nominal width, and
  // the page would scroll by rows wrapped at a width they are not shown at.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void SettingsTile::setTexts(QString title, QString subtitle) {
  title_ = std::move(title);
  subtitle_ = std::move(subtitle);
  setAccessibleName(title_);
  updateGeometry();
  update();
}

QFont SettingsTile::titleFont() const { return st::fontOf(this, st::hubTitlePx, QFont::DemiBold); }
QFont SettingsTile::subtitleFont() const { return st::fontOf(this, st::hubSubtitlePx); }

int SettingsTile::textWidth(int width) const {
  return std::max(0, width - 2 * kPadX - kBox - kSettingsViewGap - kTrailingGap - kChevron);
}

QString SettingsTile::shownTitle() const {
  return QFontMetrics(titleFont()).elidedText(title_, Qt::ElideRight, textWidth(width()));
}

QStringList SettingsTile::shownSubtitle() const {
  return elidedLines(subtitle_, subtitleFont(), textWidth(width()), 2);
}

int SettingsTile::heightForWidth(int width) const {
  const QFontMetrics title(titleFont());
  const QFontMetrics subtitle(subtitleFont());
  const int lines = std::max<int>(1, elidedLines(subtitle_, subtitleFont(), textWidth(width), 2).size());
  const int texts = title.height() + 3 + lines * subtitle.lineSpacing();
  return 2 * kPadY + std::max(kBox, texts);
}

QSize SettingsTile::sizeHint() const { return {360, heightForWidth(360)}; }
// Never lower than at its widest, where the subtitle takes one line.
QSize SettingsTile::minimumSizeHint() const { return {0, heightForWidth(QWIDGETSIZE_MAX)}; }

void SettingsTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintHighlight(p, st::cardRadius);
  const QRectF box(kPadX, (height() - kBox) / 2.0, kBox, kBox);
  p.setPen(Qt::NoPen);
  p.setBrush(emphasised_ ? withAlpha(st::accent, 0.12) : withAlpha(st::text, 0.06));
  p.drawRoundedRect(box, 10, 10);
  paintGlyph(p, icon_, box.adjusted(10, 10, -10, -10),
             emphasised_ ? st::accent : withAlpha(st::accent, 0.85));

  const int left = kPadX + kBox + kSettingsViewGap;
  const int width = textWidth(this->width());
  const QFontMetrics titleMetrics(titleFont());
  const QFontMetrics subMetrics(subtitleFont());
  const QStringList lines = shownSubtitle();
  const int textHeight = titleMetrics.height() + 3 + std::max<int>(1, lines.size()) * subMetrics.lineSpacing();
  int y = (height() - textHeight) / 2;
  p.setFont(titleFont());
  p.setPen(st::text);
  p.drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             shownTitle());
  y += titleMetrics.height() + 3;
  p.setFont(subtitleFont());
  p.setPen(withAlpha(st::text, 0.65));
  for (const QString& line : lines) {
    p.drawText(QRect(left, y, width, subMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
               line);
    y += subMetrics.lineSpacing();
  }
  paintGlyph(p, Glyph::chevronRight,
             QRectF(this->width() - kPadX - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron),
             withAlpha(st::text, 0.45));
}

SettingsSection::SettingsSection(QList<SettingsTile*> rows, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (int i = 0; i < rows_.size(); ++i) {
    if (i > 0) column->addWidget(new SettingDivider(this, kPadX + kBox + 10));
    rows_[i]->setParent(this);
    column->addWidget(rows_[i]);
  }
}

void SettingsSection::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(st::text, 0.03));
  p.drawRoundedRect(QRectF(rect()), st::cardRadius, st::cardRadius);
}

SettingsView::SettingsView(SettingsServices services, QWidget* parent)
    : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("settingsView"));
  // Its rows take a new language's texts where they stand (changeEvent): built anew, the list
  // would lose its place.
  setProperty("relabelsItself", true);
  build();
}

QList<SettingsView::Entry> SettingsView::entries(const QWidget* place,
                                                 const SettingsServices& services) {
  const auto& t = textsOf(place);
  QList<Entry> rows;
  // The plug-in manager needs the plug-in services; a run without them offers no plug-ins.
  if (services.plugins) {
    rows << Entry{1,
                  t.settingsPlugins(),
                  t.settingsPluginsSubtitle(),
                  Glyph::plugin,
                  true,
                  QStringLiteral("PluginManagerScreen"),
                  [services](StateProviders* providers, QWidget* parent) -> QWidget* {
                    if (!providers) return nullptr;
                    return new PluginManagerScreen(providers->pluginBloc(), services, parent);
                  }};
  }
  const auto page = [](auto make) -> PageFactory {
    return [make](StateProviders* providers, QWidget* parent) -> QWidget* {
      if (!providers) return nullptr;
      return make(*providers, parent);
    };
  };
  if (services.plugins) {
    rows << Entry{1, t.settingsPluginDefaults(), t.settingsPluginDefaultsSubtitle(), Glyph::swap,
                  false, QStringLiteral("PluginDefaultsSettings"),
                  page([](StateProviders& p, QWidget* parent) -> QWidget* {
                    return new PluginDefaultsSettings(p.settingsCubit(), p.pluginBloc(), parent);
                  })};
  }
  rows << Entry{1, t.settingsNotifications(), t.settingsNotificationsSubtitle(), Glyph::info,
                false, QStringLiteral("UpdatesSettings"),
                page([](StateProviders& p, QWidget* parent) -> QWidget* {
                  return new UpdatesSettings(p.settingsCubit(), p.notificationCubit(),
                                             AppDistribution::isPackaged(), parent);
                })};
  rows << Entry{2, t.settingsPlayer(), t.settingsPlayerSubtitle(), Glyph::play, false,
                QStringLiteral("PlayerSettings"),
                page([](StateProviders& p, QWidget* parent) -> QWidget* {
                  return new PlayerSettings(p.settingsCubit(), parent);
                })};
  rows << Entry{2, t.settingsDownloads(), t.settingsDownloadsSubtitle(), Glyph::download, false,
                QStringLiteral("DownloadSettings"),
                page([](StateProviders& p, QWidget* parent) -> QWidget* {
                  return new DownloadSettings(p.settingsCubit(), parent);
                })};
  rows << Entry{2, t.settingsLocalTracks(), t.settingsLocalTracksSubtitle(), Glyph::musicNote,
                false, QStringLiteral("LocalMusicSettings"),
                page([](StateProviders& p, QWidget* parent) -> QWidget* {
                  return new LocalMusicSettings(p.localMusicCubit(), parent);
                })};
  rows << Entry{3,
                t.settingsUIElements(),
                t.settingsUIElementsSubtitle(),
                Glyph::chart,
                false,
                QStringLiteral("AppUISettings"),
                page([plugins = services.plugins](StateProviders& p, QWidget* parent) -> QWidget* {
                  return new AppUISettings(p.settingsCubit(), p.pluginBloc(), plugins, parent);
                })};
  rows << Entry{3, t.settingsLanguageCountry(), t.settingsLanguageCountrySubtitle(), Glyph::globe,
                false, QStringLiteral("CountrySettings"),
                page([](StateProviders& p, QWidget* parent) -> QWidget* {
                  return new CountrySettings(p.settingsCubit(), parent);
                })};
  rows << Entry{3, t.settingsStorage(), t.settingsStorageSubtitle(), Glyph::storage, false,
                QStringLiteral("BackupSettings"),
                page([](StateProviders& p, QWidget* parent) -> QWidget* {
                  return new BackupSettings(p.settingsCubit(), p.backupCubit(),
                                            &backup::BackupFlowContext::of, parent);
                })};
  rows << Entry{3, t.settingsLastFM(), t.settingsLastFMSubtitle(), Glyph::link, false,
                QStringLiteral("LastDotFM"),
                page([](StateProviders& p, QWidget* parent) -> QWidget* {
                  return new LastDotFM(p.lastdotfmCubit(), p.settingsCubit(), parent);
                })};
  // Only the custom frame has a close button of the app's own and a tray.
  if (DesktopWindow::customFrameActive()) {
    rows << Entry{3, t.settingsWindow(), t.settingsWindowSubtitle(), Glyph::windowMaximize, false,
                  QStringLiteral("WindowSettings"),
                  [](StateProviders*, QWidget* parent) -> QWidget* {
                    return new WindowSettings(parent);
                  }};
  }
  rows << Entry{3, t.settingsDiscord(), t.settingsDiscordSubtitle(), Glyph::broadcast, false,
                QStringLiteral("DiscordSettings"),
                [](StateProviders*, QWidget* parent) -> QWidget* {
                  return new DiscordSettings(parent);
                }};
  rows << Entry{4,
                t.settingsAbout(),
                t.settingsAboutSubtitle(),
                Glyph::info,
                false,
                QStringLiteral("About"),
                [](StateProviders*, QWidget* parent) -> QWidget* { return new About({}, {}, parent); }};
  return rows;
}

void SettingsView::build() {
  const auto& t = textsOf(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new SettingsTopBar(t.settingsTitle(), t.settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->pop();
  });
  column->addWidget(bar_);

  scroll_ = pageScrollArea(this);
  scroll_->setObjectName(QStringLiteral("settingsList"));
  auto* content = new QWidget();
  QVBoxLayout* rows = centredColumn(content, st::maxPageWidth);
  rows->setContentsMargins(AppSpacing::l, AppSpacing::l, AppSpacing::l, AppSpacing::l);
  rows->setSpacing(AppSpacing::xl);
  QWidget* list = rows->parentWidget();
  list->setObjectName(QStringLiteral("settingsColumn"));

  QList<Entry> all = entries(this, services_);
  for (int group = 1; group <= 4; ++group) {
    QList<SettingsTile*> tiles;
    for (const Entry& entry : all) {
      if (entry.group != group) continue;
      auto* tile = new SettingsTile(
          entry.title, entry.subtitle, entry.icon,
          [this, name = entry.pageName] { openPage(this, name, services_); }, entry.emphasised);
      tile->setObjectName(QStringLiteral("settingsRow-") + entry.pageName);
      tiles << tile;
    }
    if (tiles.isEmpty()) continue;
    auto* section = new SettingsSection(tiles, list);
    sections_ << section;
    rows->addWidget(section);
  }
  rows->addSpacing(AppSpacing::xxl);
  rows->addStretch(1);
  setPageContent(scroll_, content);
  overlayVerticalScrollBar(scroll_);
  column->addWidget(scroll_, 1);
}

void SettingsView::relabel() {
  const auto& t = textsOf(this);
  bar_->title()->setText(t.settingsTitle());
  bar_->backButton()->setToolTip(t.settingsBack());
  for (const Entry& entry : entries(this, services_)) {
    if (auto* tile = findChild<SettingsTile*>(QStringLiteral("settingsRow-") + entry.pageName)) {
      tile->setTexts(entry.title, entry.subtitle);
    }
  }
}

void SettingsView::openPage(QWidget* from, const QString& pageName,
                            const SettingsServices& services) {
  Navigator* navigator = navigatorOf(from);
  if (!navigator) return;
  for (const Entry& entry : entries(from, services)) {
    if (entry.pageName != pageName || !entry.page) continue;
    QWidget* page = entry.page(StateProviders::of(from), navigator);
    if (!page) return;
    RouteMatch route;
    route.name = entry.pageName;
    navigator->push(page, route);
    return;
  }
}

void SettingsView::changeEvent(QEvent* event) {
  // The rows take their new texts where they are, so the list stays where it was.
  if (event->type() == QEvent::LanguageChange && bar_) relabel();
  QWidget::changeEvent(event);
}

}  // namespace corvane::app
