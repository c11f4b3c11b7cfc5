#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "app/screens/widgets/modal_route.h"
#include "tests/app/kit/kit_test_support.h"

namespace corvane::app {
namespace {

using testing::waitUntil;

// A progress-like content that ends its route itself once its own timer has run out.
class SelfClosingPanel : public QWidget {
 public:
  explicit SelfClosingPanel(QWidget* parent) : QWidget(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (auto* route = ModalRoute::of(this)) route->pop();
    });
  }
  QSize sizeHint() const override { return {200, 100}; }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    timer_.start();
  }

 private:
  QTimer timer_;
};

// A dialog with an OK button; it knows nothing of routes and closes itself as dialogs do.
class PlainDialog : public QDialog {
 public:
  explicit PlainDialog(QWidget* parent) : QDialog(parent) {
    auto* column = new QVBoxLayout(this);
    ok = new QPushButton(QStringLiteral("OK"), this);
    column->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  }
  QSize sizeHint() const override { return {200, 100}; }
  QPushButton* ok = nullptr;
};

// Every way a route's content can end it: the caller awaiting `untilPopped` goes on and the
// route is gone, whether the content ended it from its own timer or from inside one of its
// event handlers. A route popped from a timer is often deleted before any queued call reaches
// it (the wait below flushes deferred deletions after each round of events, as nested loops
// do), so the wait must not go on through a call queued to the route.
TEST(ModalRouteClosing, UntilPoppedResumesHoweverTheContentClosesItself) {
  struct Case {
    const char* what;
    std::function<QWidget*(QWidget* host)> content;
    // Done once the route is shown; null when the content closes itself unasked.
    std::function<void(QWidget* content)> close;
    int result = -1;  // the dialog's result once closed, when it is a dialog
  };
  const auto timedDialog = [](QWidget* host, int code) {
    auto* dialog = new PlainDialog(host);
    QTimer::singleShot(1, dialog, [dialog, code] { dialog->done(code); });
    return dialog;
  };
  const Case cases[] = {
      {"a panel that pops its route from its own timer",
       [](QWidget* host) { return new SelfClosingPanel(host); }, nullptr},
      {"a dialog that ends itself from its own timer",
       [&](QWidget* host) { return timedDialog(host, 7); }, nullptr, 7},
      {"a dialog accepted by a click on its button",
       [](QWidget* host) { return new PlainDialog(host); },
       [](QWidget* content) {
         auto* ok = static_cast<PlainDialog*>(content)->ok;
         QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
       },
       QDialog::Accepted},
      {"a dialog rejected by Escape in its own key handler",
       [](QWidget* host) { return new PlainDialog(host); },
       [](QWidget* content) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(content, &escape);
       },
       QDialog::Rejected},
      {"a dialog that calls reject() from a key handler of its button",
       [](QWidget* host) { return new PlainDialog(host); },
       [](QWidget* content) {
         auto* dialog = static_cast<PlainDialog*>(content);
         dialog->ok->setFocus();
         QTest::keyClick(dialog->ok, Qt::Key_Escape);
       },
       QDialog::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = testing::themedHost(600, 400);
    QWidget* content = c.content(host.get());
    auto* dialog = qobject_cast<QDialog*>(content);
    int result = -1;
    if (dialog) QObject::connect(dialog, &QDialog::finished, [&result](int r) { result = r; });
    QPointer<ModalRoute> route = ModalRoute::push(host.get(), content);
    ASSERT_TRUE(route);
    bool resumed = false;
    // Awaited as the screens await it, from a coroutine of their own.
    auto awaiting = [](ModalRoute* r, bool& done) -> QCoro::Task<> {
      auto popped = r->untilPopped();
      co_await popped;
      done = true;
    }(route, resumed);
    if (c.close) c.close(content);
    EXPECT_TRUE(waitUntil([&] { return resumed; }));
    EXPECT_TRUE(waitUntil([&] { return route.isNull(); }));
    if (dialog) {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(ModalRoute::topmostOver(host.get()), nullptr);
  }
}

}  // namespace
}  // namespace corvane::app
