#include "app/screens/library/import_process_screen.h"
#include "app/core/theme/app_theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/services/snackbar_service.h"
#include "app/core/theme/motion.h"
#include "app/core/theme/progress_spinner.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/player/blur_cache.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/overlay_kit.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/view_cross_fade.h"
#include "app/utils/load_image.h"
#include "app/screens/widgets/field_clear_button.h"

namespace corvane::app {

namespace {

using ImportProcessScreenPhase = ImportPhase;
using ImportProcessScreenStatus = TrackResolutionStatus;

QLabel* importProcessScreenLabel(const QString& text, int px, QWidget* parent,
                                 QFont::Weight weight = QFont::Normal,
                                 const QColor& color = AppColors::lightText) {
  auto* l = new QLabel(text, parent);
  l->setFont(pixelFont(px, weight));
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  l->setWordWrap(true);
  return l;
}

enum class ButtonKind { filled, outlined, text };

QPushButton* button(const QString& text, ButtonKind kind, std::function<void()> onClick,
                    QWidget* parent, std::optional<Glyph> glyph = std::nullopt) {
  auto* b = new QPushButton(text, parent);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(44);
  switch (kind) {
    case ButtonKind::filled:
      b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                      "border-radius: 12px; font-weight: 600; padding: 0 16px; }"
                                      "QPushButton:disabled { background: %3; "
                                      "color: %4; }")
                           .arg(cssColor(AppColors::accent), cssColor(AppColors::onBackground),
                                cssColor(AppColors::accent, 0.27),
                                cssColor(AppColors::onBackground, 0.47)));
      break;
    case ButtonKind::outlined:
    case ButtonKind::text: {
      const bool outlined = kind == ButtonKind::outlined;
      b->setStyleSheet(
          QStringLiteral("QPushButton { background: transparent; color: %1; border: %2; "
                         "border-radius: 12px; padding: 0 16px; }"
                         "QPushButton:hover { background: %3; }")
              .arg(cssColor(AppColors::lightText),
                   outlined ? QStringLiteral("1px solid %1")
                                  .arg(cssColor(AppColors::onBackground, 0.16))
                            : QStringLiteral("none"),
                   cssColor(AppColors::onBackground, 0.05)));
      break;
    }
  }
  if (glyph) {
    b->setIcon(glyphIcon(*glyph, kind == ButtonKind::filled ? AppColors::onBackground
                                                            : AppColors::lightText,
                         18));
    b->setIconSize(QSize(18, 18));
  }
  QObject::connect(b, &QPushButton::clicked, b, [onClick] { onClick(); });
  return b;
}

// The matching progress: a 6-pixel bar filled to the done fraction.
class ProgressLine : public QWidget {
 public:
  explicit ProgressLine(QWidget* parent) : QWidget(parent) { setFixedHeight(6); }
  void setFraction(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::onBackground, 0.08));
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    if (fraction_ <= 0) return;
    p.setBrush(AppColors::accent);
    p.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), 3, 3);
  }

 private:
  double fraction_ = 0;
};

// A count with its glyph: matched, unmatched or all entries.
class StatChip : public QLabel {
 public:
  StatChip(Glyph glyph, QColor color, QWidget* parent)
      : QLabel(parent), glyph_(glyph), color_(color) {
    setFont(pixelFont(AppTextSizes::subtitle, QFont::DemiBold));
    setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; "
                                 "padding: 6px 12px 6px 34px;")
                      .arg(cssColor(color_), cssColor(AppColors::onBackground, 0.05)));
  }
  void setCount(int count) { setText(QString::number(count)); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    QPainter p(this);
    paintGlyph(p, glyph_, QRectF(12, (height() - 16) / 2.0, 16, 16), color_);
  }

 private:
  Glyph glyph_;
  QColor color_;
};

// The done view's mark: the collection's thumbnail, 110 x 110 and blurred, behind the green
// check in its circle; without a thumbnail the check alone.
class DoneMark : public QWidget {
 public:
  static constexpr int size = 110;

