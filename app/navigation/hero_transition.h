#pragma once

// Shared-element transitions between the pages of a navigator. An element of the page being
// left and an element of the page coming in that carry the same tag are one element to the
// user: while the page changes, a picture of it flies and scales from where it was to where it
// lands, over the app, and the landing element shows once the picture is there. Widgets have no
// such transition of their own, so the flight is a floating picture.

#include <QEasingCurve>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane::app {

class HeroTransition : public QObject {
  Q_OBJECT
 public:
  // A page change takes this long, and the flight with it.
  static constexpr std::chrono::milliseconds duration{300};
  static QEasingCurve curve() { return QEasingCurve(QEasingCurve::OutCubic); }

  // Marks `widget` as the element under `tag` for as long as it lives; an empty tag unmarks it.
  static void setTag(QWidget* widget, const QString& tag);
  // Only the tests read this: they check the tag a page gave a widget.
  static QString tagOf(const QWidget* widget);

  explicit HeroTransition(QObject* parent = nullptr);
  ~HeroTransition() override;

  // What a navigator says around its page changes. `from` is the page shown until the push
  // (or null); `returning` the page a pop uncovers.
  void beforePush(QWidget* from);
  void afterPush(QWidget* page);
  void beforePop(QWidget* leaving, QWidget* returning);
  void afterPop();
  // Ends a flight at once: the element it hid shows again and the picture goes.
  void finish();

  // The flight under way, for tests and screenshots: the floating picture, the element the
  // picture was taken from and the one it lands on (hidden until then); null between flights.
  QWidget* overlay() const;
  QWidget* source() const;
  QWidget* target() const;

 private:
  class Flight;
  // An element of the page being left: where it was on screen and how it looked.
  struct Departure {
    QString tag;
    QPointer<QWidget> widget;
    QRect globalRect;
    QPixmap picture;
  };

  void fly(QWidget* source, const QPixmap& picture, const QRect& from, QWidget* target);

  QList<Departure> departures_;
  // A pop's element of the leaving page, taken before that page goes, and the element of the
  // uncovered page it flies back to.
  std::optional<Departure> leaving_;
  QPointer<QWidget> returningTo_;
  std::unique_ptr<Flight> flight_;
};

}  // namespace corvane::app
