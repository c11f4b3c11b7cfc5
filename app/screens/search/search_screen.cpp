/*
 * Runs the search page: a text field, filter chips and a body that shows either suggestions or
 * results. Typed text goes to the suggestion bloc passed in, while an accepted query goes through
 * performSearch into the screen's own ContentBloc. State changes of that bloc return through
 * onContentState, which updates the status icon, the background tint and the listing. The
 * constructor's order matters: the field must exist before the panel whose callbacks read it, and
 * the results area before the listing placed in it. showSuggestions_ has to agree with the page
 * body_ shows, because paging and key handling test it.
 */
#include "app/screens/search/search_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/blocs/internet_connectivity/connectivity_cubit.h"
#include "app/blocs/search_suggestions/search_suggestion_bloc.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/events/global_event_bus.h"
#include "app/core/theme/app_theme.h"
#include "app/plugins/blocs/content/content_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/search/search_kit.h"
#include "app/screens/browse/media_cards.h"
#include "app/screens/search/search_result_card.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/icon_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/radial_glow.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/screens/widgets/field_clear_button.h"

namespace corvane::app {

using search_kit::pixelFont;
using search_kit::withAlpha;

using bridge::ContentSearchFilter;

namespace {

QLabel* searchScreenTextLabel(const QString& text, const QFont& font, const QColor& color,
                              QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  setTextColor(label, color);
  return label;
}

// updateFilterChips pairs these with filterChips_ by index, so the order here is also the chip
// order. A filter added here needs a case in filterName and filterLabel too, or else it appears as
// All.
const ContentSearchFilter kFilters[] = {ContentSearchFilter::all, ContentSearchFilter::track,
                                        ContentSearchFilter::album, ContentSearchFilter::artist,
                                        ContentSearchFilter::playlist};

// The chip labels are the filter names, not catalogue texts.
// The chip's object name, the same in every language.
QString filterName(ContentSearchFilter filter) {
  switch (filter) {
    case ContentSearchFilter::track: return QStringLiteral("Track");
    case ContentSearchFilter::album: return QStringLiteral("Album");
    case ContentSearchFilter::artist: return QStringLiteral("Artist");
    case ContentSearchFilter::playlist: return QStringLiteral("Playlist");
    default: return QStringLiteral("All");
  }
}

QString filterLabel(const l10n::AppLocalizations& t, ContentSearchFilter filter) {
  switch (filter) {
    case ContentSearchFilter::track: return t.searchFilterTrack();
    case ContentSearchFilter::album: return t.searchFilterAlbum();
    case ContentSearchFilter::artist: return t.searchFilterArtist();
    case ContentSearchFilter::playlist: return t.searchFilterPlaylist();
    default: return t.searchFilterAll();
  }
}

QString artworkKey(const std::optional<bridge::Artwork>& art) {
  if (!art) return {};
  return art->urlLow().value_or(art->url());
}

// The text the background's tint is derived from: the first result's artwork, else its name.
std::optional<QString> tintKey(const ContentState& state) {
  // Results still on show during a new search give no key, so the tint goes out while loading and
  // comes back with the loaded results; loadingMore keeps it.
  if ((state.searchStatus != SearchStatus::loaded &&
       state.searchStatus != SearchStatus::loadingMore) ||
      !state.searchResults || state.searchResults->items()->isEmpty()) {
    return std::nullopt;
  }
  const auto& first = state.searchResults->items()->first();
  QString key;
  if (first.is<bridge::MediaItem_Track>()) {
    key = artworkKey(first.as<bridge::MediaItem_Track>().field0().thumbnail());
  } else if (first.is<bridge::MediaItem_Album>()) {
    const auto& a = first.as<bridge::MediaItem_Album>().field0();
    key = artworkKey(a.thumbnail());
    if (key.isEmpty()) key = a.title();
  } else if (first.is<bridge::MediaItem_Artist>()) {
    const auto& a = first.as<bridge::MediaItem_Artist>().field0();
    key = artworkKey(a.thumbnail());
    if (key.isEmpty()) key = a.name();
  } else {
    // Whatever is not a track, album or artist is read as a playlist, so a new kind of item needs
    // its own branch above. Tracks and playlists have no fallback to a name: without artwork their
    // key is empty but still present, and paintEvent draws for it.
    key = artworkKey(first.as<bridge::MediaItem_Playlist>().field0().thumbnail());
  }
  return key;
}

}  // namespace

// A filter or source chip: filled in the accent colour while selected.
class SearchChip : public Clickable {
 public:
  SearchChip(QString label, bool withCheck, QWidget* parent)
      : Clickable(parent), withCheck_(withCheck) {
    // A click moves the focus here, off the search field.
    setFocusPolicy(Qt::StrongFocus);
    setText(std::move(label));
    setCheckable(true);
    setAccessibleName(text());
    setFont(pixelFont(AppTextSizes::small, QFont::DemiBold));
    connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
  }
  QSize sizeHint() const override {
    // Left and right insets of 16 make the 32, and the check mark adds 20, matching what
    // paintContent uses. A checked source chip with a label 60 wide asks for 60 + 32 + 20 = 112;
    // its text then starts at 36 and has 112 - 36 - 16 = 60 left.
    const int check = withCheck_ && isChecked() ? 20 : 0;
    return {QFontMetrics(font()).horizontalAdvance(text()) + 32 + check, 34};
  }

