#include "app/screens/settings/local_music_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/blocs/local_music/local_music_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/icon_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

constexpr const char* kLocalMusicSettingsLog = "LocalMusicSettings";

// One scan folder: its last component over the full path, and a remove button.
QWidget* folderRow(const QString& path, const QString& removeTip, std::function<void()> onRemove,
                   QWidget* parent) {
  const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
  auto* remove = new IconButton(Glyph::close, removeTip, std::move(onRemove), nullptr, 36,
                                withAlpha(st::text, 0.7));
  remove->setObjectName(QStringLiteral("removeFolder"));
  auto* row = new SettingRow(new SettingIconBox(Glyph::folder), name.isEmpty() ? path : name, path,
                             remove, {}, parent);
  return row;
}

// Keeps a label's text cut to its width with an ellipsis.
class ElidingLabel : public QLabel {
 public:
  ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(text);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    QLabel::resizeEvent(event);
  }

 private:
  QString full_;
};

}  // namespace

LocalMusicSettings::LocalMusicSettings(LocalMusicCubit& music, QWidget* parent)
    : SettingsPage(QStringLiteral("localMusicSettings"), parent), music_(music) {
  rebuild();
  auto loading = load();
  (void)loading;
}

LocalMusicSettings::~LocalMusicSettings() { *alive_ = false; }

QString LocalMusicSettings::title() const { return textsOf(this).localSettingTitle(); }

QString LocalMusicSettings::formatLastScan(const QString& stored) {
  QDateTime time = QDateTime::fromString(stored, Qt::ISODateWithMs);
  if (!time.isValid()) time = QDateTime::fromString(stored, Qt::ISODate);
  if (!time.isValid()) return stored;
  const QDateTime local = time.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  return QStringLiteral("%1-%2-%3 %4:%5")
      .arg(d.year())
      .arg(d.month(), 2, 10, QChar(u'0'))
      .arg(d.day(), 2, 10, QChar(u'0'))
      .arg(t.hour(), 2, 10, QChar(u'0'))
      .arg(t.minute(), 2, 10, QChar(u'0'));
}

QCoro::Task<> LocalMusicSettings::load() {
  auto alive = alive_;
  try {
    auto readAuto = music_.getAutoScan();
    const bool autoScan = co_await readAuto;
    if (!*alive) co_return;
    auto readLast = music_.getLastScan();
    QString last = co_await readLast;
    if (!*alive) co_return;
    auto readFolders = music_.getFolders();
    QStringList folders = co_await readFolders;
    if (!*alive) co_return;
    autoScan_ = autoScan;
    lastScan_ = std::move(last);
    folders_ = std::move(folders);
  } catch (...) {
    // The page shows its defaults; the log keeps why the read failed.
    log::error(kLocalMusicSettingsLog, QStringLiteral("reading the local music settings failed: "),
               std::current_exception());
    if (!*alive) co_return;
  }
  loaded_ = true;
  rebuild();
}

QCoro::Task<> LocalMusicSettings::storeAutoScan(bool value) {
  autoScan_ = value;
  rebuild();
  auto write = music_.setAutoScan(value);
  auto storing = logged(kLocalMusicSettingsLog,
                        QStringLiteral("storing the auto scan setting failed: "), std::move(write));
  co_await storing;
}

QCoro::Task<> LocalMusicSettings::scanNow() {
  if (scanning_) co_return;
  auto alive = alive_;
  scanning_ = true;
  rebuild();
  try {
    auto scanning = music_.scan();
    co_await scanning;
    if (*alive) {
      auto readLast = music_.getLastScan();
      QString last = co_await readLast;
      if (*alive) lastScan_ = std::move(last);
    }
  } catch (...) {
    // The holder reports a failed scan in its own state.
    log::error(kLocalMusicSettingsLog, QStringLiteral("scan failed: "), std::current_exception());
  }
  if (!*alive) co_return;
  scanning_ = false;
  rebuild();
}