  DoneMark(const QString& thumbnailUrl, QWidget* parent) : QWidget(parent), url_(thumbnailUrl) {
    setObjectName(QStringLiteral("importDoneMark"));
    setFixedSize(size, size);
    if (url_.isEmpty()) return;
    if (QImage kept = BlurCache::shared().find(url_, spec()); !kept.isNull()) {
      blurred_ = std::move(kept);
      return;
    }
    // Heard before the address is given: a cover already at hand is shown from inside the
    // loader's first build.
    loader_ = new LoadImageCached(std::nullopt, std::nullopt, ImageFit::cover, size, size, this);
    loader_->hide();
    QObject::connect(loader_, &LoadImageCached::shownChanged, this, [this] { onImage(); });
    loader_->setImageUrls(url_, std::nullopt);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (!url_.isEmpty()) {
      QPainterPath shape;
      shape.addRoundedRect(box, AppRadii::pill, AppRadii::pill);
      p.save();
      p.setClipPath(shape);
      p.fillPath(shape, AppColors::surfaceContainerHighest);
      if (!blurred_.isNull()) p.drawImage(box, blurred_);
      // A veil keeps the check clear on a bright cover.
      p.fillPath(shape, withAlpha(AppColors::scrim, 0.35));
      p.restore();
    }
    const qreal circle = 64;
    const QRectF ring(box.center() - QPointF(circle, circle) / 2, QSizeF(circle, circle));
    p.setPen(QPen(AppColors::success, 2));
    p.setBrush(withAlpha(AppColors::success, 0.18));
    p.drawEllipse(ring.adjusted(1, 1, -1, -1));
    paintGlyph(p, Glyph::check, ring.adjusted(16, 16, -16, -16), AppColors::success);
  }

 private:
  static BlurSpec spec() { return BlurSpec{QSize(size, size), 8, 12, AppColors::scrim}; }
  void onImage() {
    // The loading picture is no thumbnail; the placeholder of a failed one is blurred as well,
    // but not kept under the thumbnail's address.
    const auto kind = loader_->shown().kind;
    if (kind == LoadImageCached::Shown::Kind::lazyLoading || loader_->image().isNull()) return;
    blurred_ = kind == LoadImageCached::Shown::Kind::placeholder
                   ? BlurCache::blur(loader_->image(), spec())
                   : BlurCache::shared().blurred(url_, loader_->image(), spec());
    update();
  }

  QString url_;
  LoadImageCached* loader_ = nullptr;
  QImage blurred_;
};

}  // namespace

ImportProcessScreen::View ImportProcessScreen::viewOf(ImportPhase phase) {
  switch (phase) {
    case ImportProcessScreenPhase::idle:
      return View::urlInput;
    case ImportProcessScreenPhase::resolving:
      return View::resolving;
    case ImportProcessScreenPhase::review:
      return View::review;
    case ImportProcessScreenPhase::done:
      return View::done;
    case ImportProcessScreenPhase::error:
      return View::error;
    default:
      return View::loading;
  }
}

QString ImportProcessScreen::localizedImportError(const l10n::AppLocalizations& texts,
                                                  const QString& error) {
  if (error == QLatin1String("This plugin cannot handle the provided URL.")) {
    return texts.importErrorCannotHandleUrl();
  }
  if (error.startsWith(QLatin1String("Unexpected response when fetching collection info")) ||
      error.startsWith(QLatin1String("Unexpected response when fetching tracks"))) {
    return texts.importErrorUnexpectedResponse();
  }
  struct Prefix {
    const char* text;
    QString (l10n::AppLocalizations::*format)(const QString&) const;
  };
  const Prefix prefixes[] = {
      {"Failed to check URL: ", &l10n::AppLocalizations::importErrorFailedToCheck},
      {"Failed to fetch collection info: ", &l10n::AppLocalizations::importErrorFailedToFetchInfo},
      {"Failed to fetch tracks: ", &l10n::AppLocalizations::importErrorFailedToFetchTracks},
      {"Failed to save playlist: ", &l10n::AppLocalizations::importErrorFailedToSave},
  };
  for (const auto& prefix : prefixes) {
    const QString start = QString::fromLatin1(prefix.text);
    if (error.startsWith(start)) return (texts.*prefix.format)(error.mid(start.size()));
  }
  return error;
}

