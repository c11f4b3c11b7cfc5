/*
 * Runs the dialogs that import a backup, recover a library and export a backup, as coroutines that
 * suspend while a dialog is open or the cubit works. Imports and recoveries take turns on one
 * executor; each prepares, asks the user, applies, refreshes the app's holders and reports in a
 * snackbar. An exception on the way is turned into text and shown in an error dialog. The
 * context's widget is a guarded pointer that is tested again after waits, since the screen may
 * have gone meanwhile. A flow that has marked itself opened ends by calling the cubit's finish().
 */
#include "app/screens/widgets/backup_import_flow.h"

#include <QCoroSignal>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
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
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/page_scaffold.h"

namespace corvane::app::backup {

namespace {

// Runs a holder's refresh unless the holder is gone (the app closed while a flow was open).
template <class Holder>
QCoro::Task<> refreshWhileOpen(QPointer<Holder> holder, QCoro::Task<> (Holder::*refresh)()) {
  // A holder that is already gone makes this complete normally, so the flow does not report it as
  // a failed refresh.
  if (!holder) co_return;
  auto running = ((*holder).*refresh)();
  co_await running;
}

const char* const kBackupImportFlowLog = "BackupImportFlow";
// The options dialog's width where the window has the room.
constexpr int kPreviewWidth = 440;

const l10n::AppLocalizations& textsFor(const QWidget* place) {
  return l10n::localizationsOf(place);
}

// A modal window that only the flow itself closes.
class ProgressDialog : public QDialog {
 public:
  ProgressDialog(const QString& message, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("backupProgress"));
    setModal(true);
    // Naming the hints one by one leaves out the close button, so the window frame offers no way
    // out either.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* row = new QHBoxLayout(this);
    auto* spinner = new QProgressBar(this);
    // An equal minimum and maximum make the bar show a busy animation instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(48);
    row->addWidget(spinner);
    row->addWidget(new QLabel(message, this));
  }
  // QDialog answers a close request by calling reject() and stays open if it is still visible
  // afterwards, so doing nothing here keeps the window up. progress() removes it with
  // deleteLater(), which does not come through here.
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
  // With the widget gone there is no parent, and a dialog made with this answer is a window of its
  // own.
  if (!context.widget) return nullptr;
  if (auto* scope = l10n::LocalizationScope::of(context.widget)) return scope->owner();
  return context.widget->window();
}

// A section of the backup to apply: its check box and, beside it, its name, wrapped where the
// dialog is narrow (a check box's own text never wraps); a click on the name ticks the box too.
class SectionRow : public QWidget {
 public:
  SectionRow(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpacing::s);
    box_ = new QCheckBox(this);
    // Ticked from the start, so a new preview selects each section that it offers.
    box_->setChecked(true);
    // The box has no text of its own, so a screen reader needs the name given separately.
    box_->setAccessibleName(label);
    auto* name = new QLabel(label, this);
    name->setWordWrap(true);
    name->setFont(pixelFont(AppTextSizes::small, QFont::DemiBold));
    setTextColor(name, dialog_colors::title);
    row->addWidget(box_, 0, Qt::AlignTop);
    row->addWidget(name, 1);
    setCursor(Qt::PointingHandCursor);
  }
  QCheckBox* box() const { return box_; }

 protected:
  // The check box handles the clicks that land on it, so they do not arrive here and toggle it a
  // second time. A release outside the row is ignored, which lets the user take a press back by
  // moving off.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      box_->toggle();
    }
  }

 private:
  QCheckBox* box_;
};

// `action` keeps its own type: g++ 12 destroys a temporary made to convert a coroutine's
// argument twice.
template <class T, class F>
QCoro::Task<T> progress(BackupFlowContext context, QString message, F action) {
  // The window is up before the action starts. The pointer is guarded because the parent may be
  // destroyed during the wait and take the dialog with it.
  QPointer<ProgressDialog> dialog = new ProgressDialog(message, root(context));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  // T may itself be an optional, as it is for prepare(): the outer one tells that the action
  // finished, the inner one what it answered.
  std::optional<T> result;
  // The failure is kept in the outcome instead of being thrown through the wait, so the dialog is
  // removed on success and failure alike before the exception goes on to the flow.
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto task = action();
    result.emplace(co_await std::move(task));
  });
  const auto outcome = co_await attempt;
  if (dialog) dialog->deleteLater();
  if (outcome.failed()) std::rethrow_exception(outcome.error);
  // Reached only when the action did not fail, so the result holds a value here.
  co_return std::move(*result);
}

