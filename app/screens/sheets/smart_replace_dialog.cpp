#include "app/screens/sheets/smart_replace_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_music_player.h"
#include "app/services/plugin/plugin_exceptions.h"

namespace corvane::app {

namespace {

constexpr const char* kSmartReplaceDialogLog = "SmartReplaceDialog";
constexpr int kStateHeight = 160;
constexpr int kListMaxHeight = 400;
constexpr int kRowGap = 8;
constexpr int kStateIcon = 28;

QWidget* centredSpinner(int size, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ProgressSpinner(AppColors::accent, size, 2.5, box), 0, Qt::AlignCenter);
  return box;
}

}  // namespace

SmartReplaceDialog::SmartReplaceDialog(bridge::Track track, player::CorvaneMusicPlayer* player,
                                       QWidget* parent)
    : SmartReplaceDialog(std::move(track), player, new QWidget(), parent, parent) {}

SmartReplaceDialog::SmartReplaceDialog(bridge::Track track, player::CorvaneMusicPlayer* player,
                                       QWidget* body, const QWidget* textsFrom, QWidget* parent)
    : CorvaneDialogSurface(textsOf(textsFrom).smartReplaceTitle(),
                           textsOf(textsFrom).smartReplaceSubtitle(track.title()),
                           glyphIcon(Glyph::swap, dialog_colors::accent), body,
                           QList<CorvaneDialogAction>{{textsOf(textsFrom).smartReplaceClose(), {}}},
                           parent),
      track_(std::move(track)),
      player_(player) {
  setObjectName(QStringLiteral("smartReplaceDialog"));
  if (player_) service_ = player_->replacementService();
  bodyLayout_ = new QVBoxLayout(body);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  showBody();
  plugins::startDetached(search());
}

QString SmartReplaceDialog::percentText(double confidence) {
  return QString::number(std::lround(confidence * 100)) + u'%';
}

QString SmartReplaceDialog::subtitleOf(const plugins::SmartTrackReplacementCandidate& candidate) {
  QStringList names;
  for (const auto& artist : candidate.track.artists().get()) names << artist.name();
  const QString joined = names.join(QStringLiteral(", "));
  return joined.isEmpty() ? candidate.pluginName
                          : joined + QStringLiteral(" \u2022 ") + candidate.pluginName;
}

QString SmartReplaceDialog::resultMessage(const QWidget* textsFrom, int playlistCount,
                                          bool inQueue) {
  const auto& texts = textsOf(textsFrom);
  const QString suffix = inQueue ? texts.smartReplaceQueueUpdated() : QString();
  return playlistCount != 0 ? texts.smartReplaceAppliedPlaylistsSummary(playlistCount, suffix)
                            : texts.smartReplaceApplied(suffix);
}

QCoro::Task<> SmartReplaceDialog::search() {
  QPointer<SmartReplaceDialog> self(this);
  auto service = service_;
  using Candidates = QList<plugins::SmartTrackReplacementCandidate>;
  auto searching = settle([&]() -> QCoro::Task<Candidates> {
    if (!service) co_return Candidates{};
    auto candidates = service->searchCandidates(track_);
    co_return co_await candidates;
  });
  auto found = co_await searching;
  if (!self) co_return;
  if (found.failed()) {
    log::error(kSmartReplaceDialogLog, QStringLiteral("Replacement search failed"), found.error);
    phase_ = Phase::failed;
    error_ = found.errorText();
  } else {
    candidates_ = std::move(*found.value);
    phase_ = candidates_.isEmpty() ? Phase::empty : Phase::listed;
  }
  showBody();
}

QWidget* SmartReplaceDialog::emptyState(const QString& title, const QString& explanation,
                                        QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("smartReplaceEmptyState"));
  box->setFixedHeight(kStateHeight);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addStretch();
  auto* icon = new QLabel(box);
  icon->setPixmap(glyphIcon(phase_ == Phase::failed ? Glyph::warning : Glyph::swap,
                            withAlpha(dialog_colors::secondary, 0.55), kStateIcon)
                      .pixmap(kStateIcon, kStateIcon));
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  layout->addSpacing(AppSpacing::s);
  auto* heading = new QLabel(title, box);
  heading->setObjectName(QStringLiteral("smartReplaceStateTitle"));
  heading->setFont(pixelFont(AppTextSizes::subtitle, QFont::DemiBold));
  setTextColor(heading, dialog_colors::title);
  heading->setAlignment(Qt::AlignCenter);
  heading->setWordWrap(true);
  layout->addWidget(heading);
  layout->addSpacing(AppSpacing::xs + AppSpacing::xxs);
  auto* note = new QLabel(explanation, box);
  note->setObjectName(QStringLiteral("smartReplaceStateExplanation"));
  note->setFont(pixelFont(AppTextSizes::caption));
  setTextColor(note, withAlpha(dialog_colors::secondary, 0.55));
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch();
  return box;
}

