#include "app/screens/library/create_playlist_dialog.h"
#include "app/core/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/screens/widgets/clickable.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/core/theme/motion.h"
#include "app/plugins/utils/async_utils.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/db/dao/playlist_dao.h"

namespace corvane::app {

namespace {

// A text button drawn at the opacity it is given.
class TextButton : public Clickable {
 public:
  TextButton(QString text, QColor color, std::function<void()> onTap, QWidget* parent)
      : Clickable(parent), text_(std::move(text)), color_(color), onTap_(std::move(onTap)) {
    setAccessibleName(text_);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (active_ && onTap_) onTap_();
    });
  }
  void setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
  }
  void setActive(bool active) { active_ = active; }
  QSize sizeHint() const override {
    const QFontMetrics m(pixelFont(AppTextSizes::body, QFont::DemiBold));
    return {m.horizontalAdvance(text_) + 32, m.height() + 20};
  }

 protected:
  void paintContent(QPainter& p) override {
    p.setOpacity(opacity_);
    p.setFont(pixelFont(AppTextSizes::body, QFont::DemiBold));
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  QColor color_;
  std::function<void()> onTap_;
  qreal opacity_ = 1.0;
  bool active_ = true;
};

// The thin line under the name field with the accent line over it.
class Underline : public QWidget {
 public:
  explicit Underline(const qreal* accentWidth, QWidget* parent)
      : QWidget(parent), accentWidth_(accentWidth) {
    setFixedHeight(3);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, 1, width(), 1), withAlpha(AppColors::onBackground, 0.16));
    p.fillRect(QRectF(0, 0, std::min<qreal>(*accentWidth_, width()), 3), dialog_colors::accent);
  }

 private:
  const qreal* accentWidth_;
};

}  // namespace

ModalRoute* createPlaylistDialog(QWidget* context, LibraryItemsCubit& library) {
  // Parented for its texts until the route takes it over.
  auto* dialog = new CreatePlaylistDialog(library, context);
  ModalRoute::Options options;
  options.barrierColor = withAlpha(AppColors::scrim, 0.85);
  options.barrierLabel = textsOf(context).createPlaylistDialogBarrierLabel();
  options.entrance = ModalRoute::Entrance::fadeSlideUp;
  options.slideFrom = 0.05;
  auto* route = ModalRoute::push(context, dialog, options);
  QPointer<CreatePlaylistDialog> guard(dialog);
  QTimer::singleShot(150, dialog, [guard] {
    if (guard) guard->nameField()->setFocus(Qt::OtherFocusReason);
  });
  return route;
}

CreatePlaylistDialog::CreatePlaylistDialog(LibraryItemsCubit& library, QWidget* parent)
    : QWidget(parent), library_(&library) {
  const auto& texts = textsOf(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 6 + 22, 24, 16);
  column->setSpacing(0);

  auto* title = new QLabel(texts.playlistCreateNew(), this);
  title->setFont(pixelFont(AppTextSizes::sectionTitle, QFont::Bold));
  setTextColor(title, dialog_colors::accent);
  column->addWidget(title);
  column->addSpacing(16);

  field_ = new QLineEdit(this);
  field_->setPlaceholderText(texts.createPlaylistDialogNameHint());
  field_->setMaxLength(maxNameLength);
  field_->setFrame(false);
  field_->setFont(pixelFont(AppTextSizes::sectionTitle, QFont::DemiBold));
  field_->setStyleSheet(
      QStringLiteral("QLineEdit { background: transparent; color: %1; padding: 6px 0; }")
          .arg(cssColor(AppColors::lightText)));
  column->addWidget(field_);
  underline_ = new Underline(&lineWidth_, this);
  column->addWidget(underline_);
  // Shown while the name is one of the app's hidden lists, which a new playlist would merge
  // into.
  reserved_ = new QLabel(texts.createPlaylistDialogReservedName(), this);
  reserved_->setObjectName(QStringLiteral("reservedName"));
  reserved_->setWordWrap(true);
  reserved_->setFont(pixelFont(AppTextSizes::caption));
  setTextColor(reserved_, AppColors::error);
  reserved_->hide();
  column->addSpacing(8);
  column->addWidget(reserved_);
  column->addSpacing(16);

  auto* row = new QHBoxLayout;
  auto* cancel = new TextButton(texts.buttonCancel(), withAlpha(dialog_colors::secondary, 0.72),
                                [this] {
                                  if (auto* route = ModalRoute::of(this)) route->pop();
                                },
                                this);
  auto* create = new TextButton(texts.createPlaylistDialogCreate(), dialog_colors::accent,
                                [this] { submit(); }, this);
  cancel_ = cancel;
  create_ = create;
  row->addWidget(cancel);
  row->addStretch(1);
  row->addWidget(create);
  column->addLayout(row);

  lineAnimation_ = new QVariantAnimation(this);
  lineAnimation_->setDuration(300);
  lineAnimation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(lineAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    lineWidth_ = v.toReal();
    underline_->update();
  });
  opacityAnimation_ = new QVariantAnimation(this);
  opacityAnimation_->setDuration(200);
  connect(opacityAnimation_, &QVariantAnimation::valueChanged, this,
          [create](const QVariant& v) { create->setOpacity(v.toReal()); });

  create->setOpacity(createOpacity_);
  create->setActive(false);
  connect(field_, &QLineEdit::textChanged, this, &CreatePlaylistDialog::onTextChanged);
  connect(field_, &QLineEdit::returnPressed, this, &CreatePlaylistDialog::submit);
}

bool CreatePlaylistDialog::isInputValid() const {
  const QString name = field_->text().trimmed();
  return name.size() > 2 && !db::PlaylistDAO::isReservedName(name);
}

qreal CreatePlaylistDialog::underlineTarget() const {
  return isInputValid() ? qreal(underline_->width()) : 30.0;
}

void CreatePlaylistDialog::onTextChanged() {
  const bool valid = isInputValid();
  reserved_->setVisible(db::PlaylistDAO::isReservedName(field_->text().trimmed()));
  static_cast<TextButton*>(create_)->setActive(valid);
  lineAnimation_->stop();
  lineAnimation_->setStartValue(lineWidth_);
  lineAnimation_->setEndValue(underlineTarget());
  startAnimation(lineAnimation_);
  const qreal target = valid ? 1.0 : 0.4;
  if (target != createOpacity_) {
    opacityAnimation_->stop();
    opacityAnimation_->setStartValue(createOpacity_);
    opacityAnimation_->setEndValue(target);
    startAnimation(opacityAnimation_);
    createOpacity_ = target;
  }
}

void CreatePlaylistDialog::submit() {
  if (!isInputValid() || !library_) return;
  plugins::startDetached(library_->createPlaylist(field_->text().trimmed()));
  if (auto* route = ModalRoute::of(this)) route->pop();
}

QSize CreatePlaylistDialog::sizeHint() const {
  const int windowWidth = parentWidget() ? parentWidget()->width() : 448;
  const int w = std::min(400, windowWidth - 48);
  return {w, layout()->sizeHint().height()};
}

void CreatePlaylistDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 24, 24);
  p.setClipPath(shape);
  p.fillRect(rect(), AppColors::background);
  p.fillRect(QRectF(0, 0, width(), 6), dialog_colors::accent);
}

}  // namespace corvane::app
