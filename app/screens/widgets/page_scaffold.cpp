#include "app/screens/widgets/page_scaffold.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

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

QScrollArea* stripScrollArea(QWidget* parent, QWidget* content, int height,
                             Qt::ScrollBarPolicy sidewaysBar) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setHorizontalScrollBarPolicy(sidewaysBar);
  area->setFixedHeight(height);
  // Never narrower than it asks to be: the strip scrolls rather than squeezing its chips and
  // cutting their labels.
  content->setSizePolicy(QSizePolicy::Minimum, content->sizePolicy().verticalPolicy());
  setPageContent(area, content);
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
