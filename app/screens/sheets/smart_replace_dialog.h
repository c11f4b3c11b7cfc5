#pragma once

// The choice of a playable copy of a saved track from the loaded resolver plug-ins, swapped in
// everywhere the track is kept: playlists, saved lyrics and the play queue.

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/services/meta_resolver/smart_track_replacement_service.h"

class QVBoxLayout;

namespace corvane::app {

namespace player {
class CorvaneMusicPlayer;
}
class ModalRoute;

// The dialog is the kit's surface itself, so it takes its width from the window it is shown in.
class SmartReplaceDialog : public CorvaneDialogSurface {
  Q_OBJECT
 public:
  enum class Phase { searching, failed, empty, listed };

  // The search starts at once and runs once for the dialog's life. Without a player (or one
  // without plug-ins) there is nothing to search and the dialog says so.
  SmartReplaceDialog(bridge::Track track, player::CorvaneMusicPlayer* player,
                     QWidget* parent = nullptr);

  const bridge::Track& track() const { return track_; }
  Phase phase() const { return phase_; }
  const QList<plugins::SmartTrackReplacementCandidate>& candidates() const { return candidates_; }
  // The candidate rows, in the order received.
  QList<CorvaneDialogTile*> rows() const { return rows_; }
  // The id of the candidate being applied, if any.
  const std::optional<QString>& applyingId() const { return applying_; }

  // The confidence as a whole percentage: 0.934 reads "93%".
  static QString percentText(double confidence);
  // The artists joined by ", ", then " • " and the plug-in's name; only the name without artists.
  static QString subtitleOf(const plugins::SmartTrackReplacementCandidate& candidate);
  // The message after a successful swap.
  static QString resultMessage(const QWidget* textsFrom, int playlistCount, bool inQueue);

 private:
  SmartReplaceDialog(bridge::Track track, player::CorvaneMusicPlayer* player, QWidget* body,
                     const QWidget* textsFrom, QWidget* parent);
  QCoro::Task<> search();
  QCoro::Task<> apply(plugins::SmartTrackReplacementCandidate candidate);
  void showBody();
  void rebuildRows();
  QWidget* emptyState(const QString& title, const QString& explanation, QWidget* parent);

  bridge::Track track_;
  player::CorvaneMusicPlayer* player_;
  std::shared_ptr<plugins::SmartTrackReplacementService> service_;
  Phase phase_ = Phase::searching;
  QString error_;
  QList<plugins::SmartTrackReplacementCandidate> candidates_;
  std::optional<QString> applying_;
  QVBoxLayout* bodyLayout_ = nullptr;
  QPointer<QWidget> bodyContent_;
  QVBoxLayout* rowsLayout_ = nullptr;
  QList<CorvaneDialogTile*> rows_;
};

// Shows the dialog over `context`'s window with a dismissible barrier; the route shown.
ModalRoute* pushSmartReplaceDialog(QWidget* context, bridge::Track track,
                                   player::CorvaneMusicPlayer* player);
// The same, completing when the dialog closes.
QCoro::Task<> showSmartReplaceDialog(QWidget* context, bridge::Track track,
                                     player::CorvaneMusicPlayer* player);

}  // namespace corvane::app
