#include "app/screens/overlays/onboarding_overlay.h"

#include <QComboBox>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/l10n/language_options.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/overlay_kit.h"
#include "app/core/theme/progress_spinner.h"
#include "app/services/onboarding_service.h"
#include "app/utils/country_info.h"

namespace corvane::app {

namespace {

constexpr const char* kOnboardingOverlayLog = "OnboardingOverlay";

const QString kLanguageKey = QStringLiteral("languageCode");
const QString kAutoDetectKey = QStringLiteral("autoGetCountry");
const QString kCountryKey = QStringLiteral("countryCode");

// The fields are a light veil over the card, as the search fields of the pages are.
const QColor kField = withAlpha(AppColors::onBackground, 0.06);

// A drop-down of the card: a rounded box showing the selected entry on the left and a chevron
// on the right; its open list takes the same colour.
class OverlayDropdown : public QComboBox {
 public:
  explicit OverlayDropdown(QWidget* parent) : QComboBox(parent) {
    auto* list = new QListView(this);
    QFont listFont = list->font();
    listFont.setPixelSize(AppTextSizes::subtitle);
    list->setFont(listFont);
    setView(list);
    setMaxVisibleItems(12);
    setFocusPolicy(Qt::StrongFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    QFont f = font();
    f.setPixelSize(AppTextSizes::body);
    setFont(f);
    setStyleSheet(
        QStringLiteral("QComboBox { background: %1; color: %4; border: none; border-radius: 14px; "
                       "padding: 0 40px 0 16px; min-height: 48px; combobox-popup: 0; }"
                       "QComboBox:disabled { color: %4; }"
                       "QComboBox:focus { border: 1px solid %3; }"
                       "QComboBox::drop-down { border: none; width: 36px; }"
                       "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
                       "QComboBox QAbstractItemView { background: %5; color: %4; border: none; "
                       "outline: 0; padding: 6px; selection-background-color: %2; }"
                       "QComboBox QAbstractItemView::item { min-height: 34px; padding: 0 10px; "
                       "border-radius: 8px; }")
            .arg(cssColor(kField), cssColor(AppColors::accent, 0.25),
                 cssColor(AppColors::onBackground, 0.3), cssColor(AppColors::onBackground),
                 cssColor(AppColors::popupMenu)));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(AppColors::onBackground, 0.67), 1.8, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    const QPointF c(width() - 22, height() / 2.0 + 1);
    p.drawPolyline(QPolygonF({c + QPointF(-5, -3), c + QPointF(0, 2), c + QPointF(5, -3)}));
  }
};

}  // namespace

AestheticSwitch::AestheticSwitch(QWidget* parent)
    : QAbstractButton(parent), slide_(new QVariantAnimation(this)) {
  setFixedSize(54, 30);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  slide_->setDuration(250);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toReal();
    update();
  });
}

void AestheticSwitch::setOn(bool on) {
  if (on_ == on) return;
  on_ = on;
  slide_->stop();
  slide_->setStartValue(position_);
  slide_->setEndValue(on ? 1.0 : 0.0);
  if (isVisible()) {
    startAnimation(slide_);
  } else {
    position_ = on ? 1.0 : 0.0;
    update();
  }
}

void AestheticSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor offTrack = withAlpha(AppColors::onBackground, 0.12);
  // Blend from the pale off track to the accent track as the knob slides.
  const QColor fill =
      QColor::fromRgbF(offTrack.redF() * (1 - position_) + AppColors::accent.redF() * position_,
                       offTrack.greenF() * (1 - position_) + AppColors::accent.greenF() * position_,
                       offTrack.blueF() * (1 - position_) + AppColors::accent.blueF() * position_,
                       offTrack.alphaF() * (1 - position_) + 0.45 * position_);
  p.setPen(showsFocusRing(this) ? QPen(withAlpha(AppColors::onBackground, 0.59), 1.2) : Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal knob = 22;
  const qreal x = 4 + (width() - knob - 8) * position_;
  const QColor knobColor = QColor::fromRgbF(
      AppColors::lightText.redF() * (1 - position_) + AppColors::accent.redF() * position_,
      AppColors::lightText.greenF() * (1 - position_) + AppColors::accent.greenF() * position_,
      AppColors::lightText.blueF() * (1 - position_) + AppColors::accent.blueF() * position_);
  p.setPen(Qt::NoPen);
  p.setBrush(knobColor);
  p.drawEllipse(QRectF(x, (height() - knob) / 2, knob, knob));
}

