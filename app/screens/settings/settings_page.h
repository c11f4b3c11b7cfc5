#pragma once

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/screens/widgets/glyph.h"

class QScrollArea;
class QVBoxLayout;

namespace corvane::app {

class SettingsCubit;
class SettingsTopBar;
class StateProviders;

// The frame every settings page shares: a top bar with a back arrow and the page's title over a
// scrolling column kept in the centre of the window. A page fills the column in `buildBody`
// and calls `rebuild` when what it shows has changed; the list stays where it was.
class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  SettingsTopBar* topBar() const { return bar_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The column of the current build.
  QWidget* body() const { return body_; }
  // The folder dialog the page has open, or null.
  QFileDialog* folderDialog() const { return folderDialog_; }

 protected:
  SettingsPage(const QString& objectName, QWidget* parent, int minHorizontal = 20,
               int vertical = 16);
  virtual QString title() const = 0;
  virtual void buildBody(QVBoxLayout* column) = 0;
  void rebuild();
  // Asks for a folder with the app's own dialog; `done` gets the folder, or nothing when the
  // user cancels. It is not called once the page is gone.
  void chooseFolder(const QString& caption, std::function<void(std::optional<QString>)> done);
  // Turns a choice that cannot hold yet (it needs a sign-in) back off half a second later, so
  // the user sees the switch move and off is what stays stored. The timer belongs to the
  // settings holder: leaving the page at once must not leave the choice on.
  static void turnBackOffSoon(SettingsCubit& settings, void (SettingsCubit::*set)(bool));
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updatePadding();
  SettingsTopBar* bar_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentColumn_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<QFileDialog> folderDialog_;
  int minHorizontal_;
  int vertical_;
  bool rebuildPending_ = false;
};

// A section of a page: the upper-case header over a card of `rows` with dividers between them,
// then `spaceAfter` px. Returns the card.
QWidget* addSettingSection(QVBoxLayout* column, const QString& header, const QList<QWidget*>& rows,
                           int spaceAfter);

// A row of a card that only tells something: an icon box beside a paragraph.
QWidget* settingsNoticeRow(Glyph icon, const QString& text, QWidget* parent = nullptr);

}  // namespace corvane::app
