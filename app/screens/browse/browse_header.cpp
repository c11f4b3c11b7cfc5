#include "app/screens/browse/browse_header.h"

#include <QBoxLayout>
#include <QLabel>

#include "app/core/theme/app_theme.h"
#include "app/screens/browse/browse_kit.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/widgets/rounded_image.h"

namespace corvane::app {

BrowseHeader::BrowseHeader(QSize artwork, int artworkRadius, Lines lines, QWidget* parent)
    : QWidget(parent), lines_(lines) {
  box_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
  box_->setContentsMargins(0, 0, 0, 0);
  artwork_ = new RoundedImage(std::nullopt, artwork, artworkRadius, this);
  box_->addWidget(artwork_, 0, Qt::AlignHCenter | Qt::AlignTop);
  text_ = new QWidget(this);
  column_ = new QVBoxLayout(text_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // Beside the artwork the lines end where it does.
  if (lines_ == Lines::atBottom) column_->addStretch(1);
  box_->addWidget(text_, 1);
}

QLabel* BrowseHeader::addLine(QFont font, QColor color) {
  QLabel* line = browse_kit::textLabel(std::move(font), color, text_);
  // Only the side is the header's: a line cut to its height shows its start.
  line->setAlignment(Qt::AlignLeft);
  addAligned(line);
  return line;
}

void BrowseHeader::addAligned(QWidget* line) {
  line->setParent(text_);
  column_->addWidget(line);
  aligned_ << line;
}

void BrowseHeader::addAction(QWidget* action) {
  if (!actions_) {
    actions_ = new QWidget(text_);
    actionRow_ = new QBoxLayout(QBoxLayout::LeftToRight, actions_);
    actionRow_->setContentsMargins(0, 0, 0, 0);
    actionRow_->setSpacing(AppSpacing::m);
    addAligned(actions_);
  }
  action->setParent(actions_);
  actionRow_->addWidget(action);
}

void BrowseHeader::setCompact(bool compact, QSize artwork, int gap) {
  compact_ = compact;
  box_->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  box_->setSpacing(gap);
  artwork_->setFixedSize(artwork);
  const Qt::Alignment beside = lines_ == Lines::atBottom ? Qt::AlignBottom : Qt::AlignTop;
  box_->setAlignment(artwork_, compact ? Qt::AlignHCenter : Qt::AlignLeft | beside);
  const Qt::Alignment text = compact ? Qt::AlignHCenter : Qt::AlignLeft;
  for (QWidget* line : aligned_) {
    if (auto* label = qobject_cast<QLabel*>(line)) {
      label->setAlignment(text | (label->alignment() & Qt::AlignVertical_Mask));
    } else if (auto* links = qobject_cast<InlineMetadataText*>(line)) {
      links->setAlignment(text | (links->alignment() & Qt::AlignVertical_Mask));
    } else {
      column_->setAlignment(line, text);
    }
  }
}

}  // namespace corvane::app
