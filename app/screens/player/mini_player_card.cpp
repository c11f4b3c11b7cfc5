/*
 * Shows the current track as a small card and turns taps, drags and button presses into player
 * calls. Play state comes in whole through setState, and syncState carries it to the child
 * widgets, while playback progress arrives separately through the follower and drives the line
 * animation. The card widget itself stays in place during a drag: offset_ shifts the painted
 * background and the content widget together, and both the drag and the snap-back animation write
 * it. A press stays undecided until the pointer has moved far enough, so its release ends as a
 * click, a sideways drag that may skip, or a vertical one that may open the full player.
 */
#include "app/screens/player/mini_player_card.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/motion.h"
#include "app/blocs/state_providers.h"
#include "app/screens/player/ambient_artwork_texture.h"
#include "app/screens/player/progress_follower.h"
#include "app/screens/player/track_texts.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/icon_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/screens/widgets/rounded_image.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_music_player.h"
#include "app/utils/load_image.h"

namespace corvane::app {

namespace {

// Compared with offset_, which is already damped: from rest the pointer must travel just over 94
// px (80 / 0.85) for a slow drag to skip.
constexpr qreal kSkipOffset = 80;
constexpr qreal kSkipVelocity = 600;
constexpr qreal kOpenVelocity = 200;

// The slot of the play/pause control; the round glass is drawn only behind the play/pause
// glyph, the spinner and the replay control stand on the card.
class GlassCircle : public QWidget {
 public:
  explicit GlassCircle(QWidget* parent) : QWidget(parent) { setFixedSize(46, 42); }
  const QWidget* playPause = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    // isHidden() reads the button's own hidden flag, which syncState sets, so the glass follows
    // the slot and not whether the whole card is on screen.
    if (!playPause || playPause->isHidden()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(AppColors::onBackground, 0.15), 0.5));
    p.setBrush(withAlpha(AppColors::onBackground, 0.12));
    // The 0.5 px pen reaches 0.25 px beyond the ellipse, so the ring spans exactly 0 to 42
    // vertically. Its centre is (23, 21), which the controls placed in this slot share.
    p.drawEllipse(QRectF(2.25, 0.25, 41.5, 41.5));
  }
};

// Four bars rising and falling while the track plays.
class NowPlayingWave : public QWidget {
 public:
  // The animation belongs to the card, which starts and stops it; the bars read its value when
  // painting and repaint on each change.
  NowPlayingWave(QVariantAnimation& animation, QWidget* parent)
      : QWidget(parent), animation_(animation) {
    setFixedSize(18, 14);
    connect(&animation_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::onBackground, 2, Qt::SolidLine, Qt::RoundCap));
    const qreal w = width(), h = height(), t = animation_.currentValue().toDouble();
    for (int i = 0; i < 4; ++i) {
      const qreal x = i * w / 4 + w / 8;
      // Each bar runs 0.8 rad ahead of the one to its left. At a height of 14 the length swings
      // between 2.1 and 7.7 px, and as t covers a full sine period, the jump from 1 back to 0 is
      // not visible.
      const qreal len = 0.4 * h * (std::sin(2 * M_PI * t + 0.8 * i) + 1) / 2 + 0.15 * h;
      p.drawLine(QPointF(x, (h - len) / 2), QPointF(x, (h + len) / 2));
    }
  }

 private:
  QVariantAnimation& animation_;
};

// Prefers the low-resolution address, falls back to the full one, and gives nullopt when neither
// holds text, so callers need not test for empty strings.
std::optional<QString> lowArtwork(const bridge::Track& track) {
  const auto& art = track.thumbnail();
  if (art.urlLow() && !art.urlLow()->isEmpty()) return art.urlLow();
  if (art.url().isEmpty()) return std::nullopt;
  return art.url();
}

}  // namespace

