#include "app/screens/settings/lastfm_settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/flow_layout.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

// The round mark beside the sign-in status.
class StatusDot : public QWidget {
 public:
  StatusDot(QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(10, 10);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
  }

 private:
  QColor color_;
};

void colourLabel(QLabel* label, const QColor& color) {
  setTextColor(label, color);
}

QColor dimmed() { return withAlpha(st::text, 0.6); }

}  // namespace

// ---- buttons -------------------------------------------------------------------------------

LastFmAuthButton::LastFmAuthButton(const QString& label, bool destructive, QWidget* parent)
    : Clickable(parent), destructive_(destructive) {
  setText(label);
  setFont(st::fontOf(this, st::infoPx, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
}

QSize LastFmAuthButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 36, metrics.height() + 22};
}

void LastFmAuthButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = destructive_ ? st::destructive : st::accent;
  if (!isEnabled())
    fill = withAlpha(fill, 0.35);
  else if (isDown())
    fill = fill.darker(115);
  else if (isHovered())
    fill = fill.lighter(110);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), AppRadii::medium, AppRadii::medium);
  p.setPen(isEnabled() ? AppColors::onBackground : withAlpha(AppColors::onBackground, 0.5));
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
  paintFocusRing(p, AppRadii::medium);
}

LastFmTextAction::LastFmTextAction(const QString& label, const QColor& color, QWidget* parent)
    : Clickable(parent), color_(color) {
  setText(label);
  setFont(st::fontOf(this, st::smallPx, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
}

QSize LastFmTextAction::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 12};
}

void LastFmTextAction::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isHovered() || isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(color_, isDown() ? 0.18 : 0.1));
    p.drawRoundedRect(QRectF(rect()), AppRadii::small, AppRadii::small);
  }
  p.setPen(color_);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter, text());
  paintFocusRing(p, AppRadii::small);
}

// ---- status card ---------------------------------------------------------------------------

