#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QAbstractScrollArea;
class QScrollArea;
class QWidget;

namespace corvane::app {

// The app's design tokens: every colour, corner radius, spacing step and type size a screen
// uses is read from here, so that a change of look is made in one place and screens stay alike.
// Screens name a role ("mutedText", "surfaceRaised"), never a colour value or a pixel size.

// Colour roles.
// The app's layout width classes, by logical window width: "MOBILE" up to 450, "TABLET" to
// 800, "DESKTOP" to 1920, "4K" above.
QString widthClassFor(int width);

namespace AppColors {
// The theme's palette.
inline const QColor accent{0xFE, 0x38, 0x5E};
inline const QColor background{0x0A, 0x04, 0x0C};
inline const QColor text{0xDA, 0xEA, 0xF7};
inline const QColor secondAccent{0x0E, 0xA5, 0xE0};
inline const QColor popupMenu{0x17, 0x12, 0x19};
inline const QColor surfaceContainerHighest{0x1A, 0x11, 0x1B};
inline const QColor error{0xCF, 0x66, 0x79};
inline const QColor schemeBackground{0x12, 0x12, 0x12};
// The colour scheme's secondary role is the accent again; the second accent above is the
// switches' only.
inline const QColor schemeSecondary = accent;
// The light text of the library, player and window pages (titles, rows, captions).
inline const QColor lightText{0xF2, 0xE7, 0xF0};
// Secondary lines (subtitles, counts, paths): the light text at 59 %.
inline const QColor mutedText{0xF2, 0xE7, 0xF0, 150};
// Pure white: glyphs and text over artwork or an accent fill, and the base of the light veils
// (hover fills, field fills, dividers) taken at a low opacity with `withAlpha`.
inline const QColor onBackground{0xFF, 0xFF, 0xFF};
// Pure black: barriers behind modal routes, shadows and shades.
inline const QColor scrim{0x00, 0x00, 0x00};
// A surface one step above the containers: tooltips' box, dialog outlines, empty artwork.
inline const QColor surfaceRaised{0x2A, 0x20, 0x2C};
// States a text or a mark can report.
inline const QColor success{0x22, 0xC5, 0x5E};
inline const QColor warning{0xFF, 0xA7, 0x26};
// The player pages' backdrop and the shades laid over their blurred artwork.
inline const QColor playerBackdrop{0x0C, 0x08, 0x0E};
inline const QColor artworkShade{0x08, 0x0A, 0x10};
inline const QColor artworkVignette{0x05, 0x08, 0x0D};
// The glow colour given to artwork without a colour of its own (grey, undecodable): a pale
// grey-blue.
inline const QColor artworkGlowNeutral{0xDD, 0xE4, 0xF0};
// The first-run overlays: the near-black fill over the blurred window, their cards and the
// failure mark.
inline const QColor overlayBackdrop{0x06, 0x06, 0x08};
inline const QColor overlayCard{0x14, 0x14, 0x1A};
inline const QColor overlayFailure{0xFF, 0x4C, 0x4C};
// The snackbar's near-black box.
inline const QColor snackbar{0x10, 0x0F, 0x0F};
// The shortcut indicator's glass card, laid over a blur.
inline const QColor glassFill{0x15, 0x15, 0x15};
// The start-up failure screen stands apart from the app's theme: the toolkit's plain dark
// scheme gives its selection colours (its window takes `schemeBackground`).
inline const QColor plainDarkPrimary{0xD0, 0xBC, 0xFF};
inline const QColor plainDarkOnPrimary{0x38, 0x1E, 0x72};
inline const QColor plainDarkOnSurface{0xE6, 0xE1, 0xE5};
// Chart pages: the tiers of ranks (1 to 3, 4 to 10, the rest), the movement marks and the dark
// box behind artwork that has not arrived.
inline const QColor chartTierTop{0xCD, 0x9A, 0x7B};
inline const QColor chartTierHigh{0xB3, 0xB9, 0xC5};
inline const QColor chartTierRest{0x55, 0x55, 0x55};
inline const QColor chartRise{0x5E, 0xFF, 0x43};
inline const QColor chartNewEntry{0x18, 0xC9, 0xED};
inline const QColor artworkBox{0x11, 0x11, 0x11};
// The playlist information dialog in place of a pure black cover colour.
inline const QColor playlistInfoShade{0x0F, 0x00, 0x13};
// The feed's kinds: news and updates take the second accent, new apps the accent, sign-up forms
// the cyan of new chart entries, notices this amber.
inline const QColor feedNotice{0xFF, 0xB5, 0x47};
// The presence page: the dot of a connected account.
inline const QColor presenceOnline{0x23, 0xA5, 0x5A};
// Switches: the knob in the text colour; on, the track and its outline in the second accent;
// off, no track fill and an accent outline.
inline const QColor switchThumb = text;
inline const QColor switchTrackOn = secondAccent;
inline const QColor switchOutlineOn = secondAccent;
inline const QColor switchTrackOff{0, 0, 0, 0};
inline const QColor switchOutlineOff = accent;
}  // namespace AppColors

// Text sizes in logical pixels.
namespace AppTextSizes {
inline constexpr int caption = 12;
inline constexpr int small = 13;
inline constexpr int body = 15;
inline constexpr int large = 16;
inline constexpr int title = 24;
// The browse pages: card lines, shelf titles, the home page's title and the chart masthead.
inline constexpr int micro = 9;
inline constexpr int tiny = 11;
inline constexpr int cardTitle = 13;
inline constexpr int subtitle = 14;
inline constexpr int bodyLarge = 17;
inline constexpr int heading = 18;
inline constexpr int sectionTitle = 20;
inline constexpr int pageBarTitle = 26;
inline constexpr int rankLarge = 28;
inline constexpr int mastheadTitleCompact = 32;
inline constexpr int display = 34;
inline constexpr int mastheadTitle = 48;
// The faint numeral behind a chart's number one.
inline constexpr int chartNumeralCompact = 260;
inline constexpr int chartNumeral = 420;
// The product name in the window caption, between two steps.
inline constexpr qreal productName = 12.5;
}  // namespace AppTextSizes

// Corner radii in logical pixels.
namespace AppRadii {
inline constexpr int small = 6;
inline constexpr int medium = 8;
inline constexpr int large = 12;
inline constexpr int pill = 18;
}  // namespace AppRadii

// Spacing steps (margins, gaps, paddings) in logical pixels.
// Steps off this scale are sums of two of them, where a design needs one.
namespace AppSpacing {
inline constexpr int xxs = 2;
inline constexpr int xs = 4;
inline constexpr int s = 8;
inline constexpr int m = 12;
inline constexpr int l = 16;
inline constexpr int xl = 24;
inline constexpr int xxl = 32;
inline constexpr int xxxl = 48;
// A page's content from the window's side edges.
inline constexpr int pageEdge = 20;
}  // namespace AppSpacing

// `color` at `alpha` (0..1) of its own opacity.
QColor withAlpha(QColor color, qreal alpha);
// The colour `widget` paints its text in (a label's, a button's, a field's), over the theme's
// light text: the one way a screen colours text. It is the widget's own style sheet, in place of
// one it had.
void setTextColor(QWidget* widget, const QColor& color);
// `from` moved `t` (0..1) of the way to `to`, each channel and the opacity alike; `to` itself
// from 1 on.
QColor blendColors(const QColor& from, const QColor& to, qreal t);
// A CSS colour of `color` at `alpha` (0..1) of its own opacity, for style sheets.
QString cssColor(const QColor& color, qreal alpha = 1.0);
// Lets the page's own surface show through a scroll area, its viewport and its content widget
// (the theme's style sheet would otherwise fill them with the window colour).
void clearScrollBackground(QScrollArea* area);
// A font of the app's family `px` logical pixels high; pass one of the `AppTextSizes`.
QFont pixelFont(int px, QFont::Weight weight = QFont::Normal);
// A font for text drawn inside a shape that scales with its box (a digit inside an icon):
// `px` is a proportion of that box, not a type size.
QFont scaledPixelFont(qreal px, QFont::Weight weight = QFont::Normal);

// The utility pages' own looks: the sleep timer's wheels and the About page's night scene.
namespace UtilityTheme {
inline constexpr int wheelDigits = 40;
inline constexpr int wheelDigitsSelected = 52;
inline constexpr int countdownDigits = 44;
inline constexpr int finishedMessage = 26;
inline constexpr int aboutTitle = 28;
inline constexpr int aboutButton = 18;
inline const QColor aboutBackground{0x0B, 0x07, 0x10};
inline const QColor aboutCardFrom{0x2B, 0x1D, 0x2A};
inline const QColor aboutCardTo{0x16, 0x12, 0x1E};
inline const QColor aboutMuted{0xC3, 0xB9, 0xCF};
inline const QColor aboutTitleFrom{0xFE, 0xBD, 0x88};
inline const QColor aboutTitleTo{0xF1, 0x7C, 0x98};
inline const QColor aboutWarmFrom{0xFF, 0xB8, 0x8C};
inline const QColor aboutWarmTo{0xF8, 0x8A, 0x6B};
inline const QColor aboutSupportTo{0xDE, 0x62, 0x62};
inline const QColor aboutGlow{0x2A, 0x17, 0x26};
inline const QColor aboutWaveFrom{0xE3, 0x72, 0x9A};
}  // namespace UtilityTheme

// The lyrics and equaliser pages' type sizes: lyric lines, the plain lyrics, messages, the
// preview and the equaliser's band labels.
namespace PlayerViewsTheme {
inline constexpr int lyricLine = AppTextSizes::pageBarTitle;
inline constexpr int lyricLineWide = AppTextSizes::display;
inline constexpr int plainLyrics = 21;
inline constexpr int plainLyricsWide = 25;
inline constexpr int message = AppTextSizes::heading;
inline constexpr int preview = AppTextSizes::bodyLarge;
inline constexpr int bandLabel = AppTextSizes::tiny;
}  // namespace PlayerViewsTheme

// The colours of an on/off switch, for the switch widgets of the screens.
struct SwitchTheme {
  QColor thumb;
  QColor trackSelected;
  QColor trackUnselected;
  QColor outlineSelected;
  QColor outlineUnselected;
};

// The dark theme as the widgets take it: palette, style sheet and font.
struct ThemeData {
  QPalette palette;
  QString styleSheet;
  QFont font;
  QColor primarySwatch[10];  // shades 50, 100, ..., 900
  SwitchTheme switches;
  int scrollbarThickness = 5;
  int scrollbarRadius = 10;
};

// The app's single theme: dark, one accent. Stateless; built each time it is read.
class AppTheme {
 public:
  static inline const QString fontFamily = QStringLiteral("Gilroy");

