#include "app/screens/widgets/backup_import_flow.h"

#include <QCoroSignal>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/blocs/downloader/downloader_cubit.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/blocs/state_providers.h"
#include "app/core/log/named_log.h"
#include "app/core/models/backup/backup_errors.h"
#include "app/core/theme/app_theme.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/utils/settle.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/page_scaffold.h"

namespace corvane::app::backup {

namespace {

// Runs a holder's refresh unless the holder is gone (the app closed while a flow was open).
template <class Holder>
QCoro::Task<> refreshWhileOpen(QPointer<Holder> holder, QCoro::Task<> (Holder::*refresh)()) {
  if (!holder) co_return;
  auto running = ((*holder).*refresh)();
  co_await running;
}

const char* const kBackupImportFlowLog = "BackupImportFlow";

const l10n::AppLocalizations& textsFor(const QWidget* place) {
  return l10n::localizationsOf(place);
}

// A modal window that only the flow itself closes.
class ProgressDialog : public QDialog {
 public:
  ProgressDialog(const QString& message, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("backupProgress"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* row = new QHBoxLayout(this);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setFixedWidth(48);
    row->addWidget(spinner);
    row->addWidget(new QLabel(message, this));
  }
  void reject() override {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
  }
};

// What the flow's dialogs belong to: the app that owns the texts of the flow's widget (inside
// the program's window frame), or its window where none does. A dialog of the frame's window
// would find no texts.
QWidget* root(const BackupFlowContext& context) {
  if (!context.widget) return nullptr;
  if (auto* scope = l10n::LocalizationScope::of(context.widget)) return scope->owner();
  return context.widget->window();
}

// `action` keeps its own type: g++ 12 destroys a temporary made to convert a coroutine's
// argument twice.
template <class T, class F>
QCoro::Task<T> progress(BackupFlowContext context, QString message, F action) {
  QPointer<ProgressDialog> dialog = new ProgressDialog(message, root(context));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  std::optional<T> result;
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto task = action();
    result.emplace(co_await std::move(task));
  });
  const auto outcome = co_await attempt;
  if (dialog) dialog->deleteLater();
  if (outcome.failed()) std::rethrow_exception(outcome.error);
  co_return std::move(*result);
}

// Shows the dialog and answers its result code once it is closed.
QCoro::Task<int> exec(QDialog* dialog) {
  QPointer<QDialog> guard = dialog;
  dialog->open();
  const int code = co_await qCoro(dialog, &QDialog::finished);
  if (guard) guard->deleteLater();
  co_return code;
}

QDialog* messageDialog(QWidget* parent, const char* name, const QString& title,
                       const QString& body, bool selectable) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QLatin1String(name));
  dialog->setWindowTitle(title);
  auto* layout = new QVBoxLayout(dialog);
  auto* label = new QLabel(body, dialog);
  label->setWordWrap(true);
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  return dialog;
}

QCoro::Task<> showError(BackupFlowContext context, QString message) {
  if (!context.mounted()) co_return;
  const auto& t = textsFor(context.widget);
  QDialog* dialog = messageDialog(root(context), "backupError",
                                  t.storageRestoreFailedTitle(), message, true);
  auto* buttons = new QDialogButtonBox(dialog);
  QObject::connect(buttons->addButton(t.buttonOk(), QDialogButtonBox::AcceptRole),
                   &QPushButton::clicked, dialog, &QDialog::accept);
  dialog->layout()->addWidget(buttons);
  auto shown = exec(dialog);
  co_await std::move(shown);
}

void snackbar(const BackupFlowContext& context, const QString& message) {
  if (context.showSnackbar) context.showSnackbar(message);
}

QCoro::Task<> waitUntilIdle(BackupCubit* cubit) {
  while (cubit->state().busy) co_await qCoro(cubit, &BackupCubit::stateChanged);
}

}  // namespace

