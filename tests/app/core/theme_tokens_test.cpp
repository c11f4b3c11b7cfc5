#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "app/core/theme/app_theme.h"
#include "tests/app/core/core_test_support.h"
#include "tests/app_support/painted_pixels.h"

namespace corvane::app {
namespace {

// Screens hand token colours to style sheets through `cssColor`; what the style sheet makes of
// the text must be the colour and the opacity that were asked for.
TEST(ThemeTokens, CssColorKeepsColourAndOpacityThroughAStyleSheet) {
  testing::app();
  struct Case {
    QColor color;
    qreal alpha;
    int expectedAlpha;
  };
  const Case cases[] = {
      {AppColors::accent, 1.0, 255},
      {AppColors::mutedText, 1.0, 150},
      {AppColors::mutedText, 0.5, 75},
      // A faint veil stays faint: a whole 1 out of 255 must not read as fully opaque.
      {AppColors::onBackground, 1.0 / 255, 1},
      {AppColors::onBackground, 0.0, 0},
  };
  for (const auto& c : cases) {
    QLabel label;
    label.setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(cssColor(c.color, c.alpha)));
    label.ensurePolished();
    const QColor shown = label.palette().color(QPalette::WindowText);
    const QString what = cssColor(c.color, c.alpha);
    EXPECT_EQ(shown.rgb(), c.color.rgb()) << what.toStdString();
    EXPECT_NEAR(shown.alpha(), c.expectedAlpha, 1) << what.toStdString();
  }
}

// A label under the themed root (with its style sheet) set to a `pixelFont` keeps the theme's
// family, not the application's default one.
TEST(ThemeTokens, PixelFontKeepsTheFamilyOfTheThemedRoot) {
  testing::app();
  QWidget root;
  AppTheme().apply(&root);
  auto* label = new QLabel(&root);
  label->setFont(pixelFont(AppTextSizes::body, QFont::DemiBold));
  EXPECT_EQ(label->font().family(), root.font().family());
  EXPECT_EQ(label->font().family(), AppTheme::fontFamily);
  EXPECT_EQ(label->font().pixelSize(), AppTextSizes::body);
  EXPECT_EQ(label->font().weight(), QFont::DemiBold);
}

// Under the themed root a label paints the colour it was given, and every window the root opens
// (a dialog, a menu, a field's list, a tooltip) and every field in it is dark with light text.
TEST(ThemeTokens, TheThemedRootAndTheWindowsItOpensPaintDarkWithTheirOwnTextColours) {
  testing::app();
  QWidget root;
  AppTheme().apply(&root);
  root.resize(400, 300);
  auto* column = new QVBoxLayout(&root);
  auto* accentLabel = new QLabel(QStringLiteral("Accent"), &root);
  accentLabel->setFont(pixelFont(AppTextSizes::title, QFont::Bold));
  setTextColor(accentLabel, AppColors::accent);
  column->addWidget(accentLabel);
  auto* combo = new QComboBox(&root);
  combo->addItems({QStringLiteral("One"), QStringLiteral("Two")});
  column->addWidget(combo);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));

  QDialog dialog(&root);
  auto* dialogColumn = new QVBoxLayout(&dialog);
  auto* dialogLabel = new QLabel(QStringLiteral("Restore"), &dialog);
  auto* field = new QLineEdit(QStringLiteral("Typed"), &dialog);
  field->setFocusPolicy(Qt::NoFocus);
  dialogColumn->addWidget(dialogLabel);
  dialogColumn->addWidget(field);
  QMenu menu(&root);
  menu.addAction(QStringLiteral("Play next"));

  auto painted = [](QWidget* widget) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
    return testing::paintedArea(widget);
  };
  // Each shows its window and answers the painting of what is looked at in it.
  struct Case {
    const char* what;
    std::function<QImage()> show;
    QColor text;
  };
  const Case cases[] = {
      {"a label given the accent", [&] { return painted(accentLabel); }, AppColors::accent},
      {"a dialog's label", [&] {
         dialog.show();
         return painted(dialogLabel);
       }, AppColors::text},
      {"a dialog's field", [&] {
         dialog.show();
         return painted(field);
       }, AppColors::text},
      {"a menu", [&] {
         menu.popup(root.mapToGlobal(QPoint(10, 10)));
         return painted(&menu);
       }, AppColors::text},
      {"a field's list", [&] {
         combo->showPopup();
         QAbstractItemView* list = combo->view();
         // The row that is not the current one: the current one lies on the accent.
         return painted(list->viewport()).copy(list->visualRect(combo->model()->index(1, 0)));
       }, AppColors::text},
      {"a tooltip", [&] {
         QToolTip::showText(root.mapToGlobal(QPoint(20, 20)), QStringLiteral("Shuffle"), &root);
         QWidget* tip = nullptr;
         EXPECT_TRUE(testing::waitUntil([&] {
           for (QWidget* w : QApplication::topLevelWidgets()) {
             if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
           }
           return tip != nullptr;
         }));
         return tip ? painted(tip) : QImage();
       }, AppColors::text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage image = c.show();
    ASSERT_FALSE(image.isNull());
    const QColor background = testing::backgroundOf(image);
    EXPECT_LT(qGray(background.rgb()), 48) << background.name().toStdString();
    const QColor ink = testing::inkOf(image);
    EXPECT_LE(testing::colourDistance(ink, c.text), 8) << ink.name().toStdString();
  }
}

}  // namespace
}  // namespace corvane::app