OnboardingOverlay::OnboardingOverlay(db::SettingsDAO settings, std::function<void()> onDone,
                                     QWidget* parent)
    : QWidget(parent),
      settings_(std::move(settings)),
      onDone_(std::move(onDone)),
      countryCode_(CountryInfoService::fallbackCountryCode),
      scope_(new l10n::LocalizationScope(this)) {
  setObjectName(QStringLiteral("onboardingOverlay"));
  setAutoFillBackground(false);
  buildLayout();
  retranslate();
  showState();
  auto loading = _load(this, settings_);
}

OnboardingOverlay::~OnboardingOverlay() = default;

void OnboardingOverlay::buildLayout() {
  auto* card =
      new OverlayCard(AppColors::overlayCard, withAlpha(AppColors::onBackground, 0.08), 24);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(28, 32, 28, 28);
  column->setSpacing(0);

  auto* icon = new GlyphView(Glyph::globe, AppColors::accent, 70, card);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(20);

  title_ = overlayText(card, 26, 1.0, true);
  title_->setAlignment(Qt::AlignCenter);
  column->addWidget(title_);
  column->addSpacing(AppSpacing::s);
  subtitle_ = overlayText(card, 14, 0.6);
  subtitle_->setAlignment(Qt::AlignCenter);
  column->addWidget(subtitle_);
  column->addSpacing(28);

  languageLabel_ = overlayText(card, 13, 0.7, true);
  column->addWidget(languageLabel_);
  column->addSpacing(AppSpacing::s);
  languageBox_ = new OverlayDropdown(card);
  languageBox_->setObjectName(QStringLiteral("onboardingLanguage"));
  languageBox_->addItem(QString(), QString());
  for (const l10n::LanguageOption& option : l10n::buildLanguageOptions()) {
    languageBox_->addItem(option.label, option.code);
  }
  connect(languageBox_, &QComboBox::activated, this,
          [this](int index) { pickLanguage(languageBox_->itemData(index).toString()); });
  column->addWidget(languageBox_);
  column->addSpacing(20);

  auto* detectRow = new QHBoxLayout();
  detectRow->setSpacing(10);
  autoDetectLabel_ = overlayText(card, 13, 0.7, true);
  detectRow->addWidget(autoDetectLabel_, 1);
  spinner_ = new ProgressSpinner(AppColors::accent, 18, 2, card);
  spinner_->hide();
  detectRow->addWidget(spinner_);
  switch_ = new AestheticSwitch(card);
  switch_->setObjectName(QStringLiteral("onboardingAutoDetect"));
  connect(switch_, &QAbstractButton::clicked, this,
          [this] { auto switching = _switchAutoDetect(this, settings_, !autoDetect_); });
  detectRow->addWidget(switch_);
  column->addLayout(detectRow);
  column->addSpacing(10);

  countryBox_ = new OverlayDropdown(card);
  countryBox_->setObjectName(QStringLiteral("onboardingCountry"));
  for (const CountryEntry& country : CountryInfoService::countries()) {
    countryBox_->addItem(country.name + QStringLiteral(" (") + country.code + u')', country.code);
  }
  countryFade_ = new QGraphicsOpacityEffect(countryBox_);
  countryFade_->setOpacity(1.0);
  countryBox_->setGraphicsEffect(countryFade_);
  countryFadeAnimation_ = new QVariantAnimation(this);
  countryFadeAnimation_->setDuration(180);
  connect(countryFadeAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { countryFade_->setOpacity(v.toReal()); });
  connect(countryBox_, &QComboBox::activated, this,
          [this](int index) { pickCountry(countryBox_->itemData(index).toString()); });
  column->addWidget(countryBox_);
  column->addSpacing(AppSpacing::xxl);

  continueButton_ = new OverlayButton(OverlayButton::Kind::filled, card);
  continueButton_->setObjectName(QStringLiteral("onboardingContinue"));
  connect(continueButton_, &QAbstractButton::clicked, this,
          [this] { auto continuing = _continue(this, settings_); });
  column->addWidget(continueButton_);

  centreScrolling(this, card, maxCardWidth,
                  QMargins(AppSpacing::l, AppSpacing::xl, AppSpacing::l, AppSpacing::xl));
}

void OnboardingOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, AppColors::surfaceContainerHighest);
  gradient.setColorAt(1, AppColors::background);
  p.fillRect(rect(), gradient);
}

void OnboardingOverlay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void OnboardingOverlay::retranslate() {
  const l10n::AppLocalizations& texts = scope_->localizations();
  title_->setText(texts.onboardingTitle());
  subtitle_->setText(texts.onboardingSubtitle());
  languageLabel_->setText(texts.countrySettingLanguageLabel());
  languageBox_->setItemText(0, texts.countrySettingSystemDefault());
  autoDetectLabel_->setText(texts.countrySettingAutoDetect());
  switch_->setAccessibleName(texts.countrySettingAutoDetect());
  languageBox_->setAccessibleName(texts.countrySettingLanguageLabel());
  continueButton_->setText(texts.continueButton());
}

void OnboardingOverlay::showState() {
  languageBox_->setCurrentIndex(std::max(0, languageBox_->findData(languageCode_)));
  // A code the table lacks is kept and stored again, while the field shows India.
  int country = countryBox_->findData(countryCode_);
  if (country < 0) country = countryBox_->findData(CountryInfoService::fallbackCountryCode);
  countryBox_->setCurrentIndex(country);
  switch_->setOn(autoDetect_);
  spinner_->setVisible(detecting());

  const bool enabled = !autoDetect_;
  if (countryBox_->isEnabled() != enabled) {
    countryBox_->setEnabled(enabled);
    countryFadeAnimation_->stop();
    countryFadeAnimation_->setStartValue(countryFade_->opacity());
    countryFadeAnimation_->setEndValue(enabled ? 1.0 : 0.6);
    startAnimation(countryFadeAnimation_);
  }
}

void OnboardingOverlay::writeLater(QCoro::Task<> write, QString key) {
  [](QCoro::Task<> w, QString k) -> QCoro::Task<> {
    auto storing =
        logged(kOnboardingOverlayLog, QStringLiteral("Could not store %1").arg(k), std::move(w));
    co_await storing;
  }(std::move(write), std::move(key));
}

void OnboardingOverlay::pickLanguage(const QString& code) {
  languageCode_ = code;
  scope_->setLocale(l10n::localeForLanguageCode(code));
  showState();
  writeLater(settings_.putSettingStr(kLanguageKey, code), kLanguageKey);
}

void OnboardingOverlay::pickCountry(const QString& code) {
  countryPicked_ = true;
  countryCode_ = code;
  const bool wasDetecting = autoDetect_;
  autoDetect_ = false;
  showState();
  if (wasDetecting) writeLater(settings_.putSettingBool(kAutoDetectKey, false), kAutoDetectKey);
  writeLater(settings_.putSettingStr(kCountryKey, code), kCountryKey);
}