// Shows the dialog and answers its result code once it is closed.
QCoro::Task<int> exec(QDialog* dialog) {
  // The coroutine suspends instead of running a nested event loop. It can resume from within the
  // dialog's own finished signal, which is why the dialog is deleted later and not at once.
  QPointer<QDialog> guard = dialog;
  dialog->open();
  const int code = co_await qCoro(dialog, &QDialog::finished);
  if (guard) guard->deleteLater();
  co_return code;
}

// The dialog comes back without buttons and not yet open. Callers add a button box to its layout,
// which puts it below the text, and pass the dialog to exec(), which also disposes of it.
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
  // Without the widget the message is dropped, as there is no screen left to show it over.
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

// The state is tested again after each change, because a change need not mean that the work has
// ended. An idle cubit passes without suspending.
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
  // The guarded pointers are captured by value, so the copies of the context that the coroutines
  // make still notice when a holder goes.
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

// Made on first use and shared by the whole program, so flows started from different screens still
// wait for each other. Exports do not pass through it.
SerialExecutor& BackupImportFlow::queue() {
  static SerialExecutor executor;
  return executor;
}

// The texts are kept by reference because update() reads them on later changes, so they must
// outlive the preview. The document is read only during construction.
BackupPreview::BackupPreview(const BackupDocument& document, const l10n::AppLocalizations& t,
                             QWidget* parent)
    : QWidget(parent), texts_(t) {
  setObjectName(QStringLiteral("backupPreviewBody"));
  // No layout of its own: the dialog asks this widget, not a layout, how high it wants to be.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag in the size policy, a layout holding the preview would not ask
  // heightForWidth().
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  content_ = new QWidget(this);
  auto* layout = new QVBoxLayout(content_);
  layout->setContentsMargins(0, 0, 0, AppSpacing::s);
  layout->setSpacing(AppSpacing::xs);
  scroll_ = pageScrollArea(this, content_);

  // Each call appends to the layout, so the order of the calls below is the order on screen. The
  // label is returned for the one text that changes later, the details of the mode.
  const auto text = [&](const QString& shown, qreal alpha) {
    auto* label = new QLabel(shown, content_);
    label->setWordWrap(true);
    label->setFont(pixelFont(AppTextSizes::small));
    setTextColor(label, withAlpha(dialog_colors::secondary, alpha));
    layout->addWidget(label);
    return label;
  };
  const auto& playlists = document.rows(QStringLiteral("playlists"));
  // At most five names are listed: of eight playlists the last three do not appear.
  for (size_t i = 0; i < playlists.size() && i < 5; ++i) {
    auto* name = new ElidedText(playlists[i][QStringLiteral("name")].toString(),
                                AppTextSizes::subtitle, QFont::DemiBold, dialog_colors::title, 2,
                                content_);
    name->setObjectName(QStringLiteral("previewPlaylist"));
    layout->addWidget(name);
  }
  layout->addSpacing(AppSpacing::s);
  text(t.backupPortableDetails(), 0.72);
  for (const QString& warning : document.warnings()) text(warning, 0.9);
  layout->addSpacing(AppSpacing::xs);
  // A section that the document lacks gets no row and a null pointer, which selection() reads as
  // not chosen.
  auto box = [&](bool shown, const QString& label) -> QCheckBox* {
    if (!shown) return nullptr;
    auto* row = new SectionRow(label, content_);
    // The box was ticked in the row's constructor, before this connection, so update() does not
    // run while the mode box is still missing.
    connect(row->box(), &QCheckBox::toggled, this, &BackupPreview::update);
    layout->addWidget(row);
    return row->box();
  };
  library_ = box(document.has(QStringLiteral("playlists")), t.backupLibrary());
  // One row stands for both histories, and either of them is enough to show it.
  history_ = box(document.has(QStringLiteral("history")) || document.has(QStringLiteral("searchHistory")),
                 t.backupHistories());
  settings_ = box(document.has(QStringLiteral("settings")), t.backupPreferences());

  mode_ = new QComboBox(content_);
  mode_->setObjectName(QStringLiteral("importMode"));
  // As wide as the dialog lets it be, its choice elided where that is too little.
  mode_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  mode_->setMinimumContentsLength(8);
  // The mode is stored as the item's data and read back from there, so selection() does not depend
  // on an item's position or on whether the replace item was added.
  mode_->addItem(t.backupNewCopy(), int(BackupImportMode::newCopy));
  mode_->addItem(t.backupMerge(), int(BackupImportMode::merge));
  if (document.kind() == QLatin1String("backup") && document.allowsReplacement()) {
    mode_->addItem(t.backupReplace(), int(BackupImportMode::replace));
  }
  // These are positions in the order of adding above: 0 is the new copy, preselected for a single
  // playlist, and 1 is the merge, for the other kinds. Inserting an item before them would change
  // the defaults.
  mode_->setCurrentIndex(document.kind() == QLatin1String("playlist") ? 0 : 1);
  layout->addSpacing(AppSpacing::xs);
  layout->addWidget(mode_);
  modeDetails_ = text(QString(), 0.72);
  modeDetails_->setObjectName(QStringLiteral("importModeDetails"));
  // Connected only after the items, the default and the details label are in place, because
  // update() writes to that label. The direct call below then fills in the first text.
  connect(mode_, &QComboBox::currentIndexChanged, this, &BackupPreview::update);
  update();
}

