#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/core/blocs/cubit.h"
#include "app/blocs/settings/settings_state.h"
#include "app/repository/settings_repository.h"

namespace corvane::app {

// The app-wide holder of the user-facing settings. It loads them once at construction (and again
// on reloadSettings), normalises stored forms and writes the normal form back, and stores each
// change before or while it publishes the new state. The database row stays the source of truth:
// services read the same keys themselves.
class SettingsCubit : public Cubit<SettingsState> {
  Q_OBJECT
 public:
  // The backup repository's automaticIfDue: a snapshot when automatic backup is on and due. Empty
  // while the app has no backup repository.
  using AutoBackupCheck = std::function<QCoro::Task<>()>;

  SettingsCubit(SettingsRepository repository, AutoBackupCheck automaticIfDue,
                QObject* parent = nullptr);
  ~SettingsCubit() override;

  // Later loads and setters publish nothing once closed.
  void close() override;

  // Reads every setting again and publishes the loaded state (after a backup import).
  QCoro::Task<> reloadSettings();

  void setAutoUpdateNotify(bool value);
  void setAutoSlideCharts(bool value);
  QCoro::Task<> setDownPath(QString path);
  QCoro::Task<> resetDownPath();
  void setDownQuality(const QString& quality);
  void setStrmQuality(const QString& quality);
  void setHistoryClearTime(const QString& days);
  void setLastFMScrobble(bool value);
  void setLastFMExpore(bool value);
  QCoro::Task<> setAutoPlay(bool value);
  QCoro::Task<> setAutoResolveUnavailableTracks(bool value);
  QCoro::Task<> setAutoBackup(bool value);
  void setAutoGetCountry(bool value);
  void setLanguageCode(const QString& code);
  void setCountryCode(const QString& code);
  void setAutoSaveLyrics(bool value);
  void setChartShow(const QString& chartTitle, bool shown);
  void setCrossfadeDuration(std::int64_t seconds);
  void setEqEnabled(bool value);
  void setEqBandGains(const QList<double>& gains);
  void setEqPreset(const QString& preset);
  void setEqSource(const QString& source);
  void setHomePluginId(const QString& pluginId);
  void setSearchPluginId(const QString& pluginId);
  void setSuggestionPluginId(const QString& pluginId);
  void setResolverPriority(const QStringList& pluginIds);
  void setLyricsPriority(const QStringList& pluginIds);
  // Stores a text setting without changing the state ("readChangelogs").
  QCoro::Task<> putSettingStr(QString key, QString value);

  // The quality label for a stored or chosen form: "Low", "Medium" or "High", else `fallback`.
  static QString normalizeQualityLabel(const std::optional<QString>& stored,
                                       const QString& fallback);

 Q_SIGNALS:
  // Every new state that differs from the one before, right after the common stateChanged() of
  // the base; the settings' listeners have always been handed the state with the signal.
  void stateChanged(const corvane::app::SettingsState& state);

 private:
  static QCoro::Task<> _initSettings(SettingsRepository repository, QPointer<SettingsCubit> self);
  static QCoro::Task<> _autoBackupWithGate(AutoBackupCheck automaticIfDue);
  static QCoro::Task<QString> _resolveDownPath(SettingsRepository repository);
  void publish(SettingsState next);
  void update(const std::function<void(SettingsState&)>& change);
  // Starts a write that nobody awaits; its failure is logged.
  static void detach(QCoro::Task<> write, QString key);

  SettingsRepository repository_;
  AutoBackupCheck automaticIfDue_;
};

}  // namespace corvane::app
