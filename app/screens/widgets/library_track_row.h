#pragma once

#include <QWidget>

#include "app/bridge/generated/types.h"

namespace corvane::app {

class RoundedImage;

// A track line of the library pages: artwork, title over the artists, and free space at its
// end for whatever the page puts there.
class LibraryTrackRow : public QWidget {
  Q_OBJECT
 public:
  LibraryTrackRow(bridge::Track track, int trailingSpace, QWidget* parent = nullptr);
  const bridge::Track& track() const { return track_; }
  QSize sizeHint() const override { return {400, 70}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bridge::Track track_;
  int trailingSpace_;
  RoundedImage* art_;
};

}  // namespace corvane::app