MiniPlayerCard::MiniPlayerCard(blocs::MiniPlayerState state, blocs::CorvanePlayerCubit& player,
                               blocs::PlayerOverlayCubit& overlay,
                               std::function<void(bridge::Track)> addToPlaylist, QWidget* parent)
    : Clickable(parent), state_(std::move(state)), player_(player), overlay_(overlay),
      addToPlaylist_(std::move(addToPlaylist)) {
  setObjectName(QStringLiteral("miniPlayerCard"));
  setFixedHeight(cardHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] { overlay_.showPlayer(); });
  const auto& texts = textsOf(this);
  auto& music = player_.musicPlayer();

  // Painted by the card itself, under its glass.
  texture_ = new AmbientArtworkTexture(QString(), std::nullopt, this);
  texture_->hide();
  connect(texture_, &AmbientArtworkTexture::textureChanged, this, qOverload<>(&QWidget::update));
  content_ = new QWidget(this);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(0);
  thumbnail_ = new RoundedImage(std::nullopt, QSize(52, 52), 12, content_);
  row->addWidget(thumbnail_);
  row->addSpacing(AppSpacing::m);

  auto* info = new QVBoxLayout;
  info->setSpacing(AppSpacing::xxs);
  info->setContentsMargins(0, 0, AppSpacing::s, 0);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(7);
  wave_ = new NowPlayingWave(waveAnimation_, content_);
  titleRow->addWidget(wave_);
  title_ = new ElidedText(QString(), AppTextSizes::body, QFont::Bold, AppColors::onBackground, 1,
                          content_);
  title_->setObjectName(QStringLiteral("miniPlayerTitle"));
  titleRow->addWidget(title_, 1);
  info->addStretch(1);
  info->addLayout(titleRow);
  // The artists line goes here, made anew for each track.
  info->addStretch(1);
  // Kept because syncState inserts the artists line into this layout later.
  info_ = info;
  row->addLayout(info, 1);

  const QColor icon = withAlpha(AppColors::onBackground, 0.85);
  previous_ = new IconButton(Glyph::skipPrevious, texts.trayPrevious(), [&music] {
    auto skipping = music.skipToPrevious();
  }, content_, 36, icon);
  row->addWidget(previous_);
  // Three controls share this slot, stacked on one centre: the 22 px spinner at (12, 10) and the
  // 40 px buttons at (3, 1) all centre on (23, 21). syncState shows one of them at a time, so the
  // row's width does not change with the state.
  auto* circle = new GlassCircle(content_);
  playPause_ = new IconButton(
      Glyph::play, texts.trayPlay(),
      [this, &music] {
        // state_ is read when the button is pressed, so the callback stays right after every
        // setState.
        if (state_.isPlaying) {
          auto pausing = music.pause();
        } else {
          auto playing = music.play();
        }
      },
      circle, 40, AppColors::onBackground);
  playPause_->move(3, 1);
  circle->playPause = playPause_;
  spinner_ = new ProgressSpinner(AppColors::onBackground, 22, 2.5, circle);
  spinner_->move(12, 10);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  replay_ = new IconButton(Glyph::replay, texts.trayPlay(), [&music] {
    auto rewinding = music.rewind();
  }, circle, 40, icon);
  replay_->move(3, 1);
  row->addWidget(circle);
  next_ = new IconButton(Glyph::skipNext, texts.trayNext(), [&music] {
    auto skipping = music.skipToNext();
  }, content_, 36, icon);
  row->addWidget(next_);
  add_ = new IconButton(Glyph::plus, texts.menuAddToPlaylist(), [this] {
    if (state_.track && addToPlaylist_) addToPlaylist_(*state_.track);
  }, content_, 34, icon);
  row->addWidget(add_);

  lineAnimation_.setDuration(200);
  lineAnimation_.setStartValue(0.0);
  lineAnimation_.setEndValue(0.0);
  // The line moves a fraction of a pixel per sample on a track of some minutes, and its
  // animation runs at the display's frame rate: only the strip at the card's foot that the line
  // and its glow take is redrawn, and only once the line's end has moved by a visible amount.
  // Redrawing the whole card with everything on it for each step cost a fifth of a core.
  connect(&lineAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double shown = value.toDouble();
    const qreal from = width() * std::min(shown, lineDrawn_);
    const qreal to = width() * std::max(shown, lineDrawn_);
    // lineDrawn_ stays as it is when a step is skipped, so small steps add up until together they
    // are worth a redraw.
    if (to - from < kLineStep) return;
    lineDrawn_ = shown;
    // Covers the span between the old and new line ends, for moves in both directions. With a
    // width of 400, going from 0.50 to 0.51 redraws x 200 to 204 plus the glow margin on each
    // side. The margins must cover what paintEvent draws there, or stale pixels remain.
    update(QRectF(offset_ + from - kLineGlow, height() - kLineStrip, to - from + 2 * kLineGlow,
                  kLineStrip)
               .toAlignedRect());
  });
  follower_ = new ProgressFollower(this, player_, [this](const blocs::ProgressBarStreams& s) {
    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(s.duration).count();
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(s.position).count();
    // An unknown or zero duration gives an empty line instead of a division by zero, and a
    // position past the end stays at 1. For example, 45 s of 180 s gives 0.25.
    const double next = total <= 0 ? 0.0 : std::clamp(double(at) / double(total), 0.0, 1.0);
    if (next == fraction_) return;
    lineAnimation_.stop();
    // Starts from the value now shown, not from the previous target, so a new position that
    // arrives in mid-animation does not make the line jump.
    lineAnimation_.setStartValue(lineAnimation_.currentValue().toDouble());
    lineAnimation_.setEndValue(next);
    fraction_ = next;
    startAnimation(lineAnimation_);
  });

  snap_.setDuration(300);
  snap_.setStartValue(0.0);
  snap_.setEndValue(1.0);
  snap_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&snap_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // Shrinks the offset left at release to zero: from -100, an eased value of 0.5 gives -50 and
    // 1.0 gives exactly 0.
    offset_ = snapStart_ * (1.0 - v.toDouble());
    layoutContent();
  });
  waveAnimation_.setDuration(2000);
  waveAnimation_.setStartValue(0.0);
  waveAnimation_.setEndValue(1.0);
  waveAnimation_.setLoopCount(-1);
  // Must come last, as it uses the widgets and the wave animation set up above.
  syncState();
}

