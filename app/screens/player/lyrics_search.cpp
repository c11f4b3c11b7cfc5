/*
 * Searches the lyrics plug-ins for the typed text and stores the chosen lyrics for a track. Each
 * text change goes through rebuildBody, which waits out a pause before debouncedSearch asks the
 * plug-ins one by one and showResults lists the matches as cards. Tapping a card fetches and
 * stores its lyrics directly, while the preview sheet fetches them first and stores them on its
 * button. Both paths ask the page for the target track and then close it. A generation counter
 * drops outdated searches, and guarded pointers are checked after each wait because the widgets
 * may be gone by then.
 */
#include "app/screens/player/lyrics_search.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/blocs/lyrics/lyrics_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/app_theme.h"
#include "app/core/utils/settle.h"
#include "app/navigation/navigator.h"
#include "app/screens/player/player_views_kit.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/sheets/sheet_kit.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/plugin/plugin_service.h"
#include "app/screens/widgets/field_clear_button.h"

namespace corvane::app {

using namespace bridge;
using player_views::viewLabel;
using player_views::viewLine;

namespace {

constexpr const char* kLyricsSearchLog = "LyricsSearch";
constexpr int kCardGap = 12;
constexpr int kMaxListWidth = 800;
constexpr int kPreviewButton = 38;
constexpr int kApplyHeight = 54;
constexpr int kPreviewMaxWidth = 760;

QString collapse(const QString& text) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  return QString(text).replace(spaces, QStringLiteral(" ")).trimmed();
}

}  // namespace

// Commas separate parts, blank parts vanish and the rest is joined by single spaces: "Blue , Ann,,
// 1999" becomes "Blue Ann". Text made only of commas and spaces gives an empty query.
QString sanitizeLyricsQueryText(const QString& text) {
  const QString collapsed = collapse(text);
  if (collapsed.isEmpty()) return collapsed;
  QStringList parts;
  for (const QString& part : collapsed.split(u',')) {
    const QString trimmed = part.trimmed();
    if (!trimmed.isEmpty()) parts << trimmed;
  }
  static const QRegularExpression year(QStringLiteral("^(?:19|20)\\d{2}$"));
  // A year from 1900 to 2099 is dropped only as the last of several parts, so a song called "1999"
  // can still be searched for.
  if (parts.size() > 1 && year.match(parts.last()).hasMatch()) parts.removeLast();
  return collapse(parts.join(u' '));
}

// Joins title, artists and album in that order, leaving out blank ones. Spaces join them, so a
// trailing year is dropped only when a comma sets it apart: title "Blue", artist "Ann" and album
// "Hits, 1999" give "Blue Ann Hits".
QString buildLyricsSearchSeedQuery(const std::optional<QString>& album, const QStringList& artists,
                                   const QString& title) {
  QStringList names;
  for (const QString& name : artists) {
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) names << trimmed;
  }
  QStringList pieces;
  for (const QString& piece : {title, names.join(u' '), album.value_or(QString())}) {
    if (!piece.trimmed().isEmpty()) pieces << piece;
  }
  return sanitizeLyricsQueryText(pieces.join(u' '));
}

// ---- The page

LyricsSearchDelegate::LyricsSearchDelegate(QString mediaId, QString fieldLabel, QString query,
                                           Services services, QWidget* parent)
    : QWidget(parent), mediaId_(std::move(mediaId)), services_(std::move(services)) {
  setObjectName(QStringLiteral("lyricsSearchPage"));
  // A QWidget subclass needs this attribute to paint a style sheet background. The selector by
  // object name keeps that background off the child widgets.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#lyricsSearchPage { background: %1; }")
                    .arg(AppColors::background.name()));
  const auto& t = textsOf(this);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("lyricsSearchBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(AppSpacing::s, AppSpacing::s, AppSpacing::s, AppSpacing::s);
  row->setSpacing(AppSpacing::s);
  back_ = new IconButton(Glyph::back, t.settingsBack(), [this] { closePage(); }, bar, 40,
                         AppColors::lightText);
  row->addWidget(back_);
  field_ = new QLineEdit(bar);
  field_->setObjectName(QStringLiteral("lyricsSearchField"));
  field_->setPlaceholderText(fieldLabel);
  field_->setFont(pixelFont(AppTextSizes::large));
  field_->setFrame(false);
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; "
                                       "color: %1; }")
                            .arg(AppColors::lightText.name()));
  QPalette palette = field_->palette();
  palette.setColor(QPalette::PlaceholderText, withAlpha(AppColors::lightText, 0.5));
  field_->setPalette(palette);
  field_->setText(query);
  row->addWidget(field_, 1);
  clear_ = new FieldClearButton(field_);
  page->addWidget(bar);

  bodyHost_ = new QVBoxLayout;
  bodyHost_->setContentsMargins(0, 0, 0, 0);
  page->addLayout(bodyHost_, 1);

  // Connected after the initial text is set, so the first query is handled once, by the direct
  // call below. That query waits out the same pause as typed text.
  connect(field_, &QLineEdit::textChanged, this, [this] { rebuildBody(); });
  rebuildBody();
  field_->setFocus();
}