 protected:
  void paintContent(QPainter& p) override {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0,
                        height() / 2.0);
    if (isChecked()) {
      p.fillPath(path, AppColors::accent);
    } else {
      p.fillPath(path, withAlpha(AppColors::text, isHovered() ? 0.10 : 0.06));
      p.strokePath(path, QPen(withAlpha(AppColors::text, 0.12), 1));
    }
    int left = 16;
    if (withCheck_ && isChecked()) {
      paintGlyph(p, Glyph::check, QRectF(12, height() / 2.0 - 8, 16, 16), AppColors::onBackground);
      left += 20;
    }
    p.setFont(font());
    p.setPen(isChecked() ? AppColors::onBackground : withAlpha(AppColors::text, 0.85));
    p.drawText(QRect(left, 0, width() - left - 16, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
  }

 private:
  bool withCheck_;
};

namespace {

// A horizontally scrolling row of chips without a visible bar.
QScrollArea* chipStrip(QWidget* parent, QHBoxLayout** row) {
  auto* inner = new QWidget;
  *row = new QHBoxLayout(inner);
  (*row)->setContentsMargins(AppSpacing::l, AppSpacing::xs, AppSpacing::l, AppSpacing::xs);
  (*row)->setSpacing(AppSpacing::s);
  auto* area = stripScrollArea(parent, inner, 42, Qt::ScrollBarAlwaysOff);
  // The row has no bar: it scrolls by dragging and by the wheel.
  CustomScrollBehavior::apply(area);
  return area;
}

QWidget* sectionHeader(const QString& title, QWidget* parent) {
  auto* label = searchScreenTextLabel(title, pixelFont(AppTextSizes::heading, QFont::Bold),
                                      AppColors::text, parent);
  label->setContentsMargins(16, 16, 16, 6);
  return label;
}

}  // namespace

SearchScreen::SearchScreen(SearchScreenServices services, QString query, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("searchScreen"));
  // pluginService, suggestions and plugins are dereferenced without a test, so the caller must set
  // them. settings, connectivity, mediaItem and the two track callbacks are tested before use and
  // may be empty; the page then does without what they bring.
  contentBloc_ = std::make_unique<ContentBloc>(*services_.pluginService);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, AppSpacing::m, 0, 0);
  column->setSpacing(6);
  buildBar(column);
  buildChips(column);

  body_ = new QStackedWidget(this);
  column->addWidget(body_, 1);

  auto* panelArea = pageScrollArea(body_);
  panel_ = new SearchSuggestionPanel(
      *services_.suggestions,
      {.searchAll = [this](QString q) { performSearch(q, ContentSearchFilter::all); },
       .searchWithFilter = [this](QString q, ContentSearchFilter f) { performSearch(q, f); },
       .fill = [this](QString text) { fill(text); },
       .fieldIsEmpty = [this] { return field_->text().isEmpty(); }},
      panelArea);
  setPageContent(panelArea, panel_);
  CustomScrollBehavior::apply(panelArea);
  // Added first, so the panel is index 0 of body_, the number openSuggestionPanel and eventFilter
  // switch to. Another page added before it would be opened in its place.
  body_->addWidget(panelArea);

