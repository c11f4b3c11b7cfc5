"""Checks of the bridge description and its generator."""

import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from bridgegen.model import DescriptionError, Type, codec_name, interface_hash, parse  # noqa: E402

with open(os.path.join(ROOT, "bridge", "interface.bridge"), encoding="utf-8") as f:
    DESCRIPTION = f.read()

SMALL = """
enum Kind
  A
  B
record Item
  id text
  kind Kind
union Event
  0 Added (item Item)
  1 Cleared ()
handle Manager
fn 1 make task (folder text) -> Manager
fn 2 listen task (manager Manager, sink sink<Event>) -> nothing
fn 3 name now (manager Manager) -> text ! text
"""


class Description(unittest.TestCase):
    def test_the_function_table_is_complete(self):
        desc = parse(DESCRIPTION)
        ids = [fn.id for fn in desc.functions]
        self.assertEqual(ids, [i for i in range(1, 89) if i not in (38, 39, 40)])
        app = sorted(fn.id for fn in desc.functions if fn.module)
        expected = (list(range(10, 14)) + list(range(41, 55)) + [56, 57, 58] +
                    list(range(60, 64)) + list(range(65, 72)) + [73] + list(range(78, 83)) +
                    [84, 86, 87, 88])
        self.assertEqual(app, expected)
        self.assertEqual(len(app), 42)

    def test_codec_names_follow_one_scheme(self):
        desc = parse(DESCRIPTION)
        record = desc.decls["Manifest"].fields
        names = {f.name: codec_name(f.type) for f in record}
        self.assertEqual(names["keys_required"], "Map_String_key_requirement_None")
        lyrics = {v.name: v for v in desc.decls["PluginResponse"].variants}
        self.assertEqual(codec_name(lyrics["LyricsResult"].fields[0].type),
                         "opt_box_autoadd_record_plugin_lyrics_lyrics_metadata")
        plugin_lyrics = {f.name: f for f in desc.decls["PluginLyrics"].fields}
        self.assertEqual(codec_name(plugin_lyrics["lines"].type), "opt_list_lyrics_line")
        entity = {f.name: f for f in desc.decls["EntitySuggestion"].fields}
        self.assertEqual(codec_name(entity["artwork"].type),
                         "opt_box_autoadd_suggestion_artwork")
        pair = Type("list", None, [Type("pair", None, [Type("prim", "text"),
                                                       Type("named", "KeyRequirement")])])
        pair.args[0].args[1].decl = desc.decls["KeyRequirement"]
        self.assertEqual(codec_name(pair), "list_record_string_key_requirement")


class InterfaceHash(unittest.TestCase):
    def test_ignores_comments_and_spacing(self):
        base = interface_hash(parse(SMALL))
        noisy = SMALL.replace("record Item", "# a comment\n\nrecord Item   # trailing")
        self.assertEqual(interface_hash(parse(noisy)), base)

    def test_changes_with_every_layout(self):
        base = interface_hash(parse(SMALL))
        changes = [
            ("id text", "id u32"),                     # a field's type
            ("  A\n  B", "  B\n  A"),                  # member order
            ("  kind Kind", "  kind Kind\n  extra bool"),  # a field more
            ("0 Added (item Item)", "0 Added (item opt<Item>)"),
            ("fn 1 make task", "fn 1 make pool"),      # a mode
            ("fn 3 name", "fn 4 name"),                # an id
            ("-> text ! text", "-> text"),             # the error kind
        ]
        for old, new in changes:
            self.assertIn(old, SMALL)
            self.assertNotEqual(interface_hash(parse(SMALL.replace(old, new))), base, new)


class Errors(unittest.TestCase):
    def test_bad_descriptions_are_refused_with_a_reason(self):
        cases = [
            (SMALL + "fn 1 again now () -> nothing", "declared twice"),
            (SMALL.replace("kind Kind", "kind Missing"), "unknown type Missing"),
            (SMALL.replace("1 Cleared ()", "2 Cleared ()"), "out of order"),
            (SMALL.replace("fn 1 make task", "fn 1 make later"), "unknown mode"),
            (SMALL.replace("(manager Manager, sink sink<Event>)", "(sink sink<Event>, manager Manager)"),
             "last argument"),
            (SMALL + "record Map\n  m map<Item,text>\n", "map keys"),
            (SMALL + "fn 9 peek task (manager Manager) -> text @accessor:peek\n", "accessor"),
            (SMALL + "fn 9 bad now (x list<sink<Event>>) -> nothing\n", "whole argument"),
            (SMALL.replace("record Item", "thing Item"), "unknown declaration"),
        ]
        for text, reason in cases:
            with self.assertRaises(DescriptionError) as caught:
                parse(text)
            self.assertIn(reason, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