  ThemeData defaultThemeData() const;
  // Gives `root` and everything inside it the theme; its palette becomes the application's, so
  // the windows the root opens (dialogs, menus, tooltips) take it too.
  void apply(QWidget* root) const;
  // Only the theme's palette and font: for a window Qt draws itself (a file dialog), which the
  // style sheet, written for the app's own widgets, would leave with light views.
  void applyPaletteAndFont(QWidget* widget) const;
};

// Lists scroll when the mouse (or a pen, a finger, a track pad) drags them, as a finger would.
class CustomScrollBehavior {
 public:
  static void apply(QAbstractScrollArea* area);
};

// The up-next queue: the sheet's dark diagonal surface, the side panel's glass (a dark base lit
// by the artwork's colour, `AppColors::artworkGlowNeutral` when the artwork gives none), and its
// type sizes.
namespace UpNextTheme {
inline const QColor sheetFrom{0x20, 0x20, 0x2A};
inline const QColor sheetTo{0x0E, 0x10, 0x18};
inline const QColor glassBase{0x07, 0x09, 0x0E, 0x61};
inline constexpr int panelTitle = AppTextSizes::bodyLarge;
inline constexpr int count = AppTextSizes::caption;
inline constexpr int rowTitle = AppTextSizes::subtitle;
inline constexpr int rowArtists = AppTextSizes::caption;
inline constexpr int headerTitle = AppTextSizes::body;
}  // namespace UpNextTheme

}  // namespace corvane::app
