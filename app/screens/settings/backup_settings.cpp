#include "app/screens/settings/backup_settings.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/blocs/settings/settings_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/setting_dropdown_tile.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/backup_import_flow.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/overlay_kit.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

QString reasonLabel(const l10n::AppLocalizations& t, backup::RecoveryReason reason) {
  switch (reason) {
    case backup::RecoveryReason::automatic: return t.backupRecoveryAutomatic();
    case backup::RecoveryReason::beforeImport: return t.backupRecoveryBeforeImport();
    case backup::RecoveryReason::beforeReset: return t.backupRecoveryBeforeReset();
  }
  return {};
}

// The copy's time in local time: the date as year-month-day with the whole year, so copies
// read in order, then the hour and minute as the catalogue's locale writes them.
QString copyTime(const l10n::AppLocalizations& t, const backup::RecoveryCopy& copy) {
  const QLocale locale(t.localeName());
  const QDateTime local = copy.createdAt.toLocalTime();
  return locale.toString(local.date(), QStringLiteral("yyyy-MM-dd")) + u' ' +
         locale.toString(local.time(), QLocale::ShortFormat);
}

// The list of recovery copies: tapping one closes the dialog with its path in `chosen`.
CorvaneDialogSurface* recoveryCopiesDialog(const QList<backup::RecoveryCopy>& copies,
                                           std::shared_ptr<std::optional<QString>> chosen,
                                           QWidget* place) {
  const auto& t = textsOf(place);
  // Built inside the page, so its rows find the catalogue, then taken over by the dialog.
  auto* body = new QWidget(place);
  body->hide();
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(AppSpacing::xs);
  if (copies.isEmpty()) {
    auto* none = new SettingInfoText(t.backupNoRecoveryCopies(), body);
    none->setObjectName(QStringLiteral("noRecoveryCopies"));
    none->setContentsMargins(0, AppSpacing::xs, 0, AppSpacing::xs);
    rows->addWidget(none);
  } else {
    auto* list = new QWidget(body);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpacing::xs);
    for (const backup::RecoveryCopy& copy : copies) {
      auto* tile = new CorvaneDialogTile(reasonLabel(t, copy.reason), copyTime(t, copy),
                                         QString(), nullptr,
                                         [chosen, path = copy.path] { *chosen = path; }, false,
                                         list);
      tile->setObjectName(QStringLiteral("recoveryCopy"));
      tile->setProperty("path", copy.path);
      // The tap closes the dialog once the path is taken.
      QObject::connect(tile, &QAbstractButton::clicked, tile, [tile] {
        if (auto* route = ModalRoute::of(tile)) route->pop();
      });
      column->addWidget(tile);
    }
    QScrollArea* scroll = pageScrollArea(body, list);
    scroll->setFixedHeight(std::min(360, list->sizeHint().height()));
    rows->addWidget(scroll);
  }
  auto* surface = new CorvaneDialogSurface(
      t.backupRecoveryCopies(), QString(), glyphIcon(Glyph::shield, st::accent), body,
      QList<CorvaneDialogAction>{{t.buttonCancel(), [] {}}});
  surface->setObjectName(QStringLiteral("recoveryCopiesDialog"));
  body->show();
  return surface;
}

}  // namespace

const QStringList& BackupSettings::historyOptions() {
  static const QStringList options = {QStringLiteral("3"),  QStringLiteral("7"),
                                      QStringLiteral("14"), QStringLiteral("30"),
                                      QStringLiteral("60"), QStringLiteral("90"),
                                      QStringLiteral("180"), QStringLiteral("365")};
  return options;
}

