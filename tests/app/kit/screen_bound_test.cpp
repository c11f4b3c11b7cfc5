#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/screens/widgets/modal_route.h"
#include "app/services/file_pickers.h"
#include "tests/app/kit/kit_test_support.h"
#include "tools/gallery/screen_bound.h"

namespace corvane::app {
namespace {

using gallery::ScreenBound;
using testing::themedHost;
using testing::waitUntil;

// A bound short enough for a test: what it waits on never comes, so it always passes.
constexpr int kBoundMs = 100;

// A dialog that a user cannot cancel, as the backup's progress is.
class UncancellableDialog : public QDialog {
 public:
  using QDialog::QDialog;
  void reject() override {}
};

// Each step blocks in a loop of its own that nothing but the bound ends; the bound names the
// step and what it waited on, and the step goes on past it.
TEST(ScreenBoundTest, AStepHeldInADialogsLoopFailsNamingItAndGoesOn) {
  auto host = themedHost(400, 300);
  struct Case {
    const char* step;
    std::function<bool()> run;  // true once the step went on past its loop as cancelled
    QString waitedOn;
  };
  const std::vector<Case> cases = {
      {"restore-backup-options",
       [&] {
         QDialog dialog(host.get());
         dialog.setObjectName(QStringLiteral("backupPreview"));
         return dialog.exec() == QDialog::Rejected;
       },
       QStringLiteral("the dialog \"backupPreview\"")},
      {"restore-backup-progress",
       [&] {
         UncancellableDialog dialog(host.get());
         dialog.setObjectName(QStringLiteral("backupProgress"));
         return dialog.exec() == QDialog::Rejected;
       },
       QStringLiteral("the dialog \"backupProgress\"")},
      {"backup-pick",
       [&] { return !file_pickers::openFile(QStringLiteral("JSON (*.json)"), host.get()); },
       QStringLiteral("an unanswered file dialog \"")},
  };
  for (const Case& c : cases) {
    QStringList faults;
    ScreenBound bound(QString::fromLatin1(c.step), kBoundMs, host.get(), {},
                      [&](const QString& fault) { faults << fault; });
    EXPECT_TRUE(c.run()) << c.step;
    EXPECT_TRUE(bound.expired()) << c.step;
    ASSERT_EQ(faults.size(), 1) << c.step;
    EXPECT_TRUE(faults[0].startsWith(QString::fromLatin1(c.step) +
                                     QStringLiteral(": did not end within 0.1 s, waiting on ") +
                                     c.waitedOn))
        << faults[0].toStdString();
    EXPECT_TRUE(gallery::shownWindows().isEmpty()) << c.step;
  }
}

// Past its bound, a step that opens another dialog is not held by it, and what it waited on
// besides a window (a sheet on top, the step's own wait) is named too.
TEST(ScreenBoundTest, AfterItsBoundAStepIsHeldByNothingItOpens) {
  auto host = themedHost(400, 300);
  auto* content = new QLabel(QStringLiteral("Recovery copies"));
  content->setObjectName(QStringLiteral("recoveryCopies"));
  QPointer<ModalRoute> route = ModalRoute::push(host.get(), content);
  ASSERT_NE(route, nullptr);
  QStringList faults;
  ScreenBound bound(QStringLiteral("recovery-copies"), kBoundMs, host.get(),
                    [] { return QStringLiteral("the wait at gallery.cpp:1"); },
                    [&](const QString& fault) { faults << fault; });
  ASSERT_TRUE(waitUntil([&] { return bound.expired(); }));
  ASSERT_EQ(faults.size(), 1);
  EXPECT_EQ(faults[0],
            QStringLiteral("recovery-copies: did not end within 0.1 s, waiting on the sheet or "
                           "dialog \"recoveryCopies\" on top; the wait at gallery.cpp:1"));
  QDialog later(host.get());
  EXPECT_EQ(later.exec(), QDialog::Rejected);
  EXPECT_EQ(faults.size(), 1);
  if (route) route->pop();
}

}  // namespace
}  // namespace corvane::app
