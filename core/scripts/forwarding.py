#!/usr/bin/env python3
"""Errors passed up by hand, and their rewrite to the forwarding helper (util/expected.h).

A hand forwarding is a return of a callee's error as it came, under the test that found it:
  if (!r) return std::unexpected(r.error());
  if (auto r = f(); !r) return std::unexpected(r.error());
  if (!r) return std::unexpected(std::move(r.error()));
  if (!r) return std::unexpected(conversion(r.error()));
  if (!r) return std::unexpected(conversion(std::move(r.error())));
  if (!r) return util::error_of(r);
with the return on the same line, on the next one, or alone in braces.

  forwarding.py count        the hand-forwarding returns, how many of them the rewrite takes,
                             and the helper's uses
  forwarding.py rewrite      rewrites the plain ones to ORLIND_TRY / ORLIND_TRY_MAP and adds
                             the helper's include where it is missing (can run again: what it
                             rewrote no longer matches)
  forwarding.py --self-test  checks the rewrite on a small sample

What the rewrite is not sure of it leaves: a test with an `else`, a comment or a
preprocessor line inside the statement, a result declared with a named type, a macro body.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCANNED = ["core"]
SUFFIXES = (".h", ".cpp")
HELPER = "util/expected.h"
HELPER_FILE = "core/orlind-core/src/util/expected.h"
COLUMNS = 100

NAME = r"[A-Za-z_]\w*"
# Any return of a result's error as it came, wherever it stands (what `count` counts).
RETURN = re.compile(
    r"\breturn\s+(?:(?:std::)?unexpected\(\s*(?:[A-Za-z_][\w:]*\(\s*)?(?:std::move\(\s*)?"
    + NAME + r"\s*\)?\s*(?:\.|->)\s*error\(\)|(?:orlind::)?util::error_of\(\s*" + NAME + r"\s*\))")
USES = re.compile(r"\bORLIND_TRY(?:_MAP|_ASSIGN)?\(")
IF = re.compile(r"^([ \t]*)if\s*\(", re.M)
DECL = r"(?:const\s+)?auto\s*(?:&&|&)?"
INIT = re.compile(r"^" + DECL + r"\s*(" + NAME + r")\s*=\s*(.+);\s*!\s*(" + NAME + r")$", re.S)
NOT = re.compile(r"^!\s*(" + NAME + r")$")
BODIES = [
    # (pattern over the return statement, with {n} the result's name; the macro's form)
    (r"return std::unexpected\({n}\.error\(\)\);", "ORLIND_TRY({a})"),
    (r"return std::unexpected\(std::move\({n}\.error\(\)\)\);", "ORLIND_TRY({m})"),
    (r"return std::unexpected\(std::move\({n}\)\.error\(\)\);", "ORLIND_TRY({m})"),
    (r"return (?:orlind::)?util::error_of\({n}\);", "ORLIND_TRY({a})"),
    (r"return std::unexpected\((?!std::move\()([A-Za-z_][\w:]*)\({n}\.error\(\)\)\);",
     "ORLIND_TRY_MAP({c}, {a})"),    (r"return std::unexpected\((?!std::move\()([A-Za-z_][\w:]*)\(std::move\({n}\.error\(\)\)\)\);",
     "ORLIND_TRY_MAP({c}, {m})"),
]


def sources(base):
    for top in SCANNED:
        for path in sorted((base / top).rglob("*")):
            if path.suffix in SUFFIXES and path.is_file() and "build" not in path.parts:
                yield path


def past_literal(text, i):
    """The index after the string or character literal that starts at i."""
    j = i + 1
    while j < len(text) and text[j] != text[i]:
        j += 2 if text[j] == "\\" else 1
    return j + 1


def code(text, i):
    """(index, character, parenthesis depth after it) from i on, literals skipped."""
    depth = 0
    while i < len(text):
        ch = text[i]
        if ch in "\"'":
            i = past_literal(text, i)
            continue
        depth += {"(": 1, ")": -1}.get(ch, 0)
        yield i, ch, depth
        i += 1


def closing(text, i):
    """The index after the parenthesis that closes the one at i; or None."""
    return next((j + 1 for j, ch, depth in code(text, i) if ch == ")" and depth == 0), None)


def statement_end(text, i):
    """The index after the `;` that ends the statement starting at i, or None at a brace."""
    for j, ch, depth in code(text, i):
        if ch in "{}":
            return None
        if ch == ";" and depth == 0:
            return j + 1
    return None


def joined(s):
    return re.sub(r"\s*\n\s*", " ", s.strip())


def unsure(s):
    return "//" in s or "/*" in s or "#" in s or "\\\n" in s


def plain(text, m):
    """(start, end, replacement) for the forwarding at the `if` m, or None when unsure."""
    indent = m.group(1)
    open_at = m.end() - 1
    close = closing(text, open_at)
    if close is None:
        return None
    cond = text[open_at + 1:close - 1]
    i = close
    while i < len(text) and text[i] in " \t\n":
        i += 1
    braced = text.startswith("{", i)
    if braced:
        i += 1
        while i < len(text) and text[i] in " \t\n":
            i += 1
    if not text.startswith("return", i):
        return None
    end = statement_end(text, i)
    if end is None:
        return None
    body = re.sub(r"\s+;$", ";", joined(text[i:end]))
    if braced:
        j = end
        while j < len(text) and text[j] in " \t\n":
            j += 1
        if not text.startswith("}", j):
            return None
        end = j + 1
    # The rest of the line: nothing, or a comment that stays.
    eol = text.find("\n", end)
    eol = len(text) if eol < 0 else eol
    rest = text[end:eol].strip()
    if rest and not rest.startswith("//"):
        return None
    after = text[eol:].lstrip()
    if after.startswith("else"):
        return None
    if unsure(cond) or unsure(text[close:end]):
        return None
    cond = joined(cond)
    simple, init = NOT.match(cond), INIT.match(cond)
    if simple:
        name, arg = simple.group(1), simple.group(1)
    elif init and init.group(1) == init.group(3):
        name, arg = init.group(1), init.group(2).strip()
        if re.search(r"\b" + name + r"\b", arg) or ";" in arg:
            return None
    else:
        return None
    for pattern, form in BODIES:
        b = re.fullmatch(pattern.format(n=re.escape(name)), body)
        if b:
            moved = f"std::move({arg})" if simple else arg
            conv = b.group(1) if b.groups() else ""
            line = indent + form.format(a=arg, m=moved, c=conv) + ";"
            if rest:
                line += "  " + rest
            return m.start(), eol, line
    return None


def scan(text):
    """The plain forwardings of text, in order."""
    found, pos = [], 0
    for m in IF.finditer(text):
        if m.start() < pos:
            continue
        hit = plain(text, m)
        if hit:
            found.append(hit)
            pos = hit[1]
    return found


def count_returns(text):
    return len(RETURN.findall(text))


def with_include(text):
    """text with the helper's include among its quoted includes, if it lacks it."""
    if re.search(r'#\s*include\s+"' + re.escape(HELPER) + '"', text):
        return text
    lines = text.split("\n")
    includes = [i for i, l in enumerate(lines) if re.match(r"\s*#\s*include\b", l)]
    quoted = [i for i in includes if re.match(r'\s*#\s*include\s+"', lines[i])]
    new = f'#include "{HELPER}"'
    # The block of quoted includes that holds the last one; a .cpp's own header, first and
    # alone in its block, is not that block.
    own = quoted[:1] if quoted and quoted[0] == includes[0] and includes[0] + 1 not in includes else []
    block = [i for i in quoted if i not in own]
    if block:
        last = block[-1]
        first = last
        while first - 1 in block:
            first -= 1
        at = first
        while at <= last and lines[at].split('"')[1] < HELPER:
            at += 1
        lines.insert(at, new)
    elif includes:
        lines[includes[-1] + 1:includes[-1] + 1] = ["", new]
    else:
        pragma = next((i for i, l in enumerate(lines) if l.startswith("#pragma once")), -1)
        lines[pragma + 1:pragma + 1] = ["", new] if pragma >= 0 else [new, ""]
    return "\n".join(lines)