BackupFlowContext BackupFlowContext::of(QWidget* context) {
  StateProviders* providers = StateProviders::of(context);
  if (!providers) throw std::logic_error("Import screen is unavailable.");
  // The holders outlive the flow's dialogs only while the app is open.
  QPointer<SettingsCubit> settings = &providers->settingsCubit();
  QPointer<CurrentPlaylistCubit> playlist = &providers->currentPlaylistCubit();
  QPointer<DownloaderCubit> downloads = &providers->downloaderCubit();
  BackupFlowContext flow;
  flow.widget = context;
  flow.cubit = &providers->backupCubit();
  flow.reloadSettings = [settings] {
    return refreshWhileOpen(settings, &SettingsCubit::reloadSettings);
  };
  flow.refreshAfterImport = [playlist] {
    return refreshWhileOpen(playlist, &CurrentPlaylistCubit::refreshAfterImport);
  };
  flow.refreshDownloadedSongs = [downloads] {
    return refreshWhileOpen(downloads, &DownloaderCubit::refreshDownloadedSongs);
  };
  flow.showSnackbar = [](const QString& message) { SnackbarService::showMessage(message); };
  return flow;
}

SerialExecutor& BackupImportFlow::queue() {
  static SerialExecutor executor;
  return executor;
}

BackupPreviewDialog::BackupPreviewDialog(const BackupDocument& document, QWidget* parent)
    : QDialog(parent) {
  const auto& t = textsFor(parent);
  setObjectName(QStringLiteral("backupPreview"));
  setWindowTitle(t.storageRestoreOptionsTitle());
  setFixedWidth(440);
  auto* outer = new QVBoxLayout(this);
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  outer->addWidget(pageScrollArea(this, body));

  layout->addWidget(new QLabel(t.backupPreviewCounts(document.playlistCount(), document.trackCount()),
                               body));
  const auto& playlists = document.rows(QStringLiteral("playlists"));
  for (size_t i = 0; i < playlists.size() && i < 5; ++i) {
    auto* name = new QLabel(body);
    const QString full = playlists[i][QStringLiteral("name")].toString();
    name->setText(name->fontMetrics().elidedText(full, Qt::ElideRight, 2 * 380));
    name->setWordWrap(true);
    name->setMaximumHeight(2 * name->fontMetrics().lineSpacing() + 2);
    layout->addWidget(name);
  }
  layout->addSpacing(AppSpacing::m);
  auto* portable = new QLabel(t.backupPortableDetails(), body);
  portable->setWordWrap(true);
  layout->addWidget(portable);
  for (const QString& warning : document.warnings()) {
    auto* line = new QLabel(warning, body);
    line->setWordWrap(true);
    layout->addWidget(line);
  }
  auto box = [&](bool shown, const QString& label) -> QCheckBox* {
    if (!shown) return nullptr;
    auto* check = new QCheckBox(label, body);
    check->setChecked(true);
    connect(check, &QCheckBox::toggled, this, &BackupPreviewDialog::update);
    layout->addWidget(check);
    return check;
  };
  library_ = box(document.has(QStringLiteral("playlists")), t.backupLibrary());
  history_ = box(document.has(QStringLiteral("history")) || document.has(QStringLiteral("searchHistory")),
                 t.backupHistories());
  settings_ = box(document.has(QStringLiteral("settings")), t.backupPreferences());

  mode_ = new QComboBox(body);
  mode_->addItem(t.backupNewCopy(), int(BackupImportMode::newCopy));
  mode_->addItem(t.backupMerge(), int(BackupImportMode::merge));
  if (document.kind() == QLatin1String("backup") && document.allowsReplacement()) {
    mode_->addItem(t.backupReplace(), int(BackupImportMode::replace));
  }
  mode_->setCurrentIndex(document.kind() == QLatin1String("playlist") ? 0 : 1);
  layout->addWidget(mode_);
  auto* details = new QLabel(body);
  details->setWordWrap(true);
  modeDetails_ = details;
  layout->addWidget(details);
  connect(mode_, &QComboBox::currentIndexChanged, this, &BackupPreviewDialog::update);

  auto* buttons = new QDialogButtonBox(this);
  connect(buttons->addButton(t.buttonCancel(), QDialogButtonBox::RejectRole),
          &QPushButton::clicked, this, &QDialog::reject);
  continue_ = buttons->addButton(t.storageRestoreContinue(),
                                 QDialogButtonBox::AcceptRole);
  connect(continue_, &QPushButton::clicked, this, &QDialog::accept);
  outer->addWidget(buttons);
  update();
}

