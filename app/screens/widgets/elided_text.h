#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace corvane::app {

// A text of at most `maxLines` lines, word-wrapped, the last one cut with an ellipsis; its
// height is that of the lines it shows (given more, they are centred in it).
class ElidedText : public QWidget {
  Q_OBJECT
 public:
  ElidedText(QString text, int pixelSize, QFont::Weight weight, QColor color, int maxLines,
             QWidget* parent = nullptr);
  void setText(QString text);
  void setColor(const QColor& color);
  const QColor& color() const { return color_; }
  // Where the lines lie across the widget: at its left (the default), centred or at its right.
  void setAlignment(Qt::Alignment alignment);
  const QString& text() const { return text_; }
  // Whether what is shown is the whole text.
  bool showsAll() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList lines(int width, bool* cut = nullptr) const;
  // The height of one line: what its text's fonts need.
  int lineHeight() const;

  QString text_;
  QColor color_;
  int maxLines_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace corvane::app
