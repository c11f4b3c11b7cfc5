#include <gtest/gtest.h>

#include <QWidget>

#include "app/screens/widgets/flow_layout.h"
#include "tests/app/kit/kit_test_support.h"

namespace corvane::app {
namespace {

// Three fixed 100 x 20 items with 10 pixels between them, in a holder of `width`.
struct Row {
  explicit Row(int width, bool centred) {
    layout = new FlowLayout(&holder, 10);
    layout->setCentred(centred);
    for (int i = 0; i < 3; ++i) {
      auto* item = new QWidget(&holder);
      item->setFixedSize(100, 20);
      layout->addWidget(item);
      items << item;
    }
    holder.resize(width, layout->heightForWidth(width));
    layout->setGeometry(QRect(0, 0, width, holder.height()));
  }
  QList<int> lefts() const {
    QList<int> xs;
    for (const QWidget* item : items) xs << item->geometry().x();
    return xs;
  }
  QWidget holder;
  FlowLayout* layout;
  QList<QWidget*> items;
};

TEST(FlowLayout, CentredRowsShareTheSpareWidthEachRowByItself) {
  testing::app();
  struct Case {
    int width;
    bool centred;
    QList<int> lefts;
    int height;
  };
  for (const Case& c : {
           // One row of 320 pixels: from the start, or with the 80 spare pixels split.
           Case{400, false, {0, 110, 220}, 20},
           Case{400, true, {40, 150, 260}, 20},
           // Two rows: the first two items (210 wide), then the third alone (100 wide).
           Case{250, false, {0, 110, 0}, 50},
           Case{250, true, {20, 130, 75}, 50},
       }) {
    Row row(c.width, c.centred);
    EXPECT_EQ(row.lefts(), c.lefts) << c.width << (c.centred ? " centred" : "");
    EXPECT_EQ(row.layout->heightForWidth(c.width), c.height) << c.width;
  }
}

}  // namespace
}  // namespace corvane::app
