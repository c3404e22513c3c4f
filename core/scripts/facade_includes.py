#!/usr/bin/env python3
"""What the messenger's facade headers show of the tiers below them.

A facade header that includes a pipelines or features header hands all of it to the call
interface: every declaration becomes visible there, and every change to it recompiles the
call interface. This lists those includes and, for each, the names the facade header and
the call-interface files that include it use, so that the rest can stay out of sight.

  facade_includes.py list               each facade header's includes of pipelines and
                                        features headers, with the names used of each
  facade_includes.py count              the figures only
  facade_includes.py check              prints each such include; exit 1 if any (the records
                                        the call interface takes live in base/values/)
  facade_includes.py deps --build DIR   the call-interface units whose compile reads a
                                        pipelines or features header (the compiler's -MM
                                        output, with the build's own command lines)
  facade_includes.py --self-test        checks the survey on a small tree

The names are found by reading the text (declarations at namespace scope, identifiers of
the users), not by a compiler: good for a survey, not a proof.
"""
import argparse
import collections
import json
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "core/orlind-core/tests/tiers"))
import includes  # noqa: E402  the include pattern and the tier names, kept in one place

SRC = ROOT / "core/orlind-core/src"
FACADE = "messenger/facade/"
API = ROOT / "core/orlind_ffi/src/api"
# The stored records were part of the pipelines before they had a tier of their own.
INTERNAL = ("records", "pipelines", "features")
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "alignof",
            "static_assert", "noexcept", "operator", "requires", "explicit"}


