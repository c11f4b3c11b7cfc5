#include "app/screens/utility/about_screen.h"

#include "app/screens/widgets/flow_layout.h"

#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

#include "app/core/log/named_log.h"
#include "app/core/theme/app_theme.h"
#include "app/navigation/navigator.h"
#include "app/screens/player/blur_cache.h"
#include "app/screens/settings/settings_style.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/page_scaffold.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_updater_tools.h"
#include "app/utils/launch_url.h"

namespace corvane::app {

namespace {

namespace st = settings_style;
namespace ut = UtilityTheme;
constexpr qreal kTau = 2 * std::numbers::pi;


QVariantAnimation* loop(QWidget* owner, int ms) {
  auto* animation = new QVariantAnimation(owner);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(ms);
  animation->setLoopCount(-1);
  QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                   [owner] { owner->update(); });
  animation->start();
  return animation;
}

qreal progressOf(const QVariantAnimation* animation) {
  return animation->currentValue().toReal();
}

QLabel* aboutScreenText(const QString& value, int px, QFont::Weight weight, const QColor& color,
                        QWidget* parent) {
  auto* l = new QLabel(value, parent);
  l->setFont(st::fontOf(parent, px, weight));
  l->setAlignment(Qt::AlignCenter);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  return l;
}

std::optional<platform::PackageInfo> installedPackage() {
  try {
    return updater::environment().packageInfo();
  } catch (const std::exception& e) {
    log::warning("About", QStringLiteral("Package info unavailable: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

// The name and the flower, painted together with one warm gradient.
class TitleRow : public QWidget {
 public:
  TitleRow(GentleRotatingFlower* flower, QWidget* parent) : QWidget(parent), flower_(flower) {
    setObjectName(QStringLiteral("aboutTitle"));
    flower_->setParent(this);
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  static QString name() { return QStringLiteral("CorvaneAudio"); }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scale = fitScale();
    const QFont font = st::fontOf(this, ut::aboutTitle, QFont::Bold);
    const QFontMetricsF metrics(font);
    const qreal wide = (metrics.horizontalAdvance(name()) + 6 + flower_->blossomSize()) * scale;
    p.translate((width() - wide) / 2, height() / 2.0);
    p.scale(scale, scale);
    QPainterPath path;
    path.addText(0, (metrics.ascent() - metrics.descent()) / 2, font, name());
    QLinearGradient fill(0, -metrics.height() / 2, wide / scale, metrics.height() / 2);
    fill.setColorAt(0, ut::aboutTitleFrom);
    fill.setColorAt(1, ut::aboutTitleTo);
    p.fillPath(path, fill);
  }

 private:
  qreal fitScale() const {
    const QFontMetricsF metrics(st::fontOf(this, ut::aboutTitle, QFont::Bold));
    const qreal wide = metrics.horizontalAdvance(name()) + 6 + flower_->blossomSize();
    return wide > width() ? width() / wide : 1.0;
  }
  void place() {
    const qreal scale = fitScale();
    const QFontMetricsF metrics(st::fontOf(this, ut::aboutTitle, QFont::Bold));
    const qreal wide = (metrics.horizontalAdvance(name()) + 6 + flower_->blossomSize()) * scale;
    const int x = int((width() - wide) / 2 + (metrics.horizontalAdvance(name()) + 6) * scale);
    flower_->move(x - GentleRotatingFlower::swayRoom, (height() - flower_->height()) / 2);
    update();
  }
  GentleRotatingFlower* flower_;
};

// A card or call-out drawn with a gradient fill, corners and a faint border.
class GradientBox : public QWidget {
 public:
  GradientBox(QColor from, QColor to, int radius, QColor border, QWidget* parent)
      : QWidget(parent), from_(from), to_(to), radius_(radius), border_(border) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width(), height());
    fill.setColorAt(0, from_);
    fill.setColorAt(1, to_);
    p.setBrush(fill);
    p.setPen(QPen(border_, 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }

 private:
  QColor from_, to_;
  int radius_;
  QColor border_;
};

// The glowing dot before the maintainer's handle.
class GlowDot : public QWidget {
 public:
  explicit GlowDot(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 20, 20);
    fill.setColorAt(0, ut::aboutWarmFrom);
    fill.setColorAt(1, ut::aboutWarmTo);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, 20, 20));
  }
};

QGraphicsDropShadowEffect* glow(QColor color, qreal blur, QPointF offset, QObject* parent) {
  auto* effect = new QGraphicsDropShadowEffect(parent);
  effect->setColor(color);
  effect->setBlurRadius(blur);
  effect->setOffset(offset);
  return effect;
}

}  // namespace

ParticleField::ParticleField(Random random) : random_(std::move(random)) {
  particles_.reserve(count);
  for (int i = 0; i < count; ++i) {
    Particle p;
    p.x = random_();
    p.y = random_();
    p.radius = 0.5 + 1.5 * random_();
    p.vx = (random_() - 0.5) * 0.01;
    p.vy = -(0.002 + 0.02 * random_());
    p.life = 4 + 8 * random_();
    p.sharp = random_() > 0.4;
    p.lifetime = 4 + 8 * random_();
    particles_.append(p);
  }
}

void ParticleField::tick(qreal dt) {
  dt = std::clamp(dt, 0.0, maxStep);
  for (Particle& p : particles_) {
    p.life -= dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    if (p.life <= 0) {
      p.x = random_();
      p.y = 1.02 + 0.06 * random_();
      p.life = p.lifetime = 4 + 8 * random_();
      p.vx = (random_() - 0.5) * 0.01;
      p.vy = -(0.002 + 0.02 * random_());
    }
    if (p.x < -0.1) {
      p.x = 1.1;
    } else if (p.x > 1.1) {
      p.x = -0.1;
    }
    if (p.y < -0.2) p.y = 1.02 + 0.06 * random_();
  }
}

qreal ParticleField::opacity(const Particle& p) {
  const qreal t = 1 - p.life / p.lifetime;
  return 0.35 * std::max(0.0, 1 - 4 * (t - 0.5) * (t - 0.5));
}

ParticleBackground::ParticleBackground(QWidget* parent)
    : QWidget(parent),
      field_([] { return QRandomGenerator::global()->generateDouble(); }),
      lastTick_(QDateTime::currentMSecsSinceEpoch() / 1000.0) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  clock_ = loop(this, 1000);
  connect(clock_, &QVariantAnimation::valueChanged, this, [this] {
    const qreal now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    field_.tick(now - lastTick_);
    lastTick_ = now;
  });
}

