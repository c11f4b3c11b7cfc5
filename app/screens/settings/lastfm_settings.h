#pragma once

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "app/core/streams/streams.h"
#include "app/screens/settings/settings_page.h"
#include "app/screens/widgets/clickable.h"
#include "app/services/scrobble/scrobble_queue.h"

class QLabel;
class QLineEdit;

namespace corvane::app {

class LastdotfmCubit;
class SettingsCubit;
class SettingToggleTile;
namespace l10n {
class AppLocalizations;
}

// A filled button of the Last.fm page: accent, or red when destructive; faded and deaf while
// not enabled.
class LastFmAuthButton : public Clickable {
  Q_OBJECT
 public:
  LastFmAuthButton(const QString& label, bool destructive, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool destructive_;
};

// A compact text button of the status card.
class LastFmTextAction : public Clickable {
  Q_OBJECT
 public:
  LastFmTextAction(const QString& label, const QColor& color, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// What the scrobble queue is doing: a headline, when the last play was sent, the problem or the
// last track sent, and the sync and clear actions while plays are waiting.
class LastFmStatusCard : public QWidget {
  Q_OBJECT
 public:
  LastFmStatusCard(LastdotfmCubit* lastfm, bool enabled, QWidget* parent = nullptr);

  void showStatus(const scrobble::ScrobbleStatus& status);
  QLabel* headline() const { return headline_; }
  QLabel* lastSent() const { return lastSent_; }
  QLabel* detail() const { return detail_; }
  QWidget* actions() const { return actions_; }

  // "Just now", minutes, hours or days between the two times, in whole units.
  static QString relativeTime(const l10n::AppLocalizations& texts, const QDateTime& then,
                              const QDateTime& now);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();

  QPointer<LastdotfmCubit> lastfm_;
  bool enabled_;
  scrobble::ScrobbleStatus status_;
  QLabel* headline_ = nullptr;
  QLabel* lastSent_ = nullptr;
  QLabel* detail_ = nullptr;
  QWidget* actions_ = nullptr;
  QString detailText_;
  int detailLines_ = 1;
  QTimer clock_;
};

// The Last.fm page: the scrobbling switch, the queue's status while signed in, and the sign-in
// with the user's own API key and secret through the service's page in the browser.
class LastDotFM : public SettingsPage {
  Q_OBJECT
 public:
  LastDotFM(LastdotfmCubit& lastfm, SettingsCubit& settings, QWidget* parent = nullptr);
  ~LastDotFM() override;

  QLineEdit* keyField() const { return keyField_; }
  QLineEdit* secretField() const { return secretField_; }
  LastFmAuthButton* startButton() const { return start_; }
  LastFmAuthButton* sessionButton() const { return session_; }
  LastFmAuthButton* removeButton() const { return remove_; }
  QLabel* statusText() const { return statusText_; }
  LastFmStatusCard* statusCard() const { return card_; }
  SettingToggleTile* scrobbleToggle() const { return toggle_; }

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  void loadStored();
  void pressStart();
  void pressSession();
  void pressRemove();
  void setScrobble(bool on);

  LastdotfmCubit& lastfm_;
  SettingsCubit& settings_;
  QString keyText_ = QStringLiteral("API Key");
  QString secretText_ = QStringLiteral("Api Secret");
  bool startBusy_ = false;
  bool sessionArmed_ = false;
  bool armStarted_ = false;
  std::optional<QString> requestToken_;
  bool shownScrobble_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QMetaObject::Connection settingsChanged_;
  QMetaObject::Connection lastfmChanged_;
  QMetaObject::Connection notStored_;
  QLineEdit* keyField_ = nullptr;
  QLineEdit* secretField_ = nullptr;
  LastFmAuthButton* start_ = nullptr;
  LastFmAuthButton* session_ = nullptr;
  LastFmAuthButton* remove_ = nullptr;
  QLabel* statusText_ = nullptr;
  LastFmStatusCard* card_ = nullptr;
  SettingToggleTile* toggle_ = nullptr;
};

}  // namespace corvane::app
