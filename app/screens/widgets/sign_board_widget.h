#pragma once

#include <QWidget>

#include "app/screens/widgets/glyph.h"

namespace corvane::app {

// An empty or failed state: a centred icon (40 px) above a centred message that wraps when the
// space is narrow.
class SignBoardWidget : public QWidget {
  Q_OBJECT
 public:
  SignBoardWidget(QString message, Glyph icon, QWidget* parent = nullptr);
  const QString& message() const { return message_; }
  Glyph icon() const { return icon_; }
  QSize sizeHint() const override { return {320, 140}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString message_;
  Glyph icon_;
};

}  // namespace corvane::app
