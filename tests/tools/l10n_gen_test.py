"""Checks of the message catalogue generator: the message syntax and the rules every language's
file must keep."""

import json
import os
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import l10n_gen  # noqa: E402

REFERENCE = {
    "@@locale": "en",
    "title": "Plugins",
    "failed": "Failed: {error}",
    "@failed": {"placeholders": {"error": {"type": "String"}}},
    "count": "{count, plural, one{1 track} other{{count} tracks}}",
    "@count": {"placeholders": {"count": {"type": "int"}}},
}


class MessageSyntax(unittest.TestCase):
    def test_text_arguments_and_plural(self):
        self.assertEqual(l10n_gen.parse_message("a {x} b"),
                         [("text", "a "), ("arg", "x"), ("text", " b")])
        nodes = l10n_gen.parse_message("In {n, plural, one{1 list} other{{n} lists}}{q}.")
        self.assertEqual(nodes[0], ("text", "In "))
        self.assertEqual(nodes[1][0], "plural")
        self.assertEqual(nodes[1][2]["other"], [("arg", "n"), ("text", " lists")])
        self.assertEqual(nodes[2:], [("arg", "q"), ("text", ".")])
        self.assertEqual(l10n_gen.parse_message(""), [])

    def test_rejects_malformed_messages(self):
        for bad in ("a } b", "{x", "{x, select, a{b}}", "{n, plural, one{a}}",
                    "{n, plural, few{a} other{b}}", "{n, plural, other{a}", "{}"):
            with self.assertRaises(l10n_gen.MessageError, msg=bad):
                l10n_gen.parse_message(bad)

    def test_cpp_strings_are_ascii(self):
        self.assertEqual(l10n_gen.cpp_string('a"\\\n'), 'u"a\\"\\\\\\n"')
        self.assertEqual(l10n_gen.cpp_string("é🌸"), 'u"\\u00e9\\U0001f338"')


class LanguageFiles(unittest.TestCase):
    def write(self, overrides):
        folder = Path(self.tmp.name)
        for code in l10n_gen.LANGUAGES:
            data = dict(REFERENCE) if code == "en" else {
                k: v for k, v in REFERENCE.items() if not k.startswith("@")}
            data["@@locale"] = code
            data.update(overrides.get(code, {}))
            data = {k: v for k, v in data.items() if v is not None}
            (folder / f"{code}.json").write_text(json.dumps(data), encoding="utf-8")
        return folder

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def expect_error(self, overrides, text):
        with self.assertRaises(SystemExit) as caught:
            l10n_gen.load(self.write(overrides))
        self.assertIn(text, str(caught.exception))

    def test_consistent_files_load(self):
        keys, params, messages = l10n_gen.load(self.write({}))
        self.assertEqual(keys, ["title", "failed", "count"])
        self.assertEqual(params["failed"], [("error", "String")])
        self.assertEqual(set(messages), set(l10n_gen.LANGUAGES))

    def test_a_language_may_drop_the_plural_choice(self):
        l10n_gen.load(self.write({"ja": {"count": "{count} 曲"}}))

    def test_every_fault_of_a_translation_fails(self):
        cases = [
            ({"de": {"title": None}}, "de.json: missing key title"),
            ({"fr": {"extra": "x"}}, "fr.json: unknown key extra"),
            ({"es": {"failed": "Error"}}, "es.json: failed leaves out parameter error"),
            ({"pt": {"title": "{name}"}}, "pt.json: title uses undeclared parameter name"),
            ({"tr": {"failed": "{error, plural, other{x {error}}}"}},
             "chooses a plural by non-integer error"),
            ({"ko": {"@@locale": "kr"}}, "ko.json: @@locale must be 'ko'"),
            ({"zh": {"title": "a } b"}}, "zh.json: title: unmatched"),
            ({"hi": {"@title": {}}}, "parameters are declared in en.json only"),
        ]
        for overrides, text in cases:
            with self.subTest(text=text):
                self.expect_error(overrides, text)

    def test_a_missing_language_file_fails(self):
        folder = self.write({})
        (folder / "hi.json").unlink()
        with self.assertRaises(SystemExit) as caught:
            l10n_gen.load(folder)
        self.assertIn("hi.json", str(caught.exception))

    def test_keys_must_be_usable_as_accessors(self):
        for key in ("delete", "Title", "localeName"):
            with self.subTest(key=key):
                self.expect_error({code: {key: "x"} for code in l10n_gen.LANGUAGES},
                                  "cannot be an accessor name")


if __name__ == "__main__":
    unittest.main()
