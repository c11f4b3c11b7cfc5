/*
 * Shows an import as a sequence of views, one chosen by the phase of the import cubit: URL input,
 * loading, resolving, review, done or error. A state change enters onState(), which may announce
 * the outcome in a snackbar and then calls rebuild() to clear the body and fill it for the current
 * phase. The controls mostly call the cubit, and the next view follows from the state it reports,
 * so the page does not switch views by itself. What the page keeps for itself is which review rows
 * are expanded, the last phase seen and the texts of the current view.
 */
#include "app/screens/screen/library_views/import_process_screen.h"
#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/widgets/clickable.h"
#include "app/core/services/snackbar_service.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace {

const QColor kBackground = AppColors::background;
const QColor kAccent = AppColors::accent;
const QColor kGreen = AppColors::success;
const QColor kRed = AppColors::error;
const QColor kText = AppColors::lightText;
using Phase = ImportPhase;
using Status = TrackResolutionStatus;

QLabel* label(const QString& text, int px, QWidget* parent, QFont::Weight weight = QFont::Normal,
              const QColor& color = AppColors::lightText) {
  auto* l = new QLabel(text, parent);
  l->setFont(pixelFont(px, weight));
  // The transparent background lets the panel behind show through, such as the tinted box of an
  // expanded review row.
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  l->setWordWrap(true);
  return l;
}

// The callback is called without a test, so it must not be empty: calling an empty std::function
// throws. The connection belongs to the button and ends with it.
QPushButton* button(const QString& text, bool filled, std::function<void()> onClick,
                    QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(44);
  // Only the filled style has a disabled look, which the save button uses when there is nothing to
  // save.
  b->setStyleSheet(
      filled ? QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                              "border-radius: 12px; font-weight: 600; padding: 0 16px; }"
                              "QPushButton:disabled { background: %3; "
                              "color: %4; }")
                   .arg(cssColor(AppColors::accent), cssColor(AppColors::onBackground),
                        cssColor(AppColors::accent, 0.27), cssColor(AppColors::onBackground, 0.47))
             : QStringLiteral("QPushButton { background: transparent; color: %1; "
                              "border: 1px solid %2; border-radius: 12px; "
                              "padding: 0 16px; }")
                   .arg(cssColor(AppColors::lightText), cssColor(AppColors::onBackground, 0.16)));
  QObject::connect(b, &QPushButton::clicked, b, [onClick] { onClick(); });
  return b;
}

// A small painted mark: one glyph in one colour.
class Mark : public QWidget {
 public:
  Mark(Glyph glyph, QColor color, int size, QWidget* parent)
      : QWidget(parent), glyph_(glyph), color_(color) {
    // The glyph is painted into the whole rectangle, so the fixed square also sets its drawn size.
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintGlyph(p, glyph_, QRectF(rect()), color_);
  }

 private:
  Glyph glyph_;
  QColor color_;
};

// A row that runs an action when clicked.
class ClickRow : public Clickable {
 public:
  ClickRow(std::function<void()> onTap, QWidget* parent) : Clickable(parent), onTap_(std::move(onTap)) {
    // Tests the member, because the parameter has already been moved from.
    if (!onTap_) {
      // A row without an action is only shown: no pointer, no stop for Tab.
      unsetCursor();
      setFocusPolicy(Qt::NoFocus);
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (onTap_) onTap_();
    });
  }

 private:
  std::function<void()> onTap_;
};