void SmartReplaceDialog::showBody() {
  QWidget* host = bodyLayout_->parentWidget();
  if (bodyContent_) {
    bodyContent_->hide();
    bodyContent_->setParent(nullptr);
    bodyContent_->deleteLater();
  }
  rows_.clear();
  rowsLayout_ = nullptr;
  const auto& texts = textsOf(this);
  QWidget* content = nullptr;
  switch (phase_) {
    case Phase::searching:
      content = centredSpinner(24, host);
      content->setFixedHeight(kStateHeight);
      break;
    case Phase::failed:
      content = emptyState(texts.smartReplaceSearchFailed(), error_, host);
      break;
    case Phase::empty:
      content = emptyState(texts.smartReplaceNoMatch(), texts.smartReplaceNoMatchSubtitle(), host);
      break;
    case Phase::listed: {
      QScrollArea* scroll = pageScrollArea(host);
      scroll->setObjectName(QStringLiteral("smartReplaceCandidates"));
      auto* list = new QWidget(scroll);
      rowsLayout_ = new QVBoxLayout(list);
      rowsLayout_->setContentsMargins(0, 0, 0, 0);
      rowsLayout_->setSpacing(kRowGap);
      setPageContent(scroll, list);
      content = scroll;
      break;
    }
  }
  bodyContent_ = content;
  bodyLayout_->addWidget(content);
  if (phase_ == Phase::listed) rebuildRows();
}

void SmartReplaceDialog::rebuildRows() {
  if (!rowsLayout_) return;
  QWidget* list = rowsLayout_->parentWidget();
  while (auto* item = rowsLayout_->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;  // NOLINT(cppcoreguidelines-owning-memory)
  }
  rows_.clear();
  const auto& texts = textsOf(this);
  for (int i = 0; i < candidates_.size(); ++i) {
    const auto& candidate = candidates_[i];
    const bool applyingThis = applying_ && *applying_ == candidate.track.id();
    auto* trailing = new QWidget(list);
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(AppSpacing::s);
    if (i == 0) {
      // The badge shortens before the title does.
      auto* best = new CorvaneDialogBadge(texts.smartReplaceBestMatch(), trailing);
      best->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
      trailingLayout->addWidget(best);
    }
    if (applyingThis) {
      trailingLayout->addWidget(new ProgressSpinner(AppColors::accent, 20, 2, trailing));
    } else {
      trailingLayout->addWidget(new CorvaneDialogBadge(percentText(candidate.confidence), trailing));
    }
    const auto& art = candidate.track.thumbnail();
    std::function<void()> onTap;
    if (!applyingThis) {
      onTap = [this, candidate] { plugins::startDetached(apply(candidate)); };
    }
    auto* row = new CorvaneDialogTile(candidate.track.title(), subtitleOf(candidate),
                                      art.urlLow().value_or(art.url()), trailing, std::move(onTap),
                                      i == 0, list);
    row->setObjectName(QStringLiteral("candidate_") + candidate.track.id());
    rows_ << row;
    rowsLayout_->addWidget(row);
  }
  rowsLayout_->addStretch();
  // As tall as the rows, up to the list's limit; beyond it the list scrolls.
  int height = 0;
  for (auto* row : rows_) height += row->sizeHint().height();
  height += kRowGap * std::max<qsizetype>(0, rows_.size() - 1);
  if (auto* scroll = qobject_cast<QScrollArea*>(bodyContent_.data())) {
    scroll->setFixedHeight(std::min(height, kListMaxHeight));
  }
}

QCoro::Task<> SmartReplaceDialog::apply(plugins::SmartTrackReplacementCandidate candidate) {
  QPointer<SmartReplaceDialog> self(this);
  applying_ = candidate.track.id();
  rebuildRows();
  auto service = service_;
  player::CorvaneMusicPlayer* player = player_;
  const bridge::Track original = track_;
  const auto replace = [&]() -> QCoro::Task<> {
    if (!service) throw plugins::StateError(QStringLiteral("No plug-ins are loaded"));
    auto applying = service->applyReplacement(original, candidate.track);
    const plugins::TrackReplacement replacement = co_await applying;
    bool inQueue = false;
    if (player) {
      for (const auto& queued : player->queueTracks()) {
        if (queued.id() == replacement.oldTrack.id()) inQueue = true;
      }
      // The queue follows on its own; the dialog does not wait for it.
      plugins::startDetached(player->replaceTrackInQueue(candidate.track, replacement.oldTrack));
    }
    if (!self) co_return;
    SnackbarService::showMessage(
        resultMessage(self, static_cast<int>(replacement.playlists.size()), inQueue));
    if (auto* route = ModalRoute::of(self)) route->pop();
  };
  auto replacing = settle(replace);
  const auto replaced = co_await replacing;
  if (!replaced.failed()) co_return;
  log::error(kSmartReplaceDialogLog, QStringLiteral("Replacement failed"), replaced.error);
  if (!self) co_return;
  SnackbarService::showMessage(textsOf(self).smartReplaceApplyFailed(replaced.errorText()));
  applying_.reset();
  rebuildRows();
}

ModalRoute* pushSmartReplaceDialog(QWidget* context, bridge::Track track,
                                   player::CorvaneMusicPlayer* player) {
  // Parented for its texts until the route takes it over.
  auto* dialog = new SmartReplaceDialog(std::move(track), player, context);
  return ModalRoute::push(context, dialog);
}

QCoro::Task<> showSmartReplaceDialog(QWidget* context, bridge::Track track,
                                     player::CorvaneMusicPlayer* player) {
  auto* route = pushSmartReplaceDialog(context, std::move(track), player);
  co_await route->untilPopped();
}

}  // namespace corvane::app
