#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>
#include <optional>

#include "app/screens/settings/settings_page.h"
#include "app/services/desktop_tray.h"
#include "app/services/desktop_window.h"

namespace corvane::app {

// What the window's close button does, and a picture of what the tray icon's menu offers. The
// choice belongs to the desktop frame; the page shows it and hands a new one over.
class WindowSettings : public SettingsPage {
  Q_OBJECT
 public:
  explicit WindowSettings(QWidget* parent = nullptr);
  ~WindowSettings() override;

  // The first line of the tray menu's picture.
  QString nowPlayingLine() const;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  std::optional<TrayMediaItem> mediaItem_;
  std::optional<TrayPlayerControls> player_;
  std::function<void()> stopListening_;
  QMetaObject::Connection subscription_;
  // The close action the last build showed.
  std::optional<DesktopCloseAction> shownAction_;
};

}  // namespace corvane::app
