#pragma once

#include <QList>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "app/screens/widgets/glyph.h"

class QPushButton;

namespace corvane::app {

// A screen's empty or error state: a centred glyph (40 px) above a centred, word-wrapped
// message and, when given, one action below (an error's "try again"). Its height follows its
// width, and it never lets itself be made lower than its text needs, so no text is cut.
class SignBoardWidget : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { empty, error };

  // An empty state.
  SignBoardWidget(QString message, Glyph icon, QWidget* parent = nullptr);
  // An error state: the warning glyph, the message and, with `retry`, the catalogue's
  // try-again button.
  static SignBoardWidget* error(QString message, std::function<void()> retry, QWidget* parent);

  const QString& message() const { return message_; }
  Glyph icon() const { return icon_; }
  Kind kind() const { return kind_; }
  // One button under the message; an empty label takes the catalogue's try-again text.
  void setAction(QString label, std::function<void()> action);
  QPushButton* actionButton() const { return action_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QFont messageFont() const;
  int messageHeight(int width) const;
  void relabel();
  void placeAction();

  QString message_;
  Glyph icon_;
  Kind kind_ = Kind::empty;
  QString actionLabel_;
  QPushButton* action_ = nullptr;
};

// A loading state: placeholders in the shape of what is coming (rows of a cover beside two
// lines, or a grid of tiles), with a soft sheen passing over them while motion is on. Its
// accessible name is the catalogue's loading text.
class LoadingSkeleton : public QWidget {
  Q_OBJECT
 public:
  enum class Shape { rows, tiles };
  LoadingSkeleton(Shape shape, int count, QWidget* parent = nullptr);

  Shape shape() const { return shape_; }
  int count() const { return count_; }
  // The placeholders at that width.
  QList<QRectF> blocks(int width) const;
  bool shimmering() const { return sheen_.state() == QAbstractAnimation::Running; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void followMotion();
  Shape shape_;
  int count_;
  QVariantAnimation sheen_;
};

}  // namespace corvane::app
