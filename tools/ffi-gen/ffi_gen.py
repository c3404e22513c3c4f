#!/usr/bin/env python3
"""Generates the call interface's code from its one definition file.

    ffi_gen.py core <definition> <out-dir>

writes the core's side: the interface's enumerations and records with their
byte codecs, one argument struct per numbered function, and the table that
routes every function id to its runner. The app's bridge types come from the
same parse (`ffi_gen.py app <definition> <out-dir>`, see app_gen.py), so
both sides read one file.

The parser is strict: an unknown type, a duplicate name or id, an id out of
order, or a mode count that differs from the table's header fails the build
with the line it stopped at.
"""

import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

PRIMITIVES = {
    "bool": "bool",
    "uint8": "std::uint8_t",
    "int32": "std::int32_t",
    "uint32": "std::uint32_t",
    "int64": "std::int64_t",
    "uint64": "std::uint64_t",
    "float32": "float",
    "float64": "double",
    "text": "std::string",
    "bytes": "wire::Bytes",
}
ERRORS = {"MessengerError", "AccountError", "LinkError", "PlainError"}
MODES = ("pool", "async", "sync")
CPP_KEYWORDS = {"auto", "delete", "default", "new", "private", "public", "register",
                "switch", "union", "volatile", "while", "int", "char", "class", "const"}


class DefinitionError(Exception):
    pass


@dataclass
class Type:
    kind: str  # prim, list, optional, pair, enum, record, handle, new, none
    name: str = ""
    args: list = field(default_factory=list)

    def spelled(self):
        if self.kind in ("list", "optional", "pair"):
            return f"{self.kind}<{', '.join(a.spelled() for a in self.args)}>"
        if self.kind == "new":
            return f"new<{self.name}>"
        return self.name


@dataclass
class Enum:
    name: str
    values: list
    line: int


@dataclass
class Record:
    name: str
    fields: list  # (name, Type)
    line: int


@dataclass
class Function:
    id: int
    mode: str
    owner: str
    method: str
    args: list  # (name, Type)
    answer: Type
    error: str  # "" for none
    line: int

    @property
    def full_name(self):
        return f"{self.owner}::{self.method}"

    @property
    def ident(self):
        return f"{self.owner}_{self.method}"


@dataclass
class Interface:
    fingerprint: int = 0
    handles: list = field(default_factory=list)
    enums: dict = field(default_factory=dict)
    records: dict = field(default_factory=dict)
    functions: list = field(default_factory=list)


def split_top(text, sep=","):
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return [p.strip() for p in parts]


def parse_type(text):
    text = text.strip()
    m = re.fullmatch(r"(\w+)<(.*)>", text)
    if m:
        head, inner = m.group(1), m.group(2)
        args = split_top(inner)
        if head in ("list", "optional") and len(args) == 1:
            return Type(head, args=[parse_type(args[0])])
        if head == "pair" and len(args) == 2:
            return Type("pair", args=[parse_type(a) for a in args])
        if head == "new" and len(args) == 1:
            return Type("new", name=args[0])
        raise DefinitionError(f"unknown type form: {text}")
    if not re.fullmatch(r"\w+", text):
        raise DefinitionError(f"not a type: {text!r}")
    if text == "none":
        return Type("none")
    if text in PRIMITIVES:
        return Type("prim", name=text)
    return Type("named", name=text)  # resolved once everything is read


