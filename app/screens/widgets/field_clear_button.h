#pragma once

#include "app/screens/widgets/icon_button.h"

class QLineEdit;

namespace corvane::app {

// The one clear button of the app's text fields: a close glyph inside the field at its end,
// fading in and out over 150 ms as the field gains and loses text. A click empties the field
// and gives it the focus back; what else a field does on clearing follows the click.
class FieldClearButton : public IconButton {
  Q_OBJECT
 public:
  // Whether blanks alone count as text: a field whose query is its trimmed text shows no clear
  // button for blanks.
  enum class Shows { whileText, whileNotBlank };

  explicit FieldClearButton(QLineEdit* field, Shows shows = Shows::whileText);

  static constexpr int side = 32;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(bool animated);
  void place();

  QLineEdit* field_;
  Shows shows_;
};

}  // namespace corvane::app
