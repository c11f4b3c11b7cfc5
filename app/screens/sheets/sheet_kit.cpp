#include "app/screens/sheets/sheet_kit.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/downloader/downloader_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/blocs/state_providers.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/screens/widgets/backup_import_flow.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/bootstrap.h"

namespace corvane::app {

namespace {

SheetHolders appHolders(const QWidget* context) {
  SheetHolders holders;
  if (auto* cubit = corvanePlayerCubit()) holders.player = &cubit->musicPlayer();
  if (auto* providers = StateProviders::of(context)) {
    holders.library = &providers->libraryItemsCubit();
    holders.addToPlaylist = &providers->addToPlaylistCubit();
    holders.downloader = &providers->downloaderCubit();
  }
  holders.exportPlaylist = [](QWidget* context, const QString& playlistName, bool share) {
    if (!context || !StateProviders::of(context)) return;
    plugins::startDetached(backup::BackupImportFlow::exportBackup(
        backup::BackupFlowContext::of(context), playlistName, share));
  };
  return holders;
}

}  // namespace

SheetHolders::Resolver& SheetHolders::resolver() {
  static Resolver resolve = appHolders;
  return resolve;
}

QFont sheetFont(int pixelSize, QFont::Weight weight) { return pixelFont(pixelSize, weight); }

SheetTile::SheetTile(Glyph glyph, QString label, Style style, std::function<void()> action,
                     QWidget* parent)
    : Clickable(parent),
      glyph_(glyph),
      label_(std::move(label)),
      style_(style),
      action_(std::move(action)) {
  setFixedHeight(style_.boxed ? 50 : 48);
  setAccessibleName(label_);
  connect(this, &QAbstractButton::clicked, this, &SheetTile::tap);
}

void SheetTile::setEntry(Glyph glyph, QString label, Style style, std::function<void()> action) {
  glyph_ = glyph;
  label_ = std::move(label);
  style_ = style;
  action_ = std::move(action);
  setAccessibleName(label_);
  update();
}

void SheetTile::tap() { closeThen(this, action_); }

QSize SheetTile::sizeHint() const { return {360, height()}; }

void SheetTile::paintContent(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  if (isHovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(AppColors::text, 0.03));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 12, 12);
  }
  int x = 16;
  if (style_.boxed) {
    const QRectF box(x, (height() - 34) / 2.0, 34, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(style_.iconColor, 0.10));
    p.drawRoundedRect(box, 10, 10);
    paintGlyph(p, glyph_, box.adjusted(8, 8, -8, -8), style_.iconColor);
    x += 34 + 14;
  } else {
    paintGlyph(p, glyph_, QRectF(x, (height() - 20) / 2.0, 20, 20), style_.iconColor);
    x += 20 + 16;
  }
  int end = this->width() - 16;
  if (style_.boxed) {
    constexpr int chevron = 18;
    paintGlyph(p, Glyph::chevronRight,
               QRectF(end - chevron, (height() - chevron) / 2.0, chevron, chevron),
               withAlpha(style_.textColor, 0.45));
    end -= chevron + AppSpacing::s;
  }
  const QFont font = sheetFont(sheet_type::label, QFont::Medium);
  p.setFont(font);
  p.setPen(style_.textColor);
  const int width = std::max(0, end - x);
  p.drawText(QRect(x, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(font).elidedText(label_, Qt::ElideRight, width));
}

void closeThen(QWidget* inside, const std::function<void()>& action) {
  // The action may open a route of its own or outlive the sheet: the sheet goes first.
  const auto run = action;
  if (auto* route = ModalRoute::of(inside)) route->pop();
  if (run) run();
}

void paintSheetPanel(QWidget* panel, QRect area, int radius, bool floating) {
  QPainter p(panel);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(area).adjusted(0.5, 0.5, -0.5, floating ? -0.5 : radius);
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  p.setPen(QPen(withAlpha(AppColors::text, 0.08), 1));
  p.setBrush(AppColors::background);
  p.drawPath(path);
}

QSize sheetSize(const QWidget* sheet, const QWidget* caller, int maxWidth, int naturalHeight) {
  const QWidget* route = ModalRoute::of(sheet);
  const QWidget* window = route ? route : caller;
  const QSize room = window ? window->size() : QSize(maxWidth, naturalHeight);
  return {std::min(maxWidth, room.width()), std::min(naturalHeight, int(room.height() * 0.85))};
}

QStringList entryLabels(const QList<QWidget*>& entries) {
  QStringList out;
  for (auto* entry : entries) out << entry->accessibleName();
  return out;
}

QWidget* entryLabelled(const QList<QWidget*>& entries, const QString& label) {
  for (auto* entry : entries) {
    if (entry->accessibleName() == label) return entry;
  }
  return nullptr;
}

ModalRoute* pushSheet(QWidget* context, QWidget* sheet, qreal barrierOpacity) {
  ModalRoute::Options options;
  options.barrierColor = withAlpha(AppColors::scrim, barrierOpacity);
  options.placement = ModalRoute::Placement::bottom;
  options.sheet.draggable = true;
  options.entrance = ModalRoute::Entrance::fadeSlideUp;
  options.slideFrom = 0.15;
  return ModalRoute::push(context, sheet, options);
}

}  // namespace corvane::app

namespace corvane::app {

namespace {

// Keeps the more button at the row's right end and turns a secondary click into `open`.
class OptionsHook : public QObject {
 public:
  OptionsHook(QWidget* row, IconButton* button, std::function<void()> open)
      : QObject(row), row_(row), button_(button), open_(std::move(open)) {
    row->installEventFilter(this);
    place();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != row_) return false;
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) place();
    if (event->type() == QEvent::ContextMenu) {
      if (open_) open_();
      return true;
    }
    return false;
  }

 private:
  void place() {
    button_->move(row_->width() - button_->width() - 8, (row_->height() - button_->height()) / 2);
    button_->raise();
  }
  QWidget* row_;
  IconButton* button_;
  std::function<void()> open_;
};

}  // namespace

void attachOptions(QWidget* row, std::function<void()> open) {
  auto* button = new IconButton(Glyph::more, textsOf(row).buttonMore(), open, row, 36);
  button->setObjectName(QStringLiteral("more"));
  new OptionsHook(row, button, std::move(open));
}

}  // namespace corvane::app
