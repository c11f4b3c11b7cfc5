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

#include "app/core/models/backup/backup_errors.h"

namespace corvane::app::backup {

namespace {

struct Text {
  const char* key;
  const char* english;
};

// The flow's messages until the message catalogue serves them.
constexpr Text kTexts[] = {
    {"snackbarProcessingFile", "Processing File..."},
    {"storageRestoring", "Restoring selected data…\nPlease wait until the operation completes."},
    {"storageRestoreOptionsTitle", "Restore Options"},
    {"backupPortableDetails",
     "Includes playlists, likes, saved collections, histories and portable preferences. Audio "
     "files, accounts and device folders are excluded."},
    {"backupLibrary", "Library (playlists, favorites and saved collections)"},
    {"backupHistories", "Playback and search histories"},
    {"backupPreferences", "Portable preferences"},
    {"backupNewCopy", "Import as new playlists"},
    {"backupMerge", "Merge with existing data"},
    {"backupReplace", "Replace selected sections"},
    {"backupNewCopyDetails",
     "Creates separate playlists and merges favorites. Existing playlists are preserved. Selected "
     "histories and preferences are also imported."},
    {"backupMergeDetails",
     "Existing tracks, metadata and preferences are preserved. Missing tracks are appended in "
     "file order. Likes are merged."},
    {"backupReplaceWarning",
     "This replaces the selected sections, including existing playlists and likes when library "
     "is selected. Unselected sections and device files are preserved. A private recovery "
     "snapshot is created first."},
    {"buttonCancel", "Cancel"},
    {"buttonOk", "OK"},
    {"storageRestoreContinue", "Continue"},
    {"storageRestoreConfirmTitle", "Confirm Restore"},
    {"storageRestoreYes", "Yes, restore"},
    {"storageRestoreFailedTitle", "Restore Failed"},
    {"backupRefreshFailed", "Data was imported. Close and reopen Corvane to refresh all preferences."},
    {"libraryRecoveryTitle", "Recover missing library"},
    {"libraryRecoveryChooseSource",
     "Choose a retained database to scan. Your current library and original files will be "
     "preserved."},
    {"libraryRecoveryNoSources",
     "No retained databases were found. Audio files alone cannot restore original playlist "
     "membership."},
    {"libraryRecoveryMergeDetails",
     "Recovery adds missing tracks, playlist entries and download records. Existing playlists, "
     "file mappings and settings are preserved. A recovery copy is created first. Repeat this "
     "with another retained copy if it contains more of your library."},
    {"libraryRecoveryMerge", "Merge recovered library"},
};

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

QWidget* root(const BackupFlowContext& context) {
  return context.widget ? context.widget->window() : nullptr;
}

// `action` keeps its own type: g++ 12 destroys a temporary made to convert a coroutine's
// argument twice.
template <class T, class F>
QCoro::Task<T> progress(BackupFlowContext context, QString message, F action) {
  QPointer<ProgressDialog> dialog = new ProgressDialog(message, root(context));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  std::exception_ptr error;
  std::optional<T> result;
  try {
    auto task = action();
    result.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
  if (dialog) dialog->deleteLater();
  if (error) std::rethrow_exception(error);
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
  QDialog* dialog = messageDialog(root(context), "backupError",
                                  BackupImportFlow::text("storageRestoreFailedTitle"), message, true);
  auto* buttons = new QDialogButtonBox(dialog);
  QObject::connect(buttons->addButton(BackupImportFlow::text("buttonOk"), QDialogButtonBox::AcceptRole),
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

QString BackupImportFlow::text(const char* key) {
  for (const auto& t : kTexts) {
    if (qstrcmp(t.key, key) == 0) return QString::fromUtf8(t.english);
  }
  return QString::fromLatin1(key);
}

SerialExecutor& BackupImportFlow::queue() {
  static SerialExecutor executor;
  return executor;
}

BackupPreviewDialog::BackupPreviewDialog(const BackupDocument& document, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("backupPreview"));
  setWindowTitle(BackupImportFlow::text("storageRestoreOptionsTitle"));
  setFixedWidth(440);
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* layout = new QVBoxLayout(body);
  scroll->setWidget(body);
  outer->addWidget(scroll);

  layout->addWidget(new QLabel(QStringLiteral("%1 playlists and %2 tracks")
                                   .arg(document.playlistCount())
                                   .arg(document.trackCount()),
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
  layout->addSpacing(12);
  auto* portable = new QLabel(BackupImportFlow::text("backupPortableDetails"), body);
  portable->setWordWrap(true);
  layout->addWidget(portable);
  for (const QString& warning : document.warnings()) {
    auto* line = new QLabel(warning, body);
    line->setWordWrap(true);
    layout->addWidget(line);
  }
  auto box = [&](bool shown, const char* key) -> QCheckBox* {
    if (!shown) return nullptr;
    auto* check = new QCheckBox(BackupImportFlow::text(key), body);
    check->setChecked(true);
    connect(check, &QCheckBox::toggled, this, &BackupPreviewDialog::update);
    layout->addWidget(check);
    return check;
  };
  library_ = box(document.has(QStringLiteral("playlists")), "backupLibrary");
  history_ = box(document.has(QStringLiteral("history")) || document.has(QStringLiteral("searchHistory")),
                 "backupHistories");
  settings_ = box(document.has(QStringLiteral("settings")), "backupPreferences");

  mode_ = new QComboBox(body);
  mode_->addItem(BackupImportFlow::text("backupNewCopy"), int(BackupImportMode::newCopy));
  mode_->addItem(BackupImportFlow::text("backupMerge"), int(BackupImportMode::merge));
  if (document.kind() == QLatin1String("backup") && document.allowsReplacement()) {
    mode_->addItem(BackupImportFlow::text("backupReplace"), int(BackupImportMode::replace));
  }
  mode_->setCurrentIndex(document.kind() == QLatin1String("playlist") ? 0 : 1);
  layout->addWidget(mode_);
  auto* details = new QLabel(body);
  details->setWordWrap(true);
  modeDetails_ = details;
  layout->addWidget(details);
  connect(mode_, &QComboBox::currentIndexChanged, this, &BackupPreviewDialog::update);

  auto* buttons = new QDialogButtonBox(this);
  connect(buttons->addButton(BackupImportFlow::text("buttonCancel"), QDialogButtonBox::RejectRole),
          &QPushButton::clicked, this, &QDialog::reject);
  continue_ = buttons->addButton(BackupImportFlow::text("storageRestoreContinue"),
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
  const char* key = s.mode == BackupImportMode::newCopy ? "backupNewCopyDetails"
                    : s.mode == BackupImportMode::merge ? "backupMergeDetails"
                                                        : "backupReplaceWarning";
  static_cast<QLabel*>(modeDetails_)->setText(BackupImportFlow::text(key));
}

QCoro::Task<> BackupImportFlow::show(BackupFlowContext context, std::optional<QString> path) {
  return queue().run<void>([context, path]() { return showImport(context, path); });
}

QCoro::Task<> BackupImportFlow::showImport(BackupFlowContext context, std::optional<QString> path) {
  if (!context.mounted() || !context.cubit) co_return;
  BackupCubit* cubit = context.cubit;
  std::optional<QString> failureText;
  bool opened = false;
  try {
    auto idle = waitUntilIdle(cubit);
    co_await std::move(idle);
    if (!context.mounted()) co_return;
    opened = true;
    auto prepared = progress<std::optional<BackupDocument>>(
        context, text("snackbarProcessingFile"), [cubit, path] { return cubit->prepare(path); });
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
                                       text("storageRestoreConfirmTitle"),
                                       text("backupReplaceWarning"), false);
      auto* buttons = new QDialogButtonBox(confirm);
      QObject::connect(buttons->addButton(text("buttonCancel"), QDialogButtonBox::RejectRole),
                       &QPushButton::clicked, confirm, &QDialog::reject);
      auto* yes = buttons->addButton(text("storageRestoreYes"), QDialogButtonBox::AcceptRole);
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
          context, text("storageRestoring"), [cubit, chosen, sel] { return cubit->apply(chosen, sel); });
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
          counters.insert(QStringLiteral("refreshFailed"), 1);
        }
        snackbar(context, QStringLiteral("Import complete: %1 playlists created, %2 track entries "
                                         "added, %3 history records added and %4 preferences "
                                         "applied.")
                              .arg(counters.value(QStringLiteral("addedPlaylists")))
                              .arg(counters.value(QStringLiteral("addedEntries")))
                              .arg(counters.value(QStringLiteral("addedHistory")) +
                                   counters.value(QStringLiteral("addedSearches")))
                              .arg(counters.value(QStringLiteral("changedSettings"))));
        if (counters.value(QStringLiteral("refreshFailed")) == 1) {
          snackbar(context, text("backupRefreshFailed"));
        }
      }
    }
  } catch (...) {
    failureText = errorText(std::current_exception());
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
  std::optional<QString> failureText;
  bool opened = false;
  try {
    auto listing = progress<QList<LibraryRecoverySource>>(
        context, text("snackbarProcessingFile"), [cubit] { return cubit->libraryRecoverySources(); });
    const QList<LibraryRecoverySource> sources = co_await std::move(listing);
    if (!context.mounted()) co_return;
    std::optional<LibraryRecoverySource> source;
    if (!sourcePath) {
      auto* dialog = new QDialog(root(context));
      dialog->setObjectName(QStringLiteral("libraryRecoverySource"));
      dialog->setWindowTitle(text("libraryRecoveryTitle"));
      dialog->setFixedWidth(480);
      auto* layout = new QVBoxLayout(dialog);
      auto* intro = new QLabel(text("libraryRecoveryChooseSource"), dialog);
      intro->setWordWrap(true);
      layout->addWidget(intro);
      if (sources.isEmpty()) {
        auto* none = new QLabel(text("libraryRecoveryNoSources"), dialog);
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
      QObject::connect(buttons->addButton(text("buttonCancel"), QDialogButtonBox::RejectRole),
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
        context, text("snackbarProcessingFile"), [cubit, path] { return cubit->prepareLibraryRecovery(path); });
    const LibraryRecoveryPlan plan = co_await std::move(preparing);
    bool confirmed = false;
    if (context.mounted()) {
      QString body = QStringLiteral("Found %1 tracks, %2 playlists and %3 download records. %4 files "
                                    "are currently unavailable; their records will be preserved.")
                         .arg(plan.document.trackCount())
                         .arg(plan.document.playlistCount())
                         .arg(plan.downloads.size())
                         .arg(plan.unavailableFiles);
      if (plan.brokenReferences > 0) {
        body += QStringLiteral("\n\n%1 broken playlist references could not be reconstructed from "
                               "this copy.")
                    .arg(plan.brokenReferences);
      }
      body += QStringLiteral("\n\n") + text("libraryRecoveryMergeDetails");
      QDialog* summary = messageDialog(root(context), "libraryRecoverySummary",
                                       text("libraryRecoveryTitle"), body, false);
      auto* buttons = new QDialogButtonBox(summary);
      QObject::connect(buttons->addButton(text("buttonCancel"), QDialogButtonBox::RejectRole),
                       &QPushButton::clicked, summary, &QDialog::reject);
      auto* merge = buttons->addButton(text("libraryRecoveryMerge"), QDialogButtonBox::AcceptRole);
      merge->setDefault(true);
      merge->setEnabled(plan.document.trackCount() > 0 || plan.document.playlistCount() > 0);
      QObject::connect(merge, &QPushButton::clicked, summary, &QDialog::accept);
      summary->layout()->addWidget(buttons);
      auto asked = exec(summary);
      confirmed = co_await std::move(asked) == QDialog::Accepted && context.mounted();
    }
    if (confirmed) {
      auto recovering = progress<BackupCounters>(
          context, text("storageRestoring"), [cubit, plan] { return cubit->recoverLibrary(plan); });
      const BackupCounters counters = co_await std::move(recovering);
      if (context.mounted()) {
        snackbar(context, QStringLiteral("Recovery complete: %1 playlist entries and %2 download "
                                         "records added.")
                              .arg(counters.value(QStringLiteral("addedEntries")))
                              .arg(counters.value(QStringLiteral("addedDownloads"))));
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
          snackbar(context, text("backupRefreshFailed"));
        }
      }
    }
  } catch (...) {
    failureText = errorText(std::current_exception());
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
  std::optional<QRect> anchor;
  if (context.widget && context.widget->isVisible()) {
    anchor = QRect(context.widget->mapToGlobal(QPoint(0, 0)), context.widget->size());
  }
  BackupCubit* cubit = context.cubit;
  try {
    auto exporting = progress<std::optional<QString>>(
        context, text("snackbarProcessingFile"),
        [cubit, anchor, playlistName, share] { return cubit->exportBackup(anchor, playlistName, share); });
    const std::optional<QString> path = co_await std::move(exporting);
    if (!share && path) snackbar(context, QStringLiteral("Backup created at ") + *path);
  } catch (...) {
    snackbar(context, QStringLiteral("Failed to share backup: ") + errorText(std::current_exception()));
  }
}

}  // namespace corvane::app::backup
