/*
 * Turns the suggestion holder's state into a column of clickable rows, with a parallel list of
 * ready searches for callers that work by index. A state change discards the old rows and builds
 * new ones: the searches are collected first, then the widgets are added in the same order, so row
 * i stands for entry i. Row clicks leave through the callbacks in Actions, while removing a past
 * search goes to the holder as an event. The highlight is set from outside and is put back after a
 * rebuild that yields entries.
 */
#include "app/screens/search/search_suggestion_panel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/blocs/search_suggestions/search_suggestion_bloc.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/search/search_kit.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/icon_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"

namespace corvane::app {

using search_kit::pixelFont;
using search_kit::withAlpha;

namespace {

using bridge::ContentSearchFilter;
using bridge::EntityType;



// One row: a leading picture, a title (and subtitle), an optional kind pill, an optional
// trailing button. Tinted while the keyboard highlight is on it.
class SuggestionRow : public Clickable {
 public:
  // Only the picture and trailing buttons are child widgets; title, subtitle and pill are painted
  // by paintContent in the gap between them.
  SuggestionRow(QWidget* leading, QString title, std::optional<QString> subtitle, QString pill,
                QWidget* parent)
      : Clickable(parent), title_(std::move(title)), subtitle_(std::move(subtitle)),
        pill_(std::move(pill)) {
    // A click moves the focus here, off the search field.
    setFocusPolicy(Qt::StrongFocus);
    // What counts is whether a subtitle was passed, not its text: an empty string still gives the
    // 58-pixel row that fits a 42-pixel picture, and nullopt gives the 48-pixel one.
    setFixedHeight(subtitle_ ? 58 : 48);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(title_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AppSpacing::m, 0, AppSpacing::s, 0);
    row->setSpacing(AppSpacing::m);
    // Without this the picture would take the presses on it, and the row would not be clicked
    // there.
    leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(leading, 0, Qt::AlignVCenter);
    // Pushes whatever addTrailing appends later to the right edge.
    row->addStretch(1);
    trailing_ = row;
  }
  void addTrailing(QWidget* button) { trailing_->addWidget(button, 0, Qt::AlignVCenter); }
  void setHighlighted(bool on) {
    if (on == highlighted_) return;
    highlighted_ = on;
    update();
  }
  bool highlighted() const { return highlighted_; }

 protected:
  // Works inwards from the right: the trailing button, then the pill, each lower the right limit,
  // and the texts are elided to what is left. For a 400-pixel entity row with a pill text 30 wide,
  // right starts at 388, the pill takes 342 to 388, right drops to 334, and with left at 66 the
  // texts get 268 pixels.
  void paintContent(QPainter& p) override {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = subtitle_ ? 16 : 14;
    QPainterPath path;
    // The layout puts no space between rows, so this 2-pixel inset at top and bottom is what
    // separates the tints of neighbours.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), radius, radius);
    if (highlighted_ || isHovered()) {
      p.fillPath(path, withAlpha(AppColors::text, highlighted_ ? 0.10 : 0.05));
      if (highlighted_) p.strokePath(path, QPen(withAlpha(AppColors::accent, 0.5), 1));
    }
    // Margin, picture width and gap: 66 with the 42-pixel picture, 44 with the 20-pixel glyph. The
    // layout in the constructor takes its margin and spacing from AppSpacing::m, so a change there
    // or to a picture size has to be carried over here.
    const int left = subtitle_ ? 12 + 42 + 12 : 12 + 20 + 12;
    int right = width() - 12;
    for (auto* child : findChildren<IconButton*>()) right = std::min(right, child->x() - 8);
    const QFont pillFont = pixelFont(AppTextSizes::tiny, QFont::DemiBold);
    if (!pill_.isEmpty()) {
      const int pw = QFontMetrics(pillFont).horizontalAdvance(pill_) + 16;
      const QRectF pillBox(right - pw, height() / 2.0 - 11, pw, 22);
      QPainterPath pillPath;
      pillPath.addRoundedRect(pillBox, pillBox.height() / 2, pillBox.height() / 2);
      p.fillPath(pillPath, withAlpha(AppColors::secondAccent, 0.18));
      p.setFont(pillFont);
      p.setPen(AppColors::text);
      p.drawText(pillBox, Qt::AlignCenter, pill_);
      right -= pw + 8;
    }
    // A very narrow row would otherwise give a negative width.
    const int w = std::max(0, right - left);
    const QFont titleFont = pixelFont(AppTextSizes::subtitle, QFont::Medium);
    p.setFont(titleFont);
    p.setPen(AppColors::text);
    if (!subtitle_ || subtitle_->isEmpty()) {
      p.drawText(QRect(left, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, w));
      return;
    }
    // The two lines sit around the middle: at height 58 the title takes 10 to 29 and the subtitle
    // 30 to 47.
    p.drawText(QRect(left, height() / 2 - 19, w, 19), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, w));
    const QFont subFont = pixelFont(AppTextSizes::caption);
    p.setFont(subFont);
    p.setPen(withAlpha(AppColors::text, 0.6));
    p.drawText(QRect(left, height() / 2 + 1, w, 17), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(subFont).elidedText(*subtitle_, Qt::ElideRight, w));
  }