LyricsSearchDelegate::~LyricsSearchDelegate() {
  // Searches still under way end without touching the page.
  ++generation_;
}

// The track playing now wins over the one the page was opened for, and the answer can change while
// the page is open. The opening id serves when there is no player or its current id is empty.
QString LyricsSearchDelegate::targetMediaId() const {
  if (services_.player) {
    const QString playing = services_.player->musicPlayer().currentMedia().id();
    if (!playing.isEmpty()) return playing;
  }
  return mediaId_;
}

void LyricsSearchDelegate::closePage() {
  // A close callback replaces the navigator altogether; returning here keeps the page from being
  // closed twice.
  if (services_.close) {
    services_.close();
    return;
  }
  if (Navigator* navigator = navigatorOf(this)) navigator->pop();
}

void LyricsSearchDelegate::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    closePage();
    return;
  }
  QWidget::keyPressEvent(event);
}

void LyricsSearchDelegate::setBody(QWidget* body) {
  // The old body is destroyed on a later turn of the event loop, so it is still alive while the
  // new one is added.
  if (body_) body_->deleteLater();
  body_ = body;
  bodyHost_->addWidget(body_);
}

QString LyricsSearchDelegate::boardMessage() const {
  // The prompt and the no-results board are themselves the body; the search among its children
  // covers a nested board. While waiting or showing cards the message is empty.
  auto* board = body_ ? qobject_cast<SignBoardWidget*>(body_) : nullptr;
  if (!board) board = body_ ? body_->findChild<SignBoardWidget*>() : nullptr;
  return board ? board->message() : QString();
}

QList<LyricsResultCard*> LyricsSearchDelegate::cards() const {
  return body_ ? body_->findChildren<LyricsResultCard*>() : QList<LyricsResultCard*>{};
}

void LyricsSearchDelegate::rebuildBody() {
  const QString query = field_->text();
  // Each change of text makes earlier timers and running searches stale. If "a" took number 5 and
  // "ab" takes 6, the timer of "a" finds 5 and stops.
  const int generation = ++generation_;
  results_.clear();
  // The counter has already moved on, so a search still running cannot replace this prompt.
  if (query.trimmed().isEmpty()) {
    searching_ = false;
    setBody(new SignBoardWidget(textsOf(this).lyricsSearchEmptyPrompt(), Glyph::search, this));
    return;
  }
  searching_ = true;
  auto* waiting = new QWidget(this);
  auto* centre = new QVBoxLayout(waiting);
  centre->addWidget(new ProgressSpinner(AppColors::accent, 32, 3, waiting), 0, Qt::AlignCenter);
  setBody(waiting);
  // Only the text that stood still for the pause reaches the plug-ins.
  QTimer::singleShot(debounceMs, this, [this, generation, query] {
    if (generation != generation_) return;
    // A QCoro task starts at once and keeps running after its task object is dropped, so the local
    // need not be kept.
    auto searching = debouncedSearch(query);
  });
}

QCoro::Task<> LyricsSearchDelegate::debouncedSearch(QString query) {
  // Taken before the first wait, so it names the text this search belongs to.
  const int generation = generation_;
  ++searchesRun_;
  QPointer<LyricsSearchDelegate> self(this);
  auto asking = searchPlugins(services_.plugins, services_.db, query);
  QList<LyricsSearchResult> found = co_await asking;
  // The pointer comes first, since the counter cannot be read from a destroyed page. A stale
  // search leaves the results and the waiting state to its successor.
  if (!self || self->generation_ != generation) co_return;
  self->results_ = std::move(found);
  self->searching_ = false;
  self->showResults(query);
}

