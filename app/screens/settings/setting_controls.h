#pragma once

// The row controls every settings page is built from: cards of rows under upper-case section
// headers, each row an icon box, a title over a subtitle and a trailing control. The controls
// keep no setting and translate nothing: the page gives them values and texts and writes what
// the user chose.

#include <QLabel>
#include <QList>
#include <QMargins>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"

class QLineEdit;
class QScrollArea;
class QPainter;
class QVBoxLayout;
class QHBoxLayout;
class QVariantAnimation;

namespace corvane::app {

class CorvaneSwitch;

// The padding of a settings page's list: the content stays in a centred column 640 px wide on
// wide windows and at least `minHorizontal` px from the window's edges on narrow ones. The
// width is the whole window's, not what is left to the page.
QMargins settingsPagePadding(const QWidget* context, int minHorizontal = 20, int vertical = 16);
QMargins settingsPagePaddingForWidth(int windowWidth, int minHorizontal = 20, int vertical = 16);

// Draws the area's vertical scroll bar over its right edge instead of beside the content, so a
// page that starts to scroll keeps its column centred in the window.
void overlayVerticalScrollBar(QScrollArea* area);

// The lines of `text` laid out in `width`, at most `maxLines`, the last one cut with an
// ellipsis when the text does not fit.
QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines);

// A rounded card holding rows top to bottom.
class SettingCard : public QWidget {
  Q_OBJECT
 public:
  explicit SettingCard(QList<QWidget*> children, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class SettingSectionHeader : public QLabel {
  Q_OBJECT
 public:
  explicit SettingSectionHeader(const QString& title, QWidget* parent = nullptr);
};

// A 1-px line between two rows of a card.
class SettingDivider : public QWidget {
  Q_OBJECT
 public:
  explicit SettingDivider(QWidget* parent = nullptr, int inset = 16);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int inset_;
};

class SettingIconBox : public QWidget {
  Q_OBJECT
 public:
  SettingIconBox(Glyph icon, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr,
                 bool destructive = false);
  Glyph icon() const { return icon_; }
  // The icon's colour; none draws it in the text colour at 70 %.
  void setColor(std::optional<QColor> color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph icon_;
  std::optional<QColor> color_;
  bool destructive_;
};

// A widget that runs an action on a click and draws a rounded highlight while hovered or
// pressed; without an action it neither highlights nor reacts.
class TappableWidget : public Clickable {
  Q_OBJECT
 public:
  explicit TappableWidget(std::function<void()> onTap, QWidget* parent = nullptr);
  bool isTappable() const { return bool(onTap_); }
  // Runs the tap action, as a click does.
  void tap();

 protected:
  // The hover and press shade and the keyboard focus ring.
  void paintHighlight(QPainter& painter, qreal radius) const;

 private:
  std::function<void()> onTap_;
};

// The shared layout of a row: leading part, title over subtitle, trailing part, and a rounded
// tap highlight over the whole row when it has a tap action.
class SettingRow : public TappableWidget {
  Q_OBJECT
 public:
  SettingRow(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
             std::function<void()> onTap, QWidget* parent = nullptr, QMargins padding = {16, 16, 16, 16},
             bool destructive = false);
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QLabel* subtitle_;
};

// A row with a switch at its end; only the switch reacts to taps.
class SettingToggleTile : public SettingRow {
  Q_OBJECT
 public:
  SettingToggleTile(Glyph icon, const QString& title, const QString& subtitle, bool value,
                    std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  // The page's value of a new build.
  void setValue(bool value);
  bool currentValue() const;
  CorvaneSwitch* toggle() const { return switch_; }

 private:
  CorvaneSwitch* switch_;
};

class SettingNavTile : public SettingRow {
  Q_OBJECT
 public:
  SettingNavTile(Glyph icon, const QString& title, const QString& subtitle,
                 std::optional<QString> badge = std::nullopt, std::function<void()> onTap = {},
                 bool isLast = false, QWidget* parent = nullptr);
};

class SettingDestructiveTile : public SettingRow {
  Q_OBJECT
 public:
  SettingDestructiveTile(Glyph icon, const QString& title, const QString& subtitle,
                         std::function<void()> onTap, QWidget* parent = nullptr);
};

// A rounded pill with a label; selected ones are drawn in the accent colour.
class SettingQualityChip : public Clickable {
  Q_OBJECT
 public:
  SettingQualityChip(const QString& label, bool selected, std::function<void()> onTap,
                     QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool selected_;
  qreal look_;
  std::function<void()> onTap_;
  QVariantAnimation* animation_;
};

// An icon box with title over subtitle, and under them one chip per option, wrapped.
class SettingQualityChipRow : public QWidget {
  Q_OBJECT
 public:
  SettingQualityChipRow(Glyph icon, const QString& title, const QString& subtitle,
                        QStringList options, const QString& selected,
                        std::function<void(QString)> onSelected, QWidget* parent = nullptr);
  QList<SettingQualityChip*> chips() const { return chips_; }

 private:
  QList<SettingQualityChip*> chips_;
};

// One choice of a radio group: rows given the same group value form the group.
class SettingRadioTile : public SettingRow {
  Q_OBJECT
 public:
  SettingRadioTile(const QString& title, const QString& subtitle, bool chosen,
                   std::function<void()> onChosen, QWidget* parent = nullptr);
  bool isChosen() const { return chosen_; }

 private:
  bool chosen_;
};

// The generic face of the radio row: chosen when its value equals the group's.
template <class T>
SettingRadioTile* makeSettingRadioTile(const QString& title, const QString& subtitle, T value,
                                       T groupValue, std::function<void(T)> onChanged,
                                       QWidget* parent = nullptr) {
  return new SettingRadioTile(
      title, subtitle, value == groupValue,
      [value, onChanged = std::move(onChanged)] {
        if (onChanged) onChanged(value);
      },
      parent);
}

class SettingInfoText : public QLabel {
  Q_OBJECT
 public:
  explicit SettingInfoText(const QString& text, QWidget* parent = nullptr);
};

// One single-line text field with a label that rests over it while it is empty and floats above
// it once it has the focus or text, and an underline that turns accent while the field has
// focus; a secret's characters are shown as bullets.
class SettingTextFieldTile : public QWidget {
  Q_OBJECT
 public:
  SettingTextFieldTile(const QString& label, QLineEdit* controller, bool obscured = false,
                       QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  const QString& label() const { return label_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Up while the field has the focus or holds text, else resting over the empty field.
  bool floats() const;
  void placeLabel();
  void showHint(bool shown);
  QLineEdit* field_;
  QString label_;
  // The field's hint, taken off it while the label rests.
  QString hint_;
  // 0 resting .. 1 floated.
  qreal lift_ = 0;
  QVariantAnimation* float_;
};

}  // namespace corvane::app