 private:
  QString title_;
  std::optional<QString> subtitle_;
  QString pill_;
  // The layout of the whole row, picture and stretch included, not just of the buttons.
  QHBoxLayout* trailing_;
  bool highlighted_ = false;
};

// A glyph as a row's leading picture. At 20 pixels it is the bare glyph; above 24 it gets a tinted
// tile, with the glyph kept at 20 and centred, so a 42-pixel box draws it at offset 11.
class SearchSuggestionPanelGlyphBox : public QWidget {
 public:
  SearchSuggestionPanelGlyphBox(Glyph glyph, int size, QWidget* parent)
      : QWidget(parent), glyph_(glyph) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (width() > 24) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), AppRadii::small, AppRadii::small);
      p.fillPath(path, withAlpha(AppColors::text, 0.08));
    }
    const qreal g = std::min(20, width());
    paintGlyph(p, glyph_, QRectF((width() - g) / 2, (height() - g) / 2, g, g),
               withAlpha(AppColors::text, 0.7));
  }

 private:
  Glyph glyph_;
};

QLabel* header(const QString& title, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Set before the text, so that a title is never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(upperCased(parent, title));
  QFont font = pixelFont(AppTextSizes::caption, QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  label->setFont(font);
  setTextColor(label, withAlpha(AppColors::text, 0.6));
  label->setContentsMargins(AppSpacing::m, AppSpacing::s, 0, AppSpacing::xs);
  return label;
}

// Takes the first "query" pair; an entry without one yields an empty string.
QString pastQuery(const db::SearchEntry& entry) {
  for (const auto& [key, value] : entry) {
    if (key == QStringLiteral("query")) return value;
  }
  return {};
}

QString pillFor(EntityType kind, const l10n::AppLocalizations& t) {
  switch (kind) {
    case EntityType::track: return t.searchTracks();
    case EntityType::album: return t.searchAlbums();
    case EntityType::artist: return t.searchArtists();
    case EntityType::playlist: return t.searchPlaylists();
    case EntityType::genre: return QStringLiteral("Genre");
    default: return QStringLiteral("Result");
  }
}

}  // namespace

QString normalizeQuery(const QString& text) { return text.simplified(); }

// Kinds without a filter of their own, such as genre, are searched across everything.
ContentSearchFilter filterFor(EntityType kind) {
  switch (kind) {
    case EntityType::track: return ContentSearchFilter::track;
    case EntityType::album: return ContentSearchFilter::album;
    case EntityType::artist: return ContentSearchFilter::artist;
    case EntityType::playlist: return ContentSearchFilter::playlist;
    default: return ContentSearchFilter::all;
  }
}

// Title "Blue Moon" with subtitle "Album • Blue Moon • 1999" becomes "Blue Moon album 1999": the
// bullets go first, then the repeated title, then the blanks left behind are collapsed. The title
// keeps its case.
QString entitySearchQuery(const bridge::EntitySuggestion& entity) {
  QStringList parts;
  const QString title = entity.title().trimmed();
  if (!title.isEmpty()) parts << title;
  if (entity.subtitle() && !entity.subtitle()->isEmpty()) {
    static const QRegularExpression notWord(QStringLiteral("[^A-Za-z0-9_\\s]+"));
    QString sub = entity.subtitle()->toLower().simplified();
    sub.remove(notWord);
    const QString lowerTitle = title.toLower();
    if (!lowerTitle.isEmpty()) sub.remove(lowerTitle);
    sub = sub.simplified();
    // A subtitle written wholly in another script, or one that only repeats the title, has nothing
    // left by now and adds no part.
    if (!sub.isEmpty()) parts << sub;
  }
  return normalizeQuery(parts.join(u' '));
}

SearchSuggestionPanel::SearchSuggestionPanel(SearchSuggestionBloc& bloc, Actions actions,
                                             QWidget* parent)
    : QWidget(parent), bloc_(bloc), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("searchSuggestionPanel"));
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(AppSpacing::m, AppSpacing::m, AppSpacing::m, 0);
  rows_->setSpacing(0);
  connect(&bloc_, &StateHolderBase::stateChanged, this, &SearchSuggestionPanel::rebuild);
  // The signal reports only later changes, so the present state has to be drawn here.
  rebuild();
}

