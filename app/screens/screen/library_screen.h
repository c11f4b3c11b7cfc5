#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/library/library_search_cubit.h"
#include "app/screens/widgets/clickable.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace corvane::app {

class ContentImportCubit;
class IconButton;

// One entry of the library list; a click, Enter or Space opens it.
class LibItemCard : public Clickable {
  Q_OBJECT
 public:
  LibItemCard(const PlaylistItemProperties& entry, std::function<void()> onTap,
              QWidget* parent = nullptr);
  const PlaylistItemProperties& entry() const { return entry_; }
  void tap() {
    if (onTap_) onTap_();
  }

 protected:
  void paintContent(QPainter& painter) override;

 private:
  PlaylistItemProperties entry_;
  std::function<void()> onTap_;
};

// The root page of the library branch: the library's entries as cards, searched together with
// the library's tracks, created and imported from its header.
class LibraryScreen : public QWidget {
  Q_OBJECT
 public:
  // How the page navigates: pushing a named route with query parameters and an extra value.
  using PushNamed =
      std::function<void(const QString& name, const QMap<QString, QString>& query, QVariant extra)>;

  LibraryScreen(LibraryItemsCubit& library, ContentImportCubit* import, PushNamed push,
                QWidget* parent = nullptr);
  ~LibraryScreen() override;

  LibrarySearchCubit& searchCubit() { return *search_; }
  bool isSearchOpen() const { return searchOpen_; }
  void openSearch();
  void closeSearch();
  QLineEdit* searchField() const { return field_; }
  // What the list shows now.
  QStringList shownTitles() const;
  QStringList songHitTitles() const;
  QString signBoardMessage() const;
  void openEntry(const PlaylistItemProperties& entry);
  void openImport();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void onSearchChanged();

  QPointer<LibraryItemsCubit> library_;
  QPointer<ContentImportCubit> import_;
  PushNamed push_;
  std::unique_ptr<LibrarySearchCubit> search_;
  bool searchOpen_ = false;
  QString query_;

  QWidget* searchBar_ = nullptr;
  QLineEdit* field_ = nullptr;
  IconButton* searchToggle_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QList<LibItemCard*> cards_;
  QStringList songHits_;
  QString signBoard_;
};

}  // namespace corvane::app