BackupSettings::BackupSettings(SettingsCubit& settings, backup::BackupCubit& backup,
                               FlowContext flowContext, QWidget* parent)
    : SettingsPage(QStringLiteral("backupSettings"), parent, 16),
      settings_(settings),
      backup_(backup),
      flowContext_(std::move(flowContext)),
      shownHistory_(settings.state().historyClearTime),
      shownAutoBackup_(settings.state().autoBackup),
      shownAutoLyrics_(settings.state().autoSaveLyrics) {
  const auto& t = textsOf(parent);
  // The banner and the progress bar sit between the top bar and the list.
  auto* page = static_cast<QVBoxLayout*>(layout());
  banner_ = new QWidget(this);
  banner_->setObjectName(QStringLiteral("resetBanner"));
  banner_->setAttribute(Qt::WA_StyledBackground);
  banner_->setStyleSheet(QStringLiteral("#resetBanner { background: %1; }")
                             .arg(cssColor(st::destructive, 0.14)));
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(AppSpacing::l + AppSpacing::xs, AppSpacing::s + AppSpacing::xxs,
                                AppSpacing::m, AppSpacing::s + AppSpacing::xxs);
  bannerRow->setSpacing(AppSpacing::m);
  auto* bannerText = new SettingInfoText(t.backupResetPending(), banner_);
  bannerText->setObjectName(QStringLiteral("resetBannerText"));
  bannerText->setContentsMargins(0, 0, 0, 0);
  bannerText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  bannerRow->addWidget(bannerText, 1, Qt::AlignVCenter);
  auto* cancel = new QPushButton(t.backupCancelReset(), banner_);
  cancel->setObjectName(QStringLiteral("cancelResetButton"));
  cancel->setFlat(true);
  cancel->setCursor(Qt::PointingHandCursor);
  cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; border: none; "
                                       "padding: 6px 10px; }")
                            .arg(cssColor(st::accent)));
  connect(cancel, &QPushButton::clicked, this, [this] {
    plugins::startDetached(backup_.cancelReset());
  });
  bannerRow->addWidget(cancel, 0, Qt::AlignVCenter);
  page->insertWidget(1, banner_);

  busyBar_ = new QProgressBar(this);
  busyBar_->setObjectName(QStringLiteral("backupBusyBar"));
  busyBar_->setRange(0, 0);
  busyBar_->setTextVisible(false);
  busyBar_->setFixedHeight(3);
  busyBar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; } "
                                         "QProgressBar::chunk { background: %2; }")
                              .arg(cssColor(st::accent, 0.2), cssColor(st::accent)));
  page->insertWidget(2, busyBar_);

  settingsChanged_ = connect(&settings_, &SettingsCubit::stateChanged, this,
                             [this](const SettingsState& next) {
                               if (next.historyClearTime == shownHistory_ &&
                                   next.autoBackup == shownAutoBackup_ &&
                                   next.autoSaveLyrics == shownAutoLyrics_) {
                                 return;
                               }
                               shownHistory_ = next.historyClearTime;
                               shownAutoBackup_ = next.autoBackup;
                               shownAutoLyrics_ = next.autoSaveLyrics;
                               rebuild();
                             });
  backupChanged_ = connect(&backup_, &backup::BackupCubit::stateChanged, this,
                           [this](const backup::BackupState& next) { showState(next); });
  rebuild();
  showState(backup_.state());
}

BackupSettings::~BackupSettings() {
  disconnect(settingsChanged_);
  disconnect(backupChanged_);
}

QString BackupSettings::title() const { return textsOf(this).storageSettingTitle(); }

void BackupSettings::showState(const backup::BackupState& state) {
  banner_->setVisible(state.resetPending);
  busyBar_->setVisible(state.busy);
  // No row can start a second operation while one runs; the list still scrolls.
  if (QWidget* content = scrollArea()->widget()) {
    content->setAttribute(Qt::WA_TransparentForMouseEvents, state.busy);
  }
}

void BackupSettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  // The banner stays across builds; a new language relabels it.
  if (auto* text = banner_->findChild<SettingInfoText*>(QStringLiteral("resetBannerText"))) {
    text->setText(QStringLiteral("<div style=\"line-height: 150%;\">%1</div>")
                      .arg(t.backupResetPending().toHtmlEscaped()));
  }
  if (auto* cancel = banner_->findChild<QPushButton*>(QStringLiteral("cancelResetButton"))) {
    cancel->setText(t.backupCancelReset());
  }
  QWidget* host = column->parentWidget();
  QPointer<BackupSettings> self(this);

  QList<SettingDropdownItem<QString>> days;
  for (const QString& option : historyOptions()) {
    days << SettingDropdownItem<QString>{option, t.storageDays(option.toLongLong())};
  }
  auto* history = makeSettingDropdownTile<QString>(
      Glyph::refresh, t.storageClearHistoryEvery(), t.storageClearHistorySubtitle(), shownHistory_,
      days, [this](QString value) { settings_.setHistoryClearTime(value); }, host);
  history->setObjectName(QStringLiteral("historyCleanupRow"));
  addSettingSection(column, t.settingsHistory(), QList<QWidget*>{history}, 20);

  const auto startExport = [this](bool share) {
    if (!flowContext_) return;
    plugins::startDetached(
        backup::BackupImportFlow::exportBackup(flowContext_(this), std::nullopt, share));
  };
  auto* save = new SettingNavTile(Glyph::download, t.backupSave(), t.backupPortableDetails(),
                                  std::nullopt, [startExport] { startExport(false); }, false, host);
  save->setObjectName(QStringLiteral("backupSaveRow"));
  auto* share = new SettingNavTile(Glyph::share, t.backupShare(), t.backupLocationDetails(),
                                   std::nullopt, [startExport] { startExport(true); }, false, host);
  share->setObjectName(QStringLiteral("backupShareRow"));
  auto* restore = new SettingNavTile(
      Glyph::file, t.storageRestoreBackup(), t.storageRestoreBackupSubtitle(), std::nullopt,
      [this] {
        if (flowContext_) plugins::startDetached(backup::BackupImportFlow::show(flowContext_(this)));
      },
      false, host);
  restore->setObjectName(QStringLiteral("restoreBackupRow"));
  auto* recover = new SettingNavTile(
      Glyph::storage, t.libraryRecoveryTitle(), t.libraryRecoverySubtitle(), std::nullopt,
      [this] {
        if (flowContext_) {
          plugins::startDetached(backup::BackupImportFlow::recoverLibrary(flowContext_(this)));
        }
      },
      false, host);
  recover->setObjectName(QStringLiteral("recoverLibraryRow"));
  auto* copies = new SettingNavTile(Glyph::shield, t.backupRecoveryCopies(),
                                    t.backupLocationDetails(), std::nullopt,
                                    [this] { plugins::startDetached(showRecoveryCopies()); }, true,
                                    host);
  copies->setObjectName(QStringLiteral("recoveryCopiesRow"));
  addSettingSection(column, t.settingsBackupRestore(),
                    QList<QWidget*>{save, share, restore, recover, copies}, 20);

  auto* autoBackup = new SettingToggleTile(
      Glyph::storage, t.storageAutoBackup(), t.backupAutoDetails(), shownAutoBackup_,
      [this](bool on) { plugins::startDetached(settings_.setAutoBackup(on)); }, host);
  autoBackup->setObjectName(QStringLiteral("autoBackupRow"));
  auto* autoLyrics = new SettingToggleTile(
      Glyph::lyrics, t.storageAutoLyrics(), t.storageAutoLyricsSubtitle(), shownAutoLyrics_,
      [this](bool on) { settings_.setAutoSaveLyrics(on); }, host);
  autoLyrics->setObjectName(QStringLiteral("autoLyricsRow"));
  addSettingSection(column, t.settingsAutomatic(), QList<QWidget*>{autoBackup, autoLyrics}, 20);

  auto* reset = new SettingDestructiveTile(Glyph::trash, t.storageResetApp(), t.backupResetDetails(),
                                           [this] { plugins::startDetached(resetApp()); }, host);
  reset->setObjectName(QStringLiteral("resetAppRow"));
  addSettingSection(column, t.settingsDangerZone(), QList<QWidget*>{reset}, 40);
}

QCoro::Task<> BackupSettings::showRecoveryCopies() {
  QPointer<BackupSettings> self(this);
  const auto failed = [self](std::exception_ptr error) {
    if (!self) return;
    SnackbarService::showMessage(textsOf(self).storageBackupShareFailed(log::describeError(error)));
  };
  std::optional<QString> chosen;
  try {
    auto listing = backup_.recoverySnapshots();
    const QList<backup::RecoveryCopy> copies = co_await listing;
    if (!self) co_return;
    auto answer = std::make_shared<std::optional<QString>>();
    ModalRoute* route = ModalRoute::push(this, recoveryCopiesDialog(copies, answer, this));
    auto closing = route->untilPopped();
    co_await closing;
    chosen = *answer;
  } catch (...) {
    // Listing or choosing failed: `failed` tells the user why.
    failed(std::current_exception());
    co_return;
  }
  if (!self || !chosen || !flowContext_) co_return;
  auto recovering = backup::BackupImportFlow::recoverLibrary(flowContext_(this), *chosen);
  co_await recovering;
}

QCoro::Task<> BackupSettings::resetApp() {
  QPointer<BackupSettings> self(this);
  const auto& t = textsOf(this);
  auto confirmed = std::make_shared<bool>(false);
  auto asking = showCorvaneDialog(
      this, t.storageResetConfirmTitle(), t.backupResetDetails(),
      glyphIcon(Glyph::warning, st::destructive),
      QList<CorvaneDialogAction>{{t.buttonCancel(), [] {}},
                                 {t.storageResetButton(), [confirmed] { *confirmed = true; },
                                  true, true}});
  co_await asking;
  if (!self || !*confirmed) co_return;
  try {
    auto requesting = backup_.requestReset();
    co_await requesting;
    if (self) SnackbarService::showMessage(textsOf(self).backupResetPending());
  } catch (...) {
    // The reset was not requested: the user is told why.
    if (self) {
      SnackbarService::showMessage(
          textsOf(self).storageBackupShareFailed(log::describeError(std::current_exception())));
    }
  }
}

}  // namespace corvane::app
