#pragma once

// The pieces the album, artist, online-playlist and song-information pages share: the blurred
// artwork behind the page, the round and the pill action buttons, the fade-in of list rows, the
// paging of a list near the page's end and the clean-up of the texts plug-ins send.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/theme/motion.h"
#include "app/screens/widgets/glyph.h"

class QGraphicsOpacityEffect;
class QLabel;
class QScrollArea;

namespace corvane::app {

class AmbientArtworkTexture;
class SignBoardWidget;

namespace browse_kit {

// Room above a page's header, under the back button that floats over the page's top.
inline constexpr int kHeaderTop = 100;
// The gap between a wide header's artwork and its text.
inline constexpr int kHeaderGap = 40;

// A plain-text label of a page's header or details, in that font and colour, wrapping its words.
QLabel* textLabel(QFont font, QColor color, QWidget* parent);

// Trimmed; absent when empty or exactly "[]", as some sources send for a missing value.
std::optional<QString> cleaned(const std::optional<QString>& text);
// The names, trimmed, blank ones dropped.
QStringList artistNames(const QList<bridge::ArtistSummary>& artists);
// "1 Track" / "n Tracks" and the like: the count and the noun, with an "s" unless one.
QString countText(qsizetype count, const QString& noun);
// The first present, non-empty address.
QString firstAddress(std::initializer_list<std::optional<QString>> candidates);
// The artwork's high-resolution address, else its main one.
std::optional<QString> highOrMain(const std::optional<bridge::Artwork>& art);
// 3:05; "0:00" without a duration; minutes are not capped.
QString formatDuration(std::optional<quint64> durationMs);

}  // namespace browse_kit

// The page's artwork, blurred, filling the page under a gradient of the page colour. The blur is
// made once per artwork; a new address that equals the old one changes nothing.
class PageBackdrop : public QWidget {
  Q_OBJECT
 public:
  // The opacities of the page colour at the top, at `middleStop` and at the bottom.
  PageBackdrop(qreal topAlpha, qreal middleAlpha, qreal middleStop, QWidget* parent = nullptr);
  void setImage(const QString& url, const std::optional<QString>& fallback);
  const QString& url() const { return url_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal topAlpha_;
  qreal middleAlpha_;
  qreal middleStop_;
  QString url_;
  bool hasImage_ = false;
  AmbientArtworkTexture* texture_ = nullptr;
  QWidget* shade_ = nullptr;
};

// A round 44 px button with a glyph: accent fill, border and glyph when active.
class PremiumCircularButton : public QAbstractButton {
  Q_OBJECT
 public:
  PremiumCircularButton(Glyph glyph, QString tooltip, QWidget* parent = nullptr);
  void setLook(Glyph glyph, bool active, const QString& tooltip);
  bool isActive() const { return active_; }
  Glyph glyph() const { return glyph_; }
  QSize sizeHint() const override { return {44, 44}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Glyph glyph_;
  bool active_ = false;
  bool hovered_ = false;
};

// The pill 44 px high with the play glyph and a label. Disabled, it ignores clicks and looks the
// same.
class PremiumPlayButton : public QAbstractButton {
  Q_OBJECT
 public:
  PremiumPlayButton(QString label, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};

// Fades one list element in and slides it up 16 px into place when its list is first shown.
// Only the first 13 elements animate, longer the later they stand; an element that appears
// while its list is scrolled shows at once.
class AnimatedListItem : public QWidget {
  Q_OBJECT
 public:
  static constexpr int animatedCount = entranceRows;
  static int durationFor(int index);

  AnimatedListItem(int index, QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  bool isAnimating() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* child_;
};

// Asks for the next page of a page's list once the end of its scroll area is `distance` px away
// or less: on every scroll change, when the area's range changes and after each state of the
// page's holder (a page too short to scroll asks as soon as it shows). A request that ended
// without moving the list on (a failed page, an answer of another kind: the token is still the
// one asked for) is asked again only on the next scroll change, not on its own states: those
// would call a failing plug-in without end. Its page owns it and ends it before its holder.
class EndPager : public QObject {
  Q_OBJECT
 public:
  // `next`: the token to ask for when a request may go out now (the list has one and nothing
  // loads), else none. `ask`: sends the request for it.
  EndPager(QScrollArea* area, int distance, std::function<std::optional<QString>()> next,
           std::function<void(const QString&)> ask);
  // After the holder's state changed; looks once the events queued meanwhile have run.
  void stateChanged();
  // What the user chose moved the page as a scroll would (another tab); looks as stateChanged.
  void moved();

 private:
  void look(bool scrolled);

  QScrollArea* area_;
  int distance_;
  std::function<std::optional<QString>()> next_;
  std::function<void(const QString&)> ask_;
  std::optional<QString> asked_;
  int lastValue_ = 0;
};

// A column that centres a spinner in the height it is given.
QWidget* centredSpinner(QWidget* parent, int height);
// A page's empty or failed state: the sign board (taken over) across the page's whole width,
// centred in the height it is given, at least `height` (its own where that is less).
QWidget* centredSign(SignBoardWidget* board, QWidget* parent, int height = 0);

}  // namespace corvane::app