  resultsArea_ = pageScrollArea(body_);
  resultsArea_->setObjectName(QStringLiteral("searchResults"));
  auto* results = new QWidget(resultsArea_);
  resultsColumn_ = new QVBoxLayout(results);
  resultsColumn_->setContentsMargins(0, 0, 0, 0);
  resultsColumn_->setSpacing(0);
  sourceBox_ = new QWidget(results);
  auto* sourceColumn = new QVBoxLayout(sourceBox_);
  sourceColumn->setContentsMargins(0, AppSpacing::s, 0, AppSpacing::xs);
  sourceColumn->setSpacing(AppSpacing::xs);
  const QColor captionColor = withAlpha(AppColors::text, 0.6);
  auto* captionRow = new QHBoxLayout;
  captionRow->setContentsMargins(AppSpacing::pageEdge, 0, 0, 0);
  captionRow->setSpacing(AppSpacing::xs + AppSpacing::xxs);
  auto* captionIcon = new QLabel(sourceBox_);
  captionIcon->setObjectName(QStringLiteral("searchSourcesIcon"));
  captionIcon->setPixmap(glyphIcon(Glyph::plugin, captionColor, 14).pixmap(14, 14));
  captionRow->addWidget(captionIcon);
  auto* caption = searchScreenTextLabel(textsOf(this).searchSources(),
                                        pixelFont(AppTextSizes::caption, QFont::Bold),
                                        captionColor, sourceBox_);
  captionRow->addWidget(caption);
  captionRow->addStretch(1);
  sourceColumn->addLayout(captionRow);
  sourceColumn->addWidget(chipStrip(sourceBox_, &sourceRow_));
  resultsColumn_->addWidget(sourceBox_);
  // sourceBox_ is item 0 and this stretch the last one; the listing and the boards go in between,
  // at index 1.
  resultsColumn_->addStretch(1);
  buildListing();
  setPageContent(resultsArea_, results);
  CustomScrollBehavior::apply(resultsArea_);
  body_->addWidget(resultsArea_);
  body_->setCurrentWidget(resultsArea_);

  connect(resultsArea_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &SearchScreen::onSearchScroll);
  connect(contentBloc_.get(), &StateHolderBase::stateChanged, this, &SearchScreen::onContentState);
  if (services_.connectivity) {
    connect(services_.connectivity, &StateHolderBase::stateChanged, this,
            &SearchScreen::onContentState);
  }

  // Runs before the initial search below, because performSearch drops a query while no plugin is
  // selected. The subscription then takes over for plugins that load later: it chooses only while
  // nothing is selected, but rebuilds the chips on each plugin state it receives.
  choosePlugin(services_.plugins->state());
  pluginSubscription_ = services_.plugins->listen([this](const plugins::PluginState& state) {
    if (!selectedPluginId_) choosePlugin(state);
    rebuildSources();
  });
  rebuildSources();
  if (services_.mediaItem) {
    mediaSubscription_ = services_.mediaItem->listen([this](const auto&) { markCurrent(); });
  }
  onContentState();
  const QString initial = query;
  if (!initial.isEmpty()) {
    // setText does not emit textEdited, so filling in the route's query opens no suggestions.
    field_->setText(initial);
    doSearch(initial);
  }
}

SearchScreen::~SearchScreen() {
  // Both listeners capture this, and what they listen to belongs to services outside the screen,
  // so the subscriptions are released first, before the bloc closes.
  pluginSubscription_ = Subscription();
  mediaSubscription_ = Subscription();
  contentBloc_->close();
}

