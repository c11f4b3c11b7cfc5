#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QPainter;
class QWidget;

namespace corvane::app {

// The entrance of a painted list's first rows: a row enters when it is first painted, fading in
// and rising into place (see entranceDurationMs), all rows painted together starting together.
// A row first painted while the list is scrolled, or with motion off, is in place at once, as
// rows that come into sight by scrolling are. A row that has entered does not enter again when
// its list is fed anew; rows are told apart by a key of the caller's (a track or playlist id).
class RowEntrance : public QObject {
  Q_OBJECT
 public:
  explicit RowEntrance(QObject* parent = nullptr);

  // Whether the list counts as scrolled now.
  void setScrolledCheck(std::function<bool()> scrolled) { scrolled_ = std::move(scrolled); }
  // Notes that the row at `index` with that key is being painted: its entrance starts now when
  // it is the first time.
  void painting(const QString& key, int index);
  // How far the row's entrance has come: 0 before it is first painted, 1 once in place (and
  // always for rows past the first few).
  qreal progress(const QString& key, int index) const;
  // How a row came in: not painted yet, with its entrance, or in place at once.
  enum class Arrival { notYet, entered, inPlace };
  Arrival arrivalOf(const QString& key) const;
  // Paints `paintRow` at the row's entrance: faded and lowered while it enters.
  void paint(QPainter& painter, const QString& key, int index,
             const std::function<void()>& paintRow);

 Q_SIGNALS:
  // A frame of the entrance is due: the list repaints.
  void frameDue();

 private:
  std::function<bool()> scrolled_;
  // When each row was first painted on the motion clock; -1: in place at once.
  QHash<QString, qint64> started_;
  qint64 until_ = 0;
  QTimer frames_;
};

// The same entrance for a row that is a widget of its own (a card placed by its list): once the
// widget is first shown it fades in and rises into place, unless `index` is past the first
// rows or the scroll area it sits in is scrolled by then. Nothing else of the widget changes.
void enterOnFirstShow(QWidget* widget, int index);
// Whether that widget's entrance is running.
bool isEntering(const QWidget* widget);

}  // namespace corvane::app