def parse(path):
    api = Interface()
    lines = Path(path).read_text(encoding="utf-8").split("\n")
    i = 0
    names = set()

    def claim(name, line):
        if name in names:
            raise DefinitionError(f"line {line}: {name} defined twice")
        names.add(name)

    while i < len(lines):
        no = i + 1
        line = lines[i].split("#", 1)[0].strip()
        i += 1
        if not line:
            continue
        try:
            if m := re.fullmatch(r"fingerprint (-?\d+)", line):
                api.fingerprint = int(m.group(1))
            elif m := re.fullmatch(r"handle (\w+)", line):
                claim(m.group(1), no)
                api.handles.append(m.group(1))
            elif m := re.fullmatch(r"enum (\w+) \{(.*)\}", line):
                claim(m.group(1), no)
                values = m.group(2).split()
                if not values or len(set(values)) != len(values):
                    raise DefinitionError("empty enumeration or repeated value")
                api.enums[m.group(1)] = Enum(m.group(1), values, no)
            elif m := re.fullmatch(r"record (\w+) \{", line):
                claim(m.group(1), no)
                fields = []
                while True:
                    if i >= len(lines):
                        raise DefinitionError("record not closed")
                    body = lines[i].split("#", 1)[0].strip()
                    i += 1
                    if body == "}":
                        break
                    if not body:
                        continue
                    fm = re.fullmatch(r"(\w+): (.+)", body)
                    if not fm:
                        raise DefinitionError(f"line {i}: not a field: {body!r}")
                    if any(f[0] == fm.group(1) for f in fields):
                        raise DefinitionError(f"line {i}: field {fm.group(1)} twice")
                    fields.append((fm.group(1), parse_type(fm.group(2))))
                api.records[m.group(1)] = Record(m.group(1), fields, no)
            elif m := re.fullmatch(r"fn (\d+) (\w+) (\w+)::(\w+)\((.*)\) -> (.+?)(?: ! (\w+))?", line):
                fid, mode, owner, method, args, answer, error = m.groups()
                if mode not in MODES:
                    raise DefinitionError(f"unknown mode {mode}")
                parsed = []
                for n, a in enumerate(split_top(args)):
                    am = re.fullmatch(r"(\w+): (.+)", a)
                    if am:
                        parsed.append((am.group(1), parse_type(am.group(2))))
                    else:
                        parsed.append((f"a{n}", parse_type(a)))
                api.functions.append(Function(int(fid), mode, owner, method, parsed,
                                              parse_type(answer), error or "", no))
            else:
                raise DefinitionError(f"cannot read {line!r}")
        except DefinitionError as e:
            raise DefinitionError(f"{path}:{no}: {e}") from None
    resolve(api)
    return api


def resolve(api):
    def fix(t, where, allow_handle=False):
        if t.kind == "named":
            if t.name in api.enums:
                t.kind = "enum"
            elif t.name in api.records:
                t.kind = "record"
            elif t.name in api.handles and allow_handle:
                t.kind = "handle"
            else:
                raise DefinitionError(f"{where}: unknown type {t.name}")
        elif t.kind == "new" and t.name not in api.handles:
            raise DefinitionError(f"{where}: new<{t.name}> is not a handle type")
        for a in t.args:
            fix(a, where)

    for r in api.records.values():
        for fname, t in r.fields:
            fix(t, f"record {r.name}.{fname}")
    record_order(api)  # refuses a record that contains itself
    ids = [f.id for f in api.functions]
    if ids != list(range(1, len(ids) + 1)):
        raise DefinitionError("function ids must run 1, 2, 3 ... without gaps, in order")
    for f in api.functions:
        where = f"line {f.line} ({f.full_name})"
        for n, (aname, t) in enumerate(f.args):
            fix(t, where, allow_handle=(n == 0))
            if n == 0 and t.kind == "handle":
                f.args[0] = ("self", t)
        fix(f.answer, where)
        if f.error and f.error not in ERRORS:
            raise DefinitionError(f"{where}: unknown error type {f.error}")
        if f.owner in api.handles and (not f.args or f.args[0][1].kind != "handle"
                                       or f.args[0][1].name != f.owner):
            if f.answer.kind != "new" or f.answer.name != f.owner:
                raise DefinitionError(f"{where}: a method takes its own handle first")


def snake(name):
    s = re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()
    return s + "_" if s in CPP_KEYWORDS else s


def shared_spelling(t, spell):
    """The C++ type of the kinds both sides write alike, with `spell` for their inner
    types; None for primitives, lists and handles, which each side spells its own way."""
    if t.kind == "optional":
        return f"std::optional<{spell(t.args[0])}>"
    if t.kind == "pair":
        return f"std::pair<{spell(t.args[0])}, {spell(t.args[1])}>"
    if t.kind in ("enum", "record"):
        return t.name
    if t.kind == "none":
        return "Unit"
    return None