void MiniPlayerCard::setState(blocs::MiniPlayerState state) {
  if (state == state_) return;
  state_ = std::move(state);
  syncState();
}

// The order sets the priority: a track that is completed but also loading shows the spinner, not
// the replay control.
MiniPlayerCard::Slot MiniPlayerCard::slot() const {
  if (state_.isBuffering || state_.isLoadingTrack) return Slot::spinner;
  if (state_.isCompleted) return Slot::replay;
  return Slot::playPause;
}

// Goes by the window's width, not the card's own, which may be narrower.
bool MiniPlayerCard::showsSkipControls() const {
  const QWidget* win = window();
  return widthClassFor(win ? win->width() : width()) == QStringLiteral("DESKTOP");
}

bool MiniPlayerCard::waving() const {
  return waveAnimation_.state() == QAbstractAnimation::Running;
}

void MiniPlayerCard::syncState() {
  const auto& texts = textsOf(this);
  // Without a track the title, artists and artwork keep their last values; the controls below are
  // still updated.
  if (state_.track) {
    const bridge::Track& track = *state_.track;
    title_->setText(track.title());
    // The holder's track names its artists only; the queue's own copy of it carries their ids,
    // which the links need.
    const bridge::Track queued = player_.musicPlayer().currentMedia();
    // The ids are compared because the queue may stand at another track than the state does; its
    // copy is then not used.
    const bridge::Track& linked = queued.id() == track.id() ? queued : track;
    // The whole track is compared, not just its id, so the line is also rebuilt when the same
    // track turns up with different details.
    if (!artists_ || shownTrack_ != linked) {
      shownTrack_ = linked;
      if (artists_) artists_->deleteLater();
      InlineMetadataText::Look look;
      look.font = pixelFont(AppTextSizes::small);
      look.color = withAlpha(AppColors::onBackground, 0.7);
      // A tap on a name opens that artist's page in place of the full player.
      artists_ = playerTrackLinks(this, linked, false, look, {}, content_);
      artists_->setObjectName(QStringLiteral("miniPlayerArtists"));
      // Inserts before the closing stretch. An old line awaiting deleteLater may still be in the
      // layout, which is why the index is counted from the end.
      info_->insertWidget(info_->count() - 1, artists_);
    }
    const auto low = lowArtwork(track);
    texture_->setUrls(low.value_or(QString()));
    thumbnail_->loader()->setImageUrls(low, track.thumbnail().url().isEmpty()
                                                ? std::nullopt
                                                : std::optional(track.thumbnail().url()));
  }
  const Slot s = slot();
  spinner_->setVisible(s == Slot::spinner);
  replay_->setVisible(s == Slot::replay);
  playPause_->setVisible(s == Slot::playPause);
  playPause_->setGlyph(state_.isPlaying ? Glyph::pause : Glyph::play, AppColors::onBackground);
  playPause_->setToolTip(state_.isPlaying ? texts.trayPause() : texts.trayPlay());
  wave_->setVisible(state_.isPlaying);
  // A running wave is left alone, so other state changes during playback do not restart it.
  if (state_.isPlaying && !waving()) {
    startAnimation(waveAnimation_);
  } else if (!state_.isPlaying) {
    waveAnimation_.stop();
  }
  update();
}

void MiniPlayerCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool skip = showsSkipControls();
  previous_->setVisible(skip);
  next_->setVisible(skip);
  layoutContent();
}

void MiniPlayerCard::showEvent(QShowEvent* event) {
  follower_->attach();
  QWidget::showEvent(event);
}

// The content widget is in no layout of the card, so it must be placed here after every change of
// size or offset_. It sits on whole pixels, while the background is painted at the exact offset.
void MiniPlayerCard::layoutContent() {
  content_->setGeometry(QRect(int(std::lround(offset_)), 0, width(), height()));
  update();
}

void MiniPlayerCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect()).translated(offset_, 0);
  QPainterPath shape;
  shape.addRoundedRect(card, 16, 16);
  // Everything painted below is clipped to the rounded shape, which the progress line and its glow
  // rely on, since both reach past the card's edges.
  p.setClipPath(shape);
  const QImage& texture = texture_->texture();
  if (!texture.isNull()) {
    p.drawImage(fittedImageRect(QSizeF(texture.size()), card, ImageFit::cover), texture);
  }
  QLinearGradient glass(card.topLeft(), card.bottomRight());
  glass.setColorAt(0, withAlpha(AppColors::scrim, 0.45));
  glass.setColorAt(1, withAlpha(AppColors::scrim, 0.6));
  p.fillPath(shape, glass);
  p.setPen(QPen(withAlpha(AppColors::onBackground, 0.08), 0.5));
  p.drawPath(shape);
  QLinearGradient highlight(card.left() + 24, 0, card.right() - 24, 0);
  highlight.setColorAt(0, withAlpha(AppColors::onBackground, 0));
  highlight.setColorAt(0.5, withAlpha(AppColors::onBackground, 0.15));
  highlight.setColorAt(1, withAlpha(AppColors::onBackground, 0));
  p.setPen(QPen(QBrush(highlight), 0.5));
  p.drawLine(QPointF(card.left() + 24, card.top() + 0.5), QPointF(card.right() - 24, card.top() + 0.5));
  paintFocusRing(p, 16);
  if (!showsProgressLine()) return;
  const qreal w = card.width() * lineAnimation_.currentValue().toDouble();
  if (w <= 0) return;
  QColor glow = AppColors::accent;
  glow.setAlphaF(0.6f);
  p.setPen(Qt::NoPen);
  // Drawn from the widest and faintest layer to the narrowest: alpha 0.12, 0.15, 0.2, then 0.3.
  // The outermost reaches 10 px above the foot and 4 px past the line's end, so the strip redrawn
  // by the line animation has to be at least that large.
  for (int i = 4; i >= 1; --i) {
    glow.setAlphaF(0.6f / float(i + 1));
    p.setBrush(glow);
    p.drawRoundedRect(QRectF(card.left(), card.bottom() - 6 - i, w + i, 6 + 2 * i), 3, 3);
  }
  QLinearGradient line(card.left(), 0, card.left() + w, 0);
  line.setColorAt(0, withAlpha(AppColors::onBackground, 0.8));
  line.setColorAt(1, withAlpha(AppColors::onBackground, 0.6));
  QPainterPath bar;
  // Starts 2 px left of the card so that the clip cuts off the rounded left end; the right end
  // stays round.
  bar.addRoundedRect(QRectF(card.left() - 2, card.bottom() - 3, w + 2, 3), 2, 2);
  p.fillPath(bar, line);
}

