#pragma once

#include <QLayout>
#include <QList>

namespace corvane::app {

// Lays its items out in rows at their preferred sizes, wrapping to the next row when the width
// runs out (chips, pills, a row of buttons on a narrow window). Its height follows its width.
class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int spacing);
  ~FlowLayout() override;
  FlowLayout(const FlowLayout&) = delete;
  FlowLayout& operator=(const FlowLayout&) = delete;

  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override;
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override;
  // Each row in the middle of the width instead of at its start.
  void setCentred(bool centred) { centred_ = centred; }

 private:
  // Places the items inside `rect` (when `apply`) and answers the height they take.
  int place(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int spacing_;
  bool centred_ = false;
};

}  // namespace corvane::app
