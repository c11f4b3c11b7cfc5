#pragma once

#include <functional>

#include "app/screens/widgets/clickable.h"

class QVariantAnimation;

namespace corvane::app {

class NotificationCubit;

// The inbox's bell in the home page's title bar, with the number of unseen items on a badge.
class NotificationIcon : public Clickable {
  Q_OBJECT
 public:
  NotificationIcon(NotificationCubit* inbox, std::function<void()> onTap,
                   QWidget* parent = nullptr);
  int shownCount() const { return count_; }
  // The badge's text: the count below 10, else "9+"; empty without unseen items.
  QString badgeText() const;
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  NotificationCubit* inbox_;
  int count_ = 0;
  qreal badge_ = 0;
  QVariantAnimation* animation_;
};

}  // namespace corvane::app
