/*
 * Checks that gallery::textFitFaults reports text that is cut, badly wrapped, hard to read,
 * overlapping or out of reach, and stays silent on close counterparts that are fine. Builders in
 * FitCase tables fill a themed host with widgets; expectFaults then lets Qt deliver the pending
 * events, runs the check over that host and compares the result with one expected prefix, or with
 * an empty list. PaintedLine and TopCutLine draw their own text and offer no accessor for it, so
 * their cases cover text known only from painting. The last test works without the table because
 * it also questions the settings bar about its title.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>
#include <span>

#include "app/core/theme/app_theme.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/elided_text.h"
#include "app/screens/widgets/page_scaffold.h"
#include "tests/app/kit/kit_test_support.h"
#include "tools/gallery/fit_check.h"

namespace corvane::app {
namespace {

using testing::themedHost;

const QString kMessage = QStringLiteral("No Lyrics Found");

// Paints its text from its left edge into `room` pixels of its width (all of it when none),
// whole or elided to that room.
class PaintedLine : public QWidget {
 public:
  PaintedLine(QString text, bool elide, QWidget* parent, int room = 0)
      : QWidget(parent), text_(std::move(text)), elide_(elide), room_(room) {
    // The expected faults name this widget by its object name, "paintedLine", where an unnamed
    // label appears under its class, QLabel. Renaming it breaks those prefixes.
    setObjectName(QStringLiteral("paintedLine"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // With a widget 200 wide, a room of 30 gives a box 30 wide, so text can be cut well inside the
    // widget; a room of 0 falls back to the full 200.
    const QRect box(0, 0, room_ > 0 ? room_ : width(), height());
    // elidedText hands the text back unchanged when it fits the box, so eliding alters only text
    // that is too long.
    const QString shown =
        elide_ ? fontMetrics().elidedText(text_, Qt::ElideRight, box.width()) : text_;
    // Drawing into a rectangle without Qt::TextDontClip clips at its edges, which is what cuts the
    // text that was not elided.
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
  }

 private:
  QString text_;
  bool elide_;
  int room_;
};

// Paints its text on its middle line, clipped `cut` pixels below the top of the letters'
// strokes (not cut at all when 0).
class TopCutLine : public QWidget {
 public:
  TopCutLine(QString text, int cut, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), cut_(cut) {
    setObjectName(QStringLiteral("topCutLine"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Half the ascent below the middle puts the ascent evenly around it: at height 60 and ascent
    // 12 the baseline is 36 and the ascent spans 24 to 36.
    const QPointF baseline(0, height() / 2.0 + fontMetrics().ascent() / 2.0);
    QPainterPath strokes;
    // This path is only measured, never drawn. It uses the same baseline and font as the drawText
    // below, so its bounds tell where the painted strokes begin, which font metrics alone would
    // not.
    strokes.addText(baseline, font(), text_);
    // The clip starts `cut_` pixels below the highest stroke and is as tall as the widget, so it
    // takes strokes away at the top only. With strokes starting at 20 and a cut of 3, painting
    // begins at 23.
    if (cut_ > 0) painter.setClipRect(QRectF(0, strokes.boundingRect().top() + cut_, width(), height()));
    // Drawing from a point has no box to clip to, so apart from the widget's own edges only the
    // clip above can cut the letters.
    painter.drawText(baseline, text_);
  }

 private:
  QString text_;
  int cut_;
};

QPushButton* buttonAt(QWidget* parent, const QRect& geometry) {
  auto* button = new QPushButton(QStringLiteral("Save"), parent);
  button->setGeometry(geometry);
  // A child added to a parent that is already visible stays hidden until it is shown itself, and
  // the hosts here are shown before the builders run.
  button->show();
  return button;
}


QLabel* labelAt(QWidget* parent, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->show();
  return label;
}

// Heights in the cases are multiples of this, so they follow the host's font instead of assuming a
// pixel size.
int lineHeight(QWidget* host) { return QFontMetrics(host->font()).height(); }

// A label in that text colour on a panel of that colour.
void labelOnPanel(QWidget* host, const char* text, const char* panel) {
  // The 8 spare pixels of height and the width of 200 leave room for the text, so the colours are
  // what the case is about.
  QLabel* label = labelAt(host, kMessage, {10, 10, 200, lineHeight(host) + 8});
  // The panel is the label's own background, not a second widget behind it.
  label->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: %2; }").arg(text, panel));
}

struct FitCase {
  const char* what;
  // Whatever it builds has to end up under the given host: only that tree is checked, and
  // destroying the host is what frees the widgets.
  std::function<void(QWidget*)> build;
  const char* fault;  // how the one fault found starts; nothing: none is found
};

// Builds each case in a window of its own and finds in it the one fault it names, or none.
void expectFaults(std::span<const FitCase> cases) {
  for (const FitCase& c : cases) {
    auto host = themedHost(320, 240);
    c.build(host.get());
    // Posted events, such as layout requests, are handled here, so the check sees settled
    // geometry.
    QCoreApplication::processEvents();
    const QStringList faults = gallery::textFitFaults(host.get());
    if (!c.fault) {
      EXPECT_TRUE(faults.isEmpty()) << c.what << ": " << faults.join(u'\n').toStdString();
      continue;
    }
    // An ASSERT leaves this function, so the cases after a wrong count do not run. It also keeps
    // first() below from being called on an empty list.
    ASSERT_EQ(faults.size(), 1) << c.what << ": " << faults.join(u'\n').toStdString();
    // Only the start is compared, so a case pins down as much of the message as it spells out and
    // leaves the rest, such as measured sizes, open.
    EXPECT_TRUE(faults.first().startsWith(QString::fromUtf8(c.fault)))
        << c.what << ": " << faults.first().toStdString();
  }
}

TEST(FitCheck, FindsTextThatDoesNotFitAndPassesTextThatDoes) {
  // Many faulty cases are followed by a near twin that must pass, so a check that reports too much
  // fails here just as one that reports too little. Keep both sides when changing a case.
  const FitCase cases[] = {
      {"a wrapped label one line high",
       [](QWidget* host) {
         auto* label = labelAt(host, kMessage, {10, 10, 60, lineHeight(host)});
         label->setWordWrap(true);
       },
       "text does not fit: QLabel \"No Lyrics Found\" wraps to"},
      {"a wrapped label as high as its lines",
       [](QWidget* host) {
         auto* label = labelAt(host, kMessage, {10, 10, 60, 10});
         label->setWordWrap(true);
         // Wrapping has to be on before this call, since the height of an unwrapped label is that
         // of its single line. The height of 10 set at first is only a placeholder.
         label->resize(60, label->heightForWidth(60));
       },
       nullptr},
      {"a label narrower than its text",
       [](QWidget* host) {
         labelAt(host, kMessage, {10, 10, 40, lineHeight(host)});
       },
       "text does not fit: QLabel \"No Lyrics Found\" needs"},
      {"a label given its text elided",
       [](QWidget* host) {
         // The text is shortened to 40 pixels, the label's own width, before the label gets it, so
         // the label holds a text that already ends in an ellipsis and fits.
         labelAt(host, QFontMetrics(host->font()).elidedText(kMessage, Qt::ElideRight, 40),
                 {10, 10, 40, lineHeight(host)});
       },
       nullptr},
      {"a widget painting its text past its edge",
       [](QWidget* host) {
         auto* line = new PaintedLine(kMessage, false, host);
         line->setGeometry(10, 10, 40, lineHeight(host));
         line->show();
       },
       "text is cut: paintedLine \"No Lyrics Found\""},
      {"a widget painting its text elided",
       [](QWidget* host) {
         auto* line = new PaintedLine(kMessage, true, host);
         line->setGeometry(10, 10, 40, lineHeight(host));
         line->show();
       },
       nullptr},
      {"a widget clipping its text to a box inside it",
       [](QWidget* host) {
         // The widget is 200 wide and could hold the text; the box of 30 inside it does the
         // cutting, and the expected message gives that 30 rather than the widget's width.
         auto* line = new PaintedLine(kMessage, false, host, 30);
         line->setGeometry(10, 10, 200, lineHeight(host));
         line->show();
       },
       "text is cut: paintedLine \"No Lyrics Found\" shows 30"},
      {"a widget eliding its text to a box inside it",
       [](QWidget* host) {
         auto* line = new PaintedLine(kMessage, true, host, 30);
         line->setGeometry(10, 10, 200, lineHeight(host));
         line->show();
       },
       nullptr},
      // The vowel sign above the first letters rises above the script's other letters: cut
      // flat, the word reads wrong though nearly all of its line shows.
      {"a Hindi word cut flat at the top of its letters",
       [](QWidget* host) {
         // Three line heights leave space above and below the word, so the 3 pixel cut comes from
         // the clip and not from the widget's edge.
         auto* line = new TopCutLine(QStringLiteral("डिस्कवर"), 3, host);
         line->setGeometry(10, 10, 200, 3 * lineHeight(host));
         line->show();
       },
       "letters are cut: topCutLine \"डिस्कवर\" loses 3 px of its strokes at the top"},
      {"a Hindi word painted whole",
       [](QWidget* host) {
         auto* line = new TopCutLine(QStringLiteral("डिस्कवर"), 0, host);
         line->setGeometry(10, 10, 200, 3 * lineHeight(host));
         line->show();
       },
       nullptr},
      {"a button below the window's edge",
       [](QWidget* host) { buttonAt(host, {10, 250, 80, 30}); },
       "cannot be reached: QPushButton \"Save\""},
      {"a button below the edge of a scroll area",
       [](QWidget* host) {
         auto* content = new QWidget();
         content->setMinimumSize(180, 400);
         buttonAt(content, {10, 360, 80, 30});
         // The button at 360 lies below the 200 pixels the area shows, but the content is at least
         // 400 high, so scrolling brings it into view and it counts as reachable.
         QScrollArea* scroll = pageScrollArea(host, content);
         scroll->setGeometry(10, 10, 200, 200);
         scroll->show();
       },
       nullptr},
      {"a button in a panel folded to nothing",
       [](QWidget* host) {
         auto* panel = new QWidget(host);
         // At zero width the panel clips its 80 pixel wide button away entirely; such a folded
         // button must not be reported as cut or unreachable.
         panel->setGeometry(300, 10, 0, 100);
         panel->show();
         buttonAt(panel, {0, 10, 80, 30});
       },
       nullptr},
      {"light text on a light panel",
       [](QWidget* host) { labelOnPanel(host, "#F2E7F0", "#D8D8DC"); },
       "text is hard to read: QLabel \"No Lyrics Found\""},
      {"dark text on a light panel",
       [](QWidget* host) { labelOnPanel(host, "#1A1A22", "#D8D8DC"); },
       nullptr},
      {"two labels over each other",
       [](QWidget* host) {
         labelAt(host, kMessage, {10, 10, 200, lineHeight(host)});
         // Moved 20 right and 2 down, this label covers most of the first one's line.
         labelAt(host, kMessage, {30, 12, 200, lineHeight(host)});
       },
       "texts overlap: QLabel \"No Lyrics Found\" and QLabel"},
      {"a label under an opaque panel with a label",
       [](QWidget* host) {
         labelAt(host, kMessage, {10, 10, 200, lineHeight(host)});
         auto* panel = new QWidget(host);
         panel->setObjectName(QStringLiteral("panel"));
         panel->setAttribute(Qt::WA_StyledBackground);
         // The selector matches the object name set above, so the background goes to the panel
         // alone and not to the label inside it.
         panel->setStyleSheet(
             QStringLiteral("#panel { background: %1; }").arg(AppColors::surfaceRaised.name()));
         panel->setGeometry(0, 0, 300, 100);
         panel->show();
         labelAt(panel, kMessage, {30, 12, 200, lineHeight(host)});
       },
       nullptr},
      {"a child partly outside its parent",
       [](QWidget* host) {
         auto* box = new QWidget(host);
         box->setGeometry(10, 10, 100, 100);
         box->show();
         // The label runs from 80 to 140 in a box 100 wide, so 40 of its 60 pixels lie outside.
         labelAt(box, QStringLiteral("Go"), {80, 10, 60, lineHeight(host)});
       },
       "lies partly outside its parent: QLabel \"Go\""},
      {"a label scrolled half out of its scroll area",
       [](QWidget* host) {
         auto* content = new QWidget();
         content->setMinimumSize(180, 400);
         labelAt(content, kMessage, {0, 90, 180, lineHeight(host)});
         QScrollArea* scroll = pageScrollArea(host, content);
         scroll->setGeometry(10, 10, 200, 100);
         scroll->show();
         scroll->verticalScrollBar()->setValue(lineHeight(host) / 2);
       },
       nullptr},
  };
  expectFaults(cases);
}

// The places that keep their text to one line (the player's titles): cut to their room, the
// text ends in the ellipsis; shortened without it, or wrapped to a second line, is a fault.
TEST(FitCheck, OneLineTextsCutToTheirRoomEndInAnEllipsis) {
  // Being static, the title can be used by the first builder, which captures nothing.
  static const QString title =
      QStringLiteral("The Lighthouse Keeper's Daughter and the Long Winter by the Sea");
  const auto label = [](QWidget* host, const char* name, const QString& text) {
    // Six line heights give a wrapped title all the height it needs, so a fault here comes from
    // the one-line rule and not from a label that is too low.
    QLabel* shown = labelAt(host, text, {10, 10, 160, 6 * lineHeight(host)});
    // The object name decides whether the one-line rule applies: the same wrapped title is a fault
    // as "upNextRowTitle" and passes as "songInfoTitle".
    shown->setObjectName(QString::fromLatin1(name));
    return shown;
  };
  const FitCase cases[] = {
      {"the kit's eliding text",
       [](QWidget* host) {
         auto* text = new ElidedText(title, AppTextSizes::body, QFont::Bold, AppColors::text, 1, host);
         text->setObjectName(QStringLiteral("playerTitle"));
         text->setGeometry(10, 10, 160, text->heightForWidth(160));
         text->show();
       },
       nullptr},
      {"a label given its text shortened without an ellipsis",
       [&](QWidget* host) { label(host, "playerTitle", title.left(18))->setToolTip(title); },
       "text is cut without its ellipsis: playerTitle \"The Lighthouse Kee\" shows"},
      {"a label wrapping its text to a second line",
       [&](QWidget* host) { label(host, "upNextRowTitle", title)->setWordWrap(true); },
       "text is cut without its ellipsis: upNextRowTitle"},
      {"a label of another place wrapping its text",
       [&](QWidget* host) { label(host, "songInfoTitle", title)->setWordWrap(true); },
       nullptr},
  };
  expectFaults(cases);
}

// A page's bar holds its title between its buttons: a title longer than that room shows ended
// in an ellipsis, whole at its ends, in the bar a compact window gives it.
TEST(FitCheck, BarTitlesLongerThanTheirRoomEndInAnEllipsis) {
  struct Case {
    const char* title;
    int actions;
  };
  // The shorter title has to share the bar with two 40 pixel buttons, while the longer one must
  // run out of room without any.
  for (const Case& c : {Case{"Benachrichtigungen", 2}, Case{"Fenêtre et zone de notification", 0}}) {
    SCOPED_TRACE(c.title);
    auto host = themedHost(400, 120);
    auto* bar = new SettingsTopBar(QString::fromUtf8(c.title), QStringLiteral("Back"), [] {},
                                   host.get());
    QList<QWidget*> actions;
    for (int i = 0; i < c.actions; ++i)
      actions << new IconButton(Glyph::refresh, QStringLiteral("Refresh"), [] {}, nullptr, 40);
    bar->setActions(actions);
    bar->setGeometry(0, 0, 400, 56);
    bar->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(gallery::textFitFaults(host.get()).isEmpty())
        << gallery::textFitFaults(host.get()).join(u'\n').toStdString();
    // Without this, a title that simply fitted would pass the check above and the test would prove
    // nothing about shortening.
    EXPECT_FALSE(bar->title()->showsAll());
    // Shortening affects only what is shown; the title still returns its full text.
    EXPECT_EQ(bar->title()->text(), QString::fromUtf8(c.title));
  }
}

}  // namespace
}  // namespace corvane::app
