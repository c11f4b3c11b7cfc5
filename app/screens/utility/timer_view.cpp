#include "app/screens/utility/timer_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>

#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/blocs/state_providers.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/view_cross_fade.h"

namespace corvane::app {

namespace {

namespace st = settings_style;
using blocs::TimerStateKind;

constexpr std::chrono::milliseconds kNoTimeNotice{1000};

QString timerViewTwoDigits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QLabel* timerViewLabel(const QString& text, int px, QFont::Weight weight, const QColor& color,
                       QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(st::fontOf(parent, px, weight));
  l->setAlignment(Qt::AlignCenter);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  return l;
}

QPushButton* timerViewButton(const QString& text, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  b->setFont(st::fontOf(parent, AppTextSizes::large, QFont::DemiBold));
  b->setMinimumHeight(48);
  b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                  "border-radius: 24px; padding: 0 28px; }"
                                  "QPushButton:hover { background: %3; }")
                       .arg(AppColors::lightText.name(), AppColors::accent.name(),
                            AppColors::accent.lighter(115).name()));
  return b;
}

}  // namespace

void parseDuration(qint64 seconds, const std::function<void(int)>& setHours,
                   const std::function<void(int)>& setMinutes,
                   const std::function<void(int)>& setSeconds) {
  setHours(int(seconds / 3600));
  setMinutes(int((seconds % 3600) / 60));
  setSeconds(int(seconds % 60));
}

NumberWheel::NumberWheel(int maximum, int value, std::function<void(int)> onChanged,
                         QWidget* parent)
    : QWidget(parent), maximum_(maximum), value_(value), onChanged_(std::move(onChanged)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  auto* above = new WheelNeighbour([this] { step(-1); }, this);
  above->setObjectName(QStringLiteral("wheelAbove"));
  above->setGeometry(0, 0, itemWidth, itemHeight);
  auto* below = new WheelNeighbour([this] { step(1); }, this);
  below->setObjectName(QStringLiteral("wheelBelow"));
  below->setGeometry(0, 2 * itemHeight, itemWidth, itemHeight);
}

void NumberWheel::step(int steps) {
  const int count = maximum_ + 1;
  const int next = ((value_ + steps) % count + count) % count;
  if (next == value_) return;
  value_ = next;
  update();
  if (onChanged_) onChanged_(value_);
}

void NumberWheel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF middle(0, itemHeight, itemWidth, itemHeight);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(AppColors::accent, showsFocusRing(this) ? 0.22 : 0.14));
  p.drawRoundedRect(middle.adjusted(4, 4, -4, -4), AppRadii::pill, AppRadii::pill);
  for (int row = -1; row <= 1; ++row) {
    const int count = maximum_ + 1;
    const int shown = ((value_ + row) % count + count) % count;
    const bool chosen = row == 0;
    p.setFont(st::fontOf(this, chosen ? UtilityTheme::wheelDigitsSelected : UtilityTheme::wheelDigits,
                         chosen ? QFont::Bold : QFont::Normal));
    p.setPen(chosen ? AppColors::lightText : withAlpha(AppColors::text, 0.4));
    p.drawText(QRectF(0, (row + 1) * itemHeight, itemWidth, itemHeight), Qt::AlignCenter,
               timerViewTwoDigits(shown));
  }
}

void NumberWheel::wheelEvent(QWheelEvent* event) {
  // Scrolling down brings the next number up into the middle.
  wheelRest_ += event->angleDelta().y();
  const int steps = wheelRest_ / 120;
  wheelRest_ %= 120;
  if (steps != 0) step(-steps);
  event->accept();
}

void NumberWheel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Down) {
    step(1);
  } else if (event->key() == Qt::Key_Up) {
    step(-1);
  } else {
    QWidget::keyPressEvent(event);
  }
}

