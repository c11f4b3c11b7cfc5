#include "app/screens/settings/window_settings.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

namespace st = settings_style;

namespace {

constexpr int kPreviewWidth = 300;

struct CloseOption {
  DesktopCloseAction action;
  Glyph icon;
  QString title;
  QString subtitle;
};

// A close option: icon, title over subtitle, and a radio mark that shows a check when chosen.
class CloseOptionTile : public SettingRow {
 public:
  CloseOptionTile(const CloseOption& option, bool selected, std::function<void()> onTap,
                  QWidget* parent)
      : SettingRow(new SettingIconBox(option.icon,
                                      selected ? std::optional<QColor>(st::accent) : std::nullopt),
                   option.title, option.subtitle, new Mark(selected), std::move(onTap), parent),
        selected_(selected) {
    setAccessibleName(option.title);
    setAccessibleDescription(option.subtitle);
    setTextColor(titleLabel(), selected ? st::text : withAlpha(st::text, 0.75));
  }
  bool isSelected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (selected_) {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(st::accent, 0.08));
      p.drawRoundedRect(QRectF(rect()), st::cardRadius, st::cardRadius);
    }
    SettingRow::paintEvent(event);
  }

 private:
  class Mark : public QWidget {
   public:
    explicit Mark(bool selected) : selected_(selected) { setFixedSize(22, 22); }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(st::accent);
        p.drawEllipse(QRectF(1, 1, 20, 20));
        paintGlyph(p, Glyph::check, QRectF(5, 5, 12, 12), st::background);
      } else {
        p.setPen(QPen(withAlpha(st::text, 0.4), 2));
        p.drawEllipse(QRectF(2, 2, 18, 18));
      }
    }

   private:
    bool selected_;
  };
  bool selected_;
};

QLabel* note(const QString& text, bool centred, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setFont(st::fontOf(label, st::infoPx));
  label->setAlignment(centred ? Qt::AlignHCenter : Qt::AlignLeft);
  label->setContentsMargins(AppSpacing::xs, AppSpacing::m, AppSpacing::xs, 0);
  // A centred note is a footnote and stays dimmer.
  setTextColor(label, withAlpha(st::text, centred ? 0.4 : 0.6));
  return label;
}

// The tray menu as a picture: the same rows, doing nothing.
class TrayMenuPreview : public QWidget {
 public:
  TrayMenuPreview(const QStringList& rows, QWidget* parent) : QWidget(parent), rows_(rows) {
    setObjectName(QStringLiteral("trayMenuPreview"));
    setFixedWidth(kPreviewWidth);
    setFixedHeight(16 + rowsHeight());
  }
  const QStringList& rows() const { return rows_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(st::faintBorder(), 1));
    p.setBrush(st::sheet);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    const QFont font = st::fontOf(this, st::infoPx);
    const QFontMetrics metrics(font);
    p.setFont(font);
    int y = 8;
    for (int i = 0; i < rows_.size(); ++i) {
      if (rows_[i].isEmpty()) {
        p.fillRect(QRect(12, y + kDivider / 2, width() - 24, 1), st::faintBorder());
        y += kDivider;
        continue;
      }
      p.setPen(i == 0 ? withAlpha(st::text, 0.45) : st::text);
      p.drawText(QRect(16, y, width() - 32, kRow), Qt::AlignLeft | Qt::AlignVCenter,
                 metrics.elidedText(rows_[i], Qt::ElideRight, width() - 32));
      y += kRow;
    }
  }

 private:
  static constexpr int kRow = 34;
  static constexpr int kDivider = 9;
  int rowsHeight() const {
    int h = 0;
    for (const QString& row : rows_) h += row.isEmpty() ? kDivider : kRow;
    return h;
  }
  QStringList rows_;
};

}  // namespace

WindowSettings::WindowSettings(QWidget* parent)
    : SettingsPage(QStringLiteral("windowSettings"), parent) {
  subscription_ = connect(&DesktopWindow::closeAction(), &DesktopCloseActionValue::changed, this,
                          [this] { rebuild(); });
  // The preview follows the player's current item while the page is shown.
  try {
    if (DesktopTray::playerAccessor()) player_ = DesktopTray::playerAccessor()();
  } catch (...) {
    // Without the player's item the preview shows its placeholder.
    player_.reset();
  }
  if (player_ && player_->mediaItem) mediaItem_ = player_->mediaItem();
  if (player_ && player_->listenMediaItem) {
    QPointer<WindowSettings> self(this);
    stopListening_ = player_->listenMediaItem([self] {
      if (!self || !self->player_ || !self->player_->mediaItem) return;
      self->mediaItem_ = self->player_->mediaItem();
      self->rebuild();
    });
  }
  rebuild();
}

WindowSettings::~WindowSettings() {
  disconnect(subscription_);
  if (stopListening_) stopListening_();
}

QString WindowSettings::title() const { return textsOf(this).settingsWindow(); }

QString WindowSettings::nowPlayingLine() const {
  const std::optional<QString> described = DesktopTray::describe(mediaItem_);
  return described ? *described : textsOf(this).trayNothingPlaying();
}

void WindowSettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  QWidget* host = column->parentWidget();
  const DesktopCloseAction current = DesktopWindow::closeAction().value();
  const QList<CloseOption> options = {
      {DesktopCloseAction::tray, Glyph::download, t.windowCloseTray(), t.windowCloseTraySubtitle()},
      {DesktopCloseAction::minimize, Glyph::minus, t.windowCloseMinimize(),
       t.windowCloseMinimizeSubtitle()},
      {DesktopCloseAction::quit, Glyph::close, t.windowCloseQuit(), t.windowCloseQuitSubtitle()},
  };
  QList<QWidget*> rows;
  for (const CloseOption& option : options) {
    const DesktopCloseAction action = option.action;
    auto* row = new CloseOptionTile(option, action == current, [action] {
      auto setting = DesktopWindow::setCloseAction(action);
      (void)setting;  // the value changes at once; the write follows
    }, host);
    row->setObjectName(QStringLiteral("closeOption-") + desktopCloseActionName(action));
    rows << row;
  }
  addSettingSection(column, t.windowCloseSection(), rows, 0);
  if (!DesktopTray::isRunning() && current == DesktopCloseAction::tray) {
    QLabel* unavailable = note(t.windowTrayUnavailable(), false, host);
    unavailable->setObjectName(QStringLiteral("trayUnavailableNote"));
    column->addWidget(unavailable);
  }
  column->addSpacing(28);
  column->addWidget(new SettingSectionHeader(t.windowTrayMenuSection(), host));
  auto* preview = new TrayMenuPreview(
      {nowPlayingLine(), QString(), t.trayPlay(), t.trayNext(), t.trayPrevious(), QString(),
       t.trayHideWindow(), QString(), t.trayQuit()},
      host);
  column->addWidget(preview, 0, Qt::AlignHCenter);
  QLabel* footnote = note(t.windowTrayFootnote(), true, host);
  footnote->setObjectName(QStringLiteral("trayFootnote"));
  column->addWidget(footnote);
  column->addSpacing(40);
}

}  // namespace corvane::app
