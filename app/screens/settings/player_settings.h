#pragma once

#include <QMetaObject>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "app/blocs/settings/settings_state.h"
#include "app/screens/settings/settings_page.h"

class QLabel;
class QSlider;

namespace corvane::app {

class SettingsCubit;

// The crossfade row: a slider stopping every two seconds from off to twelve. Moving it changes
// only what the row shows; the end of a drag or a tap reports the whole seconds.
class CrossfadeSlider : public QWidget {
  Q_OBJECT
 public:
  CrossfadeSlider(std::int64_t value, std::function<void(std::int64_t)> onChanged,
                  QWidget* parent = nullptr);
  // The page's value of a new build.
  void setValue(std::int64_t value);
  double localValue() const { return local_; }
  QSlider* slider() const { return slider_; }
  QLabel* valueLabel() const { return valueLabel_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  // The tick label drawn highlighted, or -1 when none is.
  int highlightedTick() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void show(double value);
  void finish();
  double local_;
  std::int64_t lastGiven_;
  std::function<void(std::int64_t)> onChanged_;
  QSlider* slider_;
  QLabel* subtitle_;
  QLabel* valueLabel_;
  QList<QLabel*> ticks_;
};

// How online tracks are played: stream quality, queueing similar tracks, falling back to
// another plug-in, and the crossfade. Each change is written at once through the settings
// holder; the crossfade also reaches the running player.
class PlayerSettings : public SettingsPage {
  Q_OBJECT
 public:
  explicit PlayerSettings(SettingsCubit& settings, QWidget* parent = nullptr);
  ~PlayerSettings() override;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  SettingsCubit& settings_;
  SettingsState shown_;
  QMetaObject::Connection subscription_;
};

}  // namespace corvane::app
