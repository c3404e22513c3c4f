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
        self.assertEqual(len(api.functions), 230)
        self.assertEqual(api.fingerprint, 1826349071)


APP_GOOD = """
fingerprint 7
handle Messenger
record Pair {
  left: text
}
fn 1 pool Messenger::paint(Messenger, text, optional<bool>) -> Pair ! MessengerError
fn 2 sync tools::make(name: text) -> bool
fn 3 pool Messenger::events(Messenger, text) -> none
"""
APP_TABLE = """
1 paint colour shade=none  # trailing comment
2 -
3 events sink=@sink<Pair>
"""


def generate_into(definition, out, table=None):
    """Runs the app's generator; the files under orlind_bridge_gen/ whose text it changed."""
    import app_gen
    changed = []

    def write(path, text):
        if not path.exists() or path.read_text(encoding="utf-8") != text:
            changed.append(path.relative_to(Path(out) / "orlind_bridge_gen").as_posix())
        ffi_gen.write_if_changed(path, text)

    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(table or APP_TABLE)
    app_gen.generate(parse_text(definition), f.name, out, write)
    return sorted(changed)


class AppSide(unittest.TestCase):
    def parse(self, table, definition=APP_GOOD):
        import app_gen
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(table)
        return app_gen.parse_app_side(f.name, parse_text(definition))

    def test_reads_names_fixed_values_and_sinks(self):
        paint, events = self.parse(APP_TABLE)
        self.assertEqual([p.name for p in paint.shown], ["colour"])
        self.assertEqual(paint.params[1].fixed, "std::optional<bool>{}")
        self.assertEqual(events.sink, "Pair")
        self.assertEqual(events.returns, "std::shared_ptr<EventStream<Pair>>")

    def test_an_optional_left_out_gets_a_second_form_that_sends_it_absent(self):
        import app_gen
        paint, _ = self.parse(APP_TABLE.replace("shade=none", "shade?"))
        self.assertEqual([p.name for p in paint.short_form], ["colour"])
        api_h = app_gen.emit_api_h([paint])
        self.assertIn("virtual Pending<Pair, MessengerError> paint(const QString& colour, "
                      "const std::optional<bool>& shade) const = 0;", api_h)
        self.assertIn("Pending<Pair, MessengerError> paint(const QString& colour) const {\n"
                      "    return paint(colour, std::nullopt);", api_h)
        self.assertIn("using Messenger::paint;", api_h)
        # The bytes are the full form's: the argument writer keeps every parameter.
        self.assertIn("void paint(WireWriter& w, const QString& colour, "
                      "const std::optional<bool>& shade);", app_gen.emit_args_h([paint]))

    def test_refuses_a_table_that_disagrees_with_the_definition(self):
        cases = {
            "a function without a line": APP_TABLE.replace("2 -\n", ""),
            "a wrong name": APP_TABLE.replace("1 paint", "1 draw"),
            "a parameter missing": APP_TABLE.replace(" shade=none", ""),
            "a parameter too many": APP_TABLE.replace("shade=none", "shade=none extra"),
            "a fixed value of the wrong kind": APP_TABLE.replace("shade=none", "shade=25000"),
            "a sink of no record": APP_TABLE.replace("@sink<Pair>", "@sink<Nothing>"),
            "an id twice": APP_TABLE + "3 -\n",
            "ids out of order": "2 -\n" + APP_TABLE.replace("2 -\n", ""),
            "a name twice": APP_TABLE.replace("shade=none", "colour=none"),
            "an unknown id": APP_TABLE + "4 -\n",
            "a left-out parameter that is no optional": APP_TABLE.replace("colour", "colour?"),
        }
        for what, table in cases.items():
            with self.subTest(what):
                with self.assertRaises(ffi_gen.DefinitionError):
                    self.parse(table)

    def test_each_type_has_a_header_that_includes_only_what_its_fields_name(self):
        import app_gen
        definition = APP_GOOD.replace("record Pair {\n  left: text\n}", """enum Shade { light dark }
record Pair {
  left: text
  shade: optional<list<Shade>>
}
record Lone {
  word: text
}
record Outer {
  pairs: list<Pair>
}""")
        with tempfile.TemporaryDirectory() as out:
            written = generate_into(definition, out)
            gen = Path(out) / "orlind_bridge_gen"
            includes = lambda name: [line for line in (gen / name).read_text().splitlines()
                                     if "orlind_bridge_gen/" in line]
            self.assertEqual(includes("records/outer.h"), ['#include "orlind_bridge_gen/records/pair.h"'])
            self.assertEqual(includes("records/pair.h"), ['#include "orlind_bridge_gen/records/shade.h"'])
            self.assertEqual(includes("records/lone.h"), [])
            self.assertIn("enum class Shade : std::int32_t { light, dark };", (gen / "records/shade.h").read_text())
            self.assertIn('#include "orlind_bridge_gen/records/lone.h"', (gen / "types.h").read_text())
            # api.h names only what the functions pass and answer.
            api_h = (gen / "api.h").read_text()
            self.assertIn('#include "orlind_bridge_gen/records/pair.h"', api_h)
            self.assertNotIn("records/lone.h", api_h)
            self.assertNotIn("orlind_bridge_gen/types.h", api_h)
            # The build declares what the generator writes.
            records = (gen / "records.txt").read_text().split()
            self.assertEqual(sorted(records), sorted(n for n in written if n.startswith("records/")))

    def test_an_edit_rewrites_only_the_files_whose_text_changes(self):
        definition = APP_GOOD.replace("record Pair {", "record Lone {\n  word: text\n}\nrecord Pair {")
        with tempfile.TemporaryDirectory() as out:
            generate_into(definition, out)
            self.assertEqual(generate_into(definition, out), [])
            edited = definition.replace("word: text", "word: text\n  count: uint32")
            self.assertEqual(generate_into(edited, out), ["records/lone.h", "types.cpp"])
            # A record gone from the definition takes its header with it.
            gone = definition.replace("record Lone {\n  word: text\n}\n", "")
            self.assertIn("records.txt", generate_into(gone, out))
            self.assertFalse((Path(out) / "orlind_bridge_gen/records/lone.h").exists())
            self.assertTrue((Path(out) / "orlind_bridge_gen/records/pair.h").exists())

    def test_the_repository_table_parses(self):
        import app_gen
        root = Path(__file__).parents[2]
        api = ffi_gen.parse(root / "core/orlind_ffi/interface/orlind.api")
        funcs = app_gen.parse_app_side(Path(__file__).parent / "app_side.txt", api)
        by_id = {a.fn.id: a for a in funcs}
        for uncalled in (13, 42, 88, 111, 134, 145, 151, 156, 199, 224):
            self.assertNotIn(uncalled, by_id)
        self.assertEqual([p.name for p in by_id[99].shown], ["query", "peerUserId"])
        self.assertEqual(by_id[196].sink, "HistoryTransferStatus")
        self.assertEqual([p.name for p in by_id[104].short_form], ["chatId", "text", "mentionIds"])


if __name__ == "__main__":
    unittest.main()
