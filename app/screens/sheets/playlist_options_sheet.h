#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "app/core/models/playlist.h"
#include "app/screens/sheets/sheet_kit.h"

class QLabel;
class QVBoxLayout;

namespace corvane::app {

class SheetTile;

// The library list's options of one entry: `name` is the stored name every action addresses,
// `title` what the sheet shows.
void showPlaylistOptsExtSheet(QWidget* context, QString title, QString name, bool isPinned,
                              qint64 id);
// The playlist page's options; `onEdit` opens the playlist's editor.
void showPlaylistOptsInrSheet(QWidget* context, const Playlist& playlist,
                              std::function<void()> onEdit);

// One body for both: from the library list it plays, queues, shares, exports, pins and deletes
// the playlist; from the playlist page it shares, exports and edits it.
class PlaylistOptionsSheet : public QWidget {
  Q_OBJECT
 public:
  struct Target {
    QString title;
    QString name;
    bool inPage = false;
    std::optional<qint64> id;
    bool isPinned = false;
    std::function<void()> onEdit;
  };
  PlaylistOptionsSheet(Target target, SheetHolders holders, QWidget* caller,
                       QWidget* parent = nullptr);

  QString titleText() const;
  QStringList labels() const;
  SheetTile* tile(const QString& label) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* addGroup(QVBoxLayout* column);
  // `colors`: the icon's and the label's.
  SheetTile* addTile(QVBoxLayout* group, Glyph glyph, const QString& label,
                     std::pair<QColor, QColor> colors, std::function<void()> action);

  Target target_;
  SheetHolders holders_;
  QPointer<QWidget> caller_;
  QLabel* title_ = nullptr;
  QWidget* body_ = nullptr;
  QList<QWidget*> tiles_;
};

}  // namespace corvane::app
