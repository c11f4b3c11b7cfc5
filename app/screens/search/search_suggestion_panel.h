#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/bridge/generated/types.h"

class QVBoxLayout;

namespace corvane::app {

class SearchSuggestionBloc;

// A ready search the panel offers: the arrow keys and Enter of the search field work on these.
struct SuggestionEntry {
  bridge::ContentSearchFilter filter = bridge::ContentSearchFilter::all;
  QString query;
  bool operator==(const SuggestionEntry&) const = default;
};

// Trims and collapses every white-space run to one blank.
QString normalizeQuery(const QString& text);
// The filter an entity is searched with.
bridge::ContentSearchFilter filterFor(bridge::EntityType kind);
// The title, then the subtitle's ASCII words without the title, lower-cased and normalised.
QString entitySearchQuery(const bridge::EntitySuggestion& entity);

// The suggestion holder's state as rows: past searches, the plug-in's queries, its entity hits.
class SearchSuggestionPanel : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(QString)> searchAll;
    std::function<void(QString, bridge::ContentSearchFilter)> searchWithFilter;
    std::function<void(QString)> fill;
    std::function<bool()> fieldIsEmpty;
  };

  SearchSuggestionPanel(SearchSuggestionBloc& bloc, Actions actions, QWidget* parent = nullptr);

  // In display order; an entry's number is its position here.
  const QList<SuggestionEntry>& entries() const { return entries_; }
  void setHighlighted(int index);
  int highlighted() const { return highlighted_; }

 private:
  void rebuild();
  void clearRows();

  SearchSuggestionBloc& bloc_;
  Actions actions_;
  QVBoxLayout* rows_;
  QList<SuggestionEntry> entries_;
  QList<QWidget*> numbered_;
  int highlighted_ = -1;
};

}  // namespace corvane::app
