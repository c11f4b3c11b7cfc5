#include "app/screens/utility/changelog_screen.h"

#include <QDate>
#include <QDateTime>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/core/log/named_log.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/blocs/state_providers.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/utility/about_screen.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/services/corvane_updater_tools.h"

namespace corvane::app {

namespace {

constexpr const char* kChangelogScreenLog = "ChangelogScreen";

// What each badge, category and card state means, in the app's colour roles.
namespace colors {
const QColor amber = AppColors::warning;
const QColor lightPurple = AppColors::text;
const QColor cardExpanded = AppColors::surfaceRaised;
const QColor cardCollapsed = AppColors::surfaceContainerHighest;
const QColor cardHighlight = withAlpha(AppColors::accent, 0.35);
const QColor titleFrom = AppColors::warning;
const QColor titleTo = AppColors::accent;
const QColor latestFrom = AppColors::success.darker(150);
const QColor latestTo = AppColors::success;
const QColor current = AppColors::secondAccent;
const QColor update = AppColors::warning;
const QColor plainText = withAlpha(AppColors::onBackground, 0.85);
const QColor codeBackground = AppColors::surfaceRaised;
const QColor codeText = AppColors::lightText;
}  // namespace colors

// Each category is marked by one of the app's glyphs rather than an emoji: an emoji needs a
// colour emoji font, and without one it shows as a box.
struct CategoryStyle {
  Glyph mark;
  QColor color;
};

CategoryStyle categoryStyle(const QString& title) {
  const QString key = title.toLower();
  if (key == QStringLiteral("added")) return {Glyph::sparkle, AppColors::success};
  if (key == QStringLiteral("changed")) return {Glyph::refresh, AppColors::secondAccent};
  if (key == QStringLiteral("fixed")) return {Glyph::bug, AppColors::warning};
  if (key == QStringLiteral("removed")) return {Glyph::close, AppColors::error};
  return {Glyph::diamond, AppColors::mutedText};
}

QLabel* changelogScreenTextLabel(const QString& text, const QFont& font, const QColor& color,
                                 QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  return label;
}

// The item's text with its bold and code runs styled.
QString itemHtml(const QString& text) {
  QString html;
  for (const StyledPiece& piece : styleItemText(text)) {
    const QString escaped = piece.text.toHtmlEscaped();
    switch (piece.kind) {
      case StyledPiece::Kind::plain:
        html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                    .arg(cssColor(colors::plainText), escaped);
        break;
      case StyledPiece::Kind::bold:
        html += QStringLiteral("<b style=\"color:%1\">%2</b>")
                    .arg(cssColor(AppColors::onBackground), escaped);
        break;
      case StyledPiece::Kind::code:
        html += QStringLiteral(
                    "<span style=\"font-family:monospace; font-size:%1px; color:%2; "
                    "background-color:%3\">&nbsp;%4&nbsp;</span>")
                    .arg(QString::number(AppTextSizes::small), cssColor(colors::codeText),
                         cssColor(colors::codeBackground), escaped);
        break;
    }
  }
  return html;
}

// An item: the bullet and its text, its nested items below it, each level 16 px further in.
class ChangeItemRow : public QWidget {
 public:
  ChangeItemRow(const ChangeItem& item, const QColor& color, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("changeItemRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* bullet = changelogScreenTextLabel(
        QStringLiteral("•  "), pixelFont(AppTextSizes::body, QFont::Bold), color, this);
    bullet->setAlignment(Qt::AlignTop);
    row->addWidget(bullet, 0, Qt::AlignTop);
    auto* text = new QLabel(itemHtml(item.text), this);
    text->setObjectName(QStringLiteral("changeItemText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setFont(pixelFont(AppTextSizes::body));
    text->setStyleSheet(QStringLiteral("background: transparent;"));
    row->addWidget(text, 1);
    column->addLayout(row);
    if (item.children.isEmpty()) return;
    auto* nested = new QVBoxLayout;
    nested->setContentsMargins(AppSpacing::l, 0, 0, 0);
    nested->setSpacing(6);
    for (const ChangeItem& child : item.children)
      nested->addWidget(new ChangeItemRow(child, color, this));
    column->addLayout(nested);
  }
};

// A category: its mark and title in the category's colour, then its items.
class CategorySection : public QWidget {
 public:
  CategorySection(const ChangeCategory& category, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("categorySection"));
    const CategoryStyle style = categoryStyle(category.title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpacing::s);
    const QFont font = pixelFont(AppTextSizes::large, QFont::Bold);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(AppSpacing::s);
    const int side = QFontMetrics(font).height();
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("categoryMark"));
    mark->setProperty("glyph", static_cast<int>(style.mark));
    mark->setFixedSize(side, side);
    mark->setPixmap(glyphIcon(style.mark, style.color, side).pixmap(side, side));
    mark->setStyleSheet(QStringLiteral("background: transparent;"));
    headerRow->addWidget(mark, 0, Qt::AlignVCenter);
    auto* header = changelogScreenTextLabel(category.title, font, style.color, this);
    header->setObjectName(QStringLiteral("categoryHeader"));
    headerRow->addWidget(header, 1, Qt::AlignVCenter);
    column->addLayout(headerRow);
    for (const ChangeItem& item : category.items) {
      column->addWidget(new ChangeItemRow(item, style.color, this));
    }
  }
};

// The page title, filled with a warm gradient.
class GradientTitle : public QWidget {
 public:
  GradientTitle(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setObjectName(QStringLiteral("changelogTitle"));
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font_());
    return {metrics.horizontalAdvance(text_), metrics.height() + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font_());
    QPainterPath path;
    path.addText(0, metrics.ascent() + 4, font_(), text_);
    QLinearGradient fill(0, 0, metrics.horizontalAdvance(text_), 0);
    fill.setColorAt(0, colors::titleFrom);
    fill.setColorAt(1, colors::titleTo);
    p.fillPath(path, fill);
  }