void SearchScreen::buildBar(QVBoxLayout* column) {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("searchBar"));
  bar->setFixedHeight(56);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(28, 0, 22, 0);
  row->setSpacing(10);
  auto* icon = new QWidget(bar);
  icon->setFixedSize(22, 22);
  // A plain widget with no paint code of its own; eventFilter draws the search glyph on it.
  // updateStatusIcon shows either it or the spinner, which sit side by side in the row.
  statusIcon_ = icon;
  statusSpinner_ = new ProgressSpinner(AppColors::accent, 20, 2, bar);
  statusSpinner_->hide();
  row->addWidget(icon);
  row->addWidget(statusSpinner_);
  field_ = new QLineEdit(bar);
  field_->setObjectName(QStringLiteral("searchField"));
  field_->setPlaceholderText(textsOf(this).searchHintExplore());
  field_->setFrame(false);
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  field_->setFont(pixelFont(AppTextSizes::large));
  field_->setAttribute(Qt::WA_MacShowFocusRect, false);
  QPalette pal = field_->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, AppColors::text);
  pal.setColor(QPalette::PlaceholderText, withAlpha(AppColors::text, 0.45));
  field_->setPalette(pal);
  field_->installEventFilter(this);
  row->addWidget(field_, 1);
  // Clearing also brings the default suggestions.
  connect(new FieldClearButton(field_), &QAbstractButton::clicked, this, [this] {
    openSuggestionPanel();
    services_.suggestions->add(SearchSuggestionFetch{QString()});
  });
  icon->installEventFilter(this);
  bar->installEventFilter(this);
  column->addWidget(bar);

  // textEdited reports only changes made by the user, not setText, so performSearch and fill can
  // rewrite the field without landing here.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    openSuggestionPanel();
    services_.suggestions->add(SearchSuggestionFetch{text});
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    const auto& entries = panel_->entries();
    // Return takes the highlighted suggestion with its own filter, or else the typed text with the
    // filter all, whichever chip was selected before. An index of -1 means no highlight, and the
    // upper test covers a list that shrank since the arrow key.
    if (highlightedIndex_ >= 0 && highlightedIndex_ < entries.size()) {
      const SuggestionEntry entry = entries[highlightedIndex_];
      performSearch(entry.query, entry.filter);
    } else {
      performSearch(field_->text(), ContentSearchFilter::all);
    }
  });
}

void SearchScreen::buildChips(QVBoxLayout* column) {
  QHBoxLayout* row = nullptr;
  column->addWidget(chipStrip(this, &row));
  for (const auto filter : kFilters) {
    auto* chip = new SearchChip(filterLabel(textsOf(this), filter), false, this);
    chip->setObjectName(QStringLiteral("filter") + filterName(filter));
    // A checkable button flips itself when clicked, so a click on the selected chip would clear
    // it; updateFilterChips sets the chips back from selectedFilter_. With an empty field no
    // search starts.
    connect(chip, &QAbstractButton::clicked, this, [this, filter] {
      selectedFilter_ = filter;
      updateFilterChips();
      if (!field_->text().isEmpty()) triggerSearch();
    });
    row->addWidget(chip);
    filterChips_.append(chip);
  }
  row->addStretch(1);
  updateFilterChips();
}

void SearchScreen::updateFilterChips() {
  for (int i = 0; i < filterChips_.size(); ++i) {
    // Chip i belongs to kFilters[i]. setChecked emits toggled but not clicked, so this does not
    // start a search.
    filterChips_[i]->setChecked(kFilters[i] == selectedFilter_);
  }
}

void SearchScreen::choosePlugin(const plugins::PluginState& state) {
  const auto loaded = state.loadedContentResolvers();
  const bool has = !loaded.isEmpty();
  const bool appeared = has && !hadContentResolver_;
  hadContentResolver_ = has;
  if (!has || (selectedPluginId_ && !appeared)) return;
  if (selectedPluginId_) return;
  // The first loaded resolver is the default; the id remembered in the settings replaces it only
  // when that plugin is among the loaded ones. The choice is not written back here, so the
  // settings keep what the user last clicked.
  QString chosen = loaded.first()->manifest().id();
  const QString remembered = services_.settings ? services_.settings->state().searchPluginId : QString();
  if (!remembered.isEmpty()) {
    for (const auto& info : loaded) {
      if (info->manifest().id() == remembered) chosen = remembered;
    }
  }
  selectedPluginId_ = chosen;
  contentBloc_->add(SetActiveContentPlugin{chosen});
}