// The round selection mark of a candidate or the skip row.
class Radio : public QWidget {
 public:
  Radio(bool selected, QColor color, QWidget* parent)
      : QWidget(parent), selected_(selected), color_(color) {
    setFixedSize(22, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2.5 px pen is centred on the path, so it reaches 1.25 px outward; the inset of 1.5 keeps
    // the ring inside the 22 px widget. The dot, inset by 6, is 10 px across.
    p.setPen(QPen(selected_ ? color_ : withAlpha(AppColors::onBackground, 0.24), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    if (selected_) {
      p.setPen(Qt::NoPen);
      p.setBrush(color_);
      p.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
    }
  }

 private:
  bool selected_;
  QColor color_;
};

// Import items list their artists as plain names, while library tracks hold artist objects, hence
// the two overloads. "A" and "B" give "A, B", and no artists give an empty string.
QString artistsOf(const bridge::ImportTrackItem& item) {
  QStringList names;
  for (const auto& a : item.artists().get()) names << a;
  return names.join(QStringLiteral(", "));
}

QString artistsOf(const bridge::Track& track) {
  QStringList names;
  for (const auto& a : track.artists().get()) names << a.name();
  return names.join(QStringLiteral(", "));
}

}  // namespace

// The cubit reports errors as English text, so they are translated by matching that text: first
// the fixed messages, then the prefixes that carry a detail. A message that matches nothing is
// returned as it came. The literals must stay equal to the wording of the sender, or the user sees
// the untranslated text.
QString ImportProcessScreen::localizedImportError(const l10n::AppLocalizations& texts,
                                                  const QString& error) {
  if (error == QLatin1String("This plugin cannot handle the provided URL.")) {
    return texts.importErrorCannotHandleUrl();
  }
  // Only the start is compared, and whatever follows it is left out of the translated message.
  if (error.startsWith(QLatin1String("Unexpected response when fetching collection info")) ||
      error.startsWith(QLatin1String("Unexpected response when fetching tracks"))) {
    return texts.importErrorUnexpectedResponse();
  }
  // Pairs a prefix with the translation method that takes the rest of the message as its argument.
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
    // Cuts off the prefix and passes on the detail: "Failed to save playlist: disk full" loses its
    // first 25 characters and "disk full" goes into the translated sentence.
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
  auto* title = label(QString(), AppTextSizes::heading, this, QFont::Bold);
  title->setAlignment(Qt::AlignCenter);
  // The title bar has a fixed height of 56 px, so this label turns off the wrapping that label()
  // sets.
  title->setWordWrap(false);
  title->setFixedHeight(56);
  titleLabel_ = title;
  page->addWidget(title);
  auto* center = new QHBoxLayout;
  body_ = new QWidget(this);
  // On a page 1000 px wide the body stops at 640 px and the remaining 360 px stay empty.
  body_->setMaximumWidth(640);
  center->addWidget(body_, 1);
  page->addLayout(center, 1);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(16, 8, 16, 16);
  // The URL field outlives every change of view.
  url_ = new QLineEdit(this);
  url_->setPlaceholderText(QStringLiteral("https://..."));
  url_->setClearButtonEnabled(true);
  url_->setFont(pixelFont(AppTextSizes::body));
  url_->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: none; "
                     "border-radius: 12px; padding: 10px 12px; }")
          .arg(cssColor(AppColors::onBackground, 0.05), cssColor(AppColors::lightText)));
  url_->hide();
  connect(url_, &QLineEdit::returnPressed, this, &ImportProcessScreen::submitUrl);
  // Taken before the first state change so that opening the page on an import that is already done
  // or failed does not announce it again.
  lastPhase_ = import.state().phase;
  connect(&import, &StateHolderBase::stateChanged, this, &ImportProcessScreen::onState);
  // The signal covers later changes only; the view for the present phase is built here.
  rebuild();
}

QString ImportProcessScreen::titleText() const {
  // The cast relies on titleLabel_ being the QLabel made in the constructor.
  return static_cast<QLabel*>(titleLabel_)->text();
}

void ImportProcessScreen::submitUrl() {
  const QString text = url_->text().trimmed();
  // An empty or blank field is ignored and the view stays as it is. Otherwise the check runs
  // detached, and its progress and errors come back through onState().
  if (text.isEmpty() || !import_) return;
  plugins::startDetached(import_->checkUrl(pluginId_, text));
}

void ImportProcessScreen::toggleExpanded(int entry) {
  // An entry not yet in the map counts as collapsed, so its first toggle expands it. The cubit's
  // state does not change, so no signal follows and the page has to rebuild itself.
  expanded_[entry] = !expanded_.value(entry, false);
  rebuild();
}

void ImportProcessScreen::onState() {
  if (!import_) return;
  const auto& state = import_->state();
  const auto& texts = textsOf(this);
  // A message appears only on entering a phase, and only while the page is visible; repeated
  // changes within one phase just redraw. An error without text raises no snackbar, though the
  // error view still shows a general message.
  if (isVisible() && state.phase != lastPhase_) {
    if (state.phase == Phase::done) {
      SnackbarService::showMessage(texts.importTracksSaved(state.resolvedCount));
    } else if (state.phase == Phase::error && state.error) {
      SnackbarService::showMessage(localizedImportError(texts, *state.error));
    }
  }
  // The keys are positions in the track list, so they mean nothing for the next import. They are
  // cleared before rebuild(), which reads them for the review rows.
  if (state.phase != Phase::review) expanded_.clear();
  // Updated even when the page is hidden, so a phase that passed unseen is not announced later.
  lastPhase_ = state.phase;
  rebuild();
}

