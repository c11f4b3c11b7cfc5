#pragma once

#include <QMap>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "app/blocs/settings/settings_state.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/settings/settings_page.h"

namespace corvane::app {

class SettingsCubit;

// One row of a priority list: the position, the plug-in's name over its id, a drag handle.
class PriorityTile : public QWidget {
  Q_OBJECT
 public:
  PriorityTile(int position, const QString& name, const QString& id, QWidget* parent = nullptr);
  const QString& id() const { return id_; }
  void setRaised(bool raised);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int position_;
  QString name_;
  QString id_;
  bool raised_ = false;
};

// A list of plug-ins the user reorders by dragging a row; each drop reports the whole order.
class ResolverPriorityList : public QWidget {
  Q_OBJECT
 public:
  static constexpr int rowHeight = 64;

  ResolverPriorityList(QStringList ids, QMap<QString, QString> names,
                       std::function<void(QStringList)> onChanged, QWidget* parent = nullptr);
  const QStringList& order() const { return ids_; }
  // The centre of the row at `index`, in the list's coordinates.
  QPoint rowCentre(int index) const;
  QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int indexAt(int y) const;
  void place(int dragY = -1);
  void makeTiles();
  QStringList ids_;
  QMap<QString, QString> names_;
  std::function<void(QStringList)> onChanged_;
  QList<PriorityTile*> tiles_;
  int dragged_ = -1;
  int grabOffset_ = 0;
};

// The stored priority after the user reordered the loaded plug-ins to `shown`: plug-ins that
// are not loaded now keep their place behind the loaded one they followed, so a plug-in that is
// only switched off for a while finds its rank again.
QStringList mergePriority(const QStringList& stored, const QStringList& shown);

// Which loaded plug-ins the rest of the app uses by default: the source of the home shelves, the
// order lyrics providers and content resolvers are tried in, and the suggestion provider.
class PluginDefaultsSettings : public SettingsPage {
  Q_OBJECT
 public:
  PluginDefaultsSettings(SettingsCubit& settings, plugins::PluginBloc& plugins,
                         QWidget* parent = nullptr);
  ~PluginDefaultsSettings() override;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  SettingsCubit& settings_;
  plugins::PluginBloc& plugins_;
  QMetaObject::Connection settingsChanged_;
  Subscription pluginsChanged_;
};

}  // namespace corvane::app