void SearchScreen::rebuildSources() {
  // takeAt hands the layout item over, so it is deleted here, while the widget is a separate
  // object. The widget goes through deleteLater because this also runs from the click handler of
  // one of these chips, which must outlive its own signal.
  while (auto* item = sourceRow_->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  const auto loaded = services_.plugins->state().loadedContentResolvers();
  if (loaded.isEmpty()) {
    auto* none =
        searchScreenTextLabel(textsOf(this).searchNoPlugins(), pixelFont(AppTextSizes::small),
                              withAlpha(AppColors::text, 0.6), sourceBox_);
    QFont italic = none->font();
    italic.setItalic(true);
    none->setFont(italic);
    sourceRow_->addWidget(none);
  }
  for (const auto& info : loaded) {
    const QString id = info->manifest().id();
    auto* chip = new SearchChip(info->name(), true, sourceBox_);
    chip->setObjectName(QStringLiteral("source:") + id);
    chip->setChecked(selectedPluginId_ == id);
    connect(chip, &QAbstractButton::clicked, this, [this, id, chip] {
      if (selectedPluginId_ == id) {
        // The click has just unchecked the active source, so it is checked again; a source can be
        // swapped for another but not switched off.
        chip->setChecked(true);
        return;
      }
      selectedPluginId_ = id;
      contentBloc_->add(SetActiveContentPlugin{id});
      if (services_.settings) services_.settings->setSearchPluginId(id);
      rebuildSources();
      if (!field_->text().isEmpty()) triggerSearch();
    });
    sourceRow_->addWidget(chip);
  }
  sourceRow_->addStretch(1);
}

void SearchScreen::doSearch(const QString& query) { performSearch(query, selectedFilter_); }

void SearchScreen::triggerSearch() {
  if (!field_->text().trimmed().isEmpty()) doSearch(field_->text());
}

void SearchScreen::performSearch(const QString& query, ContentSearchFilter filter) {
  const QString normalized = normalizeQuery(query);
  // Nothing at all happens without a query or a source: an open panel stays open and the field
  // keeps its text.
  if (normalized.isEmpty() || !selectedPluginId_) return;
  services_.suggestions->add(SearchSuggestionSave{normalized});
  setSearchFieldText(normalized);
  selectedFilter_ = filter;
  updateFilterChips();
  closeSuggestionPanel();
  contentBloc_->add(SearchContent{normalized, filter});
}

void SearchScreen::openSuggestionPanel() {
  showSuggestions_ = true;
  setHighlighted(-1);
  body_->setCurrentIndex(0);
}

void SearchScreen::closeSuggestionPanel() {
  showSuggestions_ = false;
  setHighlighted(-1);
  body_->setCurrentWidget(resultsArea_);
  field_->clearFocus();
}

void SearchScreen::setSearchFieldText(const QString& text) {
  field_->setText(text);
  field_->setCursorPosition(static_cast<int>(text.size()));
}

void SearchScreen::setHighlighted(int index) {
  highlightedIndex_ = index;
  panel_->setHighlighted(index);
}

// Puts a suggestion in the field for further editing without searching. setText emits no
// textEdited, so the fetch for the new text is sent by hand.
void SearchScreen::fill(const QString& text) {
  setSearchFieldText(text);
  openSuggestionPanel();
  field_->setFocus();
  services_.suggestions->add(SearchSuggestionFetch{text});
}

bool SearchScreen::eventFilter(QObject* watched, QEvent* event) {
  // A click on the field that already has the focus opens the panel as well.
  if (watched == field_ && event->type() == QEvent::MouseButtonPress && !showSuggestions_ &&
      field_->hasFocus()) {
    // Qt gives a clicked widget the focus before it delivers the press, so a first click is
    // handled by FocusIn below and showSuggestions_ is already set when the press arrives; testing
    // it prevents a second fetch.
    showSuggestions_ = true;
    body_->setCurrentIndex(0);
    services_.suggestions->add(SearchSuggestionFetch{field_->text()});
  }
  // Focus coming back with the window is not the user turning to the field.
  if (watched == field_ && event->type() == QEvent::FocusIn &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
    showSuggestions_ = true;
    body_->setCurrentIndex(0);
    services_.suggestions->add(SearchSuggestionFetch{field_->text()});
  }
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int count = static_cast<int>(panel_->entries().size());
    if (showSuggestions_ && count > 0 && !key->isAutoRepeat() &&
        (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
      // -1 stands for no highlight and is the lowest step: from entry 0 Up gives -1, and Return
      // then searches the typed text. With 3 entries Down stops at 2. Returning true keeps the
      // arrow key from the field; auto-repeat events are not handled here.
      const int step = key->key() == Qt::Key_Down ? 1 : -1;
      setHighlighted(std::clamp(highlightedIndex_ + step, -1, count - 1));
      return true;
    }
  }
  if (watched == statusIcon_ && event->type() == QEvent::Paint) {
    // A true result stops the event before the icon's own paint handler, so what is drawn here is
    // all there is. The bar below is painted the same way.
    QPainter p(statusIcon_);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlyph(p, Glyph::search, QRectF(1, 1, 20, 20), withAlpha(AppColors::text, 0.75));
    return true;
  }
  if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("searchBar")) {
    // The bar is known by its object name, so renaming it in buildBar would lose this background.
    // Child widgets paint after their parent, which keeps the field and the icons on top.
    auto* bar = static_cast<QWidget*>(watched);
    QPainter p(bar);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(bar->rect()).adjusted(14, 2, -14, -2), AppRadii::pill, AppRadii::pill);
    p.fillPath(path, withAlpha(AppColors::surfaceContainerHighest, 0.92));
    p.strokePath(path, QPen(withAlpha(field_->hasFocus() ? AppColors::accent : AppColors::text,
                                      field_->hasFocus() ? 0.6 : 0.10),
                            1));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SearchScreen::mousePressEvent(QMouseEvent* event) {
  // A tap that no control takes ends the typing.
  if (auto* focused = QApplication::focusWidget()) focused->clearFocus();
  if (showSuggestions_) closeSuggestionPanel();
  QWidget::mousePressEvent(event);
}

void SearchScreen::paintEvent(QPaintEvent*) {
  if (!nebulaKey_) return;
  // Two soft glows whose hue follows the first result; the green band is skipped.
  const auto hash = static_cast<quint32>(qHash(*nebulaKey_, 0));
  // The hash seed is fixed at 0, so the same key gives the same hue. Hues 61 to 169 are replaced
  // by 40 for an odd hash and 180 for an even one: a hash of 460 gives 100, which becomes 180,
  // with the second glow at 220.
  int hue = static_cast<int>(hash % 360);
  if (hue > 60 && hue < 170) hue = (hash % 2) ? 40 : 180;
  QColor first = QColor::fromHslF(hue / 360.0, 0.65, 0.35);
  QColor second = QColor::fromHslF(((hue + 40) % 360) / 360.0, 0.65, 0.30);
  first.setAlphaF(0.18);
  second.setAlphaF(0.18);
  QPainter p(this);
  // Over the whole page, so that the glows fade out before its bottom edge.
  const QRectF box(0, 0, width(), height());
  // For a page of 400 by 800 the radius is 1.6 * 800 / 2 = 640, and the centres lie at 100 and 300
  // across and 160 down, since cx moves them by a quarter of the width.
  const qreal radius = 1.6 * std::max(box.width(), box.height()) / 2;
  for (const auto& [cx, color] : {std::pair{-0.5, first}, std::pair{0.5, second}}) {
    const QPointF centre(box.center().x() + cx * box.width() / 2,
                         box.center().y() - 0.6 * box.height() / 2);
    p.fillRect(box, radialGlow(centre, radius, color));
  }
}

void SearchScreen::updateStatusIcon() {
  const auto status = contentBloc_->state().searchStatus;
  const bool busy = status == SearchStatus::loading || status == SearchStatus::loadingMore;
  statusSpinner_->setVisible(busy);
  statusIcon_->setVisible(!busy);
}

void SearchScreen::onContentState() {
  const ContentState& state = contentBloc_->state();
  updateStatusIcon();
  const auto key = tintKey(state);
  if (key != nebulaKey_) {
    nebulaKey_ = key;
    update();
  }
  showResults(state);
}

void SearchScreen::showBoard(QWidget* board) {
  // Decides what fills the results area: the given board, or the listing when board is null. The
  // old board is hidden at once because deleteLater keeps it until the event loop runs. The
  // listing is only hidden, not deleted, and takes its place again later.
  if (board_) {
    board_->hide();
    board_->deleteLater();
  }
  board_ = board;
  listing_->setVisible(!board);
  if (board) resultsColumn_->insertWidget(1, board, 1);
}

void SearchScreen::buildListing() {
  const auto& t = textsOf(this);
  listing_ = new QWidget(this);
  listing_->hide();
  auto* c = new QVBoxLayout(listing_);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(0);
  searchingBanner_ = new QWidget(listing_);
  auto* bannerRow = new QHBoxLayout(searchingBanner_);
  bannerRow->setContentsMargins(AppSpacing::pageEdge, AppSpacing::s, AppSpacing::pageEdge,
                                AppSpacing::s);
  bannerRow->addWidget(new ProgressSpinner(AppColors::accent, 16, 2, searchingBanner_));
  bannerRow->addWidget(searchScreenTextLabel(t.searchSearching(), pixelFont(AppTextSizes::small),
                                             withAlpha(AppColors::text, 0.7), searchingBanner_),
                       1);
  c->addWidget(searchingBanner_);
  const QString titles[] = {t.searchTracks(), t.searchAlbums(), t.searchArtists(),
                            t.searchPlaylists()};
  // Extra height under the artwork for albums, artists and playlists; the index is one less than
  // the section's, because the tracks in section 0 use a list instead of a grid.
  const int extras[] = {52, 62, 62};
  for (int i = 0; i < 4; ++i) {
    sections_[i] = new QWidget(listing_);
    auto* sc = new QVBoxLayout(sections_[i]);
    sc->setContentsMargins(0, 0, 0, 0);
    sc->setSpacing(0);
    sc->addWidget(sectionHeader(titles[i], sections_[i]));
    if (i == 0) {
      // The options button depends on services_.openTrackOptions being set by now; it is tested
      // once, while the list is built.
      trackList_ = new TrackListView(
          {.numbered = false,
           .moreButton = static_cast<bool>(services_.openTrackOptions)},
          TrackListModel::Subtitle::artists, sections_[i]);
      trackList_->setObjectName(QStringLiteral("searchTracks"));
      trackList_->setLinkServices(cardServices());
      auto* list = new QWidget(sections_[i]);
      auto* row = new QVBoxLayout(list);
      row->setContentsMargins(AppSpacing::s, 0, AppSpacing::s, 0);
      row->addWidget(trackList_);
      sc->addWidget(list);
    } else {
      grids_[i - 1] = new ResponsiveGrid(extras[i - 1], sections_[i]);
      grids_[i - 1]->setObjectName(QStringLiteral("searchGrid%1").arg(i));
      sc->addWidget(grids_[i - 1]);
    }
    sections_[i]->hide();
    c->addWidget(sections_[i]);
  }
  moreSpinner_ = new QWidget(listing_);
  auto* mr = new QHBoxLayout(moreSpinner_);
  mr->addWidget(new ProgressSpinner(AppColors::accent, 24, 2, moreSpinner_), 0, Qt::AlignCenter);
  moreSpinner_->setFixedHeight(48);
  c->addWidget(moreSpinner_);
  c->addSpacing(30);
  c->addStretch(1);
  resultsColumn_->insertWidget(1, listing_, 1);

  connect(trackList_, &TrackListView::trackActivated, this, [this](int row) {
    if (services_.playTrack) services_.playTrack(trackList_->shownTrack(row));
  });
  connect(trackList_, &TrackListView::optionsRequested, this, [this](int row, const QRect&) {
    if (services_.openTrackOptions) services_.openTrackOptions(trackList_->shownTrack(row));
  });
  // The page, not the list, scrolls.
  trackList_->scrollWithPage(resultsArea_);
}

void SearchScreen::showResults(const ContentState& state) {
  const auto& t = textsOf(this);
  const bool offline = services_.connectivity &&
                       services_.connectivity->state() == ConnectivityState::disconnected;
  const bool held = state.searchResults && !state.searchResults->items()->isEmpty();
  // Being offline wins over results already held. They stay in the bloc's state, so when the
  // connection returns onContentState can list them again without a new search.
  if (offline) return showBoard(new SignBoardWidget(t.emptyNoInternet(), Glyph::wifiOff, this));
  // Results held from before remain listed during a new search, with searchingBanner_ above them;
  // an error replaces them by a board.
  const bool listed = held && (state.searchStatus == SearchStatus::loading ||
                               state.searchStatus == SearchStatus::loaded ||
                               state.searchStatus == SearchStatus::loadingMore);
  if (!listed) {
    if (state.searchStatus == SearchStatus::loading) {
      auto* box = new QWidget(this);
      auto* c = new QVBoxLayout(box);
      c->addStretch(1);
      c->addWidget(new ProgressSpinner(AppColors::accent, 32, 3, box), 0, Qt::AlignCenter);
      c->addStretch(1);
      box->setMinimumHeight(240);
      return showBoard(box);
    }
    // Loaded with an empty result means that nothing was found. Statuses not handled by these
    // branches end at the discover board.
    if (state.searchStatus == SearchStatus::loaded && state.searchResults) {
      return showBoard(new SignBoardWidget(t.searchNoResults(), Glyph::search, this));
    }
    if (state.searchStatus == SearchStatus::error) {
      return showBoard(SignBoardWidget::error(state.error.value_or(t.searchFailed()), nullptr, this));
    }
    return showBoard(new SignBoardWidget(t.searchDiscover(), Glyph::musicNote, this));
  }
  const QList<bridge::MediaItem>& items = state.searchResults->items().get();
  // True if the old items are the beginning of the new list, as when a page was appended. Going
  // from 20 to 35 items with the first 20 equal adds cards for items 20 to 34 only and leaves the
  // others alone. isVisibleTo is false while a board or the suggestions take the listing's place,
  // and then the cards are built afresh.
  const bool grows = listing_->isVisibleTo(this) && items.size() >= shownItems_.size() &&
                     items.mid(0, shownItems_.size()) == shownItems_;
  showBoard(nullptr);
  if (!grows) {
    // Other results: the cards start again; the track rows that come again stay.
    for (auto* grid : grids_) grid->clear();
    for (int i = 1; i < 4; ++i) sections_[i]->hide();
  }
  appendItems(items, grows ? static_cast<int>(shownItems_.size()) : 0);
  shownItems_ = items;
  searchingBanner_->setVisible(state.searchStatus == SearchStatus::loading);
  moreSpinner_->setVisible(state.searchStatus == SearchStatus::loadingMore);
  markCurrent();
}

void SearchScreen::appendItems(const QList<bridge::MediaItem>& items, int from) {
  // The track list gets the tracks of all items each time, since updateTracks is handed the
  // complete list; only the cards below start at from.
  QList<bridge::Track> tracks;
  for (const auto& item : items) {
    if (item.is<bridge::MediaItem_Track>()) tracks.append(item.as<bridge::MediaItem_Track>().field0());
  }
  trackList_->tracks().updateTracks(tracks);
  sections_[0]->setVisible(!tracks.isEmpty());
  for (int i = from; i < items.size(); ++i) {
    const auto& item = items[i];
    if (item.is<bridge::MediaItem_Album>()) {
      grids_[0]->addCell(new AlbumCard(item.as<bridge::MediaItem_Album>().field0(),
                                       selectedPluginId_, cardServices(), grids_[0]));
      sections_[1]->show();
    } else if (item.is<bridge::MediaItem_Artist>()) {
      grids_[1]->addCell(new ArtistCard(item.as<bridge::MediaItem_Artist>().field0(),
                                        selectedPluginId_, cardServices(), grids_[1]));
      sections_[2]->show();
    } else if (item.is<bridge::MediaItem_Playlist>()) {
      grids_[2]->addCell(new PlaylistCard(item.as<bridge::MediaItem_Playlist>().field0(),
                                          selectedPluginId_, cardServices(), PlaylistCard::kWidth,
                                          grids_[2]));
      sections_[3]->show();
    }
  }
}

BrowseServices SearchScreen::cardServices() const {
  // The cards open their pages through the search page's navigator, over it.
  BrowseServices cards;
  cards.pluginService = services_.pluginService;
  cards.plugins = services_.plugins;
  return cards;
}

void SearchScreen::markCurrent() {
  if (!services_.mediaItem) return;
  const auto& current = services_.mediaItem->value();
  // With nothing playing an empty id goes to the list. showResults calls this as well, so that
  // rows just loaded also get the mark.
  trackList_->tracks().setCurrentTrackId(current ? current->id : QString());
}

void SearchScreen::onSearchScroll() {
  const ContentState& state = contentBloc_->state();
  // Without a token there is no further page. The status test after it keeps the many scroll
  // events near the end from asking for the same page again while one is on its way.
  if (!state.searchResults || !state.searchResults->nextPageToken()) return;
  if (state.searchStatus == SearchStatus::loading || state.searchStatus == SearchStatus::loadingMore) return;
  if (showSuggestions_ || !resultsArea_->isVisible()) return;
  const auto* bar = resultsArea_->verticalScrollBar();
  // The difference is the distance left below the view: with a maximum of 3000 and a value of 2900
  // it is 100. Loading begins once it is at most kPagingDistance, before the user meets the end.
  if (bar->maximum() - bar->value() > kPagingDistance) return;
  contentBloc_->add(LoadMoreSearchContent{*state.searchResults->nextPageToken()});
}

}  // namespace corvane::app