int BackupPreview::heightForWidth(int width) const {
  // The whole content; a window too low for it gives less, and the content scrolls.
  return content_->heightForWidth(width);
}

QSize BackupPreview::sizeHint() const { return {400, heightForWidth(400)}; }

// Three lines of text is the least height, far less than the content may need. This lets the
// dialog shrink in a low window, where the scroll area takes over.
QSize BackupPreview::minimumSizeHint() const { return {0, 3 * fontMetrics().lineSpacing()}; }

void BackupPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the scroll area, so it has to be fitted to the widget by hand on each
  // resize.
  scroll_->setGeometry(rect());
}

BackupSelection BackupPreview::selection() const {
  // The pointers are tested first because absent sections have no box: a backup without settings
  // answers false for them.
  return {library_ && library_->isChecked(), history_ && history_->isChecked(),
          settings_ && settings_->isChecked(), BackupImportMode(mode_->currentData().toInt())};
}

bool BackupPreview::hasSection() const {
  const auto s = selection();
  return s.library || s.histories || s.settings;
}

// This hides QWidget::update() and does not ask for a repaint. It runs after a change of a section
// or of the mode.
void BackupPreview::update() {
  const auto mode = selection().mode;
  modeDetails_->setText(mode == BackupImportMode::newCopy ? texts_.backupNewCopyDetails()
                        : mode == BackupImportMode::merge ? texts_.backupMergeDetails()
                                                          : texts_.backupReplaceWarning());
  // The new details may wrap to a different number of lines, so the dialog has to ask for the
  // height again.
  updateGeometry();
  Q_EMIT selectionChanged();
}

namespace {

// The options of an import as the kit's dialog over the flow's app; answers the selection, or
// none when the dialog was left without Continue.
QCoro::Task<std::optional<BackupSelection>> askOptions(BackupFlowContext context,
                                                       BackupDocument document) {
  const auto& t = textsFor(context.widget);
  auto* preview = new BackupPreview(document, t);
  // Shared with the button's action, so the answer survives the dialog that held the action.
  auto answer = std::make_shared<std::optional<BackupSelection>>();
  QPointer<BackupPreview> body(preview);
  auto* surface = new CorvaneDialogSurface(
      t.storageRestoreOptionsTitle(),
      t.backupPreviewCounts(document.playlistCount(), document.trackCount()),
      glyphIcon(Glyph::file, dialog_colors::accent), preview,
      QList<CorvaneDialogAction>{
          {t.buttonCancel(), [] {}},
          {t.storageRestoreContinue(),
           [answer, body] {
             // The selection is read at the press of Continue, since the preview may be gone by
             // the time the route has been popped. Each other way out leaves the answer empty.
             if (body) *answer = body->selection();
           },
           false, true}});
  surface->setObjectName(QStringLiteral("backupPreview"));
  surface->setPreferredWidth(kPreviewWidth);
  // Continue is the last of the actions given above; an action added after it would be enabled and
  // disabled in its place.
  CorvaneDialogButton* proceed = surface->buttons().last();
  // The preview sent its first selectionChanged from its constructor, before anyone was connected,
  // so the button's first state is set by hand.
  proceed->setEnabled(preview->hasSection());
  QObject::connect(preview, &BackupPreview::selectionChanged, proceed,
                   [proceed, preview] { proceed->setEnabled(preview->hasSection()); });
  ModalRoute* route = ModalRoute::push(context.widget, surface);
  co_await route->untilPopped();
  co_return *answer;
}

// Whether the user confirms replacing the selected sections.
QCoro::Task<bool> confirmReplace(BackupFlowContext context) {
  const auto& t = textsFor(context.widget);
  // Starts as a refusal, so only the button that confirms can change it; closing the dialog some
  // other way counts as no.
  auto confirmed = std::make_shared<bool>(false);
  ModalRoute* route = pushCorvaneDialog(
      context.widget, t.storageRestoreConfirmTitle(), t.backupReplaceWarning(),
      glyphIcon(Glyph::warning, dialog_colors::destructive),
      QList<CorvaneDialogAction>{{t.buttonCancel(), [] {}},
                                 {t.storageRestoreYes(), [confirmed] { *confirmed = true; }, false,
                                  true}});
  route->content()->setObjectName(QStringLiteral("backupReplaceConfirm"));
  co_await route->untilPopped();
  co_return *confirmed;
}

}  // namespace

