#include "app/screens/player/player_view_activity.h"

#include <QVBoxLayout>

namespace corvane::app {

PlayerViewActivity::PlayerViewActivity(bool active, QWidget* child, QWidget* parent)
    : QWidget(parent), active_(active) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
}

void PlayerViewActivity::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  Q_EMIT activeChanged(active);
}

PlayerViewActivity* PlayerViewActivity::of(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* marker = qobject_cast<PlayerViewActivity*>(w)) return marker;
  }
  return nullptr;
}

bool PlayerViewActivity::isActive(const QWidget* widget) {
  const PlayerViewActivity* marker = of(widget);
  return !marker || marker->active();
}

}  // namespace corvane::app