QWidget* ImportProcessScreen::collectionHeader(const bridge::ImportCollectionSummary& info,
                                               QWidget* parent) {
  const auto& texts = textsOf(this);
  auto* header = new QWidget(parent);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(14);
  // A missing thumbnail and an empty one are treated alike: both reach the image as no value.
  const QString thumb = info.thumbnailUrl().value_or(QString());
  row->addWidget(new RoundedImage(thumb.isEmpty() ? std::nullopt : std::optional<QString>(thumb),
                                  QSize(72, 72), 10, header));
  auto* lines = new QVBoxLayout;
  auto* title = label(info.title(), AppTextSizes::large, header, QFont::Bold);
  // Room for two lines of title: with a font height of 20 px the label stops at 42 px.
  title->setMaximumHeight(QFontMetrics(title->font()).height() * 2 + 2);
  lines->addWidget(title);
  // Owner and track count are optional, and a missing one leaves out its line instead of showing a
  // blank.
  if (info.owner())
    lines->addWidget(
        label(*info.owner(), AppTextSizes::small, header, QFont::Normal, AppColors::mutedText));
  if (info.trackCount()) {
    lines->addWidget(label(texts.importTrackCount(*info.trackCount()), AppTextSizes::small, header,
                           QFont::Normal, AppColors::mutedText));
  }
  row->addLayout(lines, 1);
  return header;
}

