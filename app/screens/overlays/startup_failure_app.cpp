/*
 * Builds a static screen that reports a failed start: a heading, an explanation and the error
 * text, stacked in a centred column that scrolls when the window is too small. The constructor
 * does all the work, using a palette and a localisation scope of its own.
 */
#include "app/screens/overlays/startup_failure_app.h"
#include "app/core/theme/app_theme.h"

#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/page_scaffold.h"

namespace corvane::app {

namespace {

// The toolkit's plain dark look: this screen must not depend on the app's own theme.
QPalette darkPalette() {
  QPalette p;
  const QColor window = AppColors::schemeBackground;
  const QColor text = AppColors::plainDarkOnSurface;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::Base, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Highlight, AppColors::plainDarkPrimary);
  p.setColor(QPalette::HighlightedText, AppColors::plainDarkOnPrimary);
  return p;
}

// Leaves the label's text format on automatic detection, so a caller showing arbitrary text has to
// set plain text itself.
QLabel* paragraph(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

StartupFailureApp::StartupFailureApp(QString errorText, QStringList preferredLanguages,
                                     QWidget* parent)
    : QWidget(parent), errorText_(std::move(errorText)) {
  // The screen is an app of its own, outside the app's localisation scope.
  auto* scope = new l10n::LocalizationScope(this, std::move(preferredLanguages));
  // The labels take their text from here once, during construction.
  const l10n::AppLocalizations& texts = scope->localizations();
  setObjectName(QStringLiteral("startupFailureApp"));
  setPalette(darkPalette());
  // Makes the widget paint the palette's window colour itself, also when it is embedded in a
  // parent.
  setAutoFillBackground(true);

  // The scroll bars keep the plain dark look; the screen's own fill shows through the area.
  QScrollArea* scroll = pageScrollArea(this);
  scroll->setPalette(darkPalette());

  auto* page = new QWidget(scroll);
  page->setPalette(darkPalette());
  QVBoxLayout* content = centredColumn(
      page, maxContentWidth, {AppSpacing::xl, AppSpacing::xl, AppSpacing::xl, AppSpacing::xl},
      Qt::AlignVCenter);
  content->setSpacing(AppSpacing::l);
  // The labels are created in the widget that the column's layout manages, which need not be the
  // page itself.
  QWidget* column = content->parentWidget();

  headingLabel_ = paragraph(texts.backupStartupFailed(), column);
  headingLabel_->setObjectName(QStringLiteral("startupFailureHeading"));
  QFont headline = headingLabel_->font();
  headline.setPixelSize(AppTextSizes::title);
  headingLabel_->setFont(headline);
  content->addWidget(headingLabel_);

  detailsLabel_ = paragraph(texts.backupStartupFailedDetails(), column);
  // This font serves the error text too, so both paragraphs keep the same size.
  QFont body = detailsLabel_->font();
  body.setPixelSize(AppTextSizes::subtitle);
  detailsLabel_->setFont(body);
  content->addWidget(detailsLabel_);

  // Reads the member because the parameter of similar name was moved from in the initialiser list.
  errorLabel_ = paragraph(errorText_, column);
  errorLabel_->setObjectName(QStringLiteral("startupFailureError"));
  errorLabel_->setFont(body);
  // Shows the error literally: a message containing something like <b> would otherwise be taken
  // for rich text and lose those characters.
  errorLabel_->setTextFormat(Qt::PlainText);
  // Lets the user select and copy the error with mouse or keyboard.
  errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  content->addWidget(errorLabel_);

  setPageContent(scroll, page);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

}  // namespace corvane::app
