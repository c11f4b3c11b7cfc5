#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "app/blocs/lyrics/lyrics_cubit.h"
#include "app/core/streams/streams.h"
#include "app/screens/widgets/clickable.h"

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace corvane::app {

namespace blocs {
class CorvanePlayerCubit;
}
class IconButton;

// One timed line: a rounded tappable area whose text strength follows its place relative to the
// line being sung.
class SyncedLyricLine : public Clickable {
  Q_OBJECT
 public:
  enum class Place { before, current, after };
  SyncedLyricLine(const QString& text, QWidget* parent = nullptr);
  void setPlace(Place place, bool animate);
  Place place() const { return place_; }
  double opacity() const { return opacity_; }
  void setWide(bool wide);
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyOpacity(double opacity);
  // The wrapped text; the line around it takes the pointer and the keyboard.
  QLabel* label_;
  Place place_ = Place::after;
  double opacity_ = 0;
  QVariantAnimation* fade_;
  std::function<void()> onTap_;
};

// The synced lyrics of the lyrics page: the timed lines as a list that highlights the line of
// the playback position, keeps it at 35 % of the list's height while it follows playback, stops
// following when the user scrolls, offers a button to follow again and seeks to a tapped line.
// The offset moves the whole text: positive values make lines current earlier.
class FullscreenSyncedLyrics : public QWidget {
  Q_OBJECT
 public:
  static constexpr double anchor = 0.35;
  static constexpr int maxTextWidth = 800;

  FullscreenSyncedLyrics(blocs::CorvanePlayerCubit& player, blocs::LyricsState lyrics,
                         std::chrono::milliseconds offset, bool wide, bool followButtonAllowed,
                         QWidget* parent = nullptr);
  ~FullscreenSyncedLyrics() override;

  // New inputs for the same list (a changed offset, layout or mode).
  void setInputs(blocs::LyricsState lyrics, std::chrono::milliseconds offset, bool wide,
                 bool followButtonAllowed);

  int currentIndex() const { return currentIndex_; }
  bool following() const { return following_; }
  std::chrono::milliseconds offset() const { return offset_; }
  int lineCount() const { return int(lines_.size()); }
  // The line's tappable text, or null for a blank line.
  SyncedLyricLine* line(int index) const;
  QScrollArea* scrollArea() const { return scroll_; }
  IconButton* followButton() const { return follow_; }
  // Where the line's top stands in the list's visible height, as a fraction of it.
  double lineTopFraction(int index) const;
  bool scrolling() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onPosition(std::chrono::microseconds position);
  void scheduleScroll(bool jump);
  void scrollNow(bool jump);
  void resume();
  void seekTo(int index);
  void restyle(bool animate);
  void updatePadding();
  void placeFollowButton();
  int targetValue(int index) const;

  blocs::CorvanePlayerCubit& player_;
  blocs::LyricsState lyrics_;
  QList<ParsedLyric> lines_;
  std::chrono::milliseconds offset_;
  bool wide_;
  bool followAllowed_;

  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* column_;
  QList<QWidget*> rows_;
  IconButton* follow_;
  QVariantAnimation* scrollAnimation_;
  Subscription positionSub_;
  int currentIndex_ = -1;
  bool following_ = true;
  std::optional<QSize> lastSize_;
  bool scrollPending_ = false;
  bool jumpPending_ = false;
};

}  // namespace corvane::app