// Builds one track of the review list: a summary row that toggles the entry and, when expanded,
// the candidates with a skip row below them. The index is the track's position in the cubit's
// list; it serves as the key in expanded_ and as the argument of pickCandidate(), so it must match
// that order.
QWidget* ImportProcessScreen::reviewRow(int index, const ImportTrackEntry& entry,
                                        QWidget* parent) {
  const auto& texts = textsOf(this);
  // An index of -1 is the choice to skip this track. It differs from an unset index, which means
  // that no choice was made.
  const bool skipped = entry.selectedCandidateIndex == -1;
  const auto effective = entry.effectiveTrack();
  const bool expanded = isExpanded(index);
  auto* box = new QWidget(parent);
  // The style below selects the box by this name, so the border and tint apply to the box and are
  // not repeated on the labels and rows inside it.
  box->setObjectName(QStringLiteral("review%1").arg(index));
  if (expanded) {
    box->setStyleSheet(QStringLiteral("#review%1 { background: %2; "
                                      "border: 1px solid %3; border-radius: 12px; }")
                           .arg(QString::number(index), cssColor(AppColors::onBackground, 0.04),
                                cssColor(AppColors::accent, 0.43)));
  }
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(8, 6, 8, 6);
  // A track without candidates has nothing to choose from, so it gets an empty action and ClickRow
  // leaves it inert.
  auto* rowWidget = new ClickRow(
      entry.candidates.isEmpty() ? std::function<void()>() : [this, index] { toggleExpanded(index); },
      box);
  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* marks = new QVBoxLayout;
  // The skip is tested first: a skipped track has a grey cross, a matched one a green check, and
  // one without a match a red cross.
  marks->addWidget(new Mark(skipped     ? Glyph::close
                            : effective ? Glyph::check
                                        : Glyph::close,
                            skipped     ? withAlpha(AppColors::onBackground, 0.47)
                            : effective ? kGreen
                                        : kRed,
                            20, rowWidget));
  if (!entry.candidates.isEmpty()) {
    marks->addWidget(new Mark(expanded ? Glyph::back : Glyph::more,
                              withAlpha(AppColors::onBackground, 0.47), 16, rowWidget));
  }
  row->addLayout(marks);
  const QString thumb = entry.item.thumbnailUrl().value_or(QString());
  row->addWidget(new RoundedImage(thumb.isEmpty() ? std::nullopt : std::optional<QString>(thumb),
                                  QSize(52, 52), 8, rowWidget));
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  lines->addWidget(label(entry.item.title(), AppTextSizes::body, rowWidget, QFont::DemiBold));
  lines->addWidget(label(artistsOf(entry.item), AppTextSizes::small, rowWidget, QFont::Normal,
                         AppColors::mutedText));
  // A track that has neither a match nor a skip gets no third line; its red cross tells the state.
  if (effective) {
    lines->addWidget(label(
        QStringLiteral("↳ ") + effective->title() + QStringLiteral(" • ") + artistsOf(*effective),
        AppTextSizes::caption, rowWidget, QFont::Normal, AppColors::success));
  } else if (skipped) {
    auto* s = label(texts.importSkipped(), AppTextSizes::caption, rowWidget, QFont::Normal,
                    AppColors::mutedText);
    QFont italic = s->font();
    italic.setItalic(true);
    s->setFont(italic);
    lines->addWidget(s);
  }
  row->addLayout(lines, 1);
  column->addWidget(rowWidget);

  if (expanded) {
    column->addWidget(label(texts.importMatchOptions(), AppTextSizes::caption, box, QFont::DemiBold,
                            AppColors::mutedText));
    // Without an explicit choice, a resolved track shows its first candidate as selected. With
    // three candidates, an unset index and a resolved track, radio 0 is filled and the others,
    // skip included, are empty. With no resolved track either, none is filled. This affects the
    // display only; the entry is not changed.
    std::optional<int> selected = entry.selectedCandidateIndex;
    if (!selected && entry.resolvedTrack) selected = 0;
    for (int c = 0; c < entry.candidates.size(); ++c) {
      const auto& track = entry.candidates[c];
      // The row numbers are copied into the callback. A pick is not drawn here: the cubit takes
      // it, and its state change rebuilds the list with the new mark.
      auto* tile = new ClickRow([this, index, c] { import_->pickCandidate(index, c); }, box);
      auto* line = new QHBoxLayout(tile);
      line->setContentsMargins(4, 4, 4, 4);
      line->addWidget(new Radio(selected == c, kAccent, tile));
      const QString art = track.thumbnail().url();
      line->addWidget(new RoundedImage(art.isEmpty() ? std::nullopt : std::optional<QString>(art),
                                       QSize(40, 40), 6, tile));
      auto* texts2 = new QVBoxLayout;
      texts2->addWidget(label(track.title(), AppTextSizes::subtitle, tile,
                              selected == c ? QFont::Bold : QFont::Normal,
                              selected == c ? AppColors::onBackground : AppColors::lightText));
      texts2->addWidget(label(artistsOf(track), AppTextSizes::caption, tile, QFont::Normal,
                              AppColors::mutedText));
      line->addLayout(texts2, 1);
      column->addWidget(tile);
    }
    // Skipping goes through the same call as a candidate, with -1 as the index that the tests
    // above look for.
    auto* skip = new ClickRow([this, index] { import_->pickCandidate(index, -1); }, box);
    auto* line = new QHBoxLayout(skip);
    line->setContentsMargins(4, 4, 4, 4);
    line->addWidget(new Radio(selected == -1, kText, skip));
    line->addWidget(new Mark(Glyph::close, withAlpha(AppColors::onBackground, 0.59), 18, skip));
    auto* skipText = label(texts.importSkipTrack(), AppTextSizes::subtitle, skip);
    QFont italic = skipText->font();
    italic.setItalic(true);
    skipText->setFont(italic);
    line->addWidget(skipText, 1);
    column->addWidget(skip);
  }
  return box;
}

