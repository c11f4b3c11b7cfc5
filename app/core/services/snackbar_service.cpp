#include "app/core/services/snackbar_service.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "app/core/log/named_log.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/progress_spinner.h"

namespace corvane::app {

namespace {

constexpr int kCornerRadius = 5;


}  // namespace

Snackbar::Snackbar(const QString& message, bool loading, QWidget* parent)
    : QWidget(parent), message_(message), loading_(loading) {
  setObjectName(QStringLiteral("snackbar"));
  setAttribute(Qt::WA_StyledBackground, false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(10);
  auto* text = new QLabel(message, this);
  text->setObjectName(QStringLiteral("snackbarText"));
  text->setWordWrap(true);
  QFont font = text->font();
  font.setPixelSize(AppTextSizes::large);
  text->setFont(font);
  setTextColor(text, AppColors::text);
  row->addWidget(text, 1);
  if (loading)
    row->addWidget(new ProgressSpinner(AppColors::text, 20, 2.5, this), 0, Qt::AlignVCenter);
}

void Snackbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  p.fillPath(shape, AppColors::snackbar);
}

ScaffoldMessenger::ScaffoldMessenger(QWidget* host) : QObject(host), host_(host) {
  host_->installEventFilter(this);
}

ScaffoldMessenger::~ScaffoldMessenger() = default;

void ScaffoldMessenger::removeCurrentSnackbar() {
  if (current_) {
    current_->hide();
    current_->deleteLater();
  }
  current_.clear();
}

void ScaffoldMessenger::showSnackbar(const QString& message, std::chrono::milliseconds duration,
                                     bool loading) {
  removeCurrentSnackbar();
  auto* bar = new Snackbar(message, loading, host_);
  bar->setDuration(duration);
  current_ = bar;
  place();
  bar->show();
  bar->raise();
  QTimer::singleShot(duration, bar, [this, bar] {
    if (current_ == bar) removeCurrentSnackbar();
  });
  Q_EMIT snackbarShown(message);
}

void ScaffoldMessenger::place() {
  if (!current_) return;
  const int width = host_->width();
  const int height = current_->heightForWidth(width) > 0 ? current_->heightForWidth(width)
                                                         : current_->sizeHint().height();
  current_->setGeometry(0, host_->height() - height, width, height);
}

bool ScaffoldMessenger::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ &&
      (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
    place();
  }
  return QObject::eventFilter(watched, event);
}

MessengerKey& SnackbarService::messengerKey() {
  static MessengerKey key;
  return key;
}

void SnackbarService::showMessage(const QString& message, std::chrono::milliseconds duration,
                                  bool loading) {
  ScaffoldMessenger* messenger = messengerKey().currentState();
  if (!messenger) {
    log::info("SnackbarService",
              QStringLiteral("messengerKey.currentState is null, skipping snackbar: ") + message);
    return;
  }
  messenger->showSnackbar(message, loading ? loadingDuration : duration, loading);
}

}  // namespace corvane::app