ImportProcessScreen::ImportProcessScreen(ContentImportCubit& import, QString pluginId,
                                         QWidget* parent)
    : QWidget(parent), import_(&import), pluginId_(std::move(pluginId)) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  // The same bar as every other pushed page: going back leaves the import to its holder.
  bar_ = new SettingsTopBar(QString(), textsOf(this).settingsBack(), [this] {
    if (onClose_) onClose_();
  }, this);
  page->addWidget(bar_);
  auto* center = new QHBoxLayout;
  body_ = new QWidget(this);
  body_->setMaximumWidth(640);
  center->addWidget(body_, 1);
  page->addLayout(center, 1);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(AppSpacing::l, AppSpacing::s, AppSpacing::l, AppSpacing::l);
  // The URL field outlives every change of view.
  url_ = new QLineEdit(this);
  url_->setPlaceholderText(QStringLiteral("https://..."));
  url_->addAction(glyphIcon(Glyph::link, AppColors::mutedText, 18), QLineEdit::LeadingPosition);
  url_->setFont(pixelFont(AppTextSizes::body));
  url_->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: none; "
                     "border-radius: 12px; padding: 10px 12px; }")
          .arg(cssColor(AppColors::onBackground, 0.05), cssColor(AppColors::lightText)));
  new FieldClearButton(url_);
  url_->hide();
  connect(url_, &QLineEdit::returnPressed, this, &ImportProcessScreen::submitUrl);
  viewFade_ = new ViewCrossFade(300, this);
  lastPhase_ = import.state().phase;
  connect(&import, &StateHolderBase::stateChanged, this, &ImportProcessScreen::onState);
  rebuild();
}

void ImportProcessScreen::followPlugins(plugins::PluginBloc& bloc) {
  importerLoaded_ = !pluginId_.isEmpty() && bloc.state().isPluginLoaded(pluginId_);
  QPointer<ImportProcessScreen> self(this);
  plugins_ = bloc.listen([self](const plugins::PluginState& state) {
    if (!self || self->pluginId_.isEmpty()) return;
    const bool wasLoaded = std::exchange(self->importerLoaded_, state.isPluginLoaded(self->pluginId_));
    if (!wasLoaded || self->importerLoaded_) return;
    // The import itself goes on in its holder; only this page, which needs the importer for
    // every new URL, goes. A page under another one closes when it is shown again, so that
    // closing never takes the page above it away.
    if (!self->isVisible()) {
      self->closeWhenShown_ = true;
      return;
    }
    self->closeForUnloadedImporter();
  });
}

void ImportProcessScreen::closeForUnloadedImporter() {
  closeWhenShown_ = false;
  SnackbarService::showMessage(textsOf(this).importPluginUnloaded());
  if (onClose_) onClose_();
}

void ImportProcessScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!closeWhenShown_ || importerLoaded_) {
    closeWhenShown_ = false;
    return;
  }
  QPointer<ImportProcessScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && self->closeWhenShown_ && !self->importerLoaded_) self->closeForUnloadedImporter();
  });
}

QString ImportProcessScreen::titleText() const { return title_; }

void ImportProcessScreen::showTitle() {
  bar_->title()->setToolTip(title_);
  bar_->title()->setText(title_);
}

void ImportProcessScreen::submitUrl() {
  const QString text = url_->text().trimmed();
  if (text.isEmpty() || !import_) return;
  plugins::startDetached(import_->checkUrl(pluginId_, text));
}

void ImportProcessScreen::toggleExpanded(int entry) {
  entries_.setExpanded(entry, !entries_.isExpanded(entry));
}

void ImportProcessScreen::onState() {
  if (!import_) return;
  const auto& state = import_->state();
  const auto& texts = textsOf(this);
  if (isVisible() && state.phase != lastPhase_) {
    if (state.phase == ImportProcessScreenPhase::done) {
      SnackbarService::showMessage(texts.importTracksSaved(state.resolvedCount));
    } else if (state.phase == ImportProcessScreenPhase::error && state.error) {
      SnackbarService::showMessage(localizedImportError(texts, *state.error));
    }
  }
  if (state.phase != ImportProcessScreenPhase::review) entries_.collapseAll();
  lastPhase_ = state.phase;
  rebuild();
}

