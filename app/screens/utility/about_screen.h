#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/platform/package_info.h"

class QLabel;
class QVariantAnimation;

namespace corvane::app {

class SettingsTopBar;

// One glowing speck of the About page's background. Positions are fractions of the layer's
// size (0 the left or top edge, 1 the right or bottom); velocities fractions per second.
struct Particle {
  qreal x = 0;
  qreal y = 0;
  qreal radius = 1;
  qreal vx = 0;
  qreal vy = 0;
  qreal life = 0;
  qreal lifetime = 1;
  bool sharp = false;
};

// The specks' motion, apart from any clock or screen so that it can be stepped by hand.
// `random` gives uniform numbers in [0, 1).
class ParticleField {
 public:
  using Random = std::function<qreal()>;
  static constexpr int count = 40;
  static constexpr qreal maxStep = 0.05;

  explicit ParticleField(Random random);
  QList<Particle>& particles() { return particles_; }
  const QList<Particle>& particles() const { return particles_; }
  // Moves every speck by `dt` seconds (clamped to 0..maxStep), renewing spent ones and
  // bringing strays back in.
  void tick(qreal dt);
  // How visible a speck is: none at birth and death, brightest half-way through its life.
  static qreal opacity(const Particle& p);

 private:
  Random random_;
  QList<Particle> particles_;
};

// The drifting specks behind the About page.
class ParticleBackground : public QWidget {
  Q_OBJECT
 public:
  explicit ParticleBackground(QWidget* parent = nullptr);
  const ParticleField& field() const { return field_; }
  QVariantAnimation* animation() const { return clock_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ParticleField field_;
  qreal lastTick_;
  QVariantAnimation* clock_;
};

// A slow, colour-shifting wave across the About page.
class AnimatedWaveform : public QWidget {
  Q_OBJECT
 public:
  explicit AnimatedWaveform(QWidget* parent = nullptr);
  QVariantAnimation* animation() const { return animation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation* animation_;
};

// A small flower swaying beside the app's name.
class GentleRotatingFlower : public QWidget {
  Q_OBJECT
 public:
  // Past the blossom on every side, for its sway.
  static constexpr int swayRoom = 3;
  explicit GentleRotatingFlower(int size, QWidget* parent = nullptr);
  // The blossom's size; the widget is `swayRoom` larger on every side.
  int blossomSize() const { return size_; }
  QVariantAnimation* animation() const { return animation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
  QVariantAnimation* animation_;
};

// The addresses behind the About page's links.
struct AboutLinks {
  QString siteName;
  QString siteDomain;
  QUrl site;
  QUrl project;
  QUrl gitHub;
  QUrl x;
  QString networkName;
  QUrl network;
  QString maintainer;
  static AboutLinks app();
};

// The About page: the app's name, motto, maintainer, links, a support call-out and the
// installed version, over an animated night scene.
class About : public QWidget {
  Q_OBJECT
 public:
  using PackageInfoRead = std::function<std::optional<platform::PackageInfo>()>;
  using OpenUrl = std::function<void(const QUrl&)>;

  explicit About(PackageInfoRead packageInfo = {}, OpenUrl openUrl = {},
                 QWidget* parent = nullptr);
  SettingsTopBar* topBar() const { return bar_; }
  QString versionText() const;
  const AboutLinks& links() const { return links_; }
  // Pauses or resumes every animation of the page.
  void setAnimationsEnabled(bool enabled);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildInfoCard(QWidget* parent);
  QWidget* buildSupportSection(QWidget* parent);
  QWidget* buildFooter(QWidget* parent);
  QWidget* linkPill(const QString& name, int glyph, const QString& text, const QString& tooltip,
                    const QUrl& url, QWidget* parent);

  PackageInfoRead packageInfo_;
  OpenUrl openUrl_;
  AboutLinks links_;
  bool lookedUp_ = false;
  ParticleBackground* particles_;
  AnimatedWaveform* wave_;
  GentleRotatingFlower* flower_ = nullptr;
  QWidget* scroll_;
  SettingsTopBar* bar_;
  QLabel* version_ = nullptr;
};

// The routed page of the About screen.
QWidget* aboutPage();

}  // namespace corvane::app
