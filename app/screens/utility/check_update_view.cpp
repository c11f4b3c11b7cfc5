#include "app/screens/utility/check_update_view.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_updater_tools.h"
#include "app/utils/launch_url.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

QLabel* checkUpdateViewTextLabel(const QString& text, int px, QColor color, QWidget* parent,
                                 QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(text, parent);
  label->setFont(st::fontOf(parent, px, weight));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  setTextColor(label, QColor(color));
  return label;
}

QString entry(const QVariantMap& answer, const char* key) {
  return answer.value(QString::fromLatin1(key)).toString();
}

// The check answers a failure as "no newer version" with an error beside it: every release
// source failed to answer.
bool isFailure(const QVariantMap& answer) {
  return answer.contains(QStringLiteral("error")) ||
         answer.value(QStringLiteral("source")).toString() == QStringLiteral("none");
}

}  // namespace

UpdateActionButton::UpdateActionButton(Glyph glyph, const QString& label, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFont(st::fontOf(this, AppTextSizes::body, QFont::DemiBold));
}

QSize UpdateActionButton::sizeHint() const {
  // The app's style sheet may still change the font when the widget is polished.
  ensurePolished();
  const QFontMetrics metrics(font());
  // A few pixels spare: the advance is rounded, the eliding measures exactly.
  return {metrics.horizontalAdvance(text()) + 4 + 18 + 10 + 2 * 22, 46};
}

void UpdateActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = st::accent;
  if (isDown()) {
    fill = fill.darker(115);
  } else if (underMouse()) {
    fill = fill.lighter(110);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  const qreal r = height() / 2.0;
  p.drawRoundedRect(QRectF(rect()), r, r);
  if (showsFocusRing(this)) {
    p.setPen(QPen(withAlpha(AppColors::lightText, 0.7), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), r - 2, r - 2);
  }
  const QFontMetrics metrics(font());
  const QString shown = metrics.elidedText(text(), Qt::ElideRight, width() - 2 * 22 - 28);
  const int textWidth = metrics.horizontalAdvance(shown);
  const int left = (width() - 18 - 10 - textWidth) / 2;
  paintGlyph(p, glyph_, QRectF(left, (height() - 18) / 2.0, 18, 18), AppColors::lightText);
  p.setPen(AppColors::lightText);
  p.setFont(font());
  // The box is a little wider than the text: the advance is rounded.
  p.drawText(QRect(left + 28, 0, textWidth + 4, height()), Qt::AlignLeft | Qt::AlignVCenter,
             shown);
}

CheckUpdateView::CheckUpdateView(QWidget* parent, Check check, Opener opener)
    : QWidget(parent), check_(std::move(check)), opener_(std::move(opener)) {
  setObjectName(QStringLiteral("checkUpdateView"));
  if (!check_) check_ = [] { return updater::getAppUpdates(true); };
  if (!opener_) opener_ = [](const QUrl& url) { launch_Url(url); };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new SettingsTopBar(textsOf(parent).updateCheckTitle(), textsOf(parent).settingsBack(),
                            [this] {
                              if (Navigator* navigator = navigatorOf(this)) navigator->pop();
                            },
                            this);
  column->addWidget(bar_);
  start();
}

void CheckUpdateView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

QVBoxLayout* CheckUpdateView::freshBody() {
  action_ = nullptr;
  if (body_) {
    layout()->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("checkUpdateBody"));
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(AppSpacing::xl, AppSpacing::xl, AppSpacing::xl, AppSpacing::xl);
  column->setSpacing(0);
  static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
  return column;
}

void CheckUpdateView::start() {
  showChecking();
  plugins::startDetached(run(++generation_));
}

QCoro::Task<> CheckUpdateView::run(int generation) {
  QPointer<CheckUpdateView> self(this);
  QVariantMap answer;
  bool failed = false;
  try {
    auto checking = check_();
    answer = co_await checking;
  } catch (const std::exception&) {
    failed = true;
  }
  // Only the newest check of a page still shown reaches it.
  if (!self || generation != generation_) co_return;
  showAnswer(answer, failed || isFailure(answer));
}

void CheckUpdateView::showChecking() {
  shown_ = Shown::checking;
  const auto& t = textsOf(this);
  QVBoxLayout* column = freshBody();
  column->addStretch(1);
  auto* spinner = new ProgressSpinner(st::accent, 50, 4, body_);
  spinner->setObjectName(QStringLiteral("updateSpinner"));
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  column->addSpacing(20);
  auto* label =
      checkUpdateViewTextLabel(t.updateChecking(), AppTextSizes::body, AppColors::lightText, body_);
  label->setObjectName(QStringLiteral("updateMessage"));
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(label, 3);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);
}

void CheckUpdateView::showAnswer(const QVariantMap& answer, bool failed) {
  const auto& t = textsOf(this);
  const bool available = !failed && answer.value(QStringLiteral("results")).toBool();
  shown_ = failed ? Shown::failed : available ? Shown::available : Shown::upToDate;
  QVBoxLayout* column = freshBody();
  column->addStretch(1);
  QString message;
  QColor colour = st::accent;
  if (available) {
    message = t.updateNewVersionAvailable();
  } else if (failed) {
    message = t.updateCheckFailed();
    colour = AppColors::error;
  } else {
    message = t.updateUpToDate();
  }
  auto* headline =
      checkUpdateViewTextLabel(message, AppTextSizes::heading, colour, body_, QFont::DemiBold);
  headline->setObjectName(QStringLiteral("updateMessage"));
  column->addWidget(headline);
  column->addSpacing(10);
  if (available) {
    auto* version = checkUpdateViewTextLabel(
        t.updateVersion(entry(answer, "newVer"), entry(answer, "newBuild")), AppTextSizes::body,
        AppColors::lightText, body_);
    version->setObjectName(QStringLiteral("updateNewVersion"));
    column->addWidget(version);
    column->addSpacing(20);
  } else {
    column->addSpacing(10);
  }
  const QString url = available ? downloadPageUrl : releasesUrl;
  if (failed) {
    action_ = new UpdateActionButton(Glyph::refresh, t.stateTryAgain(), body_);
    connect(action_, &QAbstractButton::clicked, this, [this] { start(); });
  } else {
    action_ = new UpdateActionButton(Glyph::link,
                                     available ? t.updateDownloadNow() : t.updateViewPreRelease(),
                                     body_);
    connect(action_, &QAbstractButton::clicked, this, [this, url] { opener_(QUrl(url)); });
  }
  action_->setObjectName(QStringLiteral("updateAction"));
  column->addWidget(action_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  auto* current = checkUpdateViewTextLabel(
      t.updateCurrentVersion(entry(answer, "currVer"), entry(answer, "currBuild")),
      AppTextSizes::caption, withAlpha(AppColors::lightText, 0.5), body_);
  current->setObjectName(QStringLiteral("updateCurrentVersion"));
  // Nothing is known of the installed version when even that could not be read.
  current->setVisible(!entry(answer, "currVer").isEmpty() || !failed);
  column->addWidget(current);
}

void CheckUpdateView::changeEvent(QEvent* event) {
  // A new language shows the page anew, and so does its check.
  if (event->type() == QEvent::LanguageChange && !restartPending_) {
    restartPending_ = true;
    QTimer::singleShot(0, this, [this] {
      restartPending_ = false;
      bar_->title()->setText(textsOf(this).updateCheckTitle());
      start();
    });
  }
  QWidget::changeEvent(event);
}

}  // namespace corvane::app