void ParticleBackground::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient haze(rect().center(), 1.2 * std::min(width(), height()));
  QColor inner = ut::aboutGlow;
  inner.setAlphaF(0.6);
  QColor outer = ut::aboutBackground;
  outer.setAlphaF(0);
  haze.setColorAt(0, inner);
  haze.setColorAt(1, outer);
  p.fillRect(rect(), haze);
  p.setPen(Qt::NoPen);
  for (const Particle& speck : field_.particles()) {
    const qreal alpha = ParticleField::opacity(speck);
    if (alpha <= 0) continue;
    const QPointF at(speck.x * width(), speck.y * height());
    QColor white(AppColors::onBackground);
    white.setAlphaF(alpha);
    if (speck.sharp) {
      p.setBrush(white);
      p.drawEllipse(at, speck.radius, speck.radius);
      continue;
    }
    // A soft speck: the circle's light spread over about two blur widths.
    const qreal reach = speck.radius + 2 * (2 * speck.radius);
    QRadialGradient soft(at, reach);
    QColor edge = white;
    edge.setAlphaF(0);
    soft.setColorAt(0, white);
    soft.setColorAt(1, edge);
    p.setBrush(soft);
    p.drawEllipse(at, reach, reach);
  }
}

AnimatedWaveform::AnimatedWaveform(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  animation_ = loop(this, 4000);
}

