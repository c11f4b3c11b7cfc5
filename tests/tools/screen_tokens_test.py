"""Screens read their colours, type sizes and icons from the app's kit: a screen file (under
app/screens or app/routes) that writes a colour value, a font size or reaches for a desktop-theme
icon fails here, with the file and line to change. The tokens live in
app/core/theme/app_theme.h; the icons in app/screens/widgets/glyph.h.

Margins, gaps and corner radii come from AppSpacing and AppRadii: a literal other than 0 is
counted per file against screen_spacing_allowed.txt, which holds what is left of the older
literals and may only shrink (a file's count must match its line exactly)."""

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


_SPACING_CALL = re.compile(
    r"\b(?:setContentsMargins|QMargins(?:\s+\w+)?|setSpacing|setHorizontalSpacing|setVerticalSpacing"
    r"|addSpacing)\s*[({]([^;]*)")
_RADIUS_CALL = re.compile(r"\b(?:drawRoundedRect|addRoundedRect)\s*\(([^;]*)")
_STYLE_RADIUS = re.compile(r"\bborder(?:-[a-z]+)*-radius\s*:\s*(\d+)px")
_NONZERO = re.compile(r"^\s*-?(?:\d*\.)?\d+\s*$")
ALLOWED_SPACING = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "screen_spacing_allowed.txt")


def _top_level_args(call_tail):
    """The arguments of a call whose text starts just after its opening bracket."""
    args, depth, current = [], 0, ""
    for ch in call_tail:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            if depth == 0:
                args.append(current)
                return args
            depth -= 1
        elif ch == "," and depth == 0:
            args.append(current)
            current = ""
            continue
        current += ch
    args.append(current)
    return args


def _literal(arg):
    return bool(_NONZERO.match(arg)) and float(arg) != 0


def spacing_literals_in(text):
    """(line number, line) for every literal margin, gap or radius other than 0."""
    found = []
    for number, line in enumerate(text.splitlines(), start=1):
        hit = any(any(_literal(a) for a in _top_level_args(m.group(1)))
                  for m in _SPACING_CALL.finditer(line))
        # A rounded rectangle's radii are its last two arguments.
        hit = hit or any(any(_literal(a) for a in _top_level_args(m.group(1))[-2:])
                         for m in _RADIUS_CALL.finditer(line))
        hit = hit or any(int(m.group(1)) != 0 for m in _STYLE_RADIUS.finditer(line))
        if hit:
            found.append((number, line.strip()))
    return found


def allowed_spacing():
    allowed = {}
    with open(ALLOWED_SPACING, encoding="utf-8") as listing:
        for line in listing:
            line = line.split("#", 1)[0].strip()
            if line:
                path, count = line.split()
                allowed[path] = int(count)
    return allowed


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


class SpacingRules(unittest.TestCase):
    def test_literal_margins_gaps_and_radii_are_counted_and_tokens_are_not(self):
        literal = [
            'layout->setContentsMargins(16, 0, 8, 0);',
            'row->setSpacing(12);',
            'grid->setHorizontalSpacing(6);',
            'column->addSpacing(24);',
            'const QMargins padding{20, 16, 20, 16};',
            'p.drawRoundedRect(rect(), 8, 8);',
            'path.addRoundedRect(QRectF(r), 10.5, 10.5);',
            '"QPushButton { border-radius: 12px; }"',
            '"border-top-left-radius: 6px;"',
            'layout->setContentsMargins(AppSpacing::l, 0, 6, 0);',
        ]
        tokens = [
            'layout->setContentsMargins(0, 0, 0, 0);',
            'row->setSpacing(0);',
            'row->setSpacing(AppSpacing::m);',
            'column->addSpacing(AppSpacing::xl * 2);',
            'layout->setContentsMargins(AppSpacing::l, AppSpacing::s, AppSpacing::l, 0);',
            'p.drawRoundedRect(rect(), AppRadii::medium, AppRadii::medium);',
            'p.drawRoundedRect(QRectF(0, 0, 20, 20), radius, radius);',
            '"border-radius: %1px;"',
            '"border-radius: 0px;"',
            'rows->setContentsMargins(padding);',
        ]
        for line in literal:
            with self.subTest(line=line):
                self.assertTrue(spacing_literals_in(line), "not counted")
        for line in tokens:
            with self.subTest(line=line):
                self.assertEqual(spacing_literals_in(line), [])


class Screens(unittest.TestCase):
    def test_spacing_literals_only_shrink(self):
        allowed = allowed_spacing()
        report = []
        seen = set()
        for path in screen_files():
            name = os.path.relpath(path, ROOT)
            seen.add(name)
            with open(path, encoding="utf-8") as source:
                found = spacing_literals_in(source.read())
            budget = allowed.get(name, 0)
            if len(found) > budget:
                report.append("%s: %d literal margins, gaps or radii, %d allowed; read "
                              "AppSpacing/AppRadii instead:\n  %s" % (
                                  name, len(found), budget,
                                  "\n  ".join("%d: %s" % hit for hit in found)))
            elif len(found) < budget:
                report.append("%s: %d left; lower its line in %s to %d (the list only "
                              "shrinks)" % (name, len(found), os.path.basename(ALLOWED_SPACING),
                                            len(found)))
        for name in sorted(set(allowed) - seen):
            report.append("%s is listed in %s but is not a screen file; remove its line" % (
                name, os.path.basename(ALLOWED_SPACING)))
        self.assertEqual(report, [], "\n" + "\n".join(report))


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