LastFmStatusCard::LastFmStatusCard(LastdotfmCubit* lastfm, bool enabled, QWidget* parent)
    : QWidget(parent), lastfm_(lastfm), enabled_(enabled) {
  setObjectName(QStringLiteral("lastfmStatusCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 10);
  column->setSpacing(6);
  auto* top = new QHBoxLayout();
  top->setSpacing(AppSpacing::s);
  headline_ = new QLabel(this);
  headline_->setObjectName(QStringLiteral("lastfmHeadline"));
  headline_->setFont(st::fontOf(this, st::cardTitlePx, QFont::DemiBold));
  headline_->setWordWrap(true);
  top->addWidget(headline_, 1);
  lastSent_ = new QLabel(this);
  lastSent_->setObjectName(QStringLiteral("lastfmLastSent"));
  lastSent_->setFont(st::fontOf(this, st::smallPx));
  colourLabel(lastSent_, dimmed());
  top->addWidget(lastSent_, 0, Qt::AlignTop);
  column->addLayout(top);
  detail_ = new QLabel(this);
  detail_->setObjectName(QStringLiteral("lastfmDetail"));
  detail_->setFont(st::fontOf(this, st::infoPx));
  colourLabel(detail_, dimmed());
  column->addWidget(detail_);

  actions_ = new QWidget(this);
  actions_->setObjectName(QStringLiteral("lastfmActions"));
  auto* actionsColumn = new QVBoxLayout(actions_);
  actionsColumn->setContentsMargins(0, AppSpacing::xs, 0, 0);
  actionsColumn->setSpacing(6);
  actionsColumn->addWidget(new SettingDivider(actions_, 0));
  auto* row = new QHBoxLayout();
  row->setSpacing(AppSpacing::xs);
  const auto& t = textsOf(parent ? parent : this);
  auto* sync = new LastFmTextAction(t.lastfmSyncNow(), st::accent, actions_);
  sync->setObjectName(QStringLiteral("lastfmSyncNow"));
  connect(sync, &QAbstractButton::clicked, this, [this] {
    if (lastfm_) lastfm_->syncNow();
  });
  auto* clear = new LastFmTextAction(t.lastfmClearQueue(), st::destructive, actions_);
  clear->setObjectName(QStringLiteral("lastfmClearQueue"));
  connect(clear, &QAbstractButton::clicked, this, [this] {
    if (!lastfm_) return;
    auto task = [](QPointer<LastFmStatusCard> card,
                   QPointer<LastdotfmCubit> lastfm) -> QCoro::Task<> {
      co_await lastfm->clearScrobbleQueue();
      if (card) SnackbarService::showMessage(textsOf(card).lastfmQueueCleared());
    };
    plugins::startDetached(task(this, lastfm_));
  });
  row->addWidget(sync);
  row->addWidget(clear);
  row->addStretch(1);
  actionsColumn->addLayout(row);
  column->addWidget(actions_);

  if (lastfm_) {
    connect(lastfm_, &LastdotfmCubit::scrobbleStatusChanged, this,
            [this](const scrobble::ScrobbleStatus& status) { showStatus(status); });
    status_ = lastfm_->scrobbleStatus();
  }
  // Only the relative time moves on its own.
  clock_.setInterval(30000);
  connect(&clock_, &QTimer::timeout, this, &LastFmStatusCard::refresh);
  clock_.start();
  refresh();
}

QString LastFmStatusCard::relativeTime(const l10n::AppLocalizations& texts, const QDateTime& then,
                                       const QDateTime& now) {
  const qint64 seconds = then.secsTo(now);
  if (seconds < 60) return texts.lastfmJustNow();
  if (seconds < 3600) return texts.lastfmMinutesAgo(seconds / 60);
  if (seconds < 86400) return texts.lastfmHoursAgo(seconds / 3600);
  return texts.lastfmDaysAgo(seconds / 86400);
}

void LastFmStatusCard::showStatus(const scrobble::ScrobbleStatus& status) {
  status_ = status;
  refresh();
}

void LastFmStatusCard::refresh() {
  const auto& t = textsOf(this);
  using scrobble::ScrobblePhase;
  QString headline;
  QColor color = st::text;
  if (!enabled_) {
    headline = t.lastfmStatusOff();
    color = dimmed();
  } else if (status_.phase == ScrobblePhase::authPaused) {
    headline = t.lastfmStatusAuthPaused();
    color = st::destructive;
  } else if (status_.phase == ScrobblePhase::retrying) {
    headline = t.lastfmStatusRetrying();
    color = st::warning;
  } else if (status_.phase == ScrobblePhase::sending) {
    headline = t.lastfmStatusSending();
  } else {
    headline =
        status_.pending <= 0 ? t.lastfmStatusSynced() : t.lastfmStatusQueued(status_.pending);
  }
  headline_->setText(headline);
  colourLabel(headline_, color);

  if (status_.lastSuccessAt) {
    lastSent_->setText(t.lastfmStatLastSent() + QStringLiteral(" · ") +
                       relativeTime(t, *status_.lastSuccessAt, QDateTime::currentDateTimeUtc()));
    lastSent_->setVisible(true);
  } else {
    lastSent_->clear();
    lastSent_->setVisible(false);
  }

  detailText_.clear();
  detailLines_ = 1;
  if (status_.issue) {
    detailLines_ = 3;
    switch (*status_.issue) {
      case scrobble::ScrobbleIssue::network:
        detailText_ = t.lastfmErrorNetwork();
        break;
      case scrobble::ScrobbleIssue::auth:
        detailText_ = t.lastfmErrorAuth();
        break;
      case scrobble::ScrobbleIssue::rejected:
        detailText_ = t.lastfmErrorRejected(status_.rejectedCount);
        break;
    }
  } else if (status_.lastTrack) {
    detailText_ = *status_.lastTrack;
  }
  const int width = std::max(60, detail_->width() > 0 ? detail_->width() : this->width() - 32);
  detail_->setText(
      elidedLines(detailText_, detail_->font(), width, detailLines_).join(QLatin1Char('\n')));
  detail_->setVisible(!detailText_.isEmpty());
  detail_->setToolTip(detailText_);

  actions_->setVisible(status_.pending > 0 || status_.phase == ScrobblePhase::retrying);
}

void LastFmStatusCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!detailText_.isEmpty()) {
    detail_->setText(
        elidedLines(detailText_, detail_->font(), std::max(60, width() - 32), detailLines_)
            .join(QLatin1Char('\n')));
  }
}

// ---- the page ------------------------------------------------------------------------------