QCoro::Task<> LocalMusicSettings::addFolder(QString path) {
  auto alive = alive_;
  try {
    auto adding = music_.addFolder(path);
    co_await adding;
    if (!*alive) co_return;
    auto reading = music_.getFolders();
    QStringList folders = co_await reading;
    if (!*alive) co_return;
    folders_ = std::move(folders);
    rebuild();
  } catch (...) {
    // The folder list stays as it was; the log keeps why.
    log::error(kLocalMusicSettingsLog, QStringLiteral("adding a folder failed: "),
               std::current_exception());
  }
}

QCoro::Task<> LocalMusicSettings::removeFolder(QString path) {
  auto alive = alive_;
  try {
    auto removing = music_.removeFolder(path);
    co_await removing;
    if (!*alive) co_return;
    auto reading = music_.getFolders();
    QStringList folders = co_await reading;
    if (!*alive) co_return;
    folders_ = std::move(folders);
    rebuild();
  } catch (...) {
    // The folder list stays as it was; the log keeps why.
    log::error(kLocalMusicSettingsLog, QStringLiteral("removing a folder failed: "),
               std::current_exception());
  }
}

void LocalMusicSettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  QWidget* host = column->parentWidget();
  auto* autoScan = new SettingToggleTile(
      Glyph::refresh, t.localSettingAutoScan(), t.localSettingAutoScanSubtitle(), autoScan_,
      [this](bool on) {
        auto storing = storeAutoScan(on);
        (void)storing;
      },
      host);
  autoScan->setObjectName(QStringLiteral("autoScanRow"));
  // Looks like a navigation row, but only tells.
  auto* last = new SettingNavTile(Glyph::info, t.localSettingLastScan(),
                                  lastScan_.isEmpty() ? t.localSettingNeverScanned()
                                                      : formatLastScan(lastScan_),
                                  std::nullopt, {}, false, host);
  last->setObjectName(QStringLiteral("lastScanRow"));
  QWidget* trailing = nullptr;
  if (scanning_) trailing = new ProgressSpinner(st::accent, 20, 2);
  auto* scan = new SettingRow(new SettingIconBox(scanning_ ? Glyph::hourglass : Glyph::search),
                              t.localMusicScanNow(),
                              scanning_ ? t.localSettingScanInProgress()
                                        : t.localSettingScanNowSubtitle(),
                              trailing,
                              scanning_ ? std::function<void()>() : std::function<void()>([this] {
                                auto scanning = scanNow();
                                (void)scanning;
                              }),
                              host);
  scan->setObjectName(QStringLiteral("scanNowRow"));
  addSettingSection(column, t.settingsScanning(), QList<QWidget*>{autoScan, last, scan}, 28);

  QList<QWidget*> rows;
  if (folders_.isEmpty()) {
    auto* none = new SettingInfoText(t.localSettingNoFolders(), host);
    none->setObjectName(QStringLiteral("noFoldersRow"));
    rows << none;
  }
  for (const QString& folder : folders_) {
    QWidget* row = folderRow(folder, t.localMusicRemoveFolder(), [this, folder] {
      auto removing = removeFolder(folder);
      (void)removing;
    }, host);
    row->setObjectName(QStringLiteral("folderRow"));
    // One line with an ellipsis in place of the wrapping subtitle.
    auto* setting = static_cast<SettingRow*>(row);
    QLabel* wrapped = setting->subtitleLabel();
    auto* cut = new ElidingLabel(folder, wrapped->parentWidget());
    cut->setObjectName(QStringLiteral("folderPath"));
    cut->setFont(wrapped->font());
    cut->setStyleSheet(wrapped->styleSheet());
    wrapped->parentWidget()->layout()->replaceWidget(wrapped, cut, Qt::FindChildrenRecursively);
    wrapped->hide();
    rows << row;
  }
  auto* add = new SettingRow(new SettingIconBox(Glyph::plus, st::accent), t.localSettingAddFolder(),
                             QString(), nullptr,
                             [this] {
                               chooseFolder(textsOf(this).localSettingAddFolder(),
                                            [this](std::optional<QString> path) {
                                              if (!path) return;
                                              auto adding = addFolder(*path);
                                              (void)adding;
                                            });
                             },
                             host);
  add->setObjectName(QStringLiteral("addFolderRow"));
  setTextColor(add->titleLabel(), st::accent);
  rows << add;
  addSettingSection(column, t.localSettingFolders(), rows, 40);
}

}  // namespace corvane::app