def cpp_type(t):
    if t.kind == "prim":
        return PRIMITIVES[t.name]
    if t.kind == "list":
        inner = t.args[0]
        return "wire::Bytes" if inner.kind == "prim" and inner.name == "uint8" else f"std::vector<{cpp_type(inner)}>"
    if t.kind == "handle":
        return f"Borrowed<objects::{t.name}>"
    if t.kind == "new":
        return f"NewHandle<objects::{t.name}>"
    spelled = shared_spelling(t, cpp_type)
    if spelled is None:
        raise AssertionError(t)
    return spelled


def deps(t):
    if t.kind == "record":
        yield t.name
    for a in t.args:
        yield from deps(a)


def record_order(api):
    done, order = set(), []

    def visit(name, stack):
        if name in done:
            return
        if name in stack:
            raise DefinitionError(f"record {name} contains itself")
        for _, t in api.records[name].fields:
            for d in deps(t):
                visit(d, stack | {name})
        done.add(name)
        order.append(api.records[name])

    for name in api.records:
        visit(name, set())
    return order


HEADER = "// Generated by tools/ffi-gen from core/orlind_ffi/interface/orlind.api. Do not edit.\n"


def emit_types(api):
    out = [HEADER, "#pragma once\n",
           "#include <array>\n#include <cstdint>\n#include <optional>\n#include <string>\n"
           "#include <string_view>\n#include <utility>\n#include <vector>\n\n"
           "#include \"wire/codec.h\"\n\n"
           "namespace orlind::ffi {\n\n"
           f"inline constexpr std::int32_t interface_fingerprint = {api.fingerprint};\n\n"]
    for e in api.enums.values():
        vals = ", ".join(snake(v) for v in e.values)
        out.append(f"enum class {e.name} : std::int32_t {{ {vals} }};\n")
    out.append("\n}  // namespace orlind::ffi\n\nnamespace orlind::ffi::wire {\n\n")
    for e in api.enums.values():
        names = ", ".join(f'"{v}"' for v in e.values)
        out.append(f"template <>\nstruct EnumInfo<ffi::{e.name}> {{\n"
                   f"  static constexpr std::string_view name = \"{e.name}\";\n"
                   f"  static constexpr std::array<std::string_view, {len(e.values)}> values{{{names}}};\n"
                   f"}};\n")
    out.append("\n}  // namespace orlind::ffi::wire\n\nnamespace orlind::ffi {\n\n")
    for r in record_order(api):
        out.append(f"struct {r.name} {{\n")
        for fname, t in r.fields:
            out.append(f"  {cpp_type(t)} {fname}{{}};\n")
        out.append(f"\n  bool operator==(const {r.name}&) const = default;\n}};\n"
                   f"void encode(wire::Encoder& out, const {r.name}& value);\n"
                   f"void decode(wire::Decoder& in, {r.name}& value);\n\n")
    out.append(f"inline constexpr std::size_t record_count = {len(api.records)};\n\n")
    out.append("// Calls `visit.template operator()<Record>()` once per record, in definition order.\n"
               "template <typename Visit>\nvoid for_each_record(Visit&& visit) {\n")
    for r in api.records.values():
        out.append(f"  visit.template operator()<{r.name}>();\n")
    out.append("}\n\n// The same for every enumeration.\ntemplate <typename Visit>\n"
               "void for_each_enum(Visit&& visit) {\n")
    for e in api.enums.values():
        out.append(f"  visit.template operator()<{e.name}>();\n")
    out.append("}\n\n}  // namespace orlind::ffi\n")
    return "".join(out)


def emit_codecs(api):
    out = [HEADER, "#include \"orlind_ffi_gen/wire_types.h\"\n\nnamespace orlind::ffi {\n\n"]
    for r in api.records.values():
        out.append(f"void encode(wire::Encoder& out, const {r.name}& value) {{\n")
        for fname, _ in r.fields:
            out.append(f"  wire::put(out, value.{fname});\n")
        out.append("}\n\n")
        out.append(f"void decode(wire::Decoder& in, {r.name}& value) {{\n")
        for fname, _ in r.fields:
            out.append(f"  wire::get(in, value.{fname});\n")
        out.append("}\n\n")
    out.append("}  // namespace orlind::ffi\n")
    return "".join(out)