LastDotFM::LastDotFM(LastdotfmCubit& lastfm, SettingsCubit& settings, QWidget* parent)
    : SettingsPage(QStringLiteral("lastfmSettings"), parent),
      lastfm_(lastfm),
      settings_(settings),
      shownScrobble_(settings.state().lastFMScrobble) {
  settingsChanged_ =
      connect(&settings_, &SettingsCubit::stateChanged, this, [this](const SettingsState& next) {
        if (next.lastFMScrobble == shownScrobble_) return;
        shownScrobble_ = next.lastFMScrobble;
        rebuild();
      });
  lastfmChanged_ = connect(&lastfm_, &StateHolderBase::stateChanged, this, [this] { rebuild(); });
  notStored_ = connect(&lastfm_, &LastdotfmCubit::credentialsNotStored, this, [this](bool) {
    SnackbarService::showMessage(textsOf(this).lastfmNotStored());
  });
  rebuild();
  loadStored();
}

LastDotFM::~LastDotFM() {
  *alive_ = false;
  disconnect(settingsChanged_);
  disconnect(lastfmChanged_);
  disconnect(notStored_);
}

QString LastDotFM::title() const { return textsOf(this).lastfmTitle(); }

void LastDotFM::loadStored() {
  auto task = [](LastDotFM* page, std::shared_ptr<bool> alive,
                 QPointer<LastdotfmCubit> lastfm) -> QCoro::Task<> {
    (void)co_await lastfm->getApiToken(LastdotfmCubit::usernameEntry);
    if (!*alive || !lastfm) co_return;
    const auto key = co_await lastfm->getApiToken(LastdotfmCubit::keyEntry);
    if (!*alive || !lastfm) co_return;
    const auto secret = co_await lastfm->getApiToken(LastdotfmCubit::secretEntry);
    if (!*alive) co_return;
    if (key) page->keyText_ = *key;
    if (secret) page->secretText_ = *secret;
    page->rebuild();
  };
  plugins::startDetached(task(this, alive_, &lastfm_));
}

