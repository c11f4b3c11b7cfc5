#pragma once

#include <QWidget>

#include "app/screens/widgets/glyph.h"

namespace corvane::app {

// An empty state: a centred icon (40 px) above a centred message.
class SignBoardWidget : public QWidget {
  Q_OBJECT
 public:
  SignBoardWidget(QString message, Glyph icon, QWidget* parent = nullptr);
  const QString& message() const { return message_; }
  Glyph icon() const { return icon_; }
  QSize sizeHint() const override { return {320, 140}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString message_;
  Glyph icon_;
};

}  // namespace corvane::app
