#include "app/screens/settings/player_settings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/l10n/equalizer_preset_labels.h"
#include "app/screens/player/equalizer_view.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

constexpr int kMaxCrossfade = 12;
constexpr int kStep = 2;

// The canonical quality names, in chip order; the chips show them translated.
const QStringList& qualityNames() {
  static const QStringList names = {QStringLiteral("Low"), QStringLiteral("Medium"),
                                    QStringLiteral("High")};
  return names;
}

bool playerSettingsShownFieldsDiffer(const SettingsState& a, const SettingsState& b) {
  return a.strmQuality != b.strmQuality || a.autoPlay != b.autoPlay ||
         a.autoResolveUnavailableTracks != b.autoResolveUnavailableTracks ||
         a.crossfadeDuration != b.crossfadeDuration || a.eqEnabled != b.eqEnabled ||
         a.eqPreset != b.eqPreset;
}

void colour(QLabel* label, const QColor& color) {
  setTextColor(label, color);
}

// A slider whose handle goes where the pointer is: a tap sets the tapped position and a drag
// carries the handle under the pointer, rather than a tap beside the handle moving one step.
// The slider is held down from the press to the release, so only the release ends the choice.
class TapPositionSlider : public QSlider {
 public:
  using QSlider::QSlider;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton) {
      QSlider::mousePressEvent(event);
      return;
    }
    event->accept();
    setSliderDown(true);
    follow(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!isSliderDown()) return QSlider::mouseMoveEvent(event);
    event->accept();
    follow(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
      QSlider::mouseReleaseEvent(event);
      return;
    }
    event->accept();
    follow(event);
    setSliderDown(false);
  }

 private:
  void follow(const QMouseEvent* event) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    const int at = qRound(event->position().x()) - groove.x() - handle.width() / 2;
    setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), at, span));
  }
};

}  // namespace

CrossfadeSlider::CrossfadeSlider(std::int64_t value, std::function<void(std::int64_t)> onChanged,
                                 QWidget* parent)
    : QWidget(parent), local_(double(value)), lastGiven_(value), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("crossfadeRow"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(AppSpacing::l, AppSpacing::l, AppSpacing::l, AppSpacing::l);
  column->setSpacing(10);
  auto* head = new QHBoxLayout();
  head->setSpacing(14);
  head->addWidget(new SettingIconBox(Glyph::chart, std::nullopt, this), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(AppSpacing::xs);
  auto* title = new QLabel(this);
  title->setObjectName(QStringLiteral("crossfadeTitle"));
  title->setFont(st::fontOf(this, st::rowTitlePx, QFont::DemiBold));
  colour(title, st::text);
  texts->addWidget(title);
  subtitle_ = new QLabel(this);
  subtitle_->setObjectName(QStringLiteral("crossfadeSubtitle"));
  subtitle_->setFont(st::fontOf(this, st::rowSubtitlePx));
  subtitle_->setWordWrap(true);
  colour(subtitle_, withAlpha(st::text, 0.5));
  texts->addWidget(subtitle_);
  head->addLayout(texts, 1);
  valueLabel_ = new QLabel(this);
  valueLabel_->setObjectName(QStringLiteral("crossfadeValue"));
  head->addWidget(valueLabel_, 0, Qt::AlignVCenter);
  column->addLayout(head);

  slider_ = new TapPositionSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("crossfadeSlider"));
  slider_->setRange(0, kMaxCrossfade);
  slider_->setSingleStep(kStep);
  slider_->setPageStep(kStep);
  slider_->setTracking(true);
  slider_->setValue(int(value));
  slider_->setStyleSheet(
      QStringLiteral("QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
                     "QSlider::sub-page:horizontal { border-radius: 2px; background: %2; }"
                     "QSlider::handle:horizontal { width: 16px; height: 16px; margin: -6px 0;"
                     " border-radius: 8px; background: %2; }")
          .arg(withAlpha(st::text, 0.12).name(QColor::HexArgb), st::accent.name()));
  column->addWidget(slider_);
  auto* tickRow = new QHBoxLayout();
  tickRow->setContentsMargins(0, 0, 0, 0);
  for (int s = 0; s <= kMaxCrossfade; s += kStep) {
    auto* tick = new QLabel(this);
    tick->setAlignment(Qt::AlignCenter);
    ticks_ << tick;
    tickRow->addWidget(tick, 1);
  }
  column->addLayout(tickRow);

  // Every position of a tap or drag is shown at once; only its release is reported. A key
  // moves the slider without holding it down and counts as an end.
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    const int snapped = int(std::lround(v / double(kStep))) * kStep;
    if (snapped != v) {
      slider_->setValue(snapped);
      return;
    }
    show(snapped);
    if (!slider_->isSliderDown()) finish();
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] { finish(); });
  show(local_);
}

void CrossfadeSlider::setValue(std::int64_t value) {
  if (value == lastGiven_) return;
  lastGiven_ = value;
  const QSignalBlocker quiet(slider_);
  slider_->setValue(int(value));
  show(double(value));
}

int CrossfadeSlider::highlightedTick() const {
  const int whole = int(local_);
  return whole % kStep == 0 && whole >= 0 && whole <= kMaxCrossfade ? whole / kStep : -1;
}

