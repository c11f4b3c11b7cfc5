#include "app/screens/settings/download_settings.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/utils/settle.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {

// The folder as the row shows it: a document address by the last segment of its path.
QString shownFolder(const QString& path) {
  if (!path.startsWith(QStringLiteral("content://"))) return path;
  const QString inner = QUrl::fromPercentEncoding(QUrl(path).path().toUtf8());
  const QStringList parts = inner.split(u'/', Qt::SkipEmptyParts);
  return parts.isEmpty() ? path : parts.last();
}

QCoro::Task<> storeFolder(QPointer<SettingsCubit> settings, QString path, QString failedText) {
  if (!settings) co_return;
  auto write = settle(settings->setDownPath(path));
  const auto written = co_await write;
  if (!written.failed()) co_return;
  log::error("DownloadSettings", QStringLiteral("storing the download folder failed: "),
             written.error);
  SnackbarService::showMessage(failedText.arg(written.errorText()));
}

}  // namespace

DownloadSettings::DownloadSettings(SettingsCubit& settings, QWidget* parent)
    : SettingsPage(QStringLiteral("downloadSettings"), parent), settings_(settings) {
  subscription_ = connect(&settings_, &SettingsCubit::stateChanged, this, [this] { rebuild(); });
  rebuild();
}

DownloadSettings::~DownloadSettings() { disconnect(subscription_); }

QString DownloadSettings::title() const { return textsOf(this).downloadSettingTitle(); }

void DownloadSettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  const SettingsState& s = settings_.state();
  QWidget* host = column->parentWidget();
  // These three words are the stored values themselves and stay untranslated.
  const QStringList words = {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")};
  auto* quality = new SettingQualityChipRow(
      Glyph::download, t.downloadSettingQuality(), t.downloadSettingQualitySubtitle(), words,
      s.downQuality, [this](const QString& word) { settings_.setDownQuality(word); }, host);
  quality->setObjectName(QStringLiteral("downloadQualityRow"));
  addSettingSection(column, t.settingsQuality(), QList<QWidget*>{quality}, 28);

  auto* folder = new SettingNavTile(Glyph::folder, t.downloadSettingFolder(), shownFolder(s.downPath),
                                    std::nullopt, [this] { chooseDownloadFolder(); }, false, host);
  folder->setObjectName(QStringLiteral("downloadFolderRow"));
  auto* reset = new SettingNavTile(
      Glyph::refresh, t.downloadSettingResetFolder(), t.downloadSettingResetFolderSubtitle(),
      std::nullopt,
      [this] {
        auto resetting = settings_.resetDownPath();
        (void)resetting;  // publishes once stored
      },
      true, host);
  reset->setObjectName(QStringLiteral("resetFolderRow"));
  addSettingSection(column, t.settingsStorage(), QList<QWidget*>{folder, reset}, 40);
}

void DownloadSettings::chooseDownloadFolder() {
  const auto& t = textsOf(this);
  // The placeholder is kept as a Qt argument so the error's text goes in later.
  const QString failed = t.downloadFolderSelectFailed(QStringLiteral("%1"));
  try {
    chooseFolder(t.downloadSettingFolder(),
                 [settings = QPointer<SettingsCubit>(&settings_), failed](std::optional<QString> path) {
                   if (!path) return;
                   auto storing = storeFolder(settings, *path, failed);
                   (void)storing;
                 });
  } catch (const std::exception& e) {
    SnackbarService::showMessage(failed.arg(QString::fromUtf8(e.what())));
  }
}

}  // namespace corvane::app
