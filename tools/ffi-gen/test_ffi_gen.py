#!/usr/bin/env python3
"""The generator refuses a definition that would make the two sides disagree."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import ffi_gen  # noqa: E402

GOOD = """
fingerprint 7
handle Thing
enum Colour { red green }
record Pair {
  left: text
  right: optional<list<Colour>>
}
fn 1 pool Thing::paint(Thing, Colour) -> Pair ! PlainError
fn 2 sync tools::make(name: text) -> new<Thing>
"""


def parse_text(text):
    with tempfile.NamedTemporaryFile("w", suffix=".api", delete=False) as f:
        f.write(text)
    return ffi_gen.parse(f.name)


class Parse(unittest.TestCase):
    def test_reads_a_good_definition(self):
        api = parse_text(GOOD)
        self.assertEqual(api.fingerprint, 7)
        self.assertEqual([f.ident for f in api.functions], ["Thing_paint", "tools_make"])
        self.assertEqual(api.functions[0].args[0][0], "self")
        self.assertEqual(api.functions[1].args[0][0], "name")
        self.assertIn("std::optional<std::vector<Colour>> right{};", ffi_gen.emit_types(api))

    def test_refuses_what_would_break_the_wire(self):
        cases = {
            "unknown type": GOOD.replace("optional<list<Colour>>", "Color"),
            "repeated name": GOOD + "enum Pair { a }\n",
            "repeated field": GOOD.replace("  right:", "  left: text\n  right:"),
            "gap in ids": GOOD.replace("fn 2 sync", "fn 3 sync"),
            "ids out of order": GOOD.replace("fn 1 pool", "fn 9 pool").replace("fn 2 sync", "fn 1 sync"),
            "unknown mode": GOOD.replace("fn 1 pool", "fn 1 later"),
            "unknown error": GOOD.replace("! PlainError", "! OddError"),
            "method without its handle": GOOD.replace("Thing::paint(Thing, Colour)", "Thing::paint(Colour)"),
            "handle past the first argument": GOOD.replace("(name: text)", "(name: text, Thing)"),
            "record inside itself": GOOD.replace("left: text", "left: Pair"),
            "enumeration value twice": GOOD.replace("{ red green }", "{ red red }"),
            "unreadable line": GOOD + "function 3\n",
        }
        for what, text in cases.items():
            with self.subTest(what):
                with self.assertRaises(ffi_gen.DefinitionError):
                    parse_text(text)

    def test_the_repository_definition_parses(self):
        api = ffi_gen.parse(Path(__file__).parents[2] / "core/orlind_ffi/interface/orlind.api")
        self.assertEqual(len(api.functions), 224)
        self.assertEqual(api.fingerprint, -975710399)


if __name__ == "__main__":
    unittest.main()