void LyricsSearchDelegate::showResults(const QString& query) {
  const auto& t = textsOf(this);
  if (results_.isEmpty()) {
    setBody(new SignBoardWidget(t.lyricsSearchNoResults(query.trimmed()), Glyph::search, this));
    return;
  }
  auto* scroll = pageScrollArea(this);
  scroll->setObjectName(QStringLiteral("lyricsSearchResults"));
  // Under the page from the start: the cards read their texts from its scope as they are made.
  auto* content = new QWidget(scroll);
  QVBoxLayout* column = centredColumn(
      content, kMaxListWidth, {AppSpacing::l, AppSpacing::l, AppSpacing::l, AppSpacing::xl});
  column->setSpacing(kCardGap);
  // The cards belong to the column's own widget, which need not be the content widget passed in.
  QWidget* list = column->parentWidget();
  for (const auto& result : results_) column->addWidget(new LyricsResultCard(result, *this, list));
  // Takes up the spare height, so a short list stays at the top.
  column->addStretch(1);
  setPageContent(scroll, content);
  setBody(scroll);
}

// Gives the plug-ins to ask, in order. The stored priority list decides if at least one of its
// entries is loaded; otherwise every loaded lyrics provider is used. Only the arguments are read,
// so the work can go on after the page closes.
QCoro::Task<QStringList> LyricsSearchDelegate::lyricsPluginIds(plugins::PluginService* plugins,
                                                               db::DbFuture db) {
  if (!plugins) co_return QStringList{};
  QStringList priority;
  auto reading = settle(db::SettingsDAO(db).getSettingStr(QStringLiteral("lyricsPriority")));
  const auto stored = co_await reading;
  // Three cases count as no priority: the read failed, nothing is stored, or the stored text is
  // empty.
  if (!stored.failed() && *stored.value && !(*stored.value)->isEmpty()) {
    const QJsonDocument doc = QJsonDocument::fromJson((*stored.value)->toUtf8());
    // One entry that is not a string discards the whole list, as does text that is not a JSON
    // array.
    bool allTexts = doc.isArray();
    QStringList listed;
    for (const auto& entry : doc.array()) {
      if (!entry.isString()) allTexts = false;
      listed << entry.toString();
    }
    if (allTexts) priority = listed;
  }
  const QStringList loaded = plugins->getLoadedPlugins();
  QStringList answer;
  // Keeps the stored order and skips what is not loaded. With "a" and "b" stored and "b" and "c"
  // loaded, only "b" is asked.
  for (const QString& id : priority)
    if (loaded.contains(id)) answer << id;
  if (!answer.isEmpty()) co_return answer;
  auto listing = settle(plugins->getAvailablePlugins());
  const auto available = co_await listing;
  // A failed listing ends as an empty list, which the page shows as no results.
  if (available.failed()) {
    log::info(kLyricsSearchLog, "Failed to enumerate lyrics plugins: " + available.errorText());
    co_return QStringList{};
  }
  for (const auto& info : *available.value) {
    if (info->pluginType() != PluginType::lyricsProvider) continue;
    const QString id = info->manifest().id();
    if (loaded.contains(id)) answer << id;
  }
  co_return answer;
}

// Asks the plug-ins one after another, so matches stay grouped in plug-in order and a slow one
// delays the rest. Matches found by several plug-ins are all kept.
QCoro::Task<QList<LyricsSearchResult>> LyricsSearchDelegate::searchPlugins(
    plugins::PluginService* plugins, db::DbFuture db, QString query) {
  const QString q = sanitizeLyricsQueryText(query);
  if (q.trimmed().isEmpty()) co_return QList<LyricsSearchResult>{};
  auto ordering = lyricsPluginIds(plugins, db);
  const QStringList ids = co_await ordering;
  QList<LyricsSearchResult> results;
  // Without a plug-in service the id list is empty, so the loop never reaches the null pointer.
  for (const QString& id : ids) {
    auto asking = settle(
        plugins->execute(id, PluginRequest_LyricsProvider(LyricsProviderCommand_Search(q))));
    const auto answer = co_await asking;
    // One failing plug-in costs only its own matches; the others are still asked.
    if (answer.failed()) {
      log::info(kLyricsSearchLog, "Lyrics search failed for " + id + ": " + answer.errorText());
      continue;
    }
    if (!answer.value->is<PluginResponse_LyricsSearchResults>()) continue;
    // The id travels with the match because the full lyrics must later be requested from the
    // plug-in that found it.
    for (const auto& match : answer.value->as<PluginResponse_LyricsSearchResults>().field0())
      results << LyricsSearchResult{match, id};
  }
  co_return results;
}

