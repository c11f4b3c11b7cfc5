#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>
#include <functional>

namespace corvane::app {

enum class GradientStyle { lightAndBreezy, warmAndRich };

// Two-colour gradients derived from one accent colour.
class GradientGenerator {
 public:
  static QList<QColor> fromAccentColor(const QColor& accent, GradientStyle style);
};

enum class TimeLabelLocation { above, below, sides, none };

// The thick seek bar: played part in a gradient that fades between the playing and the paused
// colours, buffered part, thumb and time labels; a tap or a drag seeks. Knows nothing of the
// player.
class GradientProgressBar : public QWidget {
  Q_OBJECT
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr int stripHeight = 32;
  static constexpr int labelGap = 5;

  static GradientProgressBar* fromAccentColors(Duration progress, Duration total,
                                               Duration buffered, bool isPlaying,
                                               std::function<void(Duration)> onSeek,
                                               QFont labelFont, QColor labelColor,
                                               QColor baseBarColor, QWidget* parent = nullptr);

  void setValues(Duration progress, Duration total, Duration buffered, bool isPlaying);
  bool dragging() const { return dragging_; }
  // "m:ss", minutes not wrapped at 60.
  static QString formatDuration(Duration d);
  QString positionLabel() const { return formatDuration(displayProgress()); }
  QString totalLabel() const { return formatDuration(total_); }
  double progressRatio() const;
  double bufferedRatio() const;
  // The strip's rectangle inside the widget, where gestures land.
  QRect stripRect() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  GradientProgressBar(QList<QColor> playing, QList<QColor> paused, QFont labelFont,
                      QColor labelColor, QColor baseBarColor, QWidget* parent);
  Duration displayProgress() const;
  double fractionAt(qreal x) const;
  Duration targetFor(double fraction) const;

  Duration progress_{0};
  Duration total_{0};
  Duration buffered_{0};
  bool isPlaying_ = false;
  std::function<void(Duration)> onSeek_;
  QList<QColor> playingColors_;
  QList<QColor> pausedColors_;
  QFont labelFont_;
  QColor labelColor_;
  QColor baseBarColor_;
  bool pressed_ = false;
  bool dragging_ = false;
  double dragValue_ = 0;
  int pressX_ = 0;
  QVariantAnimation colorAnimation_;
};

}  // namespace corvane::app
