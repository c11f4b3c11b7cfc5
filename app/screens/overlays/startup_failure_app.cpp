#include "app/screens/overlays/startup_failure_app.h"
#include "app/core/theme/app_theme.h"

#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/l10n/localization_scope.h"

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
  const l10n::AppLocalizations& texts = scope->localizations();
  setObjectName(QStringLiteral("startupFailureApp"));
  setPalette(darkPalette());
  setAutoFillBackground(true);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setPalette(darkPalette());

  auto* page = new QWidget(scroll);
  page->setPalette(darkPalette());
  auto* vertical = new QVBoxLayout(page);
  vertical->setContentsMargins(AppSpacing::xl, AppSpacing::xl, AppSpacing::xl, AppSpacing::xl);
  auto* centre = new QHBoxLayout();

  auto* column = new QWidget(page);
  column->setMaximumWidth(maxContentWidth);
  auto* content = new QVBoxLayout(column);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(AppSpacing::l);

  headingLabel_ = paragraph(texts.backupStartupFailed(), column);
  headingLabel_->setObjectName(QStringLiteral("startupFailureHeading"));
  QFont headline = headingLabel_->font();
  headline.setPixelSize(AppTextSizes::title);
  headingLabel_->setFont(headline);
  content->addWidget(headingLabel_);

  detailsLabel_ = paragraph(texts.backupStartupFailedDetails(), column);
  QFont body = detailsLabel_->font();
  body.setPixelSize(AppTextSizes::subtitle);
  detailsLabel_->setFont(body);
  content->addWidget(detailsLabel_);

  errorLabel_ = paragraph(errorText_, column);
  errorLabel_->setObjectName(QStringLiteral("startupFailureError"));
  errorLabel_->setFont(body);
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  content->addWidget(errorLabel_);

  centre->addStretch(1);
  centre->addWidget(column, 100);
  centre->addStretch(1);
  vertical->addStretch(1);
  vertical->addLayout(centre);
  vertical->addStretch(1);

  scroll->setWidget(page);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

}  // namespace corvane::app