void AnimatedWaveform::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal phase = progressOf(animation_);
  const qreal w = width();
  const qreal h = height();
  // The first point starts the path (a path holding only its start still counts as empty).
  QPainterPath path;
  for (qreal x = -5; x <= w + 5; x += 3) {
    const qreal y = h / 2 + 0.1 * h * std::sin(0.015 * x + kTau * phase) +
                    0.05 * h * std::sin(0.025 * x + 2 * kTau * phase);
    if (x == -5) {
      path.moveTo(x, y);
    } else {
      path.lineTo(x, y);
    }
  }
  // The gradient turns about the centre as the wave moves.
  const QPointF centre(w / 2, h / 2);
  const qreal angle = kTau * phase;
  const QPointF half(std::cos(angle) * w / 2, std::sin(angle) * w / 2);
  QLinearGradient colours(centre - half, centre + half);
  colours.setColorAt(0, ut::aboutWaveFrom);
  colours.setColorAt(1, ut::aboutWarmTo);
  // The 3-unit stroke blurred with a deviation of 8: drawn and blurred at a quarter of the
  // size, which the soft result does not show, then laid over the layer.
  constexpr int shrink = 4;
  const QSize small(std::max(1, int(w) / shrink), std::max(1, int(h) / shrink));
  QImage stroke(small, QImage::Format_ARGB32_Premultiplied);
  stroke.fill(Qt::transparent);
  {
    QPainter line(&stroke);
    line.setRenderHint(QPainter::Antialiasing);
    line.scale(qreal(small.width()) / w, qreal(small.height()) / h);
    line.strokePath(path, QPen(QBrush(colours), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  const QImage glow = BlurCache::blur(stroke, {small, 8.0 / shrink});
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(rect(), glow);
}

GentleRotatingFlower::GentleRotatingFlower(int size, QWidget* parent)
    : QWidget(parent), size_(size) {
  // Room for the sway beside the blossom and its slight growth.
  setFixedSize(size + 2 * swayRoom, size + 2 * swayRoom);
  animation_ = loop(this, 8000);
}

void GentleRotatingFlower::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // It breathes, tilts up to 9 degrees either way and sways 2 units aside, all on one sine.
  const qreal sway = std::sin(kTau * progressOf(animation_));
  p.translate(width() / 2.0 + 2 * sway, height() / 2.0);
  p.rotate(sway * 180.0 / 20.0);
  const qreal s = size_ / 28.0 * (1 + 0.03 * sway);
  p.scale(s, s);
  QLinearGradient fill(-14, -14, 14, 14);
  fill.setColorAt(0, ut::aboutTitleFrom);
  fill.setColorAt(1, ut::aboutTitleTo);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  for (int petal = 0; petal < 5; ++petal) {
    p.save();
    p.rotate(petal * 72);
    p.drawEllipse(QRectF(-4.5, -13, 9, 12));
    p.restore();
  }
  p.setBrush(ut::aboutBackground);
  p.drawEllipse(QPointF(0, 0), 3, 3);
}

AboutLinks AboutLinks::app() {
  return {QStringLiteral("CorvaneX"),
          QStringLiteral("corvanex.github.io"),
          QUrl(QStringLiteral("https://corvanex.github.io")),
          QUrl(QStringLiteral("https://corvanex.github.io/CorvaneAudio")),
          QUrl(QStringLiteral("https://github.com/corvanex")),
          QUrl(QStringLiteral("https://x.com/corvanex")),
          QStringLiteral("LinkedIn"),
          QUrl(QStringLiteral("https://www.linkedin.com/in/corvanex")),
          QStringLiteral("@corvanex")};
}

About::About(PackageInfoRead packageInfo, OpenUrl openUrl, QWidget* parent)
    : QWidget(parent),
      packageInfo_(packageInfo ? std::move(packageInfo) : PackageInfoRead(installedPackage)),
      openUrl_(openUrl ? std::move(openUrl)
                       : OpenUrl([](const QUrl& url) { launch_Url(url); })),
      links_(AboutLinks::app()) {
  setObjectName(QStringLiteral("aboutScreen"));
  particles_ = new ParticleBackground(this);
  wave_ = new AnimatedWaveform(this);

  auto* scroll = pageScrollArea(this);
  scroll_ = scroll;
  // Under the scroll area from the start: its rows read their texts through the parent chain.
  auto* content = new QWidget(scroll);
  // Clear of the top bar, which lies over the scene.
  QVBoxLayout* rows =
      centredColumn(content, 480, {AppSpacing::pageEdge, 56, AppSpacing::pageEdge, 0});
  QWidget* column = rows->parentWidget();
  rows->addStretch(1);
  rows->addWidget(buildInfoCard(column));
  rows->addSpacing(50);
  rows->addWidget(buildSupportSection(column));
  rows->addStretch(1);
  rows->addSpacing(AppSpacing::m);
  rows->addWidget(buildFooter(column));
  rows->addSpacing(AppSpacing::m);
  setPageContent(scroll, content);

  // The bar lies over the scene, without a fill of its own.
  bar_ = new SettingsTopBar(QString(), textsOf(this).settingsBack(), [this] {
    if (Navigator* navigator = navigatorOf(this)) navigator->pop();
  }, this);
  bar_->backButton()->setGlyph(Glyph::back, withAlpha(AppColors::onBackground, 0.5));
}

QWidget* About::linkPill(const QString& name, int glyph, const QString& label,
                         const QString& tooltip, const QUrl& url, QWidget* parent) {
  auto* pill = new QPushButton(label, parent);
  pill->setObjectName(name);
  pill->setCursor(Qt::PointingHandCursor);
  pill->setIcon(glyphIcon(Glyph(glyph), ut::aboutMuted, 18));
  pill->setIconSize(QSize(18, 18));
  pill->setFont(st::fontOf(parent, AppTextSizes::small));
  if (!tooltip.isEmpty()) pill->setToolTip(tooltip);
  pill->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: "
                                     "none; border-radius: 8px; padding: 6px 8px; }"
                                     "QPushButton:hover, QPushButton:pressed { background: %2; }")
                          .arg(cssColor(ut::aboutMuted), cssColor(withAlpha(AppColors::onBackground, 0.08))));
  connect(pill, &QPushButton::clicked, this, [this, url] { openUrl_(url); });
  return pill;
}