def error_cpp(f):
    return {"": "NoError", "PlainError": "PlainError"}.get(f.error, f.error)


def emit_functions(api):
    out = [HEADER, "#pragma once\n",
           "#include \"orlind_ffi_gen/wire_types.h\"\n#include \"call/function.h\"\n\n"
           "namespace orlind::ffi::fn {\n\n"]
    for f in api.functions:
        out.append(f"// {f.id}: {f.full_name}\nstruct {f.ident} {{\n"
                   f"  static constexpr std::int32_t id = {f.id};\n"
                   f"  static constexpr Mode mode = Mode::{f.mode};\n"
                   f"  static constexpr std::string_view name = \"{f.full_name}\";\n"
                   f"  using Answer = {cpp_type(f.answer)};\n"
                   f"  using Error = {error_cpp(f)};\n")
        for aname, t in f.args:
            init = "{}" if t.kind in ("prim", "enum") else ""
            out.append(f"  {cpp_type(t)} {aname}{init};\n")
        out.append("};\n")
        out.append(f"inline void encode(wire::Encoder& out, const {f.ident}& call) {{\n")
        for aname, _ in f.args:
            out.append(f"  wire::put(out, call.{aname});\n")
        if not f.args:
            out.append("  (void)out;\n  (void)call;\n")
        out.append("}\n")
        out.append(f"inline void decode(wire::Decoder& in, {f.ident}& call) {{\n")
        for aname, _ in f.args:
            out.append(f"  wire::get(in, call.{aname});\n")
        if not f.args:
            out.append("  (void)in;\n  (void)call;\n")
        out.append("}\n\n")
    out.append("// Calls `visit.template operator()<Function>()` for every function, by id.\n"
               "template <typename Visit>\nvoid for_each_function(Visit&& visit) {\n")
    for f in api.functions:
        out.append(f"  visit.template operator()<{f.ident}>();\n")
    out.append("}\n\n}  // namespace orlind::ffi::fn\n")
    return "".join(out)


def emit_table(api):
    out = [HEADER, "#include \"orlind_ffi_gen/functions.h\"\n\n// The built bodies, then the runners that look for them.\n"
           "#include \"api/bodies.h\"\n#include \"call/runner.h\"\n\n"
           "namespace orlind::ffi {\n\n"
           "static_assert(function_count == " + str(len(api.functions)) + ");\n\n"
           "const std::array<TableEntry, function_count + 1> function_table{{\n"
           "    {},\n"]
    for f in api.functions:
        out.append(f"    table_entry<fn::{f.ident}>(),\n")
    out.append("}};\n\n}  // namespace orlind::ffi\n")
    return "".join(out)


def write_if_changed(path, text):
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.write_text(text, encoding="utf-8")


def main(argv):
    if len(argv) == 3 and argv[1] == "app-records":
        # The app's per-record headers, for the build to declare before it runs "app".
        try:
            import app_gen
            sys.stdout.write(app_gen.records_list(parse(argv[2])))
            return 0
        except DefinitionError as e:
            print(f"ffi_gen: {e}", file=sys.stderr)
            return 1
    if len(argv) != 4 or argv[1] not in ("core", "app"):
        print("usage: ffi_gen.py core|app <definition> <out-dir>\n"
              "       ffi_gen.py app-records <definition>", file=sys.stderr)
        return 2
    try:
        api = parse(argv[2])
        if argv[1] == "app":
            import app_gen
            app_gen.generate(api, Path(__file__).parent / "app_side.txt", argv[3], write_if_changed)
            return 0
    except DefinitionError as e:
        print(f"ffi_gen: {e}", file=sys.stderr)
        return 1
    out = Path(argv[3]) / "orlind_ffi_gen"
    out.mkdir(parents=True, exist_ok=True)
    write_if_changed(out / "wire_types.h", emit_types(api))
    write_if_changed(out / "wire_records.cpp", emit_codecs(api))
    write_if_changed(out / "functions.h", emit_functions(api))
    write_if_changed(out / "function_table.cpp", emit_table(api))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
