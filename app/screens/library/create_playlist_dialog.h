#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVariantAnimation;

namespace corvane::app {

class LibraryItemsCubit;
class ModalRoute;

// Asks for the name of a new user playlist and creates it; returns at once. The route shown is
// returned for callers and tests that follow it.
ModalRoute* createPlaylistDialog(QWidget* context, LibraryItemsCubit& library);

class CreatePlaylistDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int maxNameLength = 35;

  CreatePlaylistDialog(LibraryItemsCubit& library, QWidget* parent = nullptr);

  // Longer than two characters once trimmed, and not the name of a hidden device playlist.
  bool isInputValid() const;
  QLineEdit* nameField() const { return field_; }
  QWidget* createButton() const { return create_; }
  QWidget* cancelButton() const { return cancel_; }
  // Says why a reserved name cannot be taken; hidden otherwise.
  QLabel* reservedNameMessage() const { return reserved_; }
  // Width of the accent line under the field as drawn now, and where it is heading.
  qreal underlineTarget() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void submit();
  void onTextChanged();

  QPointer<LibraryItemsCubit> library_;
  QLineEdit* field_;
  QWidget* underline_;
  QLabel* reserved_;
  QWidget* create_;
  QWidget* cancel_;
  QVariantAnimation* lineAnimation_;
  QVariantAnimation* opacityAnimation_;
  qreal lineWidth_ = 30;
  qreal createOpacity_ = 0.4;
};

}  // namespace corvane::app