QWidget* About::buildInfoCard(QWidget* parent) {
  const auto& t = textsOf(parent);
  QColor to = ut::aboutCardTo;
  to.setAlphaF(0.95);
  QColor from = ut::aboutCardFrom;
  from.setAlphaF(0.95);
  auto* card = new GradientBox(from, to, 28, withAlpha(AppColors::onBackground, 0.1), parent);
  card->setObjectName(QStringLiteral("aboutInfoCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 32, 24, 28);
  column->setSpacing(0);
  flower_ = new GentleRotatingFlower(28, card);
  column->addWidget(new TitleRow(flower_, card));
  column->addSpacing(10);
  auto* motto = aboutScreenText(t.aboutCraftingSubtitle(), AppTextSizes::large, QFont::Normal,
                                ut::aboutMuted, card);
  motto->setObjectName(QStringLiteral("aboutMotto"));
  column->addWidget(motto);
  column->addSpacing(35);

  // A dark pill: its radius of 30 rounds both ends fully at its height.
  const QColor pillFill = withAlpha(AppColors::scrim, 0.3);
  auto* pill = new GradientBox(pillFill, pillFill, 30, Qt::transparent, card);
  pill->setObjectName(QStringLiteral("aboutMaintainer"));
  auto* pillRow = new QHBoxLayout(pill);
  pillRow->setContentsMargins(16, 10, 16, 10);
  pillRow->setSpacing(AppSpacing::m);
  auto* dot = new GlowDot(pill);
  dot->setGraphicsEffect(glow(withAlpha(ut::aboutWarmTo, 0.5), 20, {0, 0}, dot));
  pillRow->addWidget(dot);
  auto* handle = aboutScreenText(links_.maintainer, AppTextSizes::large, QFont::Medium,
                                 AppColors::onBackground, pill);
  handle->setGraphicsEffect(glow(withAlpha(ut::aboutTitleFrom, 0.4), 24, {0, 0}, handle));
  pillRow->addWidget(handle);
  column->addWidget(pill, 0, Qt::AlignHCenter);
  column->addSpacing(35);

  // The pills wrap to a second row in a narrow window rather than widening the card past it.
  auto* linkRow = new QWidget(card);
  auto* links = new FlowLayout(linkRow, 12);
  links->setCentred(true);
  links->addWidget(linkPill(QStringLiteral("aboutSite"), int(Glyph::globe), links_.siteName,
                            links_.siteDomain, links_.site, linkRow));
  links->addWidget(linkPill(QStringLiteral("aboutGitHubProfile"), int(Glyph::shield),
                            t.aboutMaintainer(), t.aboutFollowGitHub(), links_.gitHub,
                            linkRow));
  links->addWidget(linkPill(QStringLiteral("aboutContact"), int(Glyph::share),
                            t.aboutContact(), t.aboutSendInquiry(), links_.x, linkRow));
  links->addWidget(linkPill(QStringLiteral("aboutNetwork"), int(Glyph::link), links_.networkName,
                            t.aboutCreativeHighlights(), links_.network, linkRow));
  column->addWidget(linkRow);
  return card;
}

QWidget* About::buildSupportSection(QWidget* parent) {
  const auto& t = textsOf(parent);
  auto* section = new QWidget(parent);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* quote = aboutScreenText(t.aboutTipQuote(), AppTextSizes::small + 1, QFont::Normal,
                                ut::aboutMuted, section);
  quote->setWordWrap(true);
  column->addWidget(quote);
  column->addSpacing(AppSpacing::m);
  auto* support = new QPushButton(t.aboutTipButton(), section);
  support->setObjectName(QStringLiteral("aboutSupport"));
  support->setCursor(Qt::PointingHandCursor);
  support->setIcon(glyphIcon(Glyph::heartFilled, AppColors::onBackground, 22));
  support->setIconSize(QSize(22, 22));
  support->setFont(st::fontOf(section, ut::aboutButton, QFont::Bold));
  support->setMinimumHeight(56);
  support->setStyleSheet(
      QStringLiteral("QPushButton { color: %4; border: 1px solid %1; border-radius: 28px; "
                     "padding: 0 28px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                     "stop:0 %2, stop:1 %3); }")
          .arg(cssColor(AppColors::onBackground, 0.15), cssColor(ut::aboutWarmFrom),
               cssColor(ut::aboutSupportTo), cssColor(AppColors::onBackground)));
  support->setGraphicsEffect(
      glow(withAlpha(ut::aboutSupportTo, 0.5), 25, {0, 8}, support));
  connect(support, &QPushButton::clicked, this, [this] { openUrl_(links_.project); });
  column->addWidget(support, 0, Qt::AlignHCenter);
  column->addSpacing(20);
  auto* desc = aboutScreenText(t.aboutTipDesc(), AppTextSizes::small + 1, QFont::Normal,
                               withAlpha(ut::aboutMuted, 0.8), section);
  desc->setWordWrap(true);
  column->addWidget(desc);
  return section;
}

QWidget* About::buildFooter(QWidget* parent) {
  const auto& t = textsOf(parent);
  auto* footer = new QWidget(parent);
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(18);
  row->addStretch(1);
  auto* gitHub = new QPushButton(t.aboutGitHub(), footer);
  gitHub->setObjectName(QStringLiteral("aboutGitHub"));
  gitHub->setCursor(Qt::PointingHandCursor);
  gitHub->setIcon(glyphIcon(Glyph::link, ut::aboutMuted, 16));
  gitHub->setIconSize(QSize(16, 16));
  gitHub->setFont(st::fontOf(footer, AppTextSizes::caption));
  gitHub->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                       "border: none; padding: 4px; }")
                            .arg(cssColor(ut::aboutMuted)));
  connect(gitHub, &QPushButton::clicked, this, [this] { openUrl_(links_.project); });
  row->addWidget(gitHub);
  version_ = aboutScreenText(t.aboutVersionUnavailable(), AppTextSizes::caption, QFont::Normal,
                             ut::aboutMuted, footer);
  version_->setObjectName(QStringLiteral("aboutVersion"));
  row->addWidget(version_);
  row->addStretch(1);
  return footer;
}

QString About::versionText() const { return version_->text(); }

void About::setAnimationsEnabled(bool enabled) {
  for (QVariantAnimation* animation :
       {particles_->animation(), wave_->animation(), flower_->animation()}) {
    if (enabled && animation->state() != QAbstractAnimation::Running) animation->start();
    if (!enabled) animation->stop();
  }
}

void About::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (lookedUp_) return;
  lookedUp_ = true;
  // Looked up once per opening, after the page is on screen.
  QTimer::singleShot(0, this, [this] {
    if (const auto info = packageInfo_()) {
      version_->setText(QStringLiteral("v") + info->version + u'+' + info->buildNumber);
    }
  });
}

void About::resizeEvent(QResizeEvent*) {
  particles_->setGeometry(rect());
  wave_->setGeometry(rect());
  scroll_->setGeometry(rect());
  bar_->setGeometry(0, 0, width(), bar_->height());
  bar_->raise();
}

void About::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ut::aboutBackground);
}

QWidget* aboutPage() {
  return new ProvidedPage(
      [](StateProviders&, QWidget* parent) -> QWidget* { return new About({}, {}, parent); });
}

}  // namespace corvane::app