def rewrite_text(text):
    hits = scan(text)
    if not hits:
        return text, [], []
    out, pos, long_lines = [], 0, []
    for start, end, line in hits:
        out.append(text[pos:start])
        if len(line) > COLUMNS:
            long_lines.append(line)
        out.append(line)
        pos = end
    out.append(text[pos:])
    return with_include("".join(out)), hits, long_lines


def line_numbers(text, lines):
    found = []
    for i, l in enumerate(text.split("\n"), 1):
        if l in lines:
            found.append(i)
    return found


def rewrite(base, quiet=False):
    changed, total = [], 0
    for path in sources(base):
        if path == base / HELPER_FILE:
            continue
        text = path.read_text(encoding="utf-8")
        new, hits, long_lines = rewrite_text(text)
        if not hits:
            continue
        path.write_text(new, encoding="utf-8")
        total += len(hits)
        changed.append(path)
        if long_lines:
            # A rewritten line past the column limit is wrapped the way the house format wraps it.
            args = [f"--lines={n}:{n}" for n in line_numbers(new, set(long_lines))]
            subprocess.run(["clang-format", "-i", "--style=file", *args, str(path)], check=True)
    if not quiet:
        print(f"rewrote {total} forwardings in {len(changed)} files")
    return total, changed


def count(base):
    returns = plain_ones = uses = 0
    for path in sources(base):
        if path == base / HELPER_FILE:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        returns += count_returns(text)
        plain_ones += len(scan(text))
        uses += len(USES.findall(text))
    print(f"hand-forwarding returns: {returns}")
    print(f"  plain, which rewrite takes: {plain_ones}")
    print(f"forwarding helper uses: {uses}")
    return returns, plain_ones, uses


