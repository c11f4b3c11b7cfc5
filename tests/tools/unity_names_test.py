"""The app library's files and a test program's are compiled a few at a time as one unit
(app/CMakeLists.txt, tests/CMakeLists.txt), so the helpers each file keeps to itself (in an
anonymous namespace, or static) meet those of the other files of its target. Two variables or
classes of one name fail to compile, but two functions of one name with other parameters become
overloads, and a call may quietly pick the other file's helper. A function name a file keeps to
itself must therefore be unique within its target; this fails with the name and the files that
define it."""

import collections
import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TEST_KINDS = ("tests/app", "tests/native", "tests/runner")

_COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
_STRING = re.compile(r'R"(\w*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
_NAMESPACE = re.compile(r"(?:^|[\s;}])namespace(\s+[\w:]+)?\s*$")
_FUNCTION = re.compile(r"(~?\w+)\s*\((?:[^()]|\([^()]*\))*\)\s*(?:const\s*)?(?:noexcept\s*)?"
                       r"(?:->[^{;]*)?$")
_NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype"}
_TEST_MACRO = re.compile(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_TEST_SUITE_P)\s*\(")


def local_functions(text):
    """The free functions defined at namespace scope that this file keeps to itself."""
    text = _STRING.sub('""', _COMMENT.sub(" ", text))
    names = set()
    scopes = []  # "anonymous", "named" or "other", innermost last
    chunk = ""
    for token in re.finditer(r"[{};]|[^{};]+", text):
        piece = token.group(0)
        if piece == "{":
            at_namespace_scope = all(s != "other" for s in scopes)
            namespace = _NAMESPACE.search(chunk) if at_namespace_scope else None
            if namespace:
                scopes.append("named" if namespace.group(1) else "anonymous")
            else:
                if at_namespace_scope:
                    declaration = " ".join(chunk.split())
                    local = "anonymous" in scopes or re.match(r"(?:inline\s+)?static\b", declaration)
                    function = _FUNCTION.search(declaration)
                    if (local and function and function.group(1) not in _NOT_FUNCTIONS
                            and not _TEST_MACRO.search(declaration)
                            and not re.search(r"\b(?:class|struct|union|enum)\b", declaration)
                            and "=" not in declaration.split("(")[0]):
                        names.add(function.group(1))
                scopes.append("other")
            chunk = ""
        elif piece == "}":
            if scopes:
                scopes.pop()
            chunk = ""
        elif piece == ";":
            chunk = ""
        else:
            chunk += piece
    return names


def programs():
    """The app library and each test folder (one program), with their source files."""
    app = []
    for path, _, files in os.walk(os.path.join(ROOT, "app")):
        app += [os.path.join(path, f) for f in files if f.endswith(".cpp")]
    yield "app", sorted(app)
    for kind in TEST_KINDS:
        base = os.path.join(ROOT, kind)
        if not os.path.isdir(base):
            continue
        for area in sorted(os.listdir(base)):
            folder = os.path.join(base, area)
            if not os.path.isdir(folder):
                continue
            sources = []
            for path, _, files in os.walk(folder):
                sources += [os.path.join(path, f) for f in files if f.endswith(".cpp")]
            if sources:
                yield os.path.relpath(folder, ROOT), sorted(sources)


class UnityNamesTest(unittest.TestCase):
    def test_local_function_names_are_unique_within_a_target(self):
        clashes = []
        for folder, sources in programs():
            defined = collections.defaultdict(list)
            for source in sources:
                with open(source, encoding="utf-8") as f:
                    for name in local_functions(f.read()):
                        defined[name].append(os.path.relpath(source, ROOT))
            for name, files in sorted(defined.items()):
                if len(files) > 1:
                    clashes.append(f"{folder}: {name}() is defined in {', '.join(files)}")
        self.assertEqual(clashes, [], "\n" + "\n".join(clashes))

    def test_the_scan_finds_file_local_functions_and_nothing_else(self):
        text = """
            #include <x>
            namespace corvane::app {
            namespace {
            const char* kName = "a { b";  // not a scope {
            QString label(int n) { return {}; }
            struct Row { int width() const { return 0; } };
            template <typename T> T pick(T a, T b) noexcept { return a; }
            auto later(int) -> int { return 0; }
            }  // namespace
            static void shared(QWidget* w) { if (w) { w->show(); } }
            void exported() {}
            TEST(Suite, Name) { label(1); }
            }  // namespace corvane::app
        """
        self.assertEqual(local_functions(text), {"label", "pick", "later", "shared"})


if __name__ == "__main__":
    unittest.main()