QCoro::Task<> OnboardingOverlay::_load(QPointer<OnboardingOverlay> self, db::SettingsDAO settings) {
  QString language;
  bool autoDetect = false;
  QString stored;
  try {
    auto readingLanguage = settings.getSettingStr(kLanguageKey);
    language = (co_await readingLanguage).value_or(QString());
    auto readingAutoDetect = settings.getSettingBool(kAutoDetectKey);
    autoDetect = (co_await readingAutoDetect).value_or(false);
    auto readingCountry = settings.getSettingStr(kCountryKey);
    stored = CountryInfoService::normalizeCountryCode(co_await readingCountry);
  } catch (...) {
    // The card starts from its defaults; the log keeps why the read failed.
    log::error(kOnboardingOverlayLog, QStringLiteral("Could not read the stored choices"),
               std::current_exception());
  }
  // Only an offered language is kept: a stored pt_BR shows as pt, an en_US as the system's.
  const std::optional<l10n::AppLocale> locale = l10n::localeForLanguageCode(language);
  const QString asOffered = locale ? locale->toString() : QString();
  QString offered;
  for (const l10n::LanguageOption& option : l10n::buildLanguageOptions()) {
    if (option.code == asOffered) offered = asOffered;
  }
  if (!self) co_return;
  self->languageCode_ = offered;
  self->countryCode_ = stored.isEmpty() ? CountryInfoService::fallbackCountryCode : stored;
  self->autoDetect_ = autoDetect;
  self->scope_->setLocale(l10n::localeForLanguageCode(offered));
  self->loaded_ = true;
  self->showState();
  if (!stored.isEmpty()) co_return;

  auto resolving = CountryInfoService::resolveCountryCodeFromDeviceLocale();
  const std::optional<QString> device = co_await resolving;
  if (!device || !self || self->countryPicked_) co_return;
  self->countryCode_ = *device;
  self->showState();
  auto writing = settings.putSettingStr(kCountryKey, *device);
  auto storing = logged(kOnboardingOverlayLog,
                        QStringLiteral("Could not store %1").arg(kCountryKey), std::move(writing));
  co_await storing;
}

QCoro::Task<> OnboardingOverlay::_switchAutoDetect(QPointer<OnboardingOverlay> self,
                                                   db::SettingsDAO settings, bool value) {
  self->autoDetect_ = value;
  self->showState();
  auto writing = settings.putSettingBool(kAutoDetectKey, value);
  auto storing =
      logged(kOnboardingOverlayLog, QStringLiteral("Could not store %1").arg(kAutoDetectKey),
             std::move(writing));
  co_await storing;
  if (!value || !self) co_return;
  ++self->detectingRuns_;
  self->showState();
  // Never fails: without an answer it gives the stored code or the fallback.
  auto detecting = CountryInfoService::resolveAndCacheCountryCode(settings);
  const QString found = co_await detecting;
  if (!self) co_return;
  --self->detectingRuns_;
  self->countryCode_ = found;
  self->showState();
}

QCoro::Task<> OnboardingOverlay::_continue(QPointer<OnboardingOverlay> self,
                                           db::SettingsDAO settings) {
  if (self->continuing_) co_return;
  self->continuing_ = true;
  const bool autoDetect = self->autoDetect_;
  const QString country = self->countryCode_;
  const QString language = self->languageCode_;
  // A failed write is logged and the user is let through; the card would only come back.
  try {
    auto writingAutoDetect = settings.putSettingBool(kAutoDetectKey, autoDetect);
    co_await writingAutoDetect;
    auto writingCountry = settings.putSettingStr(kCountryKey, country);
    co_await writingCountry;
    auto writingLanguage = settings.putSettingStr(kLanguageKey, language);
    co_await writingLanguage;
    auto marking = OnboardingService::markDone(settings);
    co_await marking;
  } catch (...) {
    // The card would only come back, so the user goes on; the log keeps why.
    log::error(kOnboardingOverlayLog, QStringLiteral("Could not store the onboarding choices"),
               std::current_exception());
  }
  if (!self) co_return;
  if (self->onDone_) self->onDone_();
}

}  // namespace corvane::app
