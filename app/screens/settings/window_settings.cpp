#include "app/screens/settings/window_settings.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/core/theme/motion.h"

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
// A row whose choice changed since the last build moves from its former look to the new one:
// the tint, the icon's and the title's colours and the mark over 180 ms, the check fading in
// over the first 150 ms.
class CloseOptionTile : public SettingRow {
 public:
  static constexpr int kLookMs = 180;
  static constexpr int kCheckMs = 150;

  CloseOptionTile(const CloseOption& option, bool selected, bool wasSelected,
                  std::function<void()> onTap, QWidget* parent)
      : SettingRow(new SettingIconBox(option.icon), option.title, option.subtitle, new Mark,
                   std::move(onTap), parent),
        selected_(selected),
        change_(new QVariantAnimation(this)) {
    setAccessibleName(option.title);
    setAccessibleDescription(option.subtitle);
    icon_ = findChild<SettingIconBox*>();
    mark_ = findChild<Mark*>();
    change_->setDuration(kLookMs);
    change_->setStartValue(0.0);
    change_->setEndValue(qreal(kLookMs));
    connect(change_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { showAt(v.toReal()); });
    if (selected == wasSelected) {
      showAt(kLookMs);
    } else {
      showAt(0);
      startAnimation(change_);
    }
  }
  bool isSelected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (look_ > 0) {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(st::accent, 0.08 * look_));
      p.drawRoundedRect(QRectF(rect()), st::cardRadius, st::cardRadius);
    }
    SettingRow::paintEvent(event);
  }

 private:
  class Mark : public QWidget {
   public:
    Mark() { setFixedSize(22, 22); }
    void show(qreal look, qreal check) {
      look_ = look;
      check_ = check;
      update();
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      // The ring fills with the accent as the row becomes the chosen one.
      p.setPen(QPen(blendColors(withAlpha(st::text, 0.4), st::accent, look_), 2));
      p.setBrush(withAlpha(st::accent, look_));
      p.drawEllipse(QRectF(2, 2, 18, 18));
      if (check_ > 0) {
        p.setOpacity(check_);
        paintGlyph(p, Glyph::check, QRectF(5, 5, 12, 12), st::background);
      }
    }

   private:
    qreal look_ = 0;
    qreal check_ = 0;
  };

  // `ms` into the change: the chosen look's share and the check's opacity at that moment.
  void showAt(qreal ms) {
    const qreal into = std::clamp(ms / kLookMs, 0.0, 1.0);
    const qreal toward = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(into);
    look_ = selected_ ? toward : 1 - toward;
    const qreal check = selected_ ? std::clamp(ms / kCheckMs, 0.0, 1.0) : 1 - toward;
    icon_->setColor(look_ > 0 ? std::optional<QColor>(blendColors(withAlpha(st::text, 0.7),
                                                                  st::accent, look_))
                              : std::nullopt);
    mark_->show(look_, check);
    setTextColor(titleLabel(), blendColors(withAlpha(st::text, 0.75), st::text, look_));
    update();
  }

  bool selected_;
  qreal look_ = 0;
  SettingIconBox* icon_ = nullptr;
  Mark* mark_ = nullptr;
  QVariantAnimation* change_;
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
  // The first build shows the choice as it is; later ones move from the one shown before.
  const DesktopCloseAction before = shownAction_.value_or(current);
  shownAction_ = current;
  const QList<CloseOption> options = {
      {DesktopCloseAction::tray, Glyph::download, t.windowCloseTray(), t.windowCloseTraySubtitle()},
      {DesktopCloseAction::minimize, Glyph::minus, t.windowCloseMinimize(),
       t.windowCloseMinimizeSubtitle()},
      {DesktopCloseAction::quit, Glyph::close, t.windowCloseQuit(), t.windowCloseQuitSubtitle()},
  };
  QList<QWidget*> rows;
  for (const CloseOption& option : options) {
    const DesktopCloseAction action = option.action;
    auto* row = new CloseOptionTile(option, action == current, action == before, [action] {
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
