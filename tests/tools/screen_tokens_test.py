"""Screens read their colours, type sizes and icons from the app's kit: a screen file (under
app/screens or app/routes) that writes a colour value, a font size or reaches for a desktop-theme
icon fails here, with the file and line to change. The tokens live in
app/core/theme/app_theme.h; the icons in app/screens/widgets/glyph.h."""

import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREEN_FOLDERS = ("app/screens", "app/routes")

_NAMED = r"(?:white|black|red|green|blue|gray|grey|yellow|orange|purple|pink|cyan|magenta)"
_QT_COLOURS = (r"(?:white|black|red|darkRed|green|darkGreen|blue|darkBlue|cyan|darkCyan|magenta"
               r"|darkMagenta|yellow|darkYellow|gray|darkGray|lightGray)")

# What each rule forbids, and the pattern that finds it.
RULES = [
    ("hex colour", re.compile(r"#(?:[0-9A-Fa-f]{8}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})\b")),
    ("CSS rgb() colour", re.compile(r"\brgba?\s*\(\s*\d")),
    ("QColor from numbers or a name",
     re.compile(r"\bQColor\s*(?:\w+\s*)?[({]\s*(?:0x|\d|\"|Qt::(?!transparent\b))")),
    ("QColor::from... with numbers", re.compile(r"\bQColor::from\w+\s*\(\s*(?:0x|\d)")),
    ("Qt colour constant", re.compile(r"\bQt::" + _QT_COLOURS + r"\b")),
    ("named colour in a style sheet",
     re.compile(r"\b(?:color|background(?:-color)?|border[\w-]*)\s*:[^;\"]*\b" + _NAMED + r"\b")),
    ("font size in a style sheet", re.compile(r"\bfont-size\s*:\s*\d|\bfont\s*:[^;\"]*\b\d+\s*(?:px|pt)")),
    ("literal font size", re.compile(r"\bset(?:Pixel|Point)Size(?:F)?\s*\(\s*[\d.]")),
    ("font helper called with a literal size",
     re.compile(r"\b\w*[Ff]ont\w*\s*\(\s*(?:[\w:>.\-]+\s*,\s*)?\d+(?:\.\d+)?\s*[,)]")),
    ("QFont built with a size", re.compile(r"\bQFont\s*(?:\w+\s*)?[({][^)};]*,\s*\d")),
    ("type size constant with a number",
     re.compile(r"\b\w*(?:Px|FontSize|TextSize)\s*=\s*\d")),
    ("desktop-theme icon",
     re.compile(r"\bQIcon::fromTheme\b|\bstandard(?:Icon|Pixmap)\s*\(|\bQStyle::SP_\w+")),
]


def faults_in(text):
    """(line number, rule, line) for every forbidden literal in a source text."""
    found = []
    for number, line in enumerate(text.splitlines(), start=1):
        for name, pattern in RULES:
            if pattern.search(line):
                found.append((number, name, line.strip()))
    return found


def screen_files():
    for folder in SCREEN_FOLDERS:
        for directory, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.join(directory, name)


class Rules(unittest.TestCase):
    def test_each_rule_finds_its_literal_and_passes_the_tokens(self):
        forbidden = [
            'label->setStyleSheet(QStringLiteral("color: #F2E7F0;"));',
            'p.setPen(QColor(0xF2, 0xE7, 0xF0, 130));',
            'const QColor kGreen(0x22, 0xC5, 0x5E);',
            'inline const QColor tile{0x1A, 0x16, 0x26};',
            'p.setBrush(QColor(255, 255, 255, 10));',
            'QColor c(Qt::white);',
            'QColor named("pink");',
            'return QColor::fromRgba(0xFFDDE4F0);',
            'p.setPen(Qt::white);',
            '"QLineEdit { background: rgba(255,255,255,14); }"',
            '"QLabel { color: white; }"',
            '"QPushButton { background-color: black; }"',
            '"font-size: 18px; font-weight: 700;"',
            '"QLabel { font: bold 14px; }"',
            'font.setPixelSize(15);',
            'name.setPointSizeF(12.5 * 72.0 / dpi);',
            'title->setFont(pixelFont(24, QFont::Bold));',
            'row->setFont(fontOf(this, 13));',
            'QFont f(AppTheme::fontFamily, 12);',
            'inline constexpr int rowTitlePx = 16;',
            'button->setIcon(style()->standardIcon(QStyle::SP_DirIcon));',
            'action->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));',
        ]
        allowed = [
            '#include "app/core/theme/app_theme.h"',
            'setObjectName(QStringLiteral("localMusicScreen"));',
            '"#localMusicScreen { background: %1; }"',
            '"QWidget#%1:hover { background: %2; }"',
            'p.setPen(withAlpha(AppColors::lightText, 0.5));',
            'const QColor kBackground = AppColors::background;',
            'badge->setGlyphColor(QColor(Qt::transparent));',
            'title->setFont(pixelFont(AppTextSizes::title, QFont::Bold));',
            'font.setPixelSize(px);',
            'p.setFont(scaledPixelFont(7 * u, QFont::Bold));',
            'layout->setContentsMargins(16, 0, 8, 0);',
            'setFixedHeight(56);',
            'inline constexpr int rowTitlePx = AppTextSizes::large;',
            'constexpr int kHeaderIconSize = 22;',
            'icon->setPixmap(glyphIcon(Glyph::file, AppColors::text).pixmap(20, 20));',
            '"border-radius: %1px; padding: 4px 12px;"',
            '"<span style=\\"font-size:%1px\\">"',  # filled in from the type sizes
        ]
        for line in forbidden:
            with self.subTest(line=line):
                self.assertTrue(faults_in(line), "not caught")
        for line in allowed:
            with self.subTest(line=line):
                self.assertEqual(faults_in(line), [])


class Screens(unittest.TestCase):
    def test_no_screen_file_writes_a_colour_font_size_or_desktop_icon(self):
        files = list(screen_files())
        self.assertTrue(files, "no screen files found under " + ROOT)
        report = []
        for path in files:
            with open(path, encoding="utf-8") as source:
                for number, rule, line in faults_in(source.read()):
                    report.append("%s:%d: %s: %s" % (os.path.relpath(path, ROOT), number, rule,
                                                     line))
        self.assertEqual(report, [], "\nread these from app/core/theme/app_theme.h and "
                         "app/screens/widgets/glyph.h instead:\n" + "\n".join(report))


if __name__ == "__main__":
    unittest.main()
