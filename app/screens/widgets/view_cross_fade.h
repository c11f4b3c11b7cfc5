#pragma once

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace corvane::app {

// The change from one view of a screen to the one that replaces it: a picture of the old view
// lies over the new one and fades out while the new view fades in. Only pictures and opacity
// move; the new view is in place and usable from the start.
class ViewCrossFade : public QObject {
  Q_OBJECT
 public:
  ViewCrossFade(int durationMs, QWidget* screen);
  // Fades from `before` (the old view as it was drawn, at `place` in the screen) to `view`.
  void run(QPixmap before, QRect place, QWidget* view);
  // A view that replaces the one fading in while the fade runs takes its place in the fade.
  void carryOn(QWidget* view);
  bool isRunning() const { return cover_ != nullptr; }
  // Ends a running fade at once.
  void finish();

 private:
  void show(qreal t);
  QWidget* screen_;
  QVariantAnimation* fade_;
  QPointer<QWidget> cover_;
  QPointer<QWidget> view_;
};

}  // namespace corvane::app
