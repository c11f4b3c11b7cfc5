#pragma once

#include <QWidget>

#include "app/core/streams/streams.h"

namespace corvane::app {

namespace blocs {
class CorvanePlayerCubit;
}
class LoadImageCached;
class VolumeDragController;

// The current track's artwork, as large a square as fits, with rounded corners; dragging or
// turning the wheel over it sets the volume.
class CoverImageVolSlider : public QWidget {
  Q_OBJECT
 public:
  explicit CoverImageVolSlider(blocs::CorvanePlayerCubit& player, QWidget* parent = nullptr);
  VolumeDragController* controller() const { return controller_; }
  LoadImageCached* loader() const { return loader_; }

 private:
  LoadImageCached* loader_;
  VolumeDragController* controller_;
  Subscription mediaSubscription_;
};

}  // namespace corvane::app
