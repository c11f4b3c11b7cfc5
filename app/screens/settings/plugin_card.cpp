#include "app/screens/settings/plugin_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/screens/widgets/corvane_switch.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/store_kit.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace st = settings_style;
using bridge::PluginType;

namespace {

// A one-line label that cuts its text with an ellipsis at whatever width it gets.
class PluginCardElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // It asks for no width of its own: whatever it gets, its text is cut to.
  QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, width()));
  }
};

QLabel* elidedLabel(const QString& name, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new PluginCardElidedLabel(parent);
  label->setObjectName(name);
  label->setFont(font);
  setTextColor(label, color);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(0);
  return label;
}

std::optional<QString> pictureUrl(const bridge::Manifest& manifest) {
  if (manifest.thumbnailUrl()) return manifest.thumbnailUrl();
  return manifest.icon();
}

}  // namespace

Glyph pluginKindGlyph(PluginType type) {
  switch (type) {
    case PluginType::contentResolver: return Glyph::musicNote;
    case PluginType::chartProvider: return Glyph::chart;
    case PluginType::lyricsProvider: return Glyph::lyrics;
    case PluginType::searchSuggestionProvider: return Glyph::search;
    case PluginType::contentImporter: return Glyph::download;
  }
  return Glyph::plugin;
}

PluginPicture::PluginPicture(const bridge::Manifest& manifest, PluginType type, int size,
                             QWidget* parent)
    : QWidget(parent), glyph_(pluginKindGlyph(type)), radius_(size / 4) {
  setFixedSize(size, size);
  const std::optional<QString> url = pictureUrl(manifest);
  if (url && !url->trimmed().isEmpty()) {
    image_ = new LoadImageCached(url, std::nullopt, ImageFit::cover, size, size, this);
    image_->setGeometry(rect());
    image_->hide();
    connect(image_, &LoadImageCached::shownChanged, this, [this] {
      image_->setVisible(!showsKindIcon());
      update();
    });
  }
}

bool PluginPicture::showsKindIcon() const {
  if (!image_) return true;
  using Kind = LoadImageCached::Shown::Kind;
  const Kind kind = image_->shown().kind;
  return (kind != Kind::network && kind != Kind::localFile) || image_->image().isNull();
}

void PluginPicture::setLoaded(bool loaded) {
  loaded_ = loaded;
  update();
}

void PluginPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(loaded_ ? QPen(st::accent, 1) : QPen(st::faintBorder(), 1));
  p.setBrush(loaded_ ? withAlpha(st::accent, 0.15) : st::faintFill());
  p.drawRoundedRect(box, radius_, radius_);
  if (showsKindIcon()) {
    const qreal icon = width() * 0.5;
    paintGlyph(p, glyph_, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon),
               loaded_ ? st::accent : withAlpha(st::text, 0.5));
  }
}

InlineOperationIndicator::InlineOperationIndicator(const QString& label, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("inlineOperation"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(AppSpacing::s);
  row->addWidget(new ProgressSpinner(st::accent, 14, 1.8, this));
  auto* text = new QLabel(label, this);
  text->setObjectName(QStringLiteral("operationLabel"));
  text->setFont(st::fontOf(this, st::smallPx, QFont::DemiBold));
  setTextColor(text, st::accent);
  row->addWidget(text);
}

void InlineOperationIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(st::accent, 0.12));
  p.drawRoundedRect(QRectF(rect()), 10, 10);
}

PluginCard::PluginCard(std::shared_ptr<bridge::PluginInfo> info, bool loaded,
                       std::optional<plugins::PluginOperation> operation,
                       std::function<void(bool)> onToggle, std::function<void()> onOpen,
                       QWidget* parent)
    : Clickable(parent),
      info_(std::move(info)),
      loaded_(loaded),
      operation_(operation),
      onToggle_(std::move(onToggle)),
      onOpen_(std::move(onOpen)) {
  const bridge::Manifest manifest = info_->manifest();
  id_ = manifest.id();
  name_ = manifest.name();
  type_ = info_->pluginType();
  setObjectName(QStringLiteral("pluginCard-") + id_);
  // Opens the details, except while the plug-in is being deleted.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (operation_ != plugins::PluginOperation::deleting && onOpen_) onOpen_();
  });
  setCursor(Qt::PointingHandCursor);
  const auto& t = textsOf(parent);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(14);
  picture_ = new PluginPicture(manifest, type_, 44, this);
  row->addWidget(picture_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(AppSpacing::xs);
  auto* nameRow = new QHBoxLayout();
  nameRow->setSpacing(6);
  nameLabel_ = elidedLabel(QStringLiteral("pluginName"),
                           st::fontOf(this, st::cardTitlePx, QFont::DemiBold), st::text, this);
  nameLabel_->setText(name_);
  nameRow->addWidget(nameLabel_, 1);
  if (manifest.manifestVersion() != 1) {
    outdated_ = new OutdatedManifestSign(t.pluginManagerOutdatedManifest(), this);
    nameRow->addWidget(outdated_);
  }
  texts->addLayout(nameRow);
  details_ = elidedLabel(QStringLiteral("pluginDetails"), st::fontOf(this, st::cardSubtitlePx),
                         withAlpha(st::text, 0.55), this);
  details_->setText(manifest.publisher().name() + QStringLiteral(" • v") + manifest.version());
  texts->addWidget(details_);
  row->addLayout(texts, 1);
  row->setAlignment(texts, Qt::AlignVCenter);

  // The theme styles the plug-in cards' switches.
  switch_ = new CorvaneSwitch(loaded, this, CorvaneSwitch::Look::theme);
  switch_->setObjectName(QStringLiteral("loadSwitch"));
  connect(switch_, &QAbstractButton::clicked, this, [this] {
    if (onToggle_) onToggle_(loaded_);
  });
  row->addWidget(switch_, 0, Qt::AlignVCenter);
  deleting_ = new InlineOperationIndicator(t.pluginManagerDeleting(), this);
  row->addWidget(deleting_, 0, Qt::AlignVCenter);
  update(loaded, operation);
}

QString PluginCard::shownName() const {
  return nameLabel_->fontMetrics().elidedText(name_, Qt::ElideRight, nameLabel_->width());
}

void PluginCard::update(bool loaded, std::optional<plugins::PluginOperation> operation) {
  loaded_ = loaded;
  operation_ = operation;
  const bool deleting = operation == plugins::PluginOperation::deleting;
  switch_->setVisible(!deleting);
  deleting_->setVisible(deleting);
  switch_->setValue(loaded);
  switch_->setBusy(operation.has_value());
  picture_->setLoaded(loaded);
  setCursor(deleting ? Qt::ArrowCursor : Qt::PointingHandCursor);
  QWidget::update();
}

void PluginCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(loaded_ ? withAlpha(st::accent, 0.7) : st::faintBorder(), 1));
  p.setBrush(loaded_ ? withAlpha(st::accent, 0.05) : st::faintFill());
  p.drawRoundedRect(box, 16, 16);
  paintFocusRing(p, 16);
}

}  // namespace corvane::app
