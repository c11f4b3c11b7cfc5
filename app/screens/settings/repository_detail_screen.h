#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

#include "app/core/streams/streams.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/models/plugin_repository_model.h"

class QLabel;

namespace corvane::app {

class ElidedText;
class SettingsTopBar;
class StoreBadge;
class StoreButton;
class TileGrid;

enum class RemoteInstallPhase { idle, downloading, installing, installed, failed };

// The release number of a version text: a text of decimal digits only (after trimming) that
// fits 64 bits; anything else, a dotted version too, is 0.
qint64 parseVersionInt(const QString& version);

// What a tile's action button shows and does.
struct RemoteAction {
  enum class Kind { busy, retry, update, installed, install, outdated };
  Kind kind;
  bool enabled;
};

// The decision for one entry, from the version of its installed counterpart (none when it is
// not installed) and its phase.
RemoteAction remoteActionFor(const plugins::RemotePluginModel& entry,
                             const std::optional<QString>& installedVersion,
                             RemoteInstallPhase phase);

// One plug-in entry of a repository: thumbnail, name (with a sign when the installed copy's
// manifest is outdated), description, version and publisher, and the action button.
class RemotePluginTile : public QWidget {
  Q_OBJECT
 public:
  RemotePluginTile(plugins::RemotePluginModel entry, std::function<void()> onAction,
                   QWidget* parent);
  const plugins::RemotePluginModel& entry() const { return entry_; }
  void setState(const std::optional<bridge::Manifest>& installed, RemoteInstallPhase phase,
                const std::optional<QString>& lastFailure);
  StoreButton* actionButton() const { return button_; }
  // The outdated-manifest sign, shown or not.
  QWidget* outdatedSign() const { return outdated_; }
  ElidedText* nameText() const { return name_; }
  QList<StoreBadge*> chips() const { return chips_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  plugins::RemotePluginModel entry_;
  ElidedText* name_;
  QWidget* outdated_;
  QList<StoreBadge*> chips_;
  StoreButton* button_;
};

// The plug-ins of one repository document, as the store tab read it, with their install state;
// installs and updates by downloading the package (over TLS only) and handing it to the plug-in
// state holder, whose report for that very install finishes the entry's progress.
class RepositoryDetailScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int gridThreshold = 700;
  static constexpr int maxTileWidth = 450;
  static constexpr int tileHeight = 134;
  static constexpr std::chrono::milliseconds downloadTimeout{30000};

  RepositoryDetailScreen(plugins::PluginRepositoryModel repository, plugins::PluginBloc& bloc,
                         QWidget* parent = nullptr);
  ~RepositoryDetailScreen() override;

  const plugins::PluginRepositoryModel& repository() const { return repository_; }
  RemotePluginTile* tile(const QString& id) const;
  QList<RemotePluginTile*> tiles() const { return tiles_; }
  RemoteInstallPhase phase(const QString& id) const {
    return phases_.value(id, RemoteInstallPhase::idle);
  }
  std::optional<QString> lastFailure(const QString& id) const;
  bool isWaiting(const QString& id) const { return waiting_.contains(id); }
  TileGrid* grid() const { return grid_; }
  SettingsTopBar* topBar() const { return bar_; }

  // Downloads and installs the entry, as its button does.
  void downloadAndInstall(const plugins::RemotePluginModel& entry);

 private:
  static QCoro::Task<void> download(QPointer<RepositoryDetailScreen> self,
                                    plugins::RemotePluginModel entry);
  void onReport(const QString& id, const plugins::InstallReport& report);
  void refresh();
  std::optional<bridge::Manifest> installedManifest(const QString& id) const;

  plugins::PluginRepositoryModel repository_;
  plugins::PluginBloc& bloc_;
  Subscription subscription_;
  SettingsTopBar* bar_ = nullptr;
  TileGrid* grid_ = nullptr;
  QList<RemotePluginTile*> tiles_;
  QHash<QString, RemoteInstallPhase> phases_;
  QStringList waiting_;
  QHash<QString, QString> failures_;
};

}  // namespace corvane::app