// Replaces the whole body with the view for the current phase. It can run from a click inside the
// very view it removes, as when a review row is toggled, which shapes the way old widgets are
// deleted below.
void ImportProcessScreen::rebuild() {
  if (!import_) return;
  const auto& state = import_->state();
  const auto& texts = textsOf(this);
  static_cast<QLabel*>(titleLabel_)
      ->setText(state.collectionInfo && !state.collectionInfo->title().isEmpty()
                    ? state.collectionInfo->title()
                    : texts.importTitle());
  // The field moves out of the body before the body is emptied, so it keeps its text and is not
  // deleted with the rest.
  url_->setParent(this);
  url_->hide();
  // Everything of the previous view goes, the URL field excepted.
  while (auto* item = bodyLayout_->takeAt(0)) delete item;
  // Direct children are enough, since their own children go with them. They are hidden at once to
  // keep them off the new view and deleted later, because one of them may be the sender of the
  // click being handled.
  for (auto* child : body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == url_) continue;
    child->hide();
    child->deleteLater();
  }
  // Views that do not set these values must not report those of the view before.
  message_.clear();
  progress_.clear();
  saveLabel_.clear();
  canSave_ = false;

  // Shared by the phases that only wait. The equal stretches above and below centre the message in
  // the space left under the header.
  auto loading = [&](const QString& message) {
    view_ = View::loading;
    message_ = message;
    if (state.collectionInfo) bodyLayout_->addWidget(collectionHeader(*state.collectionInfo, body_));
    bodyLayout_->addStretch(1);
    auto* m = label(message, AppTextSizes::body, body_);
    m->setAlignment(Qt::AlignCenter);
    bodyLayout_->addWidget(m);
    bodyLayout_->addStretch(1);
  };

  switch (state.phase) {
    case Phase::idle: {
      view_ = View::urlInput;
      // One part of the free space goes above and two below, so with 300 px to spare the block
      // starts 100 px down.
      bodyLayout_->addStretch(1);
      auto* hint = label(texts.importPasteUrlHint(), AppTextSizes::body, body_);
      hint->setAlignment(Qt::AlignCenter);
      bodyLayout_->addWidget(hint);
      // Changing the parent hides a widget, so the field has to be shown again before it can take
      // the focus.
      url_->setParent(body_);
      url_->show();
      bodyLayout_->addWidget(url_);
      bodyLayout_->addWidget(button(texts.importUrlTitle(), true, [this] { submitUrl(); }, body_));
      bodyLayout_->addStretch(2);
      url_->setFocus();
      break;
    }
    case Phase::checkingUrl:
    case Phase::fetchingInfo:
      loading(texts.importCheckingUrl());
      break;
    case Phase::fetchingTracks:
      loading(texts.importFetchingTracks());
      break;
    case Phase::saving:
      loading(texts.importSavingToLibrary());
      break;
    case Phase::resolving: {
      view_ = View::resolving;
      if (state.collectionInfo) bodyLayout_->addWidget(collectionHeader(*state.collectionInfo, body_));
      // Failed tracks count as handled, so the bar text reaches 100% even if some had no match.
      // With 6 resolved and 2 failed out of 12, 8 / 12 is 0.667 and the text ends in "67%". An
      // empty list gives 0 instead of a division by zero.
      const int done = state.resolvedCount + state.failedCount;
      const int total = int(state.tracks.size());
      const double fraction = total == 0 ? 0.0 : double(done) / total;
      progress_ = texts.importResolvingProgress(done, total) + QStringLiteral("  ") +
                  QString::number(qRound(fraction * 100)) + QStringLiteral("%");
      bodyLayout_->addWidget(label(progress_, AppTextSizes::subtitle, body_));
      auto* scroll = new QScrollArea(body_);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setWidgetResizable(true);
      // Created without a parent; setWidget() below hands it to the scroll area, which then owns
      // it.
      auto* list = new QWidget;
      auto* rows = new QVBoxLayout(list);
      for (const auto& entry : state.tracks) {
        // The glyph tells all states apart, while the colour marks only the finished ones: green
        // or red, and grey for a track that is waiting or being resolved.
        const Glyph glyph = entry.status == Status::resolved  ? Glyph::check
                            : entry.status == Status::failed  ? Glyph::close
                            : entry.status == Status::resolving ? Glyph::swap
                                                               : Glyph::more;
        const QColor color = entry.status == Status::resolved ? kGreen
                             : entry.status == Status::failed
                                 ? kRed
                                 : withAlpha(AppColors::onBackground, 0.47);
        auto* row = new QWidget(list);
        auto* line = new QHBoxLayout(row);
        const QString thumb = entry.item.thumbnailUrl().value_or(QString());
        line->addWidget(new RoundedImage(thumb.isEmpty() ? std::nullopt : std::optional<QString>(thumb),
                                         QSize(48, 48), 8, row));
        auto* lines = new QVBoxLayout;
        lines->addWidget(label(entry.item.title(), AppTextSizes::subtitle, row, QFont::DemiBold));
        lines->addWidget(label(artistsOf(entry.item), AppTextSizes::caption, row, QFont::Normal,
                               AppColors::mutedText));
        line->addLayout(lines, 1);
        line->addWidget(new Mark(glyph, color, 20, row));
        rows->addWidget(row);
      }
      // The stretch takes up the spare height so that a short list stays at the top.
      rows->addStretch(1);
      scroll->setWidget(list);
      bodyLayout_->addWidget(scroll, 1);
      break;
    }
    case Phase::review: {
      view_ = View::review;
      if (state.collectionInfo) bodyLayout_->addWidget(collectionHeader(*state.collectionInfo, body_));
      auto* chips = new QHBoxLayout;
      chips->addWidget(label(QStringLiteral("✓ %1").arg(state.resolvedCount), AppTextSizes::subtitle,
                             body_, QFont::DemiBold, AppColors::success));
      chips->addWidget(label(QStringLiteral("✕ %1").arg(state.failedCount), AppTextSizes::subtitle,
                             body_, QFont::DemiBold, AppColors::error));
      chips->addWidget(label(QStringLiteral("≡ %1").arg(state.tracks.size()), AppTextSizes::subtitle,
                             body_, QFont::DemiBold));
      bodyLayout_->addLayout(chips);
      auto* scroll = new QScrollArea(body_);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setWidgetResizable(true);
      auto* list = new QWidget;
      auto* rows = new QVBoxLayout(list);
      // Counts the tracks that have an effective track at this moment, which is what the save
      // button announces, rather than taking the cubit's resolvedCount. If 3 of 5 tracks have one,
      // the label is made for 3; with 0 the button is disabled.
      int savable = 0;
      for (int i = 0; i < state.tracks.size(); ++i) {
        if (state.tracks[i].effectiveTrack()) ++savable;
        rows->addWidget(reviewRow(i, state.tracks[i], list));
      }
      rows->addStretch(1);
      scroll->setWidget(list);
      bodyLayout_->addWidget(scroll, 1);
      saveLabel_ = texts.importSaveTracks(savable);
      canSave_ = savable > 0;
      auto* bar = new QHBoxLayout;
      // Stretches of 1 and 2 give the save button twice the share of the cancel button. Cancelling
      // resets the cubit, and the view follows from its new state.
      bar->addWidget(button(texts.buttonCancel(), false, [this] { import_->reset(); }, body_), 1);
      auto* save = button(saveLabel_, true, [this] {
        plugins::startDetached(import_->saveToLibrary());
      }, body_);
      save->setEnabled(canSave_);
      bar->addWidget(save, 2);
      bodyLayout_->addLayout(bar);
      break;
    }
    case Phase::done: {
      view_ = View::done;
      message_ = texts.importTracksSaved(state.resolvedCount);
      bodyLayout_->addStretch(1);
      auto* check = new Mark(Glyph::check, kGreen, 72, body_);
      bodyLayout_->addWidget(check, 0, Qt::AlignHCenter);
      auto* m = label(message_, AppTextSizes::heading, body_, QFont::Bold);
      m->setAlignment(Qt::AlignCenter);
      bodyLayout_->addWidget(m);
      if (state.collectionInfo && !state.collectionInfo->title().isEmpty()) {
        auto* t = label(state.collectionInfo->title(), AppTextSizes::subtitle, body_, QFont::Normal,
                        AppColors::mutedText);
        t->setAlignment(Qt::AlignCenter);
        bodyLayout_->addWidget(t);
      }
      // Closing is left to the owner through onClose_, and without such a callback the button does
      // nothing. The button below keeps the page open and resets the cubit for another import.
      bodyLayout_->addWidget(button(texts.importDone(), true, [this] {
        if (onClose_) onClose_();
      }, body_));
      bodyLayout_->addWidget(button(texts.importMore(), false, [this] { import_->reset(); }, body_));
      bodyLayout_->addStretch(1);
      break;
    }
    case Phase::error: {
      view_ = View::error;
      // The same translation as in the snackbar, with a general text when the cubit gives no
      // message.
      message_ = state.error ? localizedImportError(texts, *state.error) : texts.importUnknownError();
      bodyLayout_->addStretch(1);
      bodyLayout_->addWidget(new Mark(Glyph::warning, kRed, 56, body_), 0, Qt::AlignHCenter);
      auto* m = label(message_, AppTextSizes::body, body_);
      m->setAlignment(Qt::AlignCenter);
      bodyLayout_->addWidget(m);
      // Retrying runs detached and leaves it to the cubit where to resume, while cancelling resets
      // the import.
      bodyLayout_->addWidget(button(texts.importTryAgain(), true, [this] {
        plugins::startDetached(import_->retry());
      }, body_));
      bodyLayout_->addWidget(button(texts.buttonCancel(), false, [this] { import_->reset(); }, body_));
      bodyLayout_->addStretch(1);
      break;
    }
  }
}

void ImportProcessScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Paints the page's own background, which also shows at the sides of the body when the window is
  // wider than it.
  p.fillRect(rect(), kBackground);
}

}  // namespace corvane::app