BackupSelection BackupPreviewDialog::selection() const {
  return {library_ && library_->isChecked(), history_ && history_->isChecked(),
          settings_ && settings_->isChecked(), BackupImportMode(mode_->currentData().toInt())};
}

void BackupPreviewDialog::update() {
  const auto s = selection();
  continue_->setEnabled(s.library || s.histories || s.settings);
  const auto& t = textsFor(this);
  static_cast<QLabel*>(modeDetails_)->setText(s.mode == BackupImportMode::newCopy
                                                  ? t.backupNewCopyDetails()
                                              : s.mode == BackupImportMode::merge
                                                  ? t.backupMergeDetails()
                                                  : t.backupReplaceWarning());
}

QCoro::Task<> BackupImportFlow::show(BackupFlowContext context, std::optional<QString> path) {
  return queue().run<void>([context, path]() { return showImport(context, path); });
}

QCoro::Task<> BackupImportFlow::showImport(BackupFlowContext context, std::optional<QString> path) {
  if (!context.mounted() || !context.cubit) co_return;
  BackupCubit* cubit = context.cubit;
  const auto& t = textsFor(context.widget);
  std::optional<QString> failureText;
  bool opened = false;
  try {
    auto idle = waitUntilIdle(cubit);
    co_await std::move(idle);
    if (!context.mounted()) co_return;
    opened = true;
    auto prepared = progress<std::optional<BackupDocument>>(
        context, t.snackbarProcessingFile(), [cubit, path] { return cubit->prepare(path); });
    std::optional<BackupDocument> document = co_await std::move(prepared);
    std::optional<BackupSelection> selection;
    if (document && context.mounted()) {
      auto* preview = new BackupPreviewDialog(*document, root(context));
      auto shown = exec(preview);
      if (co_await std::move(shown) == QDialog::Accepted) selection = preview->selection();
    }
    bool confirmed = selection.has_value() && context.mounted();
    if (confirmed && selection->mode == BackupImportMode::replace) {
      QDialog* confirm = messageDialog(root(context), "backupReplaceConfirm",
                                       t.storageRestoreConfirmTitle(),
                                       t.backupReplaceWarning(), false);
      auto* buttons = new QDialogButtonBox(confirm);
      QObject::connect(buttons->addButton(t.buttonCancel(), QDialogButtonBox::RejectRole),
                       &QPushButton::clicked, confirm, &QDialog::reject);
      auto* yes = buttons->addButton(t.storageRestoreYes(), QDialogButtonBox::AcceptRole);
      yes->setDefault(true);
      QObject::connect(yes, &QPushButton::clicked, confirm, &QDialog::accept);
      confirm->layout()->addWidget(buttons);
      auto asked = exec(confirm);
      confirmed = co_await std::move(asked) == QDialog::Accepted && context.mounted();
    }
    if (confirmed) {
      const BackupDocument chosen = *document;
      const BackupSelection sel = *selection;
      auto applying = progress<BackupCounters>(
          context, t.storageRestoring(), [cubit, chosen, sel] { return cubit->apply(chosen, sel); });
      BackupCounters counters = co_await std::move(applying);
      if (context.mounted()) {
        try {
          if (context.reloadSettings) {
            auto reload = context.reloadSettings();
            co_await std::move(reload);
          }
          if (sel.library && context.mounted() && context.refreshAfterImport) {
            auto refresh = context.refreshAfterImport();
            co_await std::move(refresh);
          }
        } catch (...) {
          // The import itself succeeded; the user is told the refresh did not.
          log::error(kBackupImportFlowLog, QStringLiteral("Refreshing after the import failed: "),
                     std::current_exception());
          counters.insert(QStringLiteral("refreshFailed"), 1);
        }
        snackbar(context, t.backupImportResult(counters.value(QStringLiteral("addedPlaylists")),
                                               counters.value(QStringLiteral("addedEntries")),
                                               counters.value(QStringLiteral("addedHistory")) +
                                                   counters.value(QStringLiteral("addedSearches")),
                                               counters.value(QStringLiteral("changedSettings"))));
        if (counters.value(QStringLiteral("refreshFailed")) == 1) {
          snackbar(context, t.backupRefreshFailed());
        }
      }
    }
  } catch (...) {
    // Shown to the user as the import's failure below.
    failureText = log::describeError(std::current_exception());
  }
  if (failureText) {
    auto shown = showError(context, *failureText);
    co_await std::move(shown);
  }
  if (opened) {
    auto done = cubit->finish();
    co_await std::move(done);
  }
}