WheelNeighbour::WheelNeighbour(std::function<void()> onTap, QWidget* parent) : Clickable(parent) {
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

QSize WheelNeighbour::sizeHint() const { return {NumberWheel::itemWidth, NumberWheel::itemHeight}; }

TimerView::TimerView(blocs::TimerBloc& timer, QWidget* parent)
    : QWidget(parent), timer_(timer), viewFade_(new ViewCrossFade(500, this)) {
  setObjectName(QStringLiteral("timerView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new SettingsTopBar(textsOf(this).timerTitle(), textsOf(this).settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->pop();
  });
  column->addWidget(bar_);
  // The state at opening chooses the view; only later states move the numbers.
  rebuild();
  connect(&timer_, &blocs::TimerBloc::stateChanged, this, [this] { onState(timer_.state()); });
}

TimerView::~TimerView() = default;

bool TimerView::isCrossFading() const { return viewFade_->isRunning(); }

void TimerView::onState(const blocs::TimerState& state) {
  switch (state.kind) {
    case TimerStateKind::runComplete:
    case TimerStateKind::initial:
      hours_ = minutes_ = seconds_ = 0;
      break;
    case TimerStateKind::runInProgress:
      parseDuration(
          state.duration, [this](int v) { hours_ = v; }, [this](int v) { minutes_ = v; },
          [this](int v) { seconds_ = v; });
      break;
    case TimerStateKind::runStopped:
    case TimerStateKind::runPause:
      break;
  }
  rebuild();
}

void TimerView::start() {
  if (hours_ == 0 && minutes_ == 0 && seconds_ == 0) {
    SnackbarService::showMessage(textsOf(this).timerSetTimeError(), kNoTimeNotice);
    return;
  }
  timer_.add(blocs::TimerStarted{qint64(hours_) * 3600 + minutes_ * 60 + seconds_});
}

void TimerView::rebuild() {
  const Shown before = shown_;
  switch (timer_.state().kind) {
    case TimerStateKind::initial:
    case TimerStateKind::runStopped:
      shown_ = Shown::picker;
      break;
    case TimerStateKind::runInProgress:
      shown_ = Shown::running;
      break;
    case TimerStateKind::runComplete:
      shown_ = Shown::finished;
      break;
    case TimerStateKind::runPause:
      shown_ = Shown::empty;
      break;
  }
  QWidget* next = nullptr;
  switch (shown_) {
    case Shown::picker:
      next = timerInitial();
      break;
    case Shown::running:
      next = timerRunning();
      break;
    case Shown::finished:
      next = timerFinished();
      break;
    case Shown::empty:
      next = new QWidget(this);
      break;
  }
  next->setObjectName(QStringLiteral("timerBody"));
  // Between the picker and the other views the screen cross-fades; the running and finished
  // views replace each other at once, and each second's numbers too.
  const bool fades = body_ && body_->isVisible() && (before == Shown::picker) != (shown_ == Shown::picker);
  const QRect place = body_ ? body_->geometry() : QRect();
  const QPixmap old = fades ? body_->grab() : QPixmap();
  if (body_) {
    layout()->replaceWidget(body_, next);
    // The old view may be the sender of the click that led here.
    body_->hide();
    body_->deleteLater();
  } else {
    layout()->addWidget(next);
  }
  static_cast<QVBoxLayout*>(layout())->setStretchFactor(next, 1);
  next->show();
  body_ = next;
  if (fades) {
    viewFade_->run(old, place, next);
  } else {
    // A second's new numbers while the fade runs join it where it is.
    viewFade_->carryOn(next);
  }
}

QWidget* TimerView::timerInitial() {
  const auto& t = textsOf(this);
  auto* view = new QWidget(this);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(AppSpacing::xl, AppSpacing::xl, AppSpacing::xl, AppSpacing::xl);
  column->setSpacing(AppSpacing::xxl);
  column->addStretch(1);
  auto* wheels = new QHBoxLayout;
  wheels->setSpacing(AppSpacing::xl);
  wheels->addStretch(1);
  struct Column {
    QString title;
    int maximum;
    int* number;
    const char* name;
  };
  const Column columns[] = {{t.timerHours(), 23, &hours_, "hoursWheel"},
                            {t.timerMinutes(), 59, &minutes_, "minutesWheel"},
                            {t.timerSeconds(), 59, &seconds_, "secondsWheel"}};
  for (const Column& c : columns) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(AppSpacing::m);
    stack->addWidget(timerViewLabel(c.title, AppTextSizes::large, QFont::DemiBold,
                                    withAlpha(AppColors::text, 0.7), view));
    int* number = c.number;
    auto* wheel = new NumberWheel(c.maximum, *number, [number](int v) { *number = v; }, view);
    wheel->setObjectName(QString::fromLatin1(c.name));
    stack->addWidget(wheel, 0, Qt::AlignHCenter);
    wheels->addLayout(stack);
  }
  wheels->addStretch(1);
  column->addLayout(wheels);
  auto* startButton = timerViewButton(t.timerStart(), QStringLiteral("timerStart"), view);
  connect(startButton, &QPushButton::clicked, this, [this] { start(); });
  column->addWidget(startButton, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return view;
}

QWidget* TimerView::timerLabel(const QString& text, int value, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("timerBox"));
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#timerBox { background: %1; border-radius: 18px; }")
                         .arg(withAlpha(AppColors::text, 0.06).name(QColor::HexArgb)));
  box->setMinimumWidth(120);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(6);
  column->addWidget(timerViewLabel(text, AppTextSizes::small, QFont::Normal,
                                   withAlpha(AppColors::text, 0.7), box));
  auto* number = timerViewLabel(timerViewTwoDigits(value), UtilityTheme::countdownDigits,
                                QFont::Bold, AppColors::lightText, box);
  number->setObjectName(QStringLiteral("timerNumber"));
  column->addWidget(number);
  return box;
}