// The text comes from the fetched lyrics, but title, artist, album and length come from the search
// match. The media id ties the result to the track it is meant for.
app::Lyrics LyricsSearchDelegate::toLyrics(const PluginLyrics& lyrics, const LyricsMatch& match,
                                      const QString& mediaId) {
  return pluginLyricsToLyrics(lyrics, match.album(), match.artist(), match.durationMs(), mediaId,
                              match.title());
}

// ---- A result card

LyricsResultCard::LyricsResultCard(LyricsSearchResult result, LyricsSearchDelegate& page,
                                   QWidget* parent)
    : Clickable(parent), result_(std::move(result)), page_(page) {
  setObjectName(QStringLiteral("lyricsResultCard"));
  const auto& t = textsOf(this);
  const bool synced = result_.match.syncType() != LyricsSyncType::none;
  setAccessibleName(result_.match.title());
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(AppSpacing::m + AppSpacing::xxs, AppSpacing::m,
                          AppSpacing::s + AppSpacing::xxs, AppSpacing::m);
  row->setSpacing(AppSpacing::m);
  kind_ = new QLabel(this);
  kind_->setFixedSize(28, 28);
  kind_->setAlignment(Qt::AlignCenter);
  kind_->setPixmap(glyphIcon(synced ? Glyph::lyrics : Glyph::file,
                             synced ? AppColors::accent : withAlpha(AppColors::text, 0.7), 24)
                       .pixmap(24, 24));
  row->addWidget(kind_);
  spinner_ = new ProgressSpinner(AppColors::accent, 22, 2.5, this);
  // The spinner shares the place of the kind icon; setBusy shows one and hides the other.
  spinner_->hide();
  row->addWidget(spinner_);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(AppSpacing::xxs);
  auto* head = new QHBoxLayout;
  head->setSpacing(AppSpacing::s);
  auto* title = viewLine(QStringLiteral("lyricsResultTitle"), AppTextSizes::body, QFont::Bold,
                         AppColors::lightText, this);
  player_views::setElidedText(title, result_.match.title());
  // The tag follows the title: the title is no wider than its text, and what the row has over
  // goes after the tag.
  title->setMaximumWidth(title->fontMetrics().horizontalAdvance(result_.match.title()) + 1);
  head->addWidget(title, 1);
  if (synced) {
    auto* tag = viewLabel(QStringLiteral("lyricsResultSynced"), AppTextSizes::tiny, QFont::Bold,
                          AppColors::accent, this);
    tag->setText(t.lyricsSearchSynced());
    head->addWidget(tag, 0);
  }
  head->addStretch(0);
  texts->addLayout(head);
  auto* artist = viewLine(QStringLiteral("lyricsResultArtist"), AppTextSizes::small,
                          QFont::Normal, withAlpha(AppColors::text, 0.7), this);
  player_views::setElidedText(artist, result_.match.artist());
  texts->addWidget(artist);
  row->addLayout(texts, 1);

  preview_ = new IconButton(Glyph::search, t.lyricsSearchPreviewTooltip(), [this] {
    if (busy_) return;
    auto* sheet = new LyricsPreviewSheet(result_, page_, nullptr);
    pushSheet(this, sheet, 0.54);
  }, this, kPreviewButton);
  preview_->setObjectName(QStringLiteral("lyricsPreviewButton"));
  row->addWidget(preview_);
  // The preview button is a child with its own click handler, so this covers clicks on the rest of
  // the card.
  connect(this, &QAbstractButton::clicked, this, [this] { auto applying = applyDirectly(); });
}

QSize LyricsResultCard::sizeHint() const { return {400, 68}; }

void LyricsResultCard::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(withAlpha(AppColors::onBackground, 0.08), 1));
  // A busy card does not brighten under the pointer.
  painter.setBrush(isHovered() && !busy_ ? withAlpha(AppColors::onBackground, 0.08)
                                         : withAlpha(AppColors::onBackground, 0.05));
  // The half-pixel inset centres the one-pixel outline on the pixels, so it is neither cut off nor
  // blurred along the edges.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  // Qt allows one active painter per widget, so this one ends before the base class paints.
  painter.end();
  Clickable::paintEvent(event);
}

