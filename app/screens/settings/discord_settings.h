#pragma once

#include <QAbstractButton>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/streams/streams.h"
#include "app/screens/settings/settings_page.h"
#include "app/services/discord/discord_presence_settings.h"

class QLabel;
class QVariantAnimation;

namespace corvane::app {

class LoadImageCached;

// The 40 px reconnect button; its refresh icon turns while the client connects and finishes
// its turn upright when it stops.
class PresenceReconnectButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int turnMs = 900;
  PresenceReconnectButton(const QString& label, bool spinning, QWidget* parent = nullptr);
  void setSpinning(bool spinning);
  bool isSpinning() const { return spinning_; }
  bool isTurning() const;
  qreal turn() const { return turn_; }
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void turnOnce(qreal from, bool endless);
  bool spinning_;
  qreal turn_ = 0;
  QVariantAnimation* rotation_;
};

// The picture at the start of the connection row: the state's icon in a tinted box, or the
// signed-in account's avatar with an online dot.
class PresenceStatusBadge : public QWidget {
  Q_OBJECT
 public:
  explicit PresenceStatusBadge(QWidget* parent = nullptr);
  void show(Glyph icon, bool active, bool error, std::optional<QString> avatar);
  Glyph icon() const { return icon_; }
  bool showsAvatar() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph icon_ = Glyph::hourglass;
  bool active_ = false;
  bool error_ = false;
  std::optional<QString> avatar_;
  LoadImageCached* loader_ = nullptr;
};

// The presence client's connection as one row, following the service's status.
class PresenceConnectionTile : public QWidget {
  Q_OBJECT
 public:
  explicit PresenceConnectionTile(QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }
  QLabel* detailLabel() const { return detail_; }
  PresenceStatusBadge* badge() const { return badge_; }
  PresenceReconnectButton* reconnectButton() const { return reconnect_; }

 private:
  void show(const std::optional<bridge::DiscordStatus>& status);
  PresenceStatusBadge* badge_;
  QLabel* title_;
  QLabel* detail_;
  PresenceReconnectButton* reconnect_;
  Subscription subscription_;
};

// Rich presence: the switch, the connection, and what the card shows and does while paused.
// Every change goes straight to the presence service, which applies and stores it.
class DiscordSettings : public SettingsPage {
  Q_OBJECT
 public:
  explicit DiscordSettings(QWidget* parent = nullptr);

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  void change(const discord::DiscordPresenceSettings::Changes& changes);
  discord::DiscordPresenceSettings shown_;
  // What the last build showed; none before the first.
  std::optional<bool> shownEnabled_;
  // The card of the switch in the last build.
  QPointer<QWidget> enableCard_;
  Subscription subscription_;
};

}  // namespace corvane::app