QCoro::Task<> BackupImportFlow::recoverLibrary(BackupFlowContext context,
                                               std::optional<QString> sourcePath) {
  return queue().run<void>([context, sourcePath]() { return runRecovery(context, sourcePath); });
}

QCoro::Task<> BackupImportFlow::runRecovery(BackupFlowContext context,
                                            std::optional<QString> sourcePath) {
  if (!context.mounted() || !context.cubit) co_return;
  BackupCubit* cubit = context.cubit;
  const auto& t = textsFor(context.widget);
  std::optional<QString> failureText;
  bool opened = false;
  try {
    auto listing = progress<QList<LibraryRecoverySource>>(
        context, t.snackbarProcessingFile(), [cubit] { return cubit->libraryRecoverySources(); });
    const QList<LibraryRecoverySource> sources = co_await std::move(listing);
    if (!context.mounted()) co_return;
    std::optional<LibraryRecoverySource> source;
    if (!sourcePath) {
      auto* dialog = new QDialog(root(context));
      dialog->setObjectName(QStringLiteral("libraryRecoverySource"));
      dialog->setWindowTitle(t.libraryRecoveryTitle());
      dialog->setFixedWidth(480);
      auto* layout = new QVBoxLayout(dialog);
      auto* intro = new QLabel(t.libraryRecoveryChooseSource(), dialog);
      intro->setWordWrap(true);
      layout->addWidget(intro);
      if (sources.isEmpty()) {
        auto* none = new QLabel(t.libraryRecoveryNoSources(), dialog);
        none->setWordWrap(true);
        layout->addWidget(none);
      }
      auto* list = new QListWidget(dialog);
      const QLocale locale;
      for (const auto& s : sources) {
        const QFileInfo info(s.path);
        list->addItem(QStringLiteral("%1\n%2 · %3 MB\n%4")
                          .arg(info.fileName(),
                               locale.toString(s.modified, QStringLiteral("MMM d, yyyy HH:mm")),
                               QString::number(double(s.size) / 1048576.0, 'f', 1),
                               info.absolutePath()));
      }
      layout->addWidget(list);
      int chosen = -1;
      QObject::connect(list, &QListWidget::itemClicked, dialog, [&chosen, list, dialog](QListWidgetItem* item) {
        chosen = list->row(item);
        dialog->accept();
      });
      auto* buttons = new QDialogButtonBox(dialog);
      QObject::connect(buttons->addButton(t.buttonCancel(), QDialogButtonBox::RejectRole),
                       &QPushButton::clicked, dialog, &QDialog::reject);
      layout->addWidget(buttons);
      auto shown = exec(dialog);
      if (co_await std::move(shown) == QDialog::Accepted && chosen >= 0) source = sources[chosen];
    } else {
      for (const auto& s : sources) {
        if (QFileInfo(s.path).absoluteFilePath() == QFileInfo(*sourcePath).absoluteFilePath()) {
          source = s;
        }
      }
      if (!source) throw BackupFormatError(QStringLiteral("Recovery source is no longer available."));
    }
    if (!source || !context.mounted()) co_return;
    if (cubit->state().busy) throw BackupStateError(BackupCubit::busyMessage);
    opened = true;
    const QString path = source->path;
    auto preparing = progress<LibraryRecoveryPlan>(
        context, t.snackbarProcessingFile(), [cubit, path] { return cubit->prepareLibraryRecovery(path); });
    const LibraryRecoveryPlan plan = co_await std::move(preparing);
    bool confirmed = false;
    if (context.mounted()) {
      QString body = t.libraryRecoverySummary(plan.document.trackCount(),
                                              plan.document.playlistCount(),
                                              plan.downloads.size(), plan.unavailableFiles);
      if (plan.brokenReferences > 0) {
        body += QStringLiteral("\n\n") + t.libraryRecoveryWarnings(plan.brokenReferences);
      }
      body += QStringLiteral("\n\n") + t.libraryRecoveryMergeDetails();
      QDialog* summary = messageDialog(root(context), "libraryRecoverySummary",
                                       t.libraryRecoveryTitle(), body, false);
      auto* buttons = new QDialogButtonBox(summary);
      QObject::connect(buttons->addButton(t.buttonCancel(), QDialogButtonBox::RejectRole),
                       &QPushButton::clicked, summary, &QDialog::reject);
      auto* merge = buttons->addButton(t.libraryRecoveryMerge(), QDialogButtonBox::AcceptRole);
      merge->setDefault(true);
      merge->setEnabled(plan.document.trackCount() > 0 || plan.document.playlistCount() > 0);
      QObject::connect(merge, &QPushButton::clicked, summary, &QDialog::accept);
      summary->layout()->addWidget(buttons);
      auto asked = exec(summary);
      confirmed = co_await std::move(asked) == QDialog::Accepted && context.mounted();
    }
    if (confirmed) {
      auto recovering = progress<BackupCounters>(
          context, t.storageRestoring(), [cubit, plan] { return cubit->recoverLibrary(plan); });
      const BackupCounters counters = co_await std::move(recovering);
      if (context.mounted()) {
        snackbar(context, t.libraryRecoveryComplete(counters.value(QStringLiteral("addedEntries")),
                                                    counters.value(QStringLiteral("addedDownloads"))));
        try {
          if (context.refreshDownloadedSongs) {
            auto refresh = context.refreshDownloadedSongs();
            co_await std::move(refresh);
          }
          if (context.mounted() && context.refreshAfterImport) {
            auto refresh = context.refreshAfterImport();
            co_await std::move(refresh);
          }
        } catch (...) {
          // The recovery itself succeeded; the user is told the refresh did not.
          log::error(kBackupImportFlowLog, QStringLiteral("Refreshing after the recovery failed: "),
                     std::current_exception());
          snackbar(context, t.backupRefreshFailed());
        }
      }
    }
  } catch (...) {
    // Shown to the user as the recovery's failure below.
    failureText = log::describeError(std::current_exception());
  }
  if (failureText) {
    auto shown = showError(context, *failureText);
    co_await std::move(shown);
  }
  if (opened) {
    auto done = cubit->finish();
    co_await std::move(done);
  }
}

QCoro::Task<> BackupImportFlow::runExport(BackupFlowContext context,
                                          std::optional<QString> playlistName, bool share) {
  if (!context.cubit) co_return;
  const auto& t = textsFor(context.widget);
  std::optional<QRect> anchor;
  if (context.widget && context.widget->isVisible()) {
    anchor = QRect(context.widget->mapToGlobal(QPoint(0, 0)), context.widget->size());
  }
  BackupCubit* cubit = context.cubit;
  try {
    auto exporting = progress<std::optional<QString>>(
        context, t.snackbarProcessingFile(),
        [cubit, anchor, playlistName, share] { return cubit->exportBackup(anchor, playlistName, share); });
    const std::optional<QString> path = co_await std::move(exporting);
    if (!share && path) snackbar(context, t.storageBackupCreatedAt(*path));
  } catch (...) {
    // The user is told why the backup could not be made.
    snackbar(context, t.storageBackupShareFailed(log::describeError(std::current_exception())));
  }
}

}  // namespace corvane::app::backup