QWidget* ImportProcessScreen::collectionHeader(const bridge::ImportCollectionSummary& info,
                                               QWidget* parent) {
  const auto& texts = textsOf(this);
  auto* header = new QWidget(parent);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, AppSpacing::s, 0, AppSpacing::s);
  row->setSpacing(14);
  const QString thumb = info.thumbnailUrl().value_or(QString());
  row->addWidget(new RoundedImage(thumb.isEmpty() ? std::nullopt : std::optional<QString>(thumb),
                                  QSize(72, 72), 10, header));
  auto* lines = new QVBoxLayout;
  auto* title = importProcessScreenLabel(info.title(), AppTextSizes::large, header, QFont::Bold);
  title->setMaximumHeight(QFontMetrics(title->font()).height() * 2 + 2);
  lines->addWidget(title);
  if (info.owner())
    lines->addWidget(importProcessScreenLabel(*info.owner(), AppTextSizes::small, header,
                                              QFont::Normal, AppColors::mutedText));
  if (info.trackCount()) {
    lines->addWidget(importProcessScreenLabel(texts.importTrackCount(*info.trackCount()),
                                              AppTextSizes::small, header, QFont::Normal,
                                              AppColors::mutedText));
  }
  row->addLayout(lines, 1);
  return header;
}

ImportEntryListView* ImportProcessScreen::entryList(ImportEntryListView::Kind kind) {
  list_ = new ImportEntryListView(kind, entries_, body_);
  if (kind == ImportEntryListView::Kind::review) {
    connect(list_, &ImportEntryListView::toggleRequested, this,
            [this](int entry) { toggleExpanded(entry); });
    connect(list_, &ImportEntryListView::candidatePicked, this, [this](int entry, int candidate) {
      if (import_) import_->pickCandidate(entry, candidate);
    });
  }
  return list_;
}

void ImportProcessScreen::refresh(const ContentImportState& state) {
  const auto& texts = textsOf(this);
  entries_.setEntries(state.tracks);
  if (view_ == View::resolving) {
    const int done = state.resolvedCount + state.failedCount;
    const int total = int(state.tracks.size());
    const double fraction = total == 0 ? 0.0 : double(done) / total;
    progress_ = texts.importResolvingProgress(done, total);
    percent_ = QString::number(qRound(fraction * 100)) + QStringLiteral("%");
    progressLabel_->setText(progress_);
    percentLabel_->setText(percent_);
    static_cast<ProgressLine*>(progressBar_)->setFraction(fraction);
    return;
  }
  int savable = 0;
  for (const auto& entry : state.tracks) {
    if (entry.effectiveTrack()) ++savable;
  }
  static_cast<StatChip*>(chips_[0])->setCount(state.resolvedCount);
  static_cast<StatChip*>(chips_[1])->setCount(state.failedCount);
  static_cast<StatChip*>(chips_[2])->setCount(int(state.tracks.size()));
  saveLabel_ = texts.importSaveTracks(savable);
  canSave_ = savable > 0;
  save_->setText(saveLabel_);
  save_->setEnabled(canSave_);
}

