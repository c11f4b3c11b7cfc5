#include "app/screens/widgets/page_scaffold.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/core/theme/app_theme.h"

namespace corvane::app {

QScrollArea* pageScrollArea(QWidget* parent, QWidget* content) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (content) {
    setPageContent(area, content);
  } else {
    clearScrollBackground(area);
  }
  return area;
}

void setPageContent(QScrollArea* area, QWidget* content) {
  area->setWidget(content);
  // Named after the content is in place: the transparent surface is set on the widget by name.
  clearScrollBackground(area);
  content->setAutoFillBackground(false);
}

namespace {

class StripScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  // A wheel turns up and down, which a row that never scrolls so would pass on to the page:
  // the turn moves the row sideways instead while it has further to go.
  void wheelEvent(QWheelEvent* event) override {
    const QPoint angle = event->angleDelta();
    if (std::abs(angle.x()) >= std::abs(angle.y())) {
      QScrollArea::wheelEvent(event);
      return;
    }
    QWheelEvent sideways(event->position(), event->globalPosition(),
                         event->pixelDelta().transposed(), angle.transposed(), event->buttons(),
                         event->modifiers(), event->phase(), event->inverted(), event->source());
    QCoreApplication::sendEvent(horizontalScrollBar(), &sideways);
    event->setAccepted(sideways.isAccepted());
  }
};

}  // namespace

QScrollArea* stripScrollArea(QWidget* parent, QWidget* content, int height) {
  auto* area = new StripScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFixedHeight(height);
  // Never narrower than it asks to be: the strip scrolls rather than squeezing its chips and
  // cutting their labels.
  content->setSizePolicy(QSizePolicy::Minimum, content->sizePolicy().verticalPolicy());
  setPageContent(area, content);
  CustomScrollBehavior::apply(area);
  return area;
}

QVBoxLayout* centredColumn(QWidget* host, int maxWidth, QMargins outer, Qt::Alignment align) {
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(outer);
  row->setSpacing(0);
  auto* column = new QWidget(host);
  column->setMaximumWidth(maxWidth);
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // Zero-stretch spacers on both sides take what the column cannot, so it stays centred.
  row->addStretch(0);
  row->addWidget(column, 1, align);
  row->addStretch(0);
  return rows;
}

}  // namespace corvane::app
