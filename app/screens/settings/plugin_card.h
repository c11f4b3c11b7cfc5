#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/api.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"

class QLabel;

namespace corvane::app {

class CorvaneSwitch;
class LoadImageCached;

// The built-in icon of each plug-in kind.
Glyph pluginKindGlyph(bridge::PluginType type);

// A plug-in's picture: the manifest's thumbnail, else its icon, through the image cache; the
// kind's icon while there is none, while it loads and when it fails.
class PluginPicture : public QWidget {
  Q_OBJECT
 public:
  PluginPicture(const bridge::Manifest& manifest, bridge::PluginType type, int size,
                QWidget* parent = nullptr);
  void setLoaded(bool loaded);
  // Whether the kind's icon is what shows now.
  bool showsKindIcon() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  bool loaded_ = false;
  int radius_;
  LoadImageCached* image_ = nullptr;
};

// A small box with a spinning ring and a short label: an operation running in a row.
class InlineOperationIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit InlineOperationIndicator(const QString& label, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One installed plug-in in the manager's list: picture, name with the outdated-manifest sign,
// publisher and version, and the load switch (or the deleting indicator).
class PluginCard : public Clickable {
  Q_OBJECT
 public:
  PluginCard(std::shared_ptr<bridge::PluginInfo> info, bool loaded,
             std::optional<plugins::PluginOperation> operation,
             std::function<void(bool currentlyLoaded)> onToggle, std::function<void()> onOpen,
             QWidget* parent = nullptr);

  const QString& pluginId() const { return id_; }
  bridge::PluginType pluginType() const { return type_; }
  const std::shared_ptr<bridge::PluginInfo>& info() const { return info_; }
  void update(bool loaded, std::optional<plugins::PluginOperation> operation);
  bool isLoaded() const { return loaded_; }
  CorvaneSwitch* loadSwitch() const { return switch_; }
  QWidget* deletingIndicator() const { return deleting_; }
  QWidget* outdatedSign() const { return outdated_; }
  QString shownName() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<bridge::PluginInfo> info_;
  QString id_;
  QString name_;
  bridge::PluginType type_;
  bool loaded_;
  std::optional<plugins::PluginOperation> operation_;
  std::function<void(bool)> onToggle_;
  std::function<void()> onOpen_;
  PluginPicture* picture_;
  QLabel* nameLabel_;
  QWidget* outdated_ = nullptr;
  QLabel* details_;
  CorvaneSwitch* switch_;
  InlineOperationIndicator* deleting_;
};

}  // namespace corvane::app