void CrossfadeSlider::finish() {
  const auto seconds = std::int64_t(local_);
  if (onChanged_) onChanged_(seconds);
}

void CrossfadeSlider::show(double value) {
  local_ = value;
  const auto& t = textsOf(this);
  const int whole = int(value);
  findChild<QLabel*>(QStringLiteral("crossfadeTitle"))->setText(t.playerSettingCrossfade());
  subtitle_->setText(whole != 0 ? t.playerSettingCrossfadeBlend(whole)
                                : t.playerSettingCrossfadeInstant());
  if (whole != 0) {
    valueLabel_->setText(QString::number(whole) + QStringLiteral("s"));
    valueLabel_->setFont(st::fontOf(this, st::rowTitlePx, QFont::Bold));
    colour(valueLabel_, st::accent);
  } else {
    valueLabel_->setText(t.playerSettingCrossfadeOff());
    valueLabel_->setFont(st::fontOf(this, st::rowTitlePx, QFont::Medium));
    colour(valueLabel_, withAlpha(st::text, 0.45));
  }
  const int lit = highlightedTick();
  for (int i = 0; i < ticks_.size(); ++i) {
    ticks_[i]->setText(i == 0 ? t.playerSettingCrossfadeOff()
                              : QString::number(i * kStep) + QStringLiteral("s"));
    ticks_[i]->setFont(st::fontOf(this, st::smallPx, i == lit ? QFont::Bold : QFont::Normal));
    colour(ticks_[i], i == lit ? st::accent : withAlpha(st::text, 0.4));
  }
}

void CrossfadeSlider::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) show(local_);
  QWidget::changeEvent(event);
}

PlayerSettings::PlayerSettings(SettingsCubit& settings, QWidget* parent)
    : SettingsPage(QStringLiteral("playerSettings"), parent),
      settings_(settings),
      shown_(settings.state()) {
  subscription_ =
      connect(&settings_, &SettingsCubit::stateChanged, this, [this](const SettingsState& next) {
        const bool differ = playerSettingsShownFieldsDiffer(shown_, next);
        shown_ = next;
        if (differ) rebuild();
      });
  rebuild();
}

PlayerSettings::~PlayerSettings() { disconnect(subscription_); }

QString PlayerSettings::title() const { return textsOf(this).playerSettingTitle(); }

void PlayerSettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  QWidget* host = column->parentWidget();
  const QStringList labels = {t.playerSettingQualityLow(), t.playerSettingQualityMedium(),
                              t.playerSettingQualityHigh()};
  const int chosen = int(qualityNames().indexOf(shown_.strmQuality));
  auto* quality = new SettingQualityChipRow(
      Glyph::musicNote, t.playerSettingStreamQuality(), t.playerSettingStreamQualitySubtitle(),
      labels, chosen >= 0 ? labels[chosen] : QString(),
      [this, labels](const QString& label) {
        // The chips stand for the canonical names by position, never by their translation.
        const int index = int(labels.indexOf(label));
        if (index >= 0) settings_.setStrmQuality(qualityNames()[index]);
      },
      host);
  quality->setObjectName(QStringLiteral("streamQualityRow"));
  addSettingSection(column, t.playerSettingStreamingHeader(), QList<QWidget*>{quality}, 28);

  auto* autoPlay = new SettingToggleTile(
      Glyph::queue, t.playerSettingAutoPlay(), t.playerSettingAutoPlaySubtitle(), shown_.autoPlay,
      [this](bool on) {
        auto write = settings_.setAutoPlay(on);
        (void)write;  // publishes once stored
      },
      host);
  autoPlay->setObjectName(QStringLiteral("autoPlayRow"));
  auto* fallback = new SettingToggleTile(
      Glyph::swap, t.playerSettingAutoFallback(), t.playerSettingAutoFallbackSubtitle(),
      shown_.autoResolveUnavailableTracks,
      [this](bool on) {
        auto write = settings_.setAutoResolveUnavailableTracks(on);
        (void)write;
      },
      host);
  fallback->setObjectName(QStringLiteral("autoFallbackRow"));
  auto* crossfade = new CrossfadeSlider(
      shown_.crossfadeDuration,
      [this](std::int64_t seconds) {
        settings_.setCrossfadeDuration(seconds);
        // The running player takes it for its next track change; the others read the setting.
        if (auto* player = corvanePlayerCubit()) {
          player->musicPlayer().setCrossfadeDuration(std::chrono::seconds(seconds));
        }
      },
      host);
  // The equaliser's own page; its changes come back through the settings holder.
  const QString presetLabel = l10n::equalizerPresetLabel(t, shown_.eqPreset);
  auto* equalizer = new SettingNavTile(
      Glyph::equalizer, t.playerSettingEqualizer(),
      shown_.eqEnabled ? t.playerSettingEqualizerActivePreset(presetLabel)
                       : t.playerSettingEqualizerSubtitle(),
      shown_.eqEnabled ? std::optional<QString>(t.playerSettingEqualizerActive()) : std::nullopt,
      [this] { EqualizerView::open(this); }, true, host);
  equalizer->setObjectName(QStringLiteral("equalizerRow"));
  addSettingSection(column, t.playerSettingPlaybackHeader(),
                    QList<QWidget*>{autoPlay, fallback, crossfade, equalizer}, 40);
}

}  // namespace corvane::app
