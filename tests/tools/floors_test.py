"""The app is built in floors: each part includes only what lies beneath it, so a reader can
tell which side of an include is the base. The screens move through the navigator and find
their state holders beneath them, never through the route table or the root that builds them;
the core includes nothing of the app but the bridge's generated types; the tray knows the
window only through the controls it is handed. This fails with each include that breaks a
floor."""

import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes_under(folder):
    """Every (file, included path) of the sources below `folder`, paths relative to ROOT."""
    for base, _, names in os.walk(os.path.join(ROOT, folder)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(base, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for included in _INCLUDE.findall(text):
                yield os.path.relpath(path, ROOT), included


def breaches(folder, allowed):
    """The includes of app or native code below `folder` that `allowed` refuses."""
    return [f"{source} includes {included}"
            for source, included in includes_under(folder)
            if included.startswith(("app/", "native/")) and not allowed(included)]


class FloorsTest(unittest.TestCase):
    def test_screens_stay_below_the_routes_and_the_root(self):
        found = breaches("app/screens", lambda inc: not inc.startswith("app/routes/")
                         and inc != "app/my_app.h")
        self.assertEqual(found, [], "\n".join(found))

    def test_core_includes_only_itself_and_the_generated_bridge_types(self):
        found = breaches("app/core", lambda inc: inc.startswith(("app/core/",
                                                                  "app/bridge/generated/")))
        self.assertEqual(found, [], "\n".join(found))

    def test_navigation_knows_no_route_table(self):
        found = breaches("app/navigation", lambda inc: not inc.startswith(
            ("app/routes/", "app/screens/")) and inc != "app/my_app.h")
        self.assertEqual(found, [], "\n".join(found))

    def test_tray_knows_only_the_controls_it_is_handed(self):
        found = [f"{source} includes {included}"
                 for source, included in includes_under("app/services")
                 if os.path.basename(source).startswith("desktop_tray.")
                 and included.startswith("app/services/desktop_window")]
        self.assertEqual(found, [], "\n".join(found))


if __name__ == "__main__":
    unittest.main()