// Empties numbered_ first, so that it holds no pointer to a row about to go. takeAt hands over the
// layout item, which must be deleted here, but that does not delete its widget. The widgets go
// through deleteLater because a rebuild may be set off by a click on one of these very rows.
void SearchSuggestionPanel::clearRows() {
  numbered_.clear();
  while (auto* item = rows_->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
}

// An index that matches no row, such as -1, clears the highlight everywhere. The cast holds
// because rebuild appends nothing but SuggestionRow objects to numbered_.
void SearchSuggestionPanel::setHighlighted(int index) {
  highlighted_ = index;
  for (int i = 0; i < numbered_.size(); ++i) {
    static_cast<SuggestionRow*>(numbered_[i])->setHighlighted(i == index);
  }
}

void SearchSuggestionPanel::rebuild() {
  clearRows();
  entries_.clear();
  const auto& state = bloc_.state();
  const auto& t = textsOf(this);
  // This return and the one for an empty list leave highlighted_ as it was, so a later rebuild
  // with rows can restore it.
  if (!state.isLoaded()) {
    rows_->addSpacing(AppSpacing::xxxl);
    rows_->addWidget(new ProgressSpinner(AppColors::accent, 28, 2, this), 0, Qt::AlignHCenter);
    rows_->addSpacing(AppSpacing::xxxl);
    rows_->addStretch(1);
    return;
  }
  // These three loops must keep the order of the three sections built below. With 2 past searches
  // and 3 plug-in queries, the first entity is entry 5 and also row 5.
  for (const auto& past : state.pastSearches) entries_.append({ContentSearchFilter::all, normalizeQuery(pastQuery(past))});
  for (const auto& q : state.pluginQueries) entries_.append({ContentSearchFilter::all, normalizeQuery(q)});
  for (const auto& e : state.entitySuggestions) entries_.append({filterFor(e.kind()), entitySearchQuery(e)});

  if (entries_.isEmpty()) {
    if (state.isPluginLoading) {
      rows_->addSpacing(AppSpacing::xxxl);
      rows_->addWidget(new ProgressSpinner(AppColors::accent, 28, 2, this), 0, Qt::AlignHCenter);
    } else if (actions_.fieldIsEmpty && actions_.fieldIsEmpty()) {
      rows_->addWidget(new SignBoardWidget(t.searchStartTyping(), Glyph::search, this));
    } else {
      rows_->addWidget(new SignBoardWidget(t.searchNoSuggestions(), Glyph::search, this));
    }
    rows_->addStretch(1);
    return;
  }

  auto textRow = [this](const QString& text, Glyph glyph, bool history) {
    auto* row = new SuggestionRow(new SearchSuggestionPanelGlyphBox(glyph, 20, this), text,
                                  std::nullopt, {}, this);
    // A copy for the handlers, which may run after the state this text came from has been
    // replaced.
    const QString query = text;
    if (history) {
      row->addTrailing(new IconButton(Glyph::close, textsOf(this).tooltipRemoveFromHistory(), [this, query] {
        // Sends the text exactly as the history entry holds it, not the normalised form kept in
        // entries_.
        bloc_.add(SearchSuggestionClear{query});
      }, row, 32));
    } else {
      row->addTrailing(new IconButton(Glyph::edit, textsOf(this).tooltipEditSearch(), [this, query] {
        if (actions_.fill) actions_.fill(normalizeQuery(query));
      }, row, 32));
    }
    connect(row, &QAbstractButton::clicked, this, [this, query] {
      if (actions_.searchAll) actions_.searchAll(query);
    });
    rows_->addWidget(row);
    numbered_.append(row);
  };

  if (!state.pastSearches.isEmpty()) {
    rows_->addWidget(header(t.recentsTitle(), this));
    for (const auto& past : state.pastSearches) textRow(pastQuery(past), Glyph::queue, true);
    rows_->addSpacing(AppSpacing::m);
  }
  if (!state.pluginQueries.isEmpty()) {
    rows_->addWidget(header(t.searchSuggestions(), this));
    for (const auto& q : state.pluginQueries) textRow(q, Glyph::search, false);
    rows_->addSpacing(AppSpacing::m);
  }
  if (!state.entitySuggestions.isEmpty()) {
    rows_->addWidget(header(t.searchTopResults(), this));
    for (const auto& e : state.entitySuggestions) {
      QWidget* thumb = nullptr;
      const auto& art = e.thumbnail();
      const bool round = e.kind() == EntityType::artist;
      if (art) {
        const QString url = art->urlLow().value_or(art->url());
        // A radius of 21 is half of 42, which makes an artist's picture a circle.
        thumb = new RoundedImage(url, QSize(42, 42), round ? 21 : 6, this);
      } else {
        thumb = new SearchSuggestionPanelGlyphBox(Glyph::search, 42, this);
      }
      // A missing subtitle becomes an empty string rather than nullopt, so that the row keeps the
      // height and text offset its 42-pixel picture needs.
      auto* row = new SuggestionRow(thumb, e.title(), e.subtitle().value_or(QString()),
                                    pillFor(e.kind(), t), this);
      // Built the same way as this entity's item in entries_, so a click and a choice by index
      // lead to the same search.
      const SuggestionEntry entry{filterFor(e.kind()), entitySearchQuery(e)};
      connect(row, &QAbstractButton::clicked, this, [this, entry] {
        if (actions_.searchWithFilter) actions_.searchWithFilter(entry.query, entry.filter);
      });
      rows_->addWidget(row);
      numbered_.append(row);
    }
  }
  rows_->addSpacing(120);
  rows_->addStretch(1);
  // The new rows start without a highlight, so it is applied again by position, whatever entry is
  // there now. A position past the end is dropped: 4 with only 3 entries becomes -1.
  setHighlighted(highlighted_ < entries_.size() ? highlighted_ : -1);
}

}  // namespace corvane::app
