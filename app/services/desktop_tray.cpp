#include "app/services/desktop_tray.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <stdexcept>

#include "app/core/log/named_log.h"
#include "app/services/corvane_music_player.h"
#include "app/l10n/app_localizations.h"

namespace corvane::app {

namespace {

const char* const kDesktopTrayLog = "DesktopTray";

QString elide(const QString& text, int max) {
  if (text.size() <= max) return text;
  return text.left(max - 1) + QChar(0x2026);
}

class QtTrayBackend : public TrayBackend {
 public:
  void setIcon(const QString& path) override {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      throw std::runtime_error("no system tray on this desktop");
    }
    const QIcon icon(path);
    if (!QFileInfo(path).isFile() || icon.isNull()) {
      throw std::runtime_error(("cannot read " + path).toStdString());
    }
    if (!icon_) {
      icon_ = std::make_unique<QSystemTrayIcon>();
      QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                       [this](QSystemTrayIcon::ActivationReason reason) {
                         if (!listener_) return;
                         if (reason == QSystemTrayIcon::Trigger) listener_->onTrayIconMouseDown();
                         if (reason == QSystemTrayIcon::Context) {
                           listener_->onTrayIconRightMouseDown();
                         }
                       });
    }
    icon_->setIcon(icon);
    icon_->show();
  }
  void setContextMenu(const QList<TrayMenuItem>& items) override {
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : items) {
      if (item.separator) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(item.label);
      action->setEnabled(!item.disabled);
      const int id = item.id;
      QObject::connect(action, &QAction::triggered, [this, id] {
        if (listener_) listener_->onTrayMenuItemClick(id);
      });
    }
    if (icon_) icon_->setContextMenu(menu.get());
    menu_ = std::move(menu);
  }
  void setToolTip(const QString& text) override {
    if (icon_) icon_->setToolTip(text);
  }
  // The system tray opens the context menu on a right click by itself.
  void popUpContextMenu() override {}
  void destroy() override {
    icon_.reset();
    menu_.reset();
  }
  void setListener(TrayListener* listener) override { listener_ = listener; }

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
  TrayListener* listener_ = nullptr;
};

class Listener : public TrayListener {
 public:
  void onTrayIconMouseDown() override;
  void onTrayIconRightMouseDown() override;
  void onTrayMenuItemClick(int id) override;
};

struct DesktopTrayState {
  bool running = false;
  std::optional<TrayPlayerControls> player;
  QList<TrayPlayerControls::Cancel> subscriptions;
  Listener listener;
  std::optional<QString> lastMenuKey;
  QList<TrayMenuItem> menu;
  std::unique_ptr<TrayBackend> backend;
  int nextId = 1;
};

DesktopTrayState& desktopTrayState() {
  static DesktopTrayState* s = new DesktopTrayState;
  return *s;
}

// Kept apart from the tray's state: the window's controls outlive a restart of the tray.
std::optional<TrayWindowControls>& windowControls() {
  static std::optional<TrayWindowControls> controls;
  return controls;
}

void Listener::onTrayIconMouseDown() {
  if (windowControls()) windowControls()->show();
}

void Listener::onTrayIconRightMouseDown() {
  if (desktopTrayState().backend) desktopTrayState().backend->popUpContextMenu();
}

void Listener::onTrayMenuItemClick(int id) {
  for (const TrayMenuItem& item : desktopTrayState().menu) {
    if (item.id == id) {
      DesktopTray::onMenuItem(item.key);
      return;
    }
  }
}

void startRefresh() { auto refreshing = DesktopTray::refresh(); }

template <class T>
TrayPlayerControls::Cancel listenTo(const ValueStream<T>& stream, std::function<void()> onChange) {
  auto subscription =
      std::make_shared<Subscription>(stream.listen([onChange](const T&) { onChange(); }));
  return [subscription] { subscription->cancel(); };
}

}  // namespace

TrayPlayerControls DesktopTray::controlsOf(player::CorvaneMusicPlayer& p) {
  TrayPlayerControls c;
  c.mediaItem = [&p]() -> std::optional<TrayMediaItem> {
    const auto& item = p.mediaItem.value();
    if (!item) return std::nullopt;
    return TrayMediaItem{item->title, item->artist.value_or(QString())};
  };
  c.playing = [&p] { return std::optional<bool>(p.playbackState.value().playing); };
  c.play = [&p] { auto playing = p.play(); };
  c.pause = [&p] { auto pausing = p.pause(); };
  c.skipToNext = [&p] { auto skipping = p.skipToNext(); };
  c.skipToPrevious = [&p] { auto skipping = p.skipToPrevious(); };
  c.listenMediaItem = [&p](std::function<void()> f) { return listenTo(p.mediaItem, f); };
  c.listenPlaying = [&p](std::function<void()> f) { return listenTo(p.playbackState, f); };
  return c;
}

std::function<TrayPlayerControls()>& DesktopTray::playerAccessor() {
  static std::function<TrayPlayerControls()> accessor;
  return accessor;
}

std::function<std::unique_ptr<TrayBackend>()>& DesktopTray::backendFactory() {
  static std::function<std::unique_ptr<TrayBackend>()> factory = [] {
    return std::unique_ptr<TrayBackend>(new QtTrayBackend);
  };
  return factory;
}

QString DesktopTray::iconPath() {
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("assets/tray/tray_icon.ico"));
}

bool DesktopTray::isRunning() { return desktopTrayState().running; }
const QList<TrayMenuItem>& DesktopTray::menu() { return desktopTrayState().menu; }

std::optional<QString> DesktopTray::describe(const std::optional<TrayMediaItem>& item) {
  if (!item) return std::nullopt;
  QString text = item->title.trimmed();
  const QString artist = item->artist.trimmed();
  if (!artist.isEmpty()) text += QStringLiteral(" \u2014 ") + artist;
  return elide(text, 60);
}