void LastDotFM::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  QWidget* host = column->parentWidget();
  const LastdotfmState& state = lastfm_.state();
  const auto* signedIn = std::get_if<LastdotfmIntialized>(&state);
  const auto* failed = std::get_if<LastdotfmFailed>(&state);

  toggle_ = new SettingToggleTile(
      Glyph::musicNote, t.lastfmScrobbleTracks(), t.lastfmScrobbleTracksSubtitle(), shownScrobble_,
      [this](bool on) { setScrobble(on); }, host);
  toggle_->setObjectName(QStringLiteral("lastfmScrobbleRow"));
  addSettingSection(column, t.settingsScrobbling(), QList<QWidget*>{toggle_}, 28);

  card_ = nullptr;
  if (signedIn) {
    card_ = new LastFmStatusCard(&lastfm_, shownScrobble_, host);
    addSettingSection(column, t.lastfmStatusSection(), QList<QWidget*>{card_}, 28);
  }

  auto* auth = new QWidget(host);
  auth->setObjectName(QStringLiteral("lastfmAuthCard"));
  auto* rows = new QVBoxLayout(auth);
  rows->setContentsMargins(0, AppSpacing::xs, 0, AppSpacing::l);
  rows->setSpacing(0);

  auto* statusRow = new QHBoxLayout();
  statusRow->setContentsMargins(AppSpacing::l, AppSpacing::m, AppSpacing::l, AppSpacing::xs);
  statusRow->setSpacing(10);
  statusRow->addWidget(new StatusDot(signedIn ? AppColors::success : st::destructive, auth), 0,
                       Qt::AlignVCenter);
  statusText_ = new QLabel(auth);
  statusText_->setObjectName(QStringLiteral("lastfmAuthStatus"));
  statusText_->setFont(st::fontOf(this, st::infoPx, QFont::Medium));
  statusText_->setWordWrap(true);
  if (signedIn) {
    statusText_->setText(t.lastfmAuthenticatedAs() + u' ' + signedIn->username);
    colourLabel(statusText_, AppColors::success);
  } else if (failed) {
    statusText_->setText(t.lastfmAuthFailed() + u' ' + failed->error);
    colourLabel(statusText_, st::destructive);
  } else {
    statusText_->setText(t.lastfmNotAuthenticated());
    colourLabel(statusText_, dimmed());
  }
  statusRow->addWidget(statusText_, 1);
  rows->addLayout(statusRow);
  // The steps are one per line.
  auto* steps = new SettingInfoText(t.lastfmSteps(), auth);
  steps->setObjectName(QStringLiteral("lastfmSteps"));
  steps->setText(QStringLiteral("<div style=\"line-height: 150%;\">%1</div>")
                     .arg(t.lastfmSteps().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
  rows->addWidget(steps);

  keyField_ = new QLineEdit(keyText_);
  keyField_->setObjectName(QStringLiteral("lastfmKeyField"));
  connect(keyField_, &QLineEdit::textChanged, this,
          [this](const QString& text) { keyText_ = text; });
  rows->addWidget(new SettingTextFieldTile(t.lastfmApiKey(), keyField_, false, auth));
  secretField_ = new QLineEdit(secretText_);
  secretField_->setObjectName(QStringLiteral("lastfmSecretField"));
  connect(secretField_, &QLineEdit::textChanged, this,
          [this](const QString& text) { secretText_ = text; });
  rows->addWidget(new SettingTextFieldTile(t.lastfmApiSecret(), secretField_, true, auth));

  auto* buttons = new QWidget(auth);
  buttons->setObjectName(QStringLiteral("lastfmButtons"));
  auto* flow = new FlowLayout(buttons, 10);
  start_ = new LastFmAuthButton(t.lastfmStartAuth(), false, buttons);
  start_->setObjectName(QStringLiteral("lastfmStartAuth"));
  start_->setEnabled(!signedIn && !startBusy_);
  connect(start_, &QAbstractButton::clicked, this, &LastDotFM::pressStart);
  flow->addWidget(start_);
  session_ = new LastFmAuthButton(t.lastfmGetSession(), false, buttons);
  session_->setObjectName(QStringLiteral("lastfmGetSession"));
  session_->setEnabled(!signedIn && sessionArmed_);
  connect(session_, &QAbstractButton::clicked, this, &LastDotFM::pressSession);
  flow->addWidget(session_);
  remove_ = nullptr;
  if (signedIn) {
    remove_ = new LastFmAuthButton(t.lastfmRemoveKeys(), true, buttons);
    remove_->setObjectName(QStringLiteral("lastfmRemoveKeys"));
    connect(remove_, &QAbstractButton::clicked, this, &LastDotFM::pressRemove);
    flow->addWidget(remove_);
  }
  auto* buttonBox = new QHBoxLayout();
  buttonBox->setContentsMargins(AppSpacing::l, AppSpacing::m, AppSpacing::l, 0);
  buttonBox->addWidget(buttons, 1);
  rows->addLayout(buttonBox);

  addSettingSection(column, t.settingsAuthentication(), QList<QWidget*>{auth}, 40);
}

void LastDotFM::pressStart() {
  if (startBusy_ || std::holds_alternative<LastdotfmIntialized>(lastfm_.state())) return;
  startBusy_ = true;
  if (start_) start_->setEnabled(false);
  // Time to approve in the browser before the session is asked for, and to keep a second
  // token request from overtaking the first.
  if (!armStarted_) {
    armStarted_ = true;
    QTimer::singleShot(3000, this, [this] {
      sessionArmed_ = true;
      if (session_) {
        session_->setEnabled(!std::holds_alternative<LastdotfmIntialized>(lastfm_.state()));
      }
    });
  }
  QTimer::singleShot(7000, this, [this] {
    startBusy_ = false;
    if (start_) start_->setEnabled(!std::holds_alternative<LastdotfmIntialized>(lastfm_.state()));
  });
  auto task = [](LastDotFM* page, std::shared_ptr<bool> alive, QPointer<LastdotfmCubit> lastfm,
                 QString key, QString secret) -> QCoro::Task<> {
    try {
      const QString token = co_await lastfm->startAuth(key, secret);
      if (*alive) page->requestToken_ = token;
    } catch (...) {
      // The page says nothing; the session button then asks to start first.
    }
  };
  plugins::startDetached(task(this, alive_, &lastfm_, keyText_, secretText_));
}

void LastDotFM::pressSession() {
  if (!requestToken_) {
    SnackbarService::showMessage(textsOf(this).lastfmStartAuthFirst());
    return;
  }
  plugins::startDetached(lastfm_.fetchSessionkey(keyText_, secretText_, *requestToken_));
}

void LastDotFM::pressRemove() {
  lastfm_.remove();
  settings_.setLastFMScrobble(false);
}

void LastDotFM::setScrobble(bool on) {
  settings_.setLastFMScrobble(on);
  if (!on || lastfm_.isReady()) return;
  SnackbarService::showMessage(textsOf(this).lastfmAuthFirst());
  turnBackOffSoon(settings_, &SettingsCubit::setLastFMScrobble);
}

}  // namespace corvane::app
