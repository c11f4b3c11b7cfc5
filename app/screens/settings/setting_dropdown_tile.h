#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/screens/settings/setting_controls.h"

namespace corvane::app {

// One choice of a dropdown row.
template <class T>
struct SettingDropdownItem {
  T value;
  QString label;
};

// One option row of the dropdown sheet: the label, and a filled accent circle with a check
// mark when it is the chosen one (an empty ring otherwise).
class DropdownOption : public TappableWidget {
  Q_OBJECT
 public:
  DropdownOption(const QString& label, bool selected, std::function<void()> onTap,
                 QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override { return {320, 52}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool selected_;
};

// The modal sheet of a dropdown row: its title (given in upper case, as the row's language
// writes it) over one option per item; a tap on an option reports it and closes the sheet,
// closing it any other way changes nothing.
class DropdownBottomSheet : public QWidget {
  Q_OBJECT
 public:
  DropdownBottomSheet(const QString& title, const QStringList& labels, int selected,
                      std::function<void(int)> onChosen, QWidget* parent = nullptr);
  QList<DropdownOption*> options() const { return options_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<DropdownOption*> options_;
};

// The face of a dropdown row over labels: icon box, title over subtitle and an accent pill with
// the chosen label; a tap anywhere on the row opens the sheet.
class SettingDropdownRow : public SettingRow {
  Q_OBJECT
 public:
  SettingDropdownRow(Glyph icon, const QString& title, const QString& subtitle,
                     QStringList labels, int selected, std::function<void(int)> onChosen,
                     QWidget* parent = nullptr);
  // The label in the pill: empty when no item matches the value.
  QString pillLabel() const;
  // The sheet opened by the last tap, or null once it is closed.
  DropdownBottomSheet* sheet() const { return sheet_; }

 private:
  void open();
  QString title_;
  QStringList labels_;
  int selected_;
  std::function<void(int)> onChosen_;
  QPointer<DropdownBottomSheet> sheet_;
};

// A dropdown row over values of any type: the pill shows the first item whose value equals
// `value`; choosing an item calls `onChanged` with its value, also when it was chosen already.
template <class T>
SettingDropdownRow* makeSettingDropdownTile(Glyph icon, const QString& title,
                                            const QString& subtitle, const T& value,
                                            QList<SettingDropdownItem<T>> items,
                                            std::function<void(T)> onChanged,
                                            QWidget* parent = nullptr) {
  QStringList labels;
  int selected = -1;
  for (int i = 0; i < items.size(); ++i) {
    labels << items[i].label;
    if (selected < 0 && items[i].value == value) selected = i;
  }
  return new SettingDropdownRow(
      icon, title, subtitle, labels, selected,
      [items = std::move(items), onChanged = std::move(onChanged)](int index) {
        if (onChanged && index >= 0 && index < items.size()) onChanged(items[index].value);
      },
      parent);
}

}  // namespace corvane::app