QCoro::Task<> BackupImportFlow::show(BackupFlowContext context, std::optional<QString> path) {
  // The queue gets a function and not a running task, so nothing of the import starts before its
  // turn. The context and the path are copied into it because the caller's may be gone by then.
  return queue().run<void>([context, path]() { return showImport(context, path); });
}

QCoro::Task<> BackupImportFlow::showImport(BackupFlowContext context, std::optional<QString> path) {
  // Tested when the turn comes, not when the import was asked for, as the screen may have closed
  // in the queue.
  if (!context.mounted() || !context.cubit) co_return;
  BackupCubit* cubit = context.cubit;
  const auto& t = textsFor(context.widget);
  std::optional<QString> failureText;
  // Tells whether finish() is owed at the end. It stays false until the cubit is idle and the
  // widget is still there, so a flow that stops earlier does not finish work that it never began.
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
    // prepare() may answer without a document; the flow then asks nothing, reports nothing and
    // goes straight to finish().
    if (document && context.mounted()) {
      auto asked = askOptions(context, *document);
      selection = co_await std::move(asked);
    }
    bool confirmed = selection.has_value() && context.mounted();
    // Only replacing needs a second answer; a new copy or a merge goes on after the options.
    if (confirmed && selection->mode == BackupImportMode::replace) {
      auto asked = confirmReplace(context);
      confirmed = co_await std::move(asked) && context.mounted();
    }
    if (confirmed) {
      const BackupDocument chosen = *document;
      const BackupSelection sel = *selection;
      auto applying = progress<BackupCounters>(
          context, t.storageRestoring(), [cubit, chosen, sel] { return cubit->apply(chosen, sel); });
      BackupCounters counters = co_await std::move(applying);
      // If the screen closed while the backup was being applied, the import stands and only the
      // refreshes and messages are skipped.
      if (context.mounted()) {
        // A separate try, because the outer handler would report the whole import as failed when
        // only a refresh did.
        try {
          if (context.reloadSettings) {
            auto reload = context.reloadSettings();
            co_await std::move(reload);
          }
          // Settings are reloaded after each import, the playlist only when the library was among
          // the sections. The widget is tested again because the reload before this may have taken
          // a while.
          if (sel.library && context.mounted() && context.refreshAfterImport) {
            auto refresh = context.refreshAfterImport();
            co_await std::move(refresh);
          }
        } catch (...) {
          // The import itself succeeded; the user is told the refresh did not.
          log::error(kBackupImportFlowLog, QStringLiteral("Refreshing after the import failed: "),
                     std::current_exception());
          // Kept as a mark among the counters so that the import's result is shown first and the
          // failed refresh after it.
          counters.insert(QStringLiteral("refreshFailed"), 1);
        }
        // History entries and searches are shown as one number: 3 and 2 give 5.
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
  // A handler cannot contain co_await, so the text is carried out of it and the dialog is shown
  // here.
  if (failureText) {
    auto shown = showError(context, *failureText);
    co_await std::move(shown);
  }
  // Reached after success, refusal and failure alike, and only once an error dialog has been
  // closed.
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
    // The sources are listed even when a path was given, since that path is accepted only if it is
    // among them. A failure here is shown without finish(), as nothing has been opened yet.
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
      // The empty list still appears below this note, and Cancel is then the button that leads
      // out.
      if (sources.isEmpty()) {
        auto* none = new QLabel(t.libraryRecoveryNoSources(), dialog);
        none->setWordWrap(true);
        layout->addWidget(none);
      }
      auto* list = new QListWidget(dialog);
      const QLocale locale;
      for (const auto& s : sources) {
        const QFileInfo info(s.path);
        // A file of 5242880 bytes reads as 5.0 MB. The four values are put in together, so a
        // percent sign and digit in a file name are not taken for a placeholder.
        list->addItem(QStringLiteral("%1\n%2 · %3 MB\n%4")
                          .arg(info.fileName(),
                               locale.toString(s.modified, QStringLiteral("MMM d, yyyy HH:mm")),
                               QString::number(double(s.size) / 1048576.0, 'f', 1),
                               info.absolutePath()));
      }
      layout->addWidget(list);
      // Captured by reference, which holds because this coroutine stays suspended here while the
      // dialog is open. Rows are added in the order of the sources and not sorted, so a row number
      // is also an index into them.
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
      // A click on a row is what accepts the dialog; Cancel leaves the source empty and the flow
      // ends below.
      if (co_await std::move(shown) == QDialog::Accepted && chosen >= 0) source = sources[chosen];
    } else {
      for (const auto& s : sources) {
        // Both sides are made absolute, so a relative path matches the same file listed in full.
        if (QFileInfo(s.path).absoluteFilePath() == QFileInfo(*sourcePath).absoluteFilePath()) {
          source = s;
        }
      }
      if (!source) throw BackupFormatError(QStringLiteral("Recovery source is no longer available."));
    }
    // Leaving without a choice ends the flow here, before it is marked opened, so finish() is not
    // called.
    if (!source || !context.mounted()) co_return;
    // An import waits for a busy cubit, but a recovery stops with an error dialog. The throw comes
    // before the flow is marked opened, so it does not call finish() on work that belongs to
    // someone else.
    if (cubit->state().busy) throw BackupStateError(BackupCubit::busyMessage);
    opened = true;
    const QString path = source->path;
    auto preparing = progress<LibraryRecoveryPlan>(
        context, t.snackbarProcessingFile(), [cubit, path] { return cubit->prepareLibraryRecovery(path); });
    const LibraryRecoveryPlan plan = co_await std::move(preparing);
    // Stays false if the screen closed during the preparation, so nothing is merged without an
    // answer.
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
      // A plan with no tracks and no playlists leaves only Cancel to press, even if it lists
      // downloads: 0 tracks, 0 playlists and 4 downloads keep the button disabled.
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
        // Shown before the refreshes, so a refresh that fails adds a second message and does not
        // hold this one back.
        snackbar(context, t.libraryRecoveryComplete(counters.value(QStringLiteral("addedEntries")),
                                                    counters.value(QStringLiteral("addedDownloads"))));
        try {
          if (context.refreshDownloadedSongs) {
            auto refresh = context.refreshDownloadedSongs();
            co_await std::move(refresh);
          }
          // The first refresh may have outlasted the screen, so the widget is tested again before
          // the second.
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
    // The widget's place in screen coordinates: a 40 by 30 button whose corner is at (100, 200) on
    // the screen gives that corner and size. It is taken before the wait, during which the widget
    // may move or go; a hidden widget gives no anchor.
    anchor = QRect(context.widget->mapToGlobal(QPoint(0, 0)), context.widget->size());
  }
  BackupCubit* cubit = context.cubit;
  // Failures end in a snackbar, which needs no waiting and so can be shown from within the
  // handler.
  try {
    auto exporting = progress<std::optional<QString>>(
        context, t.snackbarProcessingFile(),
        [cubit, anchor, playlistName, share] { return cubit->exportBackup(anchor, playlistName, share); });
    const std::optional<QString> path = co_await std::move(exporting);
    // A shared backup gets no message, and neither does an export that answered without a path.
    if (!share && path) snackbar(context, t.storageBackupCreatedAt(*path));
  } catch (...) {
    // The user is told why the backup could not be made.
    snackbar(context, t.storageBackupShareFailed(log::describeError(std::current_exception())));
  }
}

}  // namespace corvane::app::backup