// The card itself stays enabled and still gets clicks; applyDirectly turns them away by the busy
// flag.
void LyricsResultCard::setBusy(bool busy) {
  busy_ = busy;
  kind_->setVisible(!busy);
  spinner_->setVisible(busy);
  preview_->setEnabled(!busy);
  setCursor(busy ? Qt::BusyCursor : Qt::PointingHandCursor);
  update();
}

QCoro::Task<> LyricsResultCard::applyDirectly() {
  if (busy_) co_return;
  setBusy(true);
  // Editing the query replaces the cards during the fetch, so both card and page may be gone when
  // the answer comes. In that case nothing is stored.
  QPointer<LyricsResultCard> self(this);
  QPointer<LyricsSearchDelegate> page(&page_);
  // A copy held by the coroutine, still valid after the wait even if the card is not.
  const LyricsSearchResult result = result_;
  auto* plugins = page_.services().plugins;
  auto fetching = settle(plugins->execute(
      result.pluginId,
      PluginRequest_LyricsProvider(LyricsProviderCommand_GetLyricsById(result.match.id()))));
  const auto answer = co_await fetching;
  if (!self || !page) co_return;
  const auto& t = textsOf(self);
  // Any other answer is no lyrics either: the card becomes usable again.
  if (answer.failed() || !answer.value->is<PluginResponse_LyricsById>()) {
    if (answer.failed())
      log::info(kLyricsSearchLog,
                "Lyrics fetch failed for " + result.pluginId + ": " + answer.errorText());
    self->setBusy(false);
    SnackbarService::showMessage(t.lyricsSearchFetchFailed());
    co_return;
  }
  // Asked for after the fetch, so the lyrics go to the track playing at that moment, not at the
  // tap.
  const QString target = page->targetMediaId();
  const app::Lyrics lyrics = LyricsSearchDelegate::toLyrics(
      answer.value->as<PluginResponse_LyricsById>().field0(), result.match, target);
  // Storing is started but not awaited, so the page closes without waiting for the database.
  if (auto* cubit = page->services().lyrics) auto storing = cubit->setLyricsToDB(lyrics, target);
  SnackbarService::showMessage(t.lyricsSearchApplied());
  page->closePage();
}

// ---- The preview sheet

LyricsPreviewSheet::LyricsPreviewSheet(LyricsSearchResult result, LyricsSearchDelegate& page,
                                       QWidget* parent)
    : QWidget(parent), result_(std::move(result)), page_(&page) {
  setObjectName(QStringLiteral("lyricsPreviewSheet"));
  // The sheet is made without a parent, so its texts are read through the page, which already has
  // its place in the window.
  const auto& t = textsOf(&page);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(AppSpacing::l + AppSpacing::xs, AppSpacing::s + AppSpacing::xxs,
                             AppSpacing::l + AppSpacing::xs, AppSpacing::l);
  column->setSpacing(AppSpacing::s + AppSpacing::xxs);
  auto* handle = new QWidget(this);
  handle->setFixedSize(40, 4);
  handle->setAttribute(Qt::WA_StyledBackground);
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(withAlpha(AppColors::text, 0.3).name(QColor::HexArgb)));
  column->addWidget(handle, 0, Qt::AlignHCenter);
  auto* head = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(AppSpacing::xxs);
  auto* caption = viewLabel(QStringLiteral("lyricsPreviewCaption"), AppTextSizes::caption,
                            QFont::Bold, withAlpha(AppColors::text, 0.6), this);
  caption->setText(t.lyricsSearchPreview());
  titles->addWidget(caption);
  auto* title = viewLine(QStringLiteral("lyricsPreviewTitle"), AppTextSizes::heading,
                         QFont::Bold, AppColors::lightText, this);
  player_views::setElidedText(title, result_.match.title());
  titles->addWidget(title);
  head->addLayout(titles, 1);
  head->addWidget(new IconButton(Glyph::close, t.captionClose(), [this] {
    if (auto* route = ModalRoute::of(this)) route->pop();
  }, this, 40));
  column->addLayout(head);
  body_ = new QVBoxLayout;
  spinner_ = new ProgressSpinner(AppColors::accent, 32, 3, this);
  body_->addWidget(spinner_, 1, Qt::AlignCenter);
  column->addLayout(body_, 1);
  // Started last, because the outcome needs the spinner and the body layout to exist.
  auto fetching = fetch();
}

