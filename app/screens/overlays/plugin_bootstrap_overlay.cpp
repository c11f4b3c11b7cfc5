#include "app/screens/overlays/plugin_bootstrap_overlay.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <qcoro/qcorotimer.h>

#include <algorithm>

#include "app/core/log/named_log.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/overlay_kit.h"
#include "app/core/theme/progress_spinner.h"
#include "app/services/plugin_bootstrap_service.h"

namespace corvane::app {

namespace {

constexpr const char* kPluginBootstrapOverlayLog = "PluginBootstrapOverlay";

constexpr int kSuccessPause = 600;

QVBoxLayout* cardColumn(QWidget* card) {
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 28, 24, 24);
  column->setSpacing(0);
  return column;
}

// A fade from transparent to opaque over `duration`, handed to `apply` step by step; restarted
// for each change it marks.
QVariantAnimation* fadeFor(std::function<void(qreal)> apply, int duration, QObject* owner) {
  auto* fade = new QVariantAnimation(owner);
  fade->setDuration(duration);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  QObject::connect(fade, &QVariantAnimation::valueChanged, owner,
                   [apply = std::move(apply)](const QVariant& v) { apply(v.toReal()); });
  return fade;
}

}  // namespace

PluginBootstrapOverlay::PluginBootstrapOverlay(plugins::PluginService& pluginService,
                                               plugins::PluginRepositoryService repositoryService,
                                               db::SettingsDAO settings,
                                               std::function<void()> onDone, QWidget* parent)
    : QWidget(parent),
      pluginService_(pluginService),
      repositoryService_(std::move(repositoryService)),
      settings_(std::move(settings)),
      onDone_(std::move(onDone)),
      scope_(new l10n::LocalizationScope(this)),
      pulse_(new QVariantAnimation(this)),
      fadeIn_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("pluginBootstrapOverlay"));

  // One view shows at a time; hidden ones take no room, so the column fits the one shown.
  views_ = new QWidget();
  auto* viewsLayout = new QVBoxLayout(views_);
  viewsLayout->setContentsMargins(0, 0, 0, 0);
  pages_ = {buildProgressView(), buildFailedView(), buildOfflineView()};
  for (QWidget* page : pages_) {
    viewsLayout->addWidget(page);
    page->setVisible(page == pages_.front());
  }
  viewsFade_ = new QGraphicsOpacityEffect(views_);
  viewsFade_->setOpacity(1.0);
  views_->setGraphicsEffect(viewsFade_);
  viewsFadeAnimation_ =
      fadeFor([this](qreal opacity) { viewsFade_->setOpacity(opacity); }, 400, this);
  centreScrolling(
      this, views_, maxContentWidth,
      QMargins(AppSpacing::pageEdge, AppSpacing::xl, AppSpacing::pageEdge, AppSpacing::xl));

  pulse_->setStartValue(0.6);
  pulse_->setEndValue(1.0);
  pulse_->setDuration(1800);
  pulse_->setEasingCurve(QEasingCurve::InOutQuad);
  // Forth and back: each pass runs the other way.
  connect(pulse_, &QVariantAnimation::finished, this, [this] {
    pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward
                             ? QAbstractAnimation::Backward
                             : QAbstractAnimation::Forward);
    startAnimation(pulse_);
  });
  connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (phase_ != Phase::running) return;
    badge_->setOpacity(v.toReal());
    spinner_->setOpacity(v.toReal());
  });
  startAnimation(pulse_);
  fadeIn_->setStartValue(0.0);
  fadeIn_->setEndValue(1.0);
  fadeIn_->setDuration(500);
  fadeIn_->setEasingCurve(QEasingCurve::OutCubic);
  connect(fadeIn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    backdrop_ = v.toReal();
    update();
  });
  startAnimation(fadeIn_);

  retranslate();
  reportProgress(0);
  QTimer::singleShot(0, this, [this] { retry(); });
}

PluginBootstrapOverlay::~PluginBootstrapOverlay() = default;

