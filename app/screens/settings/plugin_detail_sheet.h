#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/widgets/clickable.h"
#include "app/services/db/dao/plugin_storage_dao.h"

class QLabel;

namespace corvane::app {

class PluginPicture;

// A manifest date as year-month-day: a moment with a zone gives its date in UTC, one without
// the date as written; a text that is no date comes back unchanged.
QString formatManifestDate(const QString& text);

// The label a key id is shown under: "_" becomes a space and each word starts upper-case.
QString keyLabel(const QString& keyId);

// A full-width button of a sheet: a label, or a spinning ring while busy.
class SheetButton : public Clickable {
  Q_OBJECT
 public:
  SheetButton(QString label, std::function<void()> onTap, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  const QString& label() const { return label_; }
  // Busy, it is disabled: no click, Space or Enter acts.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  QSize sizeHint() const override { return {160, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool busy_ = false;
  QWidget* ring_;
};

// What the manifest says about one installed plug-in, with load or unload, delete (keeping or
// removing its saved data) and its API keys. Rebuilt from every state of the plug-in holder.
class PluginDetailSheet : public QWidget {
  Q_OBJECT
 public:
  // The API keys are kept in `keyStore`; without one the sheet offers no keys.
  PluginDetailSheet(plugins::PluginBloc& bloc, std::shared_ptr<bridge::PluginInfo> info,
                    std::optional<db::PluginStorageDao> keyStore, QWidget* parent = nullptr);
  ~PluginDetailSheet() override;

  SheetButton* mainButton() const { return main_; }
  QWidget* deleteButton() const { return delete_; }
  QWidget* keysButton() const { return keys_; }
  // Starts the delete confirmation, as the delete button does.
  void confirmDelete();
  QSize sizeHint() const override { return {680, QWidget::sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render(const plugins::PluginState& state);
  void sendDelete(bool removeData);
  void close();

  plugins::PluginBloc& bloc_;
  std::shared_ptr<bridge::PluginInfo> info_;
  std::optional<db::PluginStorageDao> keyStore_;
  QString id_;
  QString name_;
  bridge::PluginType type_;
  bool hasKeys_ = false;
  bool loaded_ = false;
  bool busy_ = false;
  Subscription subscription_;
  PluginPicture* picture_ = nullptr;
  QLabel* status_ = nullptr;
  SheetButton* main_ = nullptr;
  QWidget* keys_ = nullptr;
  QWidget* delete_ = nullptr;
};

}  // namespace corvane::app