void ImportProcessScreen::rebuild() {
  if (!import_) return;
  const auto& state = import_->state();
  const auto& texts = textsOf(this);
  title_ = state.collectionInfo && !state.collectionInfo->title().isEmpty()
               ? state.collectionInfo->title()
               : texts.importTitle();
  showTitle();
  const View next = viewOf(state.phase);
  if ((next == View::resolving || next == View::review) && builtView_ == next &&
      builtHeader_ == state.collectionInfo) {
    refresh(state);
    return;
  }
  builtHeader_ = state.collectionInfo;
  // A view that goes is kept as a picture for the cross-fade to the one that comes: as drawn,
  // with a fade still running finished first. While a build has not reached the screen yet
  // (states came one after another in one turn of the event loop), the picture taken before
  // it stands for it. New details of the same view change it under a running fade.
  const bool viewChanges = builtView_ && *builtView_ != next;
  if (builtView_ && isVisible() && bodyShown_) {
    if (viewChanges) viewFade_->finish();
    if (!viewFade_->isRunning()) beforeShown_ = body_->grab();
  }
  QPixmap before = viewChanges && isVisible() ? beforeShown_ : QPixmap();
  // A page on show shows the new widgets once this turn is done; a hidden one when it shows.
  bodyShown_ = !isVisible();
  QTimer::singleShot(0, this, [this] { bodyShown_ = true; });
  const std::optional<View> previous = builtView_;
  list_ = nullptr;
  progressLabel_ = nullptr;
  percentLabel_ = nullptr;
  progressBar_ = nullptr;
  chips_.clear();
  save_ = nullptr;
  url_->setParent(this);
  url_->hide();
  // Everything of the previous view goes, the URL field excepted.
  while (auto* item = bodyLayout_->takeAt(0)) delete item;
  for (auto* child : body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == url_) continue;
    child->hide();
    child->deleteLater();
  }
  message_.clear();
  progress_.clear();
  percent_.clear();
  saveLabel_.clear();
  canSave_ = false;

  auto loading = [&](const QString& message) {
    view_ = View::loading;
    message_ = message;
    if (state.collectionInfo) bodyLayout_->addWidget(collectionHeader(*state.collectionInfo, body_));
    bodyLayout_->addStretch(1);
    auto* line = new QHBoxLayout;
    line->setSpacing(AppSpacing::m);
    line->addStretch(1);
    line->addWidget(new ProgressSpinner(AppColors::accent, 22, 2.5, body_), 0, Qt::AlignVCenter);
    auto* m = importProcessScreenLabel(message, AppTextSizes::body, body_);
    m->setWordWrap(false);
    line->addWidget(m, 0, Qt::AlignVCenter);
    line->addStretch(1);
    bodyLayout_->addLayout(line);
    bodyLayout_->addStretch(1);
  };

  switch (state.phase) {
    case ImportProcessScreenPhase::idle: {
      view_ = View::urlInput;
      bodyLayout_->addStretch(1);
      bodyLayout_->addWidget(new GlyphView(Glyph::link, AppColors::accent, 48, body_), 0,
                             Qt::AlignHCenter);
      bodyLayout_->addSpacing(AppSpacing::m);
      auto* hint = importProcessScreenLabel(texts.importPasteUrlHint(), AppTextSizes::body, body_);
      hint->setAlignment(Qt::AlignCenter);
      bodyLayout_->addWidget(hint);
      url_->setParent(body_);
      url_->show();
      bodyLayout_->addWidget(url_);
      bodyLayout_->addWidget(button(texts.importUrlTitle(), ButtonKind::filled, [this] { submitUrl(); }, body_));
      bodyLayout_->addStretch(2);
      url_->setFocus();
      break;
    }
    case ImportProcessScreenPhase::checkingUrl:
    case ImportProcessScreenPhase::fetchingInfo:
      loading(texts.importCheckingUrl());
      break;
    case ImportProcessScreenPhase::fetchingTracks:
      loading(texts.importFetchingTracks());
      break;
    case ImportProcessScreenPhase::saving:
      loading(texts.importSavingToLibrary());
      break;
    case ImportProcessScreenPhase::resolving: {
      view_ = View::resolving;
      if (state.collectionInfo) bodyLayout_->addWidget(collectionHeader(*state.collectionInfo, body_));
      // The count at the line's start, the percentage at its end.
      auto* line = new QHBoxLayout;
      line->setSpacing(AppSpacing::s);
      progressLabel_ = importProcessScreenLabel(QString(), AppTextSizes::subtitle, body_);
      percentLabel_ = importProcessScreenLabel(QString(), AppTextSizes::subtitle, body_);
      progressLabel_->setObjectName(QStringLiteral("resolvingCount"));
      percentLabel_->setObjectName(QStringLiteral("resolvingPercent"));
      percentLabel_->setWordWrap(false);
      percentLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      line->addWidget(progressLabel_, 1);
      line->addWidget(percentLabel_);
      bodyLayout_->addLayout(line);
      progressBar_ = new ProgressLine(body_);
      bodyLayout_->addWidget(progressBar_);
      bodyLayout_->addWidget(entryList(ImportEntryListView::Kind::resolving), 1);
      refresh(state);
      break;
    }
    case ImportProcessScreenPhase::review: {
      view_ = View::review;
      if (state.collectionInfo) bodyLayout_->addWidget(collectionHeader(*state.collectionInfo, body_));
      auto* chips = new QHBoxLayout;
      chips->setSpacing(AppSpacing::s);
      chips_ = {new StatChip(Glyph::check, AppColors::success, body_),
                new StatChip(Glyph::close, AppColors::error, body_),
                new StatChip(Glyph::queue, AppColors::lightText, body_)};
      for (auto* chip : chips_) chips->addWidget(chip);
      chips->addStretch(1);
      bodyLayout_->addLayout(chips);
      bodyLayout_->addWidget(entryList(ImportEntryListView::Kind::review), 1);
      auto* bar = new QHBoxLayout;
      bar->addWidget(button(texts.buttonCancel(), ButtonKind::outlined, [this] { import_->reset(); }, body_), 1);
      save_ = button(QString(), ButtonKind::filled, [this] {
        plugins::startDetached(import_->saveToLibrary());
      }, body_);
      bar->addWidget(save_, 2);
      bodyLayout_->addLayout(bar);
      refresh(state);
      break;
    }
    case ImportProcessScreenPhase::done: {
      view_ = View::done;
      message_ = texts.importTracksSaved(state.resolvedCount);
      bodyLayout_->addStretch(1);
      const QString thumbnail = state.collectionInfo
                                    ? state.collectionInfo->thumbnailUrl().value_or(QString())
                                    : QString();
      bodyLayout_->addWidget(new DoneMark(thumbnail, body_), 0, Qt::AlignHCenter);
      bodyLayout_->addSpacing(AppSpacing::l);
      auto* m = importProcessScreenLabel(message_, AppTextSizes::heading, body_, QFont::Bold);
      m->setAlignment(Qt::AlignCenter);
      bodyLayout_->addWidget(m);
      if (state.collectionInfo && !state.collectionInfo->title().isEmpty()) {
        auto* t = importProcessScreenLabel(state.collectionInfo->title(), AppTextSizes::subtitle,
                                           body_, QFont::Normal, AppColors::mutedText);
        t->setAlignment(Qt::AlignCenter);
        bodyLayout_->addWidget(t);
      }
      bodyLayout_->addWidget(button(texts.importDone(), ButtonKind::filled, [this] {
        if (onClose_) onClose_();
      }, body_));
      bodyLayout_->addWidget(button(texts.importMore(), ButtonKind::text, [this] { import_->reset(); }, body_));
      bodyLayout_->addStretch(1);
      break;
    }
    case ImportProcessScreenPhase::error: {
      view_ = View::error;
      message_ = state.error ? localizedImportError(texts, *state.error) : texts.importUnknownError();
      bodyLayout_->addStretch(1);
      bodyLayout_->addWidget(new GlyphView(Glyph::warning, AppColors::error, 56, body_), 0,
                             Qt::AlignHCenter);
      auto* m = importProcessScreenLabel(message_, AppTextSizes::body, body_);
      m->setAlignment(Qt::AlignCenter);
      bodyLayout_->addWidget(m);
      bodyLayout_->addWidget(button(texts.importTryAgain(), ButtonKind::filled, [this] {
        plugins::startDetached(import_->retry());
      }, body_, Glyph::refresh));
      bodyLayout_->addWidget(
          button(texts.buttonCancel(), ButtonKind::text, [this] { import_->reset(); }, body_));
      bodyLayout_->addStretch(1);
      break;
    }
  }
  builtView_ = view_;
  if (previous && *previous != view_ && !before.isNull()) crossFade(std::move(before));
}

void ImportProcessScreen::crossFade(QPixmap before) {
  viewFade_->run(std::move(before), body_->geometry(), body_);
}

bool ImportProcessScreen::isCrossFading() const { return viewFade_->isRunning(); }

void ImportProcessScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::background);
}

}  // namespace corvane::app