QWidget* TimerView::timerRunning() {
  const auto& t = textsOf(this);
  auto* view = new QWidget(this);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(AppSpacing::xl, AppSpacing::xl, AppSpacing::xl, AppSpacing::xl);
  column->setSpacing(28);
  column->addStretch(1);
  auto* message = timerViewLabel(t.timerInterludeMessage(), AppTextSizes::title, QFont::DemiBold,
                                 AppColors::lightText, view);
  message->setObjectName(QStringLiteral("timerMessage"));
  message->setWordWrap(true);
  // At most two lines.
  message->setMaximumHeight(QFontMetrics(message->font()).lineSpacing() * 2 + 4);
  column->addWidget(message);
  auto* boxes = new QHBoxLayout;
  boxes->setSpacing(AppSpacing::l);
  boxes->addStretch(1);
  boxes->addWidget(timerLabel(t.timerHours(), hours_, view));
  boxes->addWidget(timerLabel(t.timerMinutes(), minutes_, view));
  boxes->addWidget(timerLabel(t.timerSeconds(), seconds_, view));
  boxes->addStretch(1);
  column->addLayout(boxes);
  auto* stopButton = timerViewButton(t.timerStop(), QStringLiteral("timerStop"), view);
  stopButton->setIcon(glyphIcon(Glyph::stop, AppColors::lightText, 20));
  connect(stopButton, &QPushButton::clicked, this,
          [this] { timer_.add(blocs::TimerStopped{}); });
  column->addWidget(stopButton, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return view;
}

QWidget* TimerView::timerFinished() {
  const auto& t = textsOf(this);
  auto* view = new QWidget(this);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(AppSpacing::xl, AppSpacing::xl, AppSpacing::xl, AppSpacing::xl);
  column->setSpacing(AppSpacing::xxl);
  column->addStretch(1);
  auto* message = timerViewLabel(t.timerFinishedMessage(), UtilityTheme::finishedMessage,
                                 QFont::Bold, AppColors::lightText, view);
  message->setObjectName(QStringLiteral("timerMessage"));
  message->setWordWrap(true);
  column->addWidget(message);
  auto* gotIt = timerViewButton(t.timerGotIt(), QStringLiteral("timerGotIt"), view);
  connect(gotIt, &QPushButton::clicked, this, [this] { timer_.add(blocs::TimerReset{}); });
  column->addWidget(gotIt, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return view;
}

QWidget* timerPage() {
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    return new TimerView(providers.timerBloc(), parent);
  });
}

}  // namespace corvane::app
