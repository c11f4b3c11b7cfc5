#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/l10n/app_locale.h"
#include "app/services/db/dao/settings_dao.h"

class QComboBox;
class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

namespace corvane::app {

namespace l10n {
class LocalizationScope;
}
class OverlayButton;
class ProgressSpinner;

// The onboarding card's on/off switch: a 54 x 30 track with a 22 px knob, accent when on. A
// click asks for the other value (clicked()); the value shown changes only through setOn.
class AestheticSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit AestheticSwitch(QWidget* parent = nullptr);
  bool isOn() const { return on_; }
  void setOn(bool on);
  QSize sizeHint() const override { return {54, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_ = false;
  qreal position_ = 0;  // 0 = off, 1 = on; animated between the two
  QVariantAnimation* slide_;
};

// The first-start card on which the user picks the language of the app's texts and the country
// (from the list, or detected from the network), then continues. It works before the app's
// state holders exist, reading and writing the settings directly; the whole card switches to
// a picked language at once. `onDone` runs once, after Continue has stored every choice and
// the onboarding flag.
class OnboardingOverlay : public QWidget {
  Q_OBJECT
 public:
  static constexpr int maxCardWidth = 460;

  OnboardingOverlay(db::SettingsDAO settings, std::function<void()> onDone,
                    QWidget* parent = nullptr);
  ~OnboardingOverlay() override;

  // The choices as they stand: "" follows the system's language.
  const QString& languageCode() const { return languageCode_; }
  const QString& countryCode() const { return countryCode_; }
  bool autoDetect() const { return autoDetect_; }
  bool detecting() const { return detectingRuns_ > 0; }
  // The stored values have been read and shown.
  bool isLoaded() const { return loaded_; }

  QComboBox* languageField() const { return languageBox_; }
  QComboBox* countryField() const { return countryBox_; }
  AestheticSwitch* autoDetectSwitch() const { return switch_; }
  OverlayButton* continueButton() const { return continueButton_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildLayout();
  void retranslate();
  void showState();
  void pickLanguage(const QString& code);
  void pickCountry(const QString& code);
  void writeLater(QCoro::Task<> write, QString key);
  static QCoro::Task<> _load(QPointer<OnboardingOverlay> self, db::SettingsDAO settings);
  static QCoro::Task<> _switchAutoDetect(QPointer<OnboardingOverlay> self, db::SettingsDAO settings,
                                         bool value);
  static QCoro::Task<> _continue(QPointer<OnboardingOverlay> self, db::SettingsDAO settings);

  db::SettingsDAO settings_;
  std::function<void()> onDone_;
  QString languageCode_;
  QString countryCode_;
  bool autoDetect_ = false;
  int detectingRuns_ = 0;
  bool countryPicked_ = false;
  bool loaded_ = false;
  bool continuing_ = false;

  l10n::LocalizationScope* scope_;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* languageLabel_ = nullptr;
  QLabel* autoDetectLabel_ = nullptr;
  QComboBox* languageBox_ = nullptr;
  QComboBox* countryBox_ = nullptr;
  QGraphicsOpacityEffect* countryFade_ = nullptr;
  QVariantAnimation* countryFadeAnimation_ = nullptr;
  ProgressSpinner* spinner_ = nullptr;
  AestheticSwitch* switch_ = nullptr;
  OverlayButton* continueButton_ = nullptr;
};

}  // namespace corvane::app
