#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "app/core/streams/streams.h"

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace corvane::app {

namespace player {
class PlayerEngine;
}
class CorvaneSwitch;
class EqualizerView;
class IconButton;
class SettingsCubit;
class SettingsTopBar;

namespace equalizer {

struct Preset {
  QString name;
  std::array<double, 10> gains;
};
// The presets in chip order, which is also the order they are matched in.
const QList<Preset>& presets();
// The first preset within 0.5 dB of the gains on every band, else "Custom".
QString matchingPreset(const QList<double>& gains);
// 32, 125, 1K, 16K, 2.5K: the band's label under the curve.
QString freqLabel(double hz);
// The band under x on a curve of that width, and the gain of a pointer at y (snapped to zero
// within 0.6 dB).
int bandAt(double x, double width, int bands);
double gainAt(double y);

}  // namespace equalizer

// The curve of the band gains: drawn between the gains it animates from and the shown ones,
// one point per band; a drag sets the gain of the band under the pointer.
class EqualizerCurve : public QWidget {
  Q_OBJECT
 public:
  static constexpr int graphHeight = 280;
  // Room at each end, so the outer points and their labels are drawn whole.
  static constexpr int inset = 20;
  explicit EqualizerCurve(EqualizerView& view, QWidget* parent = nullptr);
  // The centre of band i's point as drawn now.
  QPointF pointOf(int band) const;
  QSize sizeHint() const override { return {480, graphHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  EqualizerView& view_;
  bool pressed_ = false;
};

// The equaliser page: where sound is equalised (the app's ten bands or the device), the on/off
// switch, 24 presets and a curve whose points the user drags. It acts on the playback engine
// directly and mirrors every change into the settings, which the player reads at its next start.
class EqualizerView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int maxBodyWidth = 640;

  EqualizerView(player::PlayerEngine& engine, SettingsCubit& settings, QWidget* parent = nullptr);
  // Stores the shown gains and preset.
  ~EqualizerView() override;

  // A page for the nearest navigator, over the app's player and settings.
  static QWidget* page();
  // Pushes the page on the navigator around `from`.
  static void open(QWidget* from);

  const QList<double>& gains() const { return currentGains_; }
  const QList<double>& animationStart() const { return animStartGains_; }
  double animationValue() const { return t_; }
  const QString& selectedPreset() const { return selectedPreset_; }
  const QString& eqSource() const { return eqSource_; }
  std::optional<int> activeBand() const { return activeBand_; }
  bool engineEnabled() const;
  QList<QWidget*> presetChips() const { return chips_; }
  QWidget* presetChip(const QString& name) const;
  EqualizerCurve* curve() const { return curve_; }
  CorvaneSwitch* enabledSwitch() const { return switch_; }
  QWidget* sourceOption(const QString& source) const;
  QWidget* deviceHint() const { return hint_; }
  SettingsTopBar* topBar() const { return bar_; }
  IconButton* resetButton() const { return reset_; }

  void applyPreset(const QString& name);
  void resetEQ();
  void toggleEnabled();
  void setEqSource(const QString& source);

  // The curve's pointer: a press or move at a point of the curve, its release.
  void dragAt(QPointF local, double width);
  void endDrag();
  // A pointer pressed on the curve (while the equaliser is on) or let go: while it is down the
  // page does not scroll, so that a vertical drag moves a gain instead of the page.
  void setGraphPointerDown(bool down);
  bool graphPointerDown() const { return graphPointerDown_; }

 private:
  void build();
  void refresh();
  void restartCurve();
  void onBandChanged(int band, double gain);
  void commitBand(int band);

  player::PlayerEngine& engine_;
  QPointer<SettingsCubit> settings_;
  QList<double> currentGains_;
  QList<double> animStartGains_;
  QString selectedPreset_ = QStringLiteral("Flat");
  QString eqSource_;
  std::optional<int> activeBand_;
  bool graphPointerDown_ = false;
  // The page's drag scrolling, let go of while the pointer is down on the curve.
  bool scrollReleased_ = false;
  double t_ = 1.0;
  QVariantAnimation* curveAnimation_;
  QVariantAnimation* fade_;
  std::vector<Subscription> subscriptions_;

  SettingsTopBar* bar_ = nullptr;
  IconButton* reset_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* builtinOption_ = nullptr;
  QWidget* deviceOption_ = nullptr;
  QWidget* hint_ = nullptr;
  QWidget* builtinPart_ = nullptr;
  QList<QWidget*> chips_;
  CorvaneSwitch* switch_ = nullptr;
  EqualizerCurve* curve_ = nullptr;
};

}  // namespace corvane::app