SAMPLE_IN = '''#include "a/b.h"

#include <expected>

#include "store/store.h"

E f() {
  if (!r) return std::unexpected(r.error());
  if (!r)
    return std::unexpected(std::move(r.error()));
  if (auto s = g(1,
                 2);
      !s) {
    return std::unexpected(MessengerError::from(s.error()));
  }
  if (!t) return util::error_of(t);  // told apart
  if (!u) return std::unexpected(u.error());
  else return 1;
  if (!v) return std::unexpected(v.error()) ;
  if (std::expected<int, E> w = g(); !w) return std::unexpected(w.error());
  if (!x) return std::unexpected(y.error());
  if (!z) return std::unexpected(send::error(std::move(z.error())));
}
'''
SAMPLE_OUT = '''#include "a/b.h"

#include <expected>

#include "store/store.h"
#include "util/expected.h"

E f() {
  ORLIND_TRY(r);
  ORLIND_TRY(std::move(r));
  ORLIND_TRY_MAP(MessengerError::from, g(1, 2));
  ORLIND_TRY(t);  // told apart
  if (!u) return std::unexpected(u.error());
  else return 1;
  ORLIND_TRY(v);
  if (std::expected<int, E> w = g(); !w) return std::unexpected(w.error());
  if (!x) return std::unexpected(y.error());
  ORLIND_TRY_MAP(send::error, std::move(z));
}
'''


def self_test():
    got, hits, _ = rewrite_text(SAMPLE_IN)
    ok = got == SAMPLE_OUT and rewrite_text(got)[1] == [] and count_returns(SAMPLE_IN) == 9
    if not ok:
        print(got)
    print("self-test", "passed" if ok else "FAILED")
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("command", nargs="?", choices=["count", "rewrite"])
    ap.add_argument("--self-test", action="store_true")
    ap.add_argument("--root", type=pathlib.Path, default=ROOT)
    a = ap.parse_args()
    if a.self_test:
        return 0 if self_test() else 1
    if a.command == "rewrite":
        rewrite(a.root)
    else:
        count(a.root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