void DesktopTray::setWindowControls(TrayWindowControls controls) {
  windowControls() = std::move(controls);
}

QCoro::Task<> DesktopTray::start() {
  DesktopTrayState& s = desktopTrayState();
  if (s.running) co_return;
  try {
    if (!windowControls()) throw std::runtime_error("no window to show or hide");
    s.backend = backendFactory()();
    s.backend->setIcon(iconPath());
  } catch (...) {
    // without a tray the app runs on with its window alone
    log::error(kDesktopTrayLog, QStringLiteral("Tray unavailable"), std::current_exception());
    s.backend.reset();
    co_return;
  }
  s.running = true;
  s.backend->setListener(&s.listener);
  try {
    if (!playerAccessor()) throw std::runtime_error("the app has no player");
    s.player = playerAccessor()();
    s.subscriptions << s.player->listenMediaItem(startRefresh);
    // Only a change of the playing flag matters, not every state update.
    auto last = std::make_shared<std::optional<bool>>(s.player->playing());
    s.subscriptions << s.player->listenPlaying([last] {
      const std::optional<bool> now =
          desktopTrayState().player ? desktopTrayState().player->playing() : std::nullopt;
      if (now == *last) return;
      *last = now;
      startRefresh();
    });
  } catch (...) {
    // the tray still shows and hides the window without the player's controls
    log::error(kDesktopTrayLog, QStringLiteral("Tray player controls unavailable"),
               std::current_exception());
  }
  auto refreshing = refresh();
  co_await refreshing;
}

QCoro::Task<> DesktopTray::refresh() {
  DesktopTrayState& s = desktopTrayState();
  if (!s.running) co_return;
  if (!windowControls()) co_return;
  const TrayWindowControls& window = *windowControls();
  const l10n::AppLocalizations& labels = window.labels();
  const std::optional<TrayMediaItem> item =
      s.player ? s.player->mediaItem() : std::optional<TrayMediaItem>();
  const bool playing = s.player && s.player->playing().value_or(false);
  const bool shown = window.isShown();
  const std::optional<QString> description = describe(item);
  const QString key = QStringList{description.value_or(QStringLiteral("null")),
                                  playing ? QStringLiteral("true") : QStringLiteral("false"),
                                  shown ? QStringLiteral("true") : QStringLiteral("false"),
                                  labels.localeName()}
                          .join(u'|');
  if (s.lastMenuKey == key || !s.running) co_return;
  s.lastMenuKey = key;

  const bool noTrack = !item;
  auto entry = [&s](QString key, QString label, bool disabled) {
    return TrayMenuItem{std::move(key), false, std::move(label), disabled, s.nextId++};
  };
  auto separator = [&s] { return TrayMenuItem{QString(), true, QString(), false, s.nextId++}; };
  QList<TrayMenuItem> items{
      entry(QStringLiteral("now_playing"), description.value_or(labels.trayNothingPlaying()),
            true),
      separator(),
      entry(QStringLiteral("play_pause"), playing ? labels.trayPause() : labels.trayPlay(),
            noTrack),
      entry(QStringLiteral("next"), labels.trayNext(), noTrack),
      entry(QStringLiteral("previous"), labels.trayPrevious(), noTrack),
      separator(),
      entry(QStringLiteral("toggle_window"),
            shown ? labels.trayHideWindow() : labels.trayShowWindow(), false),
      separator(),
      entry(QStringLiteral("quit"), labels.trayQuit(), false),
  };
  try {
    s.menu = items;
    s.backend->setContextMenu(items);
    const QString tooltip = description
                                ? QStringLiteral("Corvane\n") + *description
                                : QStringLiteral("Corvane");
    s.backend->setToolTip(elide(tooltip, 127));
  } catch (...) {
    // a stale menu is no reason to stop: the next change tries again
    log::error(kDesktopTrayLog, QStringLiteral("Tray update failed"), std::current_exception());
  }
}

void DesktopTray::onMenuItem(const QString& key) {
  DesktopTrayState& s = desktopTrayState();
  if (key == QStringLiteral("play_pause")) {
    if (!s.player) return;
    if (s.player->playing().value_or(false)) {
      s.player->pause();
    } else {
      s.player->play();
    }
  } else if (key == QStringLiteral("next")) {
    if (s.player) s.player->skipToNext();
  } else if (key == QStringLiteral("previous")) {
    if (s.player) s.player->skipToPrevious();
  } else if (key == QStringLiteral("toggle_window")) {
    if (windowControls()) windowControls()->toggle();
  } else if (key == QStringLiteral("quit")) {
    if (windowControls()) windowControls()->quit();
  }
}

QCoro::Task<> DesktopTray::stop() {
  DesktopTrayState& s = desktopTrayState();
  if (!s.running) co_return;
  s.running = false;
  for (const auto& cancel : s.subscriptions) {
    if (cancel) cancel();
  }
  s.subscriptions.clear();
  s.player.reset();
  if (s.backend) {
    s.backend->setListener(nullptr);
    try {
      s.backend->destroy();
    } catch (...) {
      // the icon goes with the process at the latest
      log::error(kDesktopTrayLog, QStringLiteral("Removing the tray icon failed"),
                 std::current_exception());
    }
  }
  s.lastMenuKey.reset();
  s.menu.clear();
  s.backend.reset();
}

void DesktopTray::resetForTesting() {
  auto stopping = stop();
  desktopTrayState().nextId = 1;
  backendFactory() = [] { return std::unique_ptr<TrayBackend>(new QtTrayBackend); };
  playerAccessor() = {};
}

}  // namespace corvane::app