 private:
  QFont font_() const { return pixelFont(AppTextSizes::display, QFont::Bold); }
  QString text_;
};

std::optional<platform::PackageInfo> changelogScreenInstalledPackage() {
  try {
    return updater::environment().packageInfo();
  } catch (const std::exception& e) {
    log::warning(kChangelogScreenLog,
                 QStringLiteral("Package info unavailable: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

// Closes the changelog page that holds `screen`, wherever it was opened.
void closePageOf(QWidget* screen) {
  QWidget* page = screen;
  while (page && !qobject_cast<SlideUpPage*>(page)) page = page->parentWidget();
  if (!page) return;
  if (auto* navigator = qobject_cast<Navigator*>(page->parentWidget())) {
    if (navigator->top() == page) navigator->pop();
    return;
  }
  // Opened over its listener, where there was no navigator.
  page->hide();
  page->deleteLater();
}

// Back from the changelog leads to About rather than to the page under it: About takes the
// changelog's place on its navigator, rising in over the changelog's last picture.
void replaceWithAbout(QWidget* screen) {
  QWidget* page = screen;
  while (page && !qobject_cast<SlideUpPage*>(page)) page = page->parentWidget();
  auto* navigator = page ? qobject_cast<Navigator*>(page->parentWidget()) : nullptr;
  if (!navigator || navigator->top() != page) {
    closePageOf(screen);
    return;
  }
  QPixmap covered = page->grab();
  RouteMatch route;
  route.location = route.path = QStringLiteral("/About");
  route.name = QStringLiteral("About");
  route.branch = RouteMatch::shownBranch;
  navigator->pop();
  navigator->push(
      new SlideUpPage(aboutPage(), std::move(covered), nullptr, SlideUpPage::riseAndFade), route);
}

}  // namespace

QList<StyledPiece> styleItemText(const QString& text) {
  static const QRegularExpression runs(QStringLiteral("(\\*\\*.*?\\*\\*|`.*?`)"));
  QList<StyledPiece> pieces;
  qsizetype at = 0;
  auto plain = [&](qsizetype end) {
    if (end > at) pieces.append({StyledPiece::Kind::plain, text.mid(at, end - at)});
  };
  for (auto it = runs.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    plain(m.capturedStart());
    QString run = m.captured();
    if (run.startsWith(QStringLiteral("**"))) {
      pieces.append({StyledPiece::Kind::bold, run.remove(QStringLiteral("**"))});
    } else {
      pieces.append({StyledPiece::Kind::code, run.remove(u'`')});
    }
    at = m.capturedEnd();
  }
  plain(text.size());
  return pieces;
}

QString changelogDateText(const QString& date, const QLocale& locale) {
  const QString trimmed = date.trimmed();
  QDate day = QDate::fromString(trimmed, Qt::ISODate);
  if (!day.isValid()) day = QDateTime::fromString(trimmed, Qt::ISODate).date();
  if (!day.isValid()) return date;
  // The locale's long form without the weekday and with short month names: its medium form.
  QString format = locale.dateFormat(QLocale::LongFormat);
  format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
  format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  return locale.toString(day, format.trimmed());
}

VersionCard::VersionCard(const Version& version, const std::optional<QString>& installed,
                         const std::optional<QString>& latest, bool expanded, QWidget* parent)
    : QAbstractButton(parent), version_(version), unreleased_(isUnreleasedLabel(version.label)) {
  setObjectName(QStringLiteral("versionCard"));
  setCheckable(true);
  setChecked(expanded);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  const QString self = normalizeVersionLabel(version.label);
  const bool isLatest = latest && self == *latest;
  const bool installedIsLatest = isLatest && installed == latest;
  if (installedIsLatest) {
    badge_ = ChangelogBadge::latest;
  } else if (installed && *installed == self) {
    badge_ = ChangelogBadge::current;
  } else if (isLatest) {
    badge_ = ChangelogBadge::update;
  } else {
    badge_ = ChangelogBadge::none;
  }

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 14, 48, 14);
  row->setSpacing(AppSpacing::m);
  auto* column = new QVBoxLayout;
  column->setSpacing(AppSpacing::xs);
  title_ = changelogScreenTextLabel(QString(), pixelFont(AppTextSizes::heading, QFont::Bold),
                                    unreleased_ ? colors::amber : AppColors::onBackground, this);
  column->addWidget(title_);
  if (version.date) {
    date_ = changelogScreenTextLabel(QString(), pixelFont(AppTextSizes::small),
                                     withAlpha(AppColors::onBackground, 0.6), this);
    column->addWidget(date_);
  }
  row->addLayout(column, 1);
  if (badge_ != ChangelogBadge::none) {
    badgeLabel_ = new QLabel(this);
    badgeLabel_->setObjectName(QStringLiteral("versionBadge"));
    badgeLabel_->setFont(pixelFont(AppTextSizes::caption, QFont::Bold));
    const QString fill =
        badge_ == ChangelogBadge::latest
            ? QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2)")
                  .arg(colors::latestFrom.name(), colors::latestTo.name())
            : (badge_ == ChangelogBadge::current ? colors::current : colors::update).name();
    badgeLabel_->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 3px 10px;")
            .arg(cssColor(AppColors::onBackground), fill));
    row->addWidget(badgeLabel_, 0, Qt::AlignVCenter);
  }
  relabel();
}

QString VersionCard::title() const { return title_->text(); }

std::optional<QString> VersionCard::dateText() const {
  return date_ ? std::optional<QString>(date_->text()) : std::nullopt;
}

void VersionCard::relabel() {
  const auto& texts = textsOf(this);
  title_->setText(unreleased_ ? texts.changelogNext() : texts.changelogVersion(version_.label));
  if (date_) date_->setText(changelogDateText(*version_.date, locale()));
  if (badgeLabel_) {
    badgeLabel_->setText(badge_ == ChangelogBadge::latest    ? texts.changelogLatest()
                         : badge_ == ChangelogBadge::current ? texts.changelogCurrent()
                                                             : texts.buttonUpdate());
  }
}

QSize VersionCard::sizeHint() const { return layout()->sizeHint(); }

void VersionCard::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange) relabel();
}

void VersionCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  p.fillPath(shape, isChecked() ? colors::cardExpanded : colors::cardCollapsed);
  if (showsFocusRing(this)) {
    p.setPen(QPen(colors::cardHighlight, 1.5));
    p.drawPath(shape);
  }
  // The expansion arrow: down while collapsed, up while expanded.
  const QPointF c(width() - 26, height() / 2.0);
  const qreal dy = isChecked() ? -3 : 3;
  QPen pen(unreleased_ ? colors::amber : colors::lightPurple, 2.2);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.drawPolyline(QPolygonF{{c.x() - 6, c.y() - dy}, {c.x(), c.y() + dy}, {c.x() + 6, c.y() - dy}});
}

ReleaseBlock::ReleaseBlock(const Version& version, const std::optional<QString>& installed,
                           const std::optional<QString>& latest, bool highlighted, bool expanded,
                           QWidget* parent)
    : QWidget(parent), version_(version), highlighted_(highlighted) {
  setObjectName(QStringLiteral("releaseBlock"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  card_ = new VersionCard(version, installed, latest, expanded, this);
  column->addWidget(card_);
  body_ = new QWidget(this);
  auto* rows = new QVBoxLayout(body_);
  rows->setContentsMargins(18, 2, 12, 8);
  rows->setSpacing(14);
  for (const ChangeCategory& category : version.categories) {
    rows->addWidget(new CategorySection(category, body_));
  }
  column->addWidget(body_);
  setExpanded(expanded);
  connect(card_, &QAbstractButton::toggled, this, &ReleaseBlock::setExpanded);
}

void ReleaseBlock::setExpanded(bool expanded) { body_->setHidden(!expanded); }

ChangelogScreen::ChangelogScreen(QString changelog, MarkRead markRead, PackageInfoRead packageInfo,
                                 QWidget* parent)
    : QWidget(parent),
      text_(std::move(changelog)),
      changelog_(parseChangelog(text_)),
      markRead_(std::move(markRead)),
      packageInfo_(packageInfo ? std::move(packageInfo)
                               : PackageInfoRead(&changelogScreenInstalledPackage)) {
  setObjectName(QStringLiteral("changelogScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, AppColors::background);
  setPalette(palette);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto* topBar = new QWidget(this);
  topBar->setFixedHeight(56);
  auto* bar = new QHBoxLayout(topBar);
  bar->setContentsMargins(AppSpacing::s, 0, AppSpacing::s, 0);
  bar->addWidget(new IconButton(
      Glyph::back, textsOf(this).settingsBack(), [this] { back(); }, topBar));
  bar->addStretch(1);
  page->addWidget(topBar);

  auto* scroll = pageScrollArea(this);
  scroll->setObjectName(QStringLiteral("changelogScroll"));
  auto* holder = new QWidget(scroll);
  columnLayout_ = centredColumn(holder, maxBodyWidth, {AppSpacing::l, 0, AppSpacing::l, 0});
  column_ = columnLayout_->parentWidget();
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  columnLayout_->setContentsMargins(0, AppSpacing::s, 0, 0);
  columnLayout_->setSpacing(14);
  // The screen's own background shows through the list.
  setPageContent(scroll, holder);
  page->addWidget(scroll, 1);

  rebuildBody();
  plugins::startDetached(readPackageInfo());
}

void ChangelogScreen::setChangelogText(QString changelog) {
  if (changelog == text_) return;
  text_ = std::move(changelog);
  changelog_ = parseChangelog(text_);
  rebuildBody();
}

void ChangelogScreen::back() {
  if (onBack_) onBack_();
}

bool ChangelogScreen::showsEmptyState() const {
  return column_->findChild<SignBoardWidget*>() != nullptr;
}

QCoro::Task<> ChangelogScreen::readPackageInfo() {
  QPointer<ChangelogScreen> self(this);
  const std::optional<platform::PackageInfo> info = packageInfo_();
  if (info && markRead_) {
    try {
      auto marking = markRead_(QStringLiteral("v") + info->version);
      co_await marking;
    } catch (const std::exception& e) {
      log::warning(kChangelogScreenLog, QStringLiteral("Could not mark the changelog as read: ") +
                                            QString::fromUtf8(e.what()));
    }
  }
  if (!self) co_return;
  pending_ = false;
  if (info) installed_ = QStringLiteral("v") + info->version;
  rebuildBody();
}

void ChangelogScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) rebuildBody();
}

void ChangelogScreen::rebuildBody() {
  while (QLayoutItem* item = columnLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  blocks_.clear();
  if (pending_) {
    auto* busy = new QProgressBar(column_);
    busy->setObjectName(QStringLiteral("changelogPending"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(160, 4);
    columnLayout_->addStretch(1);
    columnLayout_->addWidget(busy, 0, Qt::AlignHCenter);
    columnLayout_->addStretch(1);
    return;
  }
  const auto& texts = textsOf(this);
  const QList<Version> shown = filterToInstalledRange(changelog_.versions, installed_);
  if (shown.isEmpty()) {
    auto* empty = new SignBoardWidget(texts.changelogEmpty(), Glyph::info, column_);
    empty->setMinimumHeight(240);
    columnLayout_->addWidget(empty, 1);
    return;
  }
  const std::optional<QString> installed =
      installed_ ? std::optional<QString>(normalizeVersionLabel(*installed_)) : std::nullopt;
  std::optional<QString> latest;
  for (const Version& v : changelog_.versions) {
    if (!isUnreleasedNormalized(v.label)) {
      latest = normalizeVersionLabel(v.label);
      break;
    }
  }
  if (!latest && !changelog_.versions.isEmpty()) {
    latest = normalizeVersionLabel(changelog_.versions.first().label);
  }
  auto positionOf = [&](const std::optional<QString>& label) -> qsizetype {
    if (!label) return -1;
    for (qsizetype i = 0; i < shown.size(); ++i) {
      if (normalizeVersionLabel(shown[i].label) == *label) return i;
    }
    return -1;
  };
  const qsizetype installedAt = positionOf(installed);
  const qsizetype latestAt = positionOf(latest);
  const bool highlighting = installedAt >= 0 && latestAt >= 0;
  const qsizetype from = std::min(installedAt, latestAt);
  const qsizetype to = std::max(installedAt, latestAt);

  columnLayout_->addWidget(new GradientTitle(texts.changelogTitle(), column_));
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const bool highlighted = highlighting && i >= from && i <= to;
    const bool expanded = highlighted || i == 0 || isUnreleasedNormalized(shown[i].label);
    auto* block = new ReleaseBlock(shown[i], installed, latest, highlighted, expanded, column_);
    block->setObjectName(QStringLiteral("release:") + shown[i].label);
    blocks_.append(block);
    columnLayout_->addWidget(block);
  }
  columnLayout_->addSpacing(AppSpacing::xl);
  columnLayout_->addStretch(1);
}

SlideUpPage::SlideUpPage(QWidget* content, QPixmap covered, QWidget* parent, Entrance entrance)
    : QWidget(parent), content_(content), covered_(std::move(covered)), entrance_(entrance) {
  setObjectName(QStringLiteral("slideUpPage"));
  content_->setParent(this);
  if (entrance_.fade) {
    fade_ = new QGraphicsOpacityEffect(content_);
    fade_->setOpacity(0.0);
    content_->setGraphicsEffect(fade_);
  }
  content_->show();
}

void SlideUpPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (slide_ || progress_ >= 1.0) return;
  slide_ = new QVariantAnimation(this);
  slide_->setStartValue(0.0);
  slide_->setEndValue(1.0);
  slide_->setDuration(int(entrance_.duration.count()));
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    progress_ = v.toReal();
    place();
  });
  connect(slide_, &QVariantAnimation::finished, this, [this] {
    progress_ = 1.0;
    covered_ = QPixmap();  // only needed while the page is on its way
    // An effect left on would draw the whole page through an off-screen picture.
    if (fade_) content_->setGraphicsEffect(nullptr);
    fade_ = nullptr;
    place();
  });
  startAnimation(slide_);
}

void SlideUpPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void SlideUpPage::paintEvent(QPaintEvent*) {
  if (covered_.isNull() || progress_ >= 1.0) return;
  QPainter p(this);
  p.drawPixmap(rect(), covered_);
}

void SlideUpPage::place() {
  content_->setGeometry(0, int((1.0 - progress_) * entrance_.from * height()), width(), height());
  if (fade_) fade_->setOpacity(progress_);
  update();
}

QWidget* changelogPage(const QString& changelog, QPixmap covered) {
  auto* screen = new ProvidedPage([changelog](StateProviders& providers, QWidget* parent) {
    SettingsCubit* settings = &providers.settingsCubit();
    auto* page = new ChangelogScreen(
        changelog,
        [settings](QString value) {
          return settings->putSettingStr(QStringLiteral("readChangelogs"), std::move(value));
        },
        {}, parent);
    page->setOnBack([page] { replaceWithAbout(page); });
    return page;
  });
  return new SlideUpPage(screen, std::move(covered));
}

}  // namespace corvane::app