void MiniPlayerCard::dragBy(qreal dx) {
  // A snap still running would overwrite offset_ on its next step. Stopping it lets the drag take
  // over from where the card is.
  if (snap_.state() == QAbstractAnimation::Running) snap_.stop();
  offset_ += 0.85 * dx;
  layoutContent();
}

void MiniPlayerCard::endHorizontalDrag(qreal velocity) {
  auto& music = player_.musicPlayer();
  // Distance or speed alone is enough. The test for next comes first, so it wins when the two
  // disagree: an offset of 90 with a velocity of -700 skips forward.
  if (offset_ < -kSkipOffset || velocity < -kSkipVelocity) {
    auto skipping = music.skipToNext();
  } else if (offset_ > kSkipOffset || velocity > kSkipVelocity) {
    auto skipping = music.skipToPrevious();
  }
  // The card slides back whether or not a skip was asked for.
  snapStart_ = offset_;
  snap_.stop();
  startAnimation(snap_);
}

void MiniPlayerCard::endVerticalDrag(qreal velocity) {
  // Upward is negative in screen coordinates. Speed alone decides, so a slow upward drag does
  // nothing, however long.
  if (velocity < -kOpenVelocity) overlay_.showPlayer();
}

void MiniPlayerCard::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  drag_ = Drag::undecided;
  pressAt_ = lastAt_ = event->globalPosition();
  tracker_.reset();
  tracker_.addEvent(event);
  // Until the pointer moves far enough to be a drag, the press may end as a click.
  Clickable::mousePressEvent(event);
}

void MiniPlayerCard::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ == Drag::none) return;
  const QPointF at = event->globalPosition();
  const QPointF delta = at - lastAt_;
  tracker_.addEvent(event);
  lastAt_ = at;
  if (drag_ == Drag::undecided) {
    const QPointF moved = at - pressAt_;
    // Horizontal and vertical travel are added: 3 and 2 px leave the press undecided, 4 and 2 px
    // make it a horizontal drag. A tie counts as horizontal, and the direction then holds until
    // release.
    if (moved.manhattanLength() < 6) return;
    drag_ = std::abs(moved.x()) >= std::abs(moved.y()) ? Drag::horizontal : Drag::vertical;
    setDown(false);  // a drag is no click
  }
  // lastAt_ also advances while undecided, so the card moves by the latest step alone and does not
  // jump by the distance covered before the decision.
  if (drag_ == Drag::horizontal) dragBy(delta.x());
}

void MiniPlayerCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || drag_ == Drag::none) return;
  // Cleared before anything is handled, so later moves are ignored until the next press. Drags do
  // not reach the base class's release handler and therefore emit no click.
  const Drag drag = std::exchange(drag_, Drag::none);
  tracker_.addEvent(event);
  const QPointF velocity = tracker_.velocity();
  if (drag == Drag::horizontal) {
    endHorizontalDrag(velocity.x());
  } else if (drag == Drag::vertical) {
    endVerticalDrag(velocity.y());
  } else {
    Clickable::mouseReleaseEvent(event);  // a click when released on the card
  }
}

}  // namespace corvane::app