QSize LyricsPreviewSheet::sizeHint() const {
  // 85 % of the window's height.
  const QWidget* route = ModalRoute::of(this);
  // The route gives the height when the sheet is inside one, otherwise the page does: 800 gives
  // 680. With neither, 600 is used.
  const QWidget* over = route ? route : page_.data();
  const int natural = over ? int(over->height() * 0.85) : 600;
  return sheetSize(this, page_, kPreviewMaxWidth, natural);
}

void LyricsPreviewSheet::paintEvent(QPaintEvent*) { paintSheetPanel(this, rect(), 20, false); }

QCoro::Task<> LyricsPreviewSheet::fetch() {
  QPointer<LyricsPreviewSheet> self(this);
  if (!page_) co_return;
  auto* plugins = page_->services().plugins;
  // Copied so that the request and the later conversion do not depend on the sheet's member across
  // the wait.
  const LyricsSearchResult result = result_;
  auto fetching = settle(plugins->execute(
      result.pluginId,
      PluginRequest_LyricsProvider(LyricsProviderCommand_GetLyricsById(result.match.id()))));
  const auto answer = co_await fetching;
  if (!self) co_return;
  // The lyrics stay unset on a failure, on an answer of another kind or when the page is gone.
  // showOutcome turns each of these into the same failure board.
  if (!answer.failed() && answer.value->is<PluginResponse_LyricsById>() && self->page_) {
    self->lyrics_ = LyricsSearchDelegate::toLyrics(
        answer.value->as<PluginResponse_LyricsById>().field0(), result.match,
        self->page_->targetMediaId());
  }
  self->loading_ = false;
  self->showOutcome();
}

// Meant to run once per sheet, as it adds to the body without removing earlier content.
void LyricsPreviewSheet::showOutcome() {
  spinner_->hide();
  const auto& t = textsOf(this);
  // Lyrics of nothing but whitespace count as a failed load, so no apply button appears for them.
  const bool hasText = lyrics_ && !lyrics_->lyricsPlain().trimmed().isEmpty();
  if (!hasText) {
    body_->addWidget(new SignBoardWidget(t.lyricsSearchPreviewLoadFailed(), Glyph::lyrics, this), 1);
    return;
  }
  auto* scroll = pageScrollArea(this);
  text_ = viewLabel(QStringLiteral("lyricsPreviewText"), PlayerViewsTheme::preview, QFont::Normal,
                    AppColors::lightText, nullptr);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text_->setTextFormat(Qt::RichText);
  // Escaping must come before the line breaks are inserted, or the break tags would show as text:
  // "a < b" followed by a new line becomes "a &lt; b<br>". Rich text is used because the line
  // height is set through the markup.
  text_->setText(QStringLiteral("<p align=\"center\" style=\"line-height:180%\">") +
                 lyrics_->lyricsPlain().toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                 QStringLiteral("</p>"));
  setPageContent(scroll, text_);
  body_->addWidget(scroll, 1);
  auto* apply = new QPushButton(t.lyricsSearchApplyAction(), this);
  apply->setObjectName(QStringLiteral("lyricsApplyButton"));
  apply->setFixedHeight(kApplyHeight);
  apply->setFont(pixelFont(AppTextSizes::large, QFont::Bold));
  apply->setCursor(Qt::PointingHandCursor);
  apply->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                      "border-radius: 16px; }")
                           .arg(AppColors::accent.name(), AppColors::lightText.name()));
  connect(apply, &QPushButton::clicked, this, [this] { applyLyrics(); });
  apply_ = apply;
  body_->addWidget(apply);
}

void LyricsPreviewSheet::applyLyrics() {
  if (!lyrics_ || !page_) return;
  // Asked for again, since another track may have started since the fetch; the copy is made for
  // the new target.
  const QString target = page_->targetMediaId();
  if (auto* cubit = page_->services().lyrics)
    auto storing = cubit->setLyricsToDB(lyrics_->copyWith(target), target);
  SnackbarService::showMessage(textsOf(this).lyricsSearchApplied());
  // Popping the route may destroy this sheet and its member with it, so a local guarded pointer
  // carries the page past that point. The sheet leaves before the page beneath it is closed.
  QPointer<LyricsSearchDelegate> page = page_;
  if (auto* route = ModalRoute::of(this)) route->pop();
  if (page) page->closePage();
}

}  // namespace corvane::app
