#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/streams/streams.h"

class QVBoxLayout;

namespace corvane::app {

class ContentImportCubit;
namespace plugins {
class PluginBloc;
struct PluginState;
}  // namespace plugins

// An importer plug-in as the page lists it.
struct ImporterEntry {
  QString id;
  QString name;
  QString description;
  bool operator==(const ImporterEntry&) const = default;
};

class SettingsTopBar;

// Where an import begins: the loaded importer plug-ins, a backup file and an M3U file.
class ImportMediaFromPlatformsView : public QWidget {
  Q_OBJECT
 public:
  struct Hooks {
    // The system's file picker for one "m3u" or "m3u8" file; none when cancelled.
    std::function<std::optional<QString>(QWidget* parent)> pickM3UFile;
    // Opens the backup import flow, which asks for its file itself.
    std::function<void(QWidget* page)> openBackupImport;
  };

  ImportMediaFromPlatformsView(ContentImportCubit& import, Hooks hooks, QWidget* parent = nullptr);

  // The loaded content importers; the rows are rebuilt when the list differs from the shown one.
  void setImporters(QList<ImporterEntry> importers);
  // Lists the importers of the plug-in state from now on, following every change of it.
  void followPlugins(plugins::PluginBloc& plugins);
  static QList<ImporterEntry> importersOf(const plugins::PluginState& state);
  const QList<ImporterEntry>& importers() const { return importers_; }
  bool showsNoPluginsText() const { return noPlugins_; }
  SettingsTopBar* topBar() const { return bar_; }
  void openImporter(const ImporterEntry& importer);

  // The M3U road: pick, read, parse, name, hand over to the import.
  QCoro::Task<> importM3UFile();
  // Asks for a playlist name; none when the dialog is cancelled or dismissed.
  QCoro::Task<std::optional<QString>> askPlaylistName();
  void importCorvaneFile();
  // The importer's items of a parsed M3U file: items without a title are dropped.
  static QList<bridge::ImportTrackItem> itemsFromParsedM3U(const QVariantMap& parsed);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void openImportProcess(const QString& pluginId);
  void rebuild();

  QPointer<ContentImportCubit> import_;
  Hooks hooks_;
  QList<ImporterEntry> importers_;
  bool noPlugins_ = true;
  QVBoxLayout* rows_ = nullptr;
  QWidget* list_ = nullptr;
  SettingsTopBar* bar_ = nullptr;
  Subscription plugins_;
};

}  // namespace corvane::app
