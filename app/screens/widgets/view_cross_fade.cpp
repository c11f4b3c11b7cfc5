#include "app/screens/widgets/view_cross_fade.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include "app/core/theme/motion.h"

namespace corvane::app {

namespace {

// The old view's picture, fading; it takes no input, so the new view under it can be used.
class FadingPicture : public QWidget {
 public:
  FadingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(0, 0, picture_);
  }

 private:
  QPixmap picture_;
  qreal opacity_ = 1;
};

}  // namespace

ViewCrossFade::ViewCrossFade(int durationMs, QWidget* screen)
    : QObject(screen), screen_(screen), fade_(new QVariantAnimation(this)) {
  fade_->setDuration(durationMs);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { show(v.toReal()); });
}

void ViewCrossFade::run(QPixmap before, QRect place, QWidget* view) {
  fade_->stop();
  delete cover_.data();
  if (view_) view_->setGraphicsEffect(nullptr);
  auto* cover = new FadingPicture(std::move(before), screen_);
  cover->setGeometry(place);
  cover->show();
  cover->raise();
  cover_ = cover;
  view_ = view;
  auto* in = new QGraphicsOpacityEffect(view);
  in->setOpacity(0);
  view->setGraphicsEffect(in);
  startAnimation(fade_);
}

void ViewCrossFade::finish() {
  if (!isRunning()) return;
  fade_->stop();
  show(1.0);
}

void ViewCrossFade::carryOn(QWidget* view) {
  if (!isRunning()) return;
  auto* in = new QGraphicsOpacityEffect(view);
  in->setOpacity(fade_->currentValue().toReal());
  view->setGraphicsEffect(in);
  view_ = view;
  cover_->raise();
}

void ViewCrossFade::show(qreal t) {
  if (auto* cover = static_cast<FadingPicture*>(cover_.data())) cover->setOpacity(1 - t);
  if (view_) {
    if (auto* in = qobject_cast<QGraphicsOpacityEffect*>(view_->graphicsEffect())) in->setOpacity(t);
  }
  if (t < 1) return;
  // Done: nothing stays over the view or on it.
  delete cover_.data();
  if (view_) view_->setGraphicsEffect(nullptr);
  view_ = nullptr;
}

}  // namespace corvane::app