QWidget* PluginBootstrapOverlay::buildProgressView() {
  auto* view = new QWidget();
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The check is drawn in the accent colour once the setup succeeded; until then the spinner
  // turns inside the circle.
  badge_ = new GlyphView(Glyph::check, Qt::transparent, 36, view);
  badge_->setBadge(80, withAlpha(AppColors::accent, 0.12), withAlpha(AppColors::accent, 0.4), 1.5);
  badge_->setOpacity(0.6);
  spinner_ = new ProgressSpinner(AppColors::accent, 36, 2.5, badge_);
  spinner_->move(22, 22);
  spinner_->setOpacity(0.6);
  column->addWidget(badge_, 0, Qt::AlignHCenter);
  column->addSpacing(AppSpacing::xxl);

  progressTitle_ = overlayText(view, 22, 1.0, true);
  progressTitle_->setAlignment(Qt::AlignCenter);
  column->addWidget(progressTitle_);
  column->addSpacing(AppSpacing::m);
  progressLabel_ = overlayText(view, 14, 0.55);
  progressLabel_->setObjectName(QStringLiteral("pluginBootstrapProgress"));
  progressLabel_->setAlignment(Qt::AlignCenter);
  progressLabelAnimation_ = fadeFor(
      [this](qreal opacity) {
        progressLabel_->setStyleSheet(
            QStringLiteral("color: %1;").arg(cssColor(AppColors::onBackground, 0.55 * opacity)));
      },
      300, this);
  column->addWidget(progressLabel_);
  column->addSpacing(40);
  hint_ = overlayText(view, 12, 0.35);
  hint_->setAlignment(Qt::AlignCenter);
  column->addWidget(hint_);
  return view;
}

QWidget* PluginBootstrapOverlay::buildFailedView() {
  auto* card =
      new OverlayCard(AppColors::overlayCard, withAlpha(AppColors::overlayFailure, 0.3), 20);
  auto* column = cardColumn(card);
  column->addWidget(new GlyphView(Glyph::wifiOff, AppColors::overlayFailure, 48, card), 0,
                    Qt::AlignHCenter);
  column->addSpacing(18);
  failedTitle_ = overlayText(card, 20, 1.0, true);
  failedTitle_->setAlignment(Qt::AlignCenter);
  column->addWidget(failedTitle_);
  column->addSpacing(10);
  failedBody_ = overlayText(card, 14, 0.65);
  failedBody_->setAlignment(Qt::AlignCenter);
  column->addWidget(failedBody_);
  column->addSpacing(AppSpacing::l);

  errorsView_ = new QPlainTextEdit(card);
  errorsView_->setObjectName(QStringLiteral("pluginBootstrapErrors"));
  errorsView_->setReadOnly(true);
  errorsView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  errorsView_->setMaximumHeight(160);
  errorsView_->setFrameShape(QFrame::NoFrame);
  QFont mono = errorsView_->font();
  mono.setPixelSize(AppTextSizes::caption);
  errorsView_->setFont(mono);
  errorsView_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: %1; color: %2; border-radius: 10px; "
                     "padding: 8px; }")
          .arg(cssColor(AppColors::onBackground, 0.05), cssColor(AppColors::onBackground, 0.7)));
  errorsView_->hide();
  column->addWidget(errorsView_);
  column->addSpacing(AppSpacing::l);

  failedRetry_ = new OverlayButton(OverlayButton::Kind::filled, card);
  failedRetry_->setObjectName(QStringLiteral("pluginBootstrapRetry"));
  connect(failedRetry_, &QAbstractButton::clicked, this, &PluginBootstrapOverlay::retry);
  column->addWidget(failedRetry_);
  return card;
}

QWidget* PluginBootstrapOverlay::buildOfflineView() {
  auto* card =
      new OverlayCard(AppColors::overlayCard, withAlpha(AppColors::onBackground, 0.08), 18);
  auto* column = cardColumn(card);
  auto* icon = new GlyphView(Glyph::wifiOff, AppColors::onBackground, 28, card);
  icon->setBadge(54, withAlpha(AppColors::onBackground, 0.08));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(18);
  offlineTitle_ = overlayText(card, 20, 1.0, true);
  offlineTitle_->setAlignment(Qt::AlignCenter);
  column->addWidget(offlineTitle_);
  column->addSpacing(10);
  offlineBody_ = overlayText(card, 14, 0.65);
  offlineBody_->setAlignment(Qt::AlignCenter);
  column->addWidget(offlineBody_);
  column->addSpacing(AppSpacing::xl);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(AppSpacing::m);
  exit_ = new OverlayButton(OverlayButton::Kind::outlined, card);
  exit_->setObjectName(QStringLiteral("pluginBootstrapExit"));
  connect(exit_, &QAbstractButton::clicked, this, [] { QCoreApplication::exit(0); });
  offlineRetry_ = new OverlayButton(OverlayButton::Kind::filled, card);
  offlineRetry_->setObjectName(QStringLiteral("pluginBootstrapOfflineRetry"));
  connect(offlineRetry_, &QAbstractButton::clicked, this, &PluginBootstrapOverlay::retry);
  buttons->addWidget(exit_, 1);
  buttons->addWidget(offlineRetry_, 1);
  column->addLayout(buttons);
  return card;
}

void PluginBootstrapOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Nothing of the app lies behind yet: the window's base, then the fill fading in over it.
  p.fillRect(rect(), AppColors::background);
  p.fillRect(rect(), withAlpha(AppColors::overlayBackdrop, backdrop_));
}

void PluginBootstrapOverlay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void PluginBootstrapOverlay::retranslate() {
  const l10n::AppLocalizations& texts = scope_->localizations();
  progressTitle_->setText(texts.pluginBootstrapTitle());
  progressLabel_->setText(texts.pluginBootstrapProgress(progress_));
  hint_->setText(texts.pluginBootstrapHint());
  failedTitle_->setText(texts.pluginBootstrapIncomplete());
  failedBody_->setText(texts.pluginBootstrapRetryBody());
  failedRetry_->setText(texts.pluginRepositoryActionRetry());
  offlineTitle_->setText(texts.pluginBootstrapInternetTitle());
  offlineBody_->setText(texts.pluginBootstrapInternetBody());
  exit_->setText(texts.buttonExit());
  offlineRetry_->setText(texts.pluginRepositoryActionRetry());
}

void PluginBootstrapOverlay::setPhase(Phase phase) {
  const int before = int(pages_.indexOf(currentPage()));
  phase_ = phase;
  const bool running = phase == Phase::running;
  spinner_->setVisible(running);
  badge_->setGlyphColor(phase == Phase::success ? AppColors::accent : QColor(Qt::transparent));
  if (!running) badge_->setOpacity(1.0);
  const int index = phase == Phase::failed ? 1 : phase == Phase::noInternet ? 2 : 0;
  if (index != before) {
    for (qsizetype i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(i == index);
    viewsFadeAnimation_->stop();
    startAnimation(viewsFadeAnimation_);
  }
  Q_EMIT phaseChanged(phase);
}

void PluginBootstrapOverlay::reportProgress(int percent) {
  const int clamped = std::clamp(percent, 0, 100);
  const bool changed = clamped != progress_;
  progress_ = clamped;
  progressLabel_->setText(scope_->localizations().pluginBootstrapProgress(progress_));
  if (!changed) return;
  progressLabelAnimation_->stop();
  startAnimation(progressLabelAnimation_);
  Q_EMIT progressChanged(progress_);
}

QWidget* PluginBootstrapOverlay::currentPage() const {
  for (QWidget* page : pages_) {
    if (!page->isHidden()) return page;
  }
  return nullptr;
}

void PluginBootstrapOverlay::showErrors() {
  errorsView_->setPlainText(errors_.join(u'\n'));
  errorsView_->setVisible(!errors_.isEmpty());
}

void PluginBootstrapOverlay::retry() { auto running = _run(this); }

QCoro::Task<> PluginBootstrapOverlay::_run(QPointer<PluginBootstrapOverlay> self) {
  const int run = ++self->runCounter_;
  self->setPhase(Phase::running);
  self->reportProgress(0);
  plugins::PluginService& pluginService = self->pluginService_;
  const plugins::PluginRepositoryService repositoryService = self->repositoryService_;
  const db::SettingsDAO settings = self->settings_;

  QString languageCode;
  try {
    auto reading = settings.getSettingStr(QStringLiteral("languageCode"));
    languageCode = (co_await reading).value_or(QString());
  } catch (...) {
    // The overlay speaks the system's language; the log keeps why the read failed.
    log::error(kPluginBootstrapOverlayLog, QStringLiteral("Could not read the language"),
               std::current_exception());
  }
  if (!self || self->runCounter_ != run) co_return;
  self->scope_->setLocale(l10n::localeForLanguageCode(languageCode));

  auto running = plugins::PluginBootstrapService::run(
      [self](plugins::PluginBootstrapProgress progress) {
        if (self) self->reportProgress(progress.percent);
      },
      pluginService, repositoryService, settings);
  const plugins::PluginBootstrapResult result = co_await running;
  if (!self || self->runCounter_ != run) co_return;
  self->errors_ = result.errors;
  self->showErrors();
  if (!result.success) {
    self->setPhase(result.failureReason == plugins::PluginBootstrapFailureReason::noInternet
                       ? Phase::noInternet
                       : Phase::failed);
    co_return;
  }
  auto selecting =
      plugins::PluginBootstrapService::autoSelectPluginDefaults(pluginService, settings);
  co_await selecting;
  if (!self || self->runCounter_ != run) co_return;
  self->setPhase(Phase::success);
  auto pausing = QCoro::sleepFor(std::chrono::milliseconds(kSuccessPause));
  co_await pausing;
  if (!self || self->runCounter_ != run) co_return;
  if (self->onDone_) self->onDone_();
}

}  // namespace corvane::app
