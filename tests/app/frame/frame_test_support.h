#pragma once

#include <QDir>
#include <QWidget>
#include <memory>
#include <stdexcept>

#include "app/services/db/dao/settings_dao.h"
#include "app/services/desktop_tray.h"
#include "app/services/desktop_window.h"
#include "tests/app/startup/startup_test_support.h"

namespace corvane::app::testing {

// A tray that records what the app set on it.
struct FakeTray {
  bool available = true;
  bool shown = false;
  int menusSet = 0;
  int destroyed = 0;
  int popUps = 0;
  QString toolTip;
  QList<TrayMenuItem> menu;
  TrayListener* listener = nullptr;

  const TrayMenuItem* item(const QString& key) const {
    for (const auto& i : menu) {
      if (i.key == key) return &i;
    }
    return nullptr;
  }
};

class FakeTrayBackend : public TrayBackend {
 public:
  explicit FakeTrayBackend(FakeTray& tray) : tray_(tray) {}
  void setIcon(const QString&) override {
    if (!tray_.available) throw std::runtime_error("no tray here");
    tray_.shown = true;
  }
  void setContextMenu(const QList<TrayMenuItem>& items) override {
    tray_.menu = items;
    ++tray_.menusSet;
  }
  void setToolTip(const QString& text) override { tray_.toolTip = text; }
  void popUpContextMenu() override { ++tray_.popUps; }
  void destroy() override {
    tray_.shown = false;
    ++tray_.destroyed;
  }
  void setListener(TrayListener* listener) override { tray_.listener = listener; }

 private:
  FakeTray& tray_;
};

// A player the tray can follow: its listeners are called by `changeItem` and `changePlaying`.
struct FakePlayer {
  std::optional<TrayMediaItem> item;
  bool playing = false;
  QStringList calls;
  std::function<void()> onItem, onPlaying;
  int cancelled = 0;

  TrayPlayerControls controls() {
    TrayPlayerControls c;
    c.mediaItem = [this] { return item; };
    c.playing = [this] { return std::optional<bool>(playing); };
    c.play = [this] { calls << "play"; };
    c.pause = [this] { calls << "pause"; };
    c.skipToNext = [this] { calls << "next"; };
    c.skipToPrevious = [this] { calls << "previous"; };
    c.listenMediaItem = [this](std::function<void()> f) {
      onItem = std::move(f);
      return TrayPlayerControls::Cancel([this] { ++cancelled; });
    };
    c.listenPlaying = [this](std::function<void()> f) {
      onPlaying = std::move(f);
      return TrayPlayerControls::Cancel([this] { ++cancelled; });
    };
    return c;
  }
  void changeItem(std::optional<TrayMediaItem> next) {
    item = std::move(next);
    if (onItem) onItem();
  }
  void changePlaying(bool next) {
    playing = next;
    if (onPlaying) onPlaying();
  }
};

// A shown window, a library of its own, the fake tray and player, and the window service
// forgotten around each test.
class FrameFixture : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    QApplication::setQuitOnLastWindowClosed(false);
    DesktopTray::resetForTesting();
    DesktopWindow::resetForTesting();
    DesktopTray::backendFactory() = [this] {
      return std::unique_ptr<TrayBackend>(new FakeTrayBackend(tray));
    };
    DesktopTray::playerAccessor() = [this] { return player.controls(); };
    DesktopWindow::setLabelsLocale(l10n::AppLocale{QStringLiteral("en"), {}});
    await(db::DBProvider::init(home() + "/docs", home() + "/support"));
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    DesktopWindow::setWindow(window.get());
    window->show();
  }
  void TearDown() override {
    DesktopTray::resetForTesting();
    DesktopWindow::resetForTesting();
    window.reset();
    StartupFixture::TearDown();
  }
  void store(const QString& closeAction) {
    await(db::SettingsDAO(db::DBProvider::db).putSettingStr("desktopCloseAction", closeAction));
  }
  std::optional<QString> stored() {
    return await(db::SettingsDAO(db::DBProvider::db).getSettingStr("desktopCloseAction"));
  }
  void attach() {
    await(DesktopWindow::initialize());
    await(DesktopWindow::attach());
  }
  // What the caption's close button and the system's close command do.
  void requestClose() {
    window->close();
    drainEvents();
  }

  FakeTray tray;
  FakePlayer player;
  std::unique_ptr<QWidget> window;
};

}  // namespace corvane::app::testing
