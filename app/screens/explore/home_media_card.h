#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <optional>

#include "app/bridge/generated/types.h"

namespace corvane::app {

class LoadImageCached;

// What a home card shows of an item, by its kind.
struct MediaCardData {
  QString image;
  std::optional<QString> fallback;
  QString title;
  QString subtitle;
};
MediaCardData cardDataOf(const bridge::MediaItem& item);
// The item's kind letter and id ("t:", "a:", "r:" or "p:" and the id), so that cards keep their
// state when items are appended.
QString cardKeyOf(const bridge::MediaItem& item);
QString itemIdOf(const bridge::MediaItem& item);

// A square card of one home-section item: the artwork over its title and subtitle. While pressed
// it shrinks a little and fades; a completed click is the tap.
class HomeMediaCard : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kImage = 150;
  static constexpr int kSpace = 8;
  static constexpr int kWidth = kImage + 2 * kSpace;

  explicit HomeMediaCard(bridge::MediaItem item, QWidget* parent = nullptr);
  const bridge::MediaItem& item() const { return item_; }
  const MediaCardData& data() const { return data_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bridge::MediaItem item_;
  MediaCardData data_;
  LoadImageCached* loader_;
  QVariantAnimation press_;
};

}  // namespace corvane::app
