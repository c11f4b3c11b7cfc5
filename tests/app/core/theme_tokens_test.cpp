#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "app/core/theme/app_theme.h"
#include "tests/app/core/core_test_support.h"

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

}  // namespace
}  // namespace corvane::app