def strip(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def tier_of_header(rel, tiers, members):
    """The messenger tier of a rooted name, or None outside the messenger."""
    if not rel.startswith("messenger/"):
        return None
    return includes.tier_of(rel.removeprefix("messenger/"), tiers, members)


def declared(text):
    """{name: namespace} of what the header declares in the messenger at namespace scope:
    records and enumerations it defines, aliases, functions; forward declarations and what
    sits inside braces are skipped."""
    text = strip(text)
    names, spaces, i, stmt = {}, [], 0, ""
    while i < len(text):
        ch = text[i]
        if ch == "{":
            m = re.search(r"\bnamespace\s+([\w:]*)\s*$", stmt)
            if m:
                spaces.append(m.group(1))
                stmt = ""
                i += 1
                continue
            scan_statement(stmt, names, "::".join(s for s in spaces if s), True)
            depth, i = 1, i + 1
            while i < len(text) and depth:
                depth += {"{": 1, "}": -1}.get(text[i], 0)
                i += 1
            stmt = ""
            continue
        if ch == "}":
            if spaces:
                spaces.pop()
            stmt = ""
        elif ch == ";":
            scan_statement(stmt, names, "::".join(s for s in spaces if s), False)
            stmt = ""
        else:
            stmt += ch
        i += 1
    return {n: s for n, s in names.items() if s.startswith("orlind::messenger")}


def scan_statement(stmt, names, space, has_body):
    stmt = re.sub(r"^\s*#[^\n]*", "", stmt, flags=re.M).strip()
    stmt = re.sub(r"^template\s*<[^;]*?>\s*", "", stmt)
    m = re.match(r"(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)",
                 stmt)
    if m:
        if has_body or "enum" in stmt.split()[0]:
            names[m.group(1)] = space
        return
    m = re.match(r"using\s+(\w+)\s*=", stmt)
    if m:
        names[m.group(1)] = space
        return
    if stmt.startswith(("using ", "namespace ", "friend ", "return ")):
        return
    # a function: the identifier before the first parenthesis
    m = re.search(r"(\w+)\s*\(", stmt.split("=")[0])
    if m and m.group(1) not in KEYWORDS and not m.group(1).isupper():
        names[m.group(1)] = space


def used(names, text):
    """The names of `names` ({name: namespace}) that `text` uses: qualified by the last part
    of their namespace or an alias the file gives it, or bare when declared straight in
    orlind::messenger (seen so from the facade)."""
    text = strip(text)
    aliases = dict(re.findall(r"namespace\s+(\w+)\s*=\s*[\w:]*?(\w+)\s*;", text))
    out = set()
    for n, space in names.items():
        last = space.split("::")[-1]
        quals = [last] + [a for a, target in aliases.items() if target == last]
        if any(re.search(rf"\b{re.escape(q)}::{re.escape(n)}\b", text) for q in quals):
            out.add(n)
        elif last == "messenger" and re.search(
                rf"(?<![\w:.>]){re.escape(n)}\b" + ("" if n[0].isupper() else r"\s*\("), text):
            out.add(n)
    return out


def rooted_includes(path):
    return [m.group(2) for m in includes.INCLUDE.finditer(path.read_text(encoding="utf-8"))]


def survey(base):
    tiers, members = includes.tier_members(base / "core/orlind-core/src/messenger/tiers.cmake")
    src = base / "core/orlind-core/src"
    api = base / "core/orlind_ffi/src/api"
    # what each call-interface file reads, through the interface's own headers too
    files = [f for f in sorted(api.iterdir()) if f.suffix in (".h", ".cpp")]
    direct = {f: rooted_includes(f) for f in files}
    by_name = {"api/" + f.name: f for f in files}

    def reads(f, seen):
        for h in direct[f]:
            if h not in seen:
                seen.add(h)
                if h in by_name:
                    reads(by_name[h], seen)
        return seen

    users = collections.defaultdict(list)
    for f in files:
        for h in reads(f, set()):
            users[h].append(f)
    headers = sorted(p for p in (src / FACADE).glob("*.h"))
    rows = []
    for h in headers:
        rel = h.relative_to(src).as_posix()
        inner = []
        for inc in rooted_includes(h):
            if tier_of_header(inc, tiers, members) not in INTERNAL or not (src / inc).is_file():
                continue
            names = declared((src / inc).read_text(encoding="utf-8"))
            by_facade = used(names, h.read_text(encoding="utf-8"))
            by_api = {}
            for u in users.get(rel, []):
                got = used(names, u.read_text(encoding="utf-8"))
                if got:
                    by_api[u.name] = got
            inner.append((inc, tier_of_header(inc, tiers, members), names, by_facade, by_api))
        reached = sorted(r for r in closure(src, rel)
                         if tier_of_header(r, tiers, members) in INTERNAL)
        rows.append((rel, inner, [u.name for u in users.get(rel, [])], reached))
    return rows


def closure(src, rel, seen=None):
    """Every core header `rel` reads, through the headers it includes."""
    seen = set() if seen is None else seen
    for inc in rooted_includes(src / rel):
        if inc not in seen and (src / inc).is_file():
            seen.add(inc)
            closure(src, inc, seen)
    return seen


def show(rows, detail):
    with_inner = [r for r in rows if r[1]]
    if detail:
        for rel, inner, api_users, _ in with_inner:
            print(f"{rel}  (included by {len(api_users)} call-interface files)")
            for inc, tier, names, by_facade, by_api in inner:
                print(f"  {inc} [{tier}]: declares {len(names)}")
                print(f"    facade uses: {' '.join(sorted(by_facade)) or '-'}")
                for u, got in sorted(by_api.items()):
                    print(f"    {u} uses: {' '.join(sorted(got))}")
    print(f"facade headers that include a pipelines or features header: "
          f"{len(with_inner)} of {len(rows)}")
    print(f"such includes: {sum(len(r[1]) for r in with_inner)}")
    print(f"facade headers that read one through any include: "
          f"{sum(1 for r in rows if r[3])} of {len(rows)}")
    print(f"pipelines and features headers read by the facade headers: "
          f"{len(set().union(*(r[3] for r in rows)))}")


def check(rows):
    """The facade headers' includes of pipelines or features headers, as printed lines."""
    return [f'{rel}: includes "{inc}" ({tier})' for rel, inner, _, _ in rows
            for inc, tier, _, _, _ in inner]


def deps(base, build):
    """Each call-interface unit and the pipelines or features headers its compile reads."""
    commands = json.loads((build / "compile_commands.json").read_text(encoding="utf-8"))
    api = (base / "core/orlind_ffi/src/api").resolve()
    units = [c for c in commands if pathlib.Path(c["file"]).resolve().parent == api]
    tiers, members = includes.tier_members(base / "core/orlind-core/src/messenger/tiers.cmake")

    def one(c):
        args = shlex.split(c["command"])
        out, skip = [], False
        for a in args:
            if skip:
                skip = False
                continue
            if a == "-o":
                skip = True
                continue
            if a == "-c":
                continue
            out.append(a)
        run = subprocess.run(out + ["-MM", "-MG"], cwd=c["directory"], capture_output=True, text=True)
        if run.returncode:
            raise SystemExit(f"{c['file']}: {run.stderr}")
        found = set()
        for d in run.stdout.replace("\\\n", " ").split()[1:]:
            m = re.search(r"/include/messenger_(\w+)/(messenger/.+)$", d)
            if m and m.group(1) in INTERNAL:
                found.add(m.group(2))
                continue
            p = pathlib.Path(d)
            try:
                rel = p.resolve().relative_to((base / "core/orlind-core/src").resolve()).as_posix()
            except ValueError:
                continue
            if tier_of_header(rel, tiers, members) in INTERNAL:
                found.add(rel)
        return pathlib.Path(c["file"]).name, found

    with ThreadPoolExecutor(2) as pool:
        got = sorted(pool.map(one, units))
    hit = [(u, f) for u, f in got if f]
    for u, f in hit:
        print(f"  {u}: {len(f)}")
    by_header = collections.Counter(h for _, f in hit for h in f)
    print("the headers most read:")
    for h, n in by_header.most_common(12):
        print(f"  {h}: {n} units")
    print(f"call-interface units that read a pipelines or features header: "
          f"{len(hit)} of {len(got)}, {sum(len(f) for _, f in hit)} such reads in all")
    return 0


def self_test():
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp)
        src = base / "core/orlind-core/src/messenger"
        api = base / "core/orlind_ffi/src/api"
        for d in (src / "facade", src / "outbound", api):
            d.mkdir(parents=True)
        (src / "tiers.cmake").write_text(
            "set(base_MEMBERS base)\nset(pipelines_MEMBERS outbound)\n"
            "set(features_MEMBERS)\nset(facade_MEMBERS facade messenger)\n")
        (src / "outbound/send.h").write_text(
            "namespace orlind::store { struct Store; }\n"
            "namespace orlind::messenger::outbound {\n"
            "struct Late;\n"  # named, not declared here
            "struct Message { int a = 0; };\n"
            "enum class Kind { one };\n"
            "struct Port { void run(); };\n"
            "bool send_with(const Port& p, const Message& m);\n"
            "}\n")
        (src / "messenger.h").write_text("")
        (src / "facade/send.h").write_text(
            '#include "messenger/messenger.h"\n#include "messenger/outbound/send.h"\n'
            "namespace orlind::messenger::facade {\n"
            "bool send(const outbound::Message& m);  // outbound::Kind in a comment\n}\n")
        (src / "facade/plain.h").write_text('#include "messenger/messenger.h"\n')
        (api / "send.cpp").write_text(
            '#include "messenger/facade/send.h"\nnamespace out = orlind::messenger::outbound;\n'
            "int f() { out::Message m; return m.a + int(outbound::Kind::one); }\n")
        rows = survey(base)
        got = {rel: [(inc, sorted(names), sorted(fac), {u: sorted(n) for u, n in by.items()})
                     for inc, _, names, fac, by in inner] for rel, inner, _, _ in rows}
        want = {
            "messenger/facade/plain.h": [],
            "messenger/facade/send.h": [(
                "messenger/outbound/send.h", ["Kind", "Message", "Port", "send_with"],
                ["Message"], {"send.cpp": ["Kind", "Message"]})],
        }
        if got != want:
            print("self-test: expected", want, "got", got)
            return 1
        found = check(rows)
        if found != ['messenger/facade/send.h: includes "messenger/outbound/send.h" (pipelines)']:
            print("self-test: check found", found)
            return 1
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", nargs="?", choices=["list", "count", "check", "deps"],
                        default="list")
    parser.add_argument("--root", type=pathlib.Path, default=ROOT)
    parser.add_argument("--build", type=pathlib.Path)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if args.what == "deps":
        return deps(args.root, args.build or args.root / "build")
    if args.what == "check":
        found = check(survey(args.root))
        for line in found:
            print(line)
        return 1 if found else 0
    show(survey(args.root), args.what == "list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
