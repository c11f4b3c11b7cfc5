#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/models/lyrics_models.h"
#include "app/screens/widgets/clickable.h"
#include "app/services/db/db_future.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvane::app {

namespace blocs {
class CorvanePlayerCubit;
class LyricsCubit;
}  // namespace blocs
namespace plugins {
class PluginService;
}
class IconButton;
class LyricsSearchDelegate;
class ProgressSpinner;

// A query text as the lyrics plug-ins get it: white space collapsed, comma-separated parts
// joined by spaces, and a trailing part that is only a year (1900 to 2099) dropped.
QString sanitizeLyricsQueryText(const QString& text);
// The search's first query: title, artists and album of the track, cleaned.
QString buildLyricsSearchSeedQuery(const std::optional<QString>& album, const QStringList& artists,
                                   const QString& title);

struct LyricsSearchResult {
  bridge::LyricsMatch match;
  QString pluginId;
};

// One match: its kind, title and artist, and a preview button. A tap applies it at once; while
// the lyrics are fetched it shows a spinner and ignores taps.
class LyricsResultCard : public Clickable {
  Q_OBJECT
 public:
  LyricsResultCard(LyricsSearchResult result, LyricsSearchDelegate& page, QWidget* parent);
  const LyricsSearchResult& result() const { return result_; }
  bool busy() const { return busy_; }
  IconButton* previewButton() const { return preview_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> applyDirectly();
  void setBusy(bool busy);

  LyricsSearchResult result_;
  LyricsSearchDelegate& page_;
  bool busy_ = false;
  QLabel* kind_;
  ProgressSpinner* spinner_;
  IconButton* preview_;
};

// The preview of one match in a bottom sheet: the fetched plain text and a button that applies
// it.
class LyricsPreviewSheet : public QWidget {
  Q_OBJECT
 public:
  LyricsPreviewSheet(LyricsSearchResult result, LyricsSearchDelegate& page, QWidget* parent);
  bool loading() const { return loading_; }
  const std::optional<Lyrics>& lyrics() const { return lyrics_; }
  QWidget* applyButton() const { return apply_; }
  QLabel* textLabel() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> fetch();
  void showOutcome();
  void applyLyrics();

  LyricsSearchResult result_;
  QPointer<LyricsSearchDelegate> page_;
  std::optional<Lyrics> lyrics_;
  bool loading_ = true;
  QVBoxLayout* body_;
  ProgressSpinner* spinner_;
  QLabel* text_ = nullptr;
  QWidget* apply_ = nullptr;
};

// The lyrics search page: a query field, preset from the track, whose text every lyrics plug-in
// is asked about (in the user's priority order) once typing has paused for 350 ms. A match is
// applied by a tap or from its preview: the plug-in's lyrics are stored for the playing track
// and the page closes.
class LyricsSearchDelegate : public QWidget {
  Q_OBJECT
 public:
  static constexpr int debounceMs = 350;

  struct Services {
    plugins::PluginService* plugins = nullptr;
    db::DbFuture db;
    blocs::LyricsCubit* lyrics = nullptr;
    blocs::CorvanePlayerCubit* player = nullptr;
    // Closes the page; without it the page closes its navigator's top page.
    std::function<void()> close;
  };

  LyricsSearchDelegate(QString mediaId, QString fieldLabel, QString query, Services services,
                       QWidget* parent = nullptr);
  ~LyricsSearchDelegate() override;

  QLineEdit* queryField() const { return field_; }
  IconButton* backButton() const { return back_; }
  IconButton* clearButton() const { return clear_; }
  bool searching() const { return searching_; }
  const QList<LyricsSearchResult>& results() const { return results_; }
  QList<LyricsResultCard*> cards() const;
  // How many searches reached the plug-ins.
  int searchesRun() const { return searchesRun_; }
  // The message shown instead of results, or empty.
  QString boardMessage() const;

  // The track the lyrics go to: the one playing, else the one the page was opened for.
  QString targetMediaId() const;
  const Services& services() const { return services_; }
  void closePage();

  // The lyrics plug-ins to ask, in order.
  static QCoro::Task<QStringList> lyricsPluginIds(plugins::PluginService* plugins, db::DbFuture db);
  static QCoro::Task<QList<LyricsSearchResult>> searchPlugins(plugins::PluginService* plugins,
                                                              db::DbFuture db, QString query);
  static Lyrics toLyrics(const bridge::PluginLyrics& lyrics, const bridge::LyricsMatch& match,
                         const QString& mediaId);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuildBody();
  QCoro::Task<> debouncedSearch(QString query);
  void showResults(const QString& query);
  void setBody(QWidget* body);

  QString mediaId_;
  Services services_;
  IconButton* back_;
  QLineEdit* field_;
  IconButton* clear_;
  QVBoxLayout* bodyHost_;
  QWidget* body_ = nullptr;
  int generation_ = 0;
  int searchesRun_ = 0;
  bool searching_ = false;
  QList<LyricsSearchResult> results_;
};

}  // namespace corvane::app
