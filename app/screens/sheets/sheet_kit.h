#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"

namespace corvane::app {

class AddToPlaylistCubit;
class CurrentPlaylistCubit;
class DownloaderCubit;
class LibraryItemsCubit;
class ModalRoute;
namespace player {
class CorvaneMusicPlayer;
}

// The app-wide holders an options sheet acts on, read from the caller before the sheet opens
// (the sheet's own route sits outside the caller's providers). A missing one leaves its entries
// out.
struct SheetHolders {
  player::CorvaneMusicPlayer* player = nullptr;
  QPointer<LibraryItemsCubit> library;
  QPointer<AddToPlaylistCubit> addToPlaylist;
  QPointer<DownloaderCubit> downloader;
  // Writes the stored playlist of that name as a playlist document and saves it where the user
  // picks, or shares it; the export reports its own progress and failures.
  std::function<void(QWidget* context, const QString& playlistName, bool share)> exportPlaylist;

  // The holders around `context`: the app's providers and its player. Tests put
  // their own in place.
  using Resolver = std::function<SheetHolders(const QWidget* context)>;
  static Resolver& resolver();
  static SheetHolders of(const QWidget* context) { return resolver()(context); }
};

// Sizes of the sheets' texts.
namespace sheet_type {
inline constexpr int title = 16;
inline constexpr int label = 14;
}  // namespace sheet_type

QFont sheetFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// One entry of an options sheet: a glyph and a one-line label; `boxed`, the glyph sits in a
// tinted box and a chevron ends the row.
// A tap closes the sheet's route first, then runs the action.
class SheetTile : public Clickable {
  Q_OBJECT
 public:
  struct Style {
    QColor iconColor;
    QColor textColor;
    bool boxed = false;
  };
  SheetTile(Glyph glyph, QString label, Style style, std::function<void()> action,
            QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  const Style& style() const { return style_; }
  void setEntry(Glyph glyph, QString label, Style style, std::function<void()> action);
  void tap();
  QSize sizeHint() const override;

 protected:
  void paintContent(QPainter& painter) override;

 private:
  Glyph glyph_;
  QString label_;
  Style style_;
  std::function<void()> action_;
};

// Closes the route holding `inside`, then runs `action`.
void closeThen(QWidget* inside, const std::function<void()>& action);

// A sheet's panel over `area`: the base colour, rounded top corners (all corners when
// `floating`) and a faint border.
void paintSheetPanel(QWidget* panel, QRect area, int radius, bool floating);

// The size of a sheet in the window it is shown over (else the caller's): at most `maxWidth`
// wide, as high as its content but at most 85 % of the window.
QSize sheetSize(const QWidget* sheet, const QWidget* caller, int maxWidth, int naturalHeight);

// The labels of a sheet's entries (their accessible names), and the entry with that label.
QStringList entryLabels(const QList<QWidget*>& entries);
QWidget* entryLabelled(const QList<QWidget*>& entries, const QString& label);

// Shows `sheet` (taken over) at the bottom of `context`'s window over a barrier of that opacity.
ModalRoute* pushSheet(QWidget* context, QWidget* sheet, qreal barrierOpacity);

}  // namespace corvane::app

namespace corvane::app {

// Gives a row the way to its options: a more button at its right end and a secondary click
// anywhere on it. The button is the row's child, named "more".
void attachOptions(QWidget* row, std::function<void()> open);

}  // namespace corvane::app
