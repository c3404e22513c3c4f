#!/usr/bin/env python3
"""Fails when the app reaches into the core other than through the call interface.

    check_app_includes.py <repo> [--link-libraries FILE --core-targets FILE]

The app talks to the core only through the shared library it loads by name, so
no file under app/ may include a core header: a quoted or angled include that
resolves into core/ (relative to the including file, or under one of the core's
include folders, core/*/src and core/*/include), one of the core's
generated headers (orlind_ffi_gen/...), or a path that starts with a core layer
or ffi folder ("messenger/...", "store/...", "wire/...") and is not a file of the
app itself. With the two files that the build writes, it also fails when the
app library links a core target.
"""

import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".cxx", ".mm", ".inc"}
# Where the app's own quoted includes resolve, beside the including file's folder.
APP_INCLUDE_ROOTS = ("app/src", "app/tests", "app/host")
CORE_GENERATED = ("orlind_ffi_gen/",)
# The core's layers, counted even before a layer has a folder of its own.
CORE_LAYERS = {"util", "crypto", "json", "labels", "store", "proto", "net", "account", "messenger"}
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*([<"])([^">]+)[">]', re.M)


def core_include_roots(repo):
    return sorted(str(p.relative_to(repo)) for p in (repo / "core").glob("*/*")
                  if p.is_dir() and p.name in ("src", "include"))


def core_folder_names(repo):
    names = set(CORE_LAYERS)
    for root in core_include_roots(repo):
        names.update(p.name for p in (repo / root).iterdir() if p.is_dir())
    return names


def inside(path, folder):
    try:
        path.resolve().relative_to(folder.resolve())
        return True
    except ValueError:
        return False


def include_breach(repo, source, target, core_names, core_roots):
    """Why `#include target` in `source` reaches the core, or None."""
    core = repo / "core"
    if target.startswith(CORE_GENERATED):
        return "a generated core header"
    local = source.parent / target
    if local.exists():
        return "a file under core/" if inside(local, core) else None
    for root in APP_INCLUDE_ROOTS:
        if (repo / root / target).exists():
            return None
    for root in core_roots:
        if (repo / root / target).exists():
            return f"a header of {root}"
    first = target.split("/", 1)[0]
    if "/" in target and first in core_names:
        return f"a path of the core's {first}/ folder"
    return None


def include_breaches(repo):
    core_names = core_folder_names(repo)
    core_roots = core_include_roots(repo)
    found = []
    app = repo / "app"
    for source in sorted(app.rglob("*")):
        if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
            continue
        text = source.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            why = include_breach(repo, source, m.group(2), core_names, core_roots)
            if why:
                line = text.count("\n", 0, m.start()) + 1
                found.append(f"{source.relative_to(repo)}:{line}: includes {m.group(2)} ({why})")
    return found


def link_breaches(link_file, core_file):
    links = {l.strip() for l in Path(link_file).read_text().replace(";", "\n").split("\n") if l.strip()}
    core = {l.strip() for l in Path(core_file).read_text().replace(";", "\n").split("\n") if l.strip()}
    # A link item may be spelled as a generator expression or a namespaced alias.
    named = {re.sub(r"^\$<LINK_ONLY:(.*)>$", r"\1", l) for l in links}
    return [f"the app library links the core target {t}" for t in sorted(named & core)]


def main(argv):
    args = argv[1:]
    if not args or len(args) not in (1, 5):
        print(__doc__, file=sys.stderr)
        return 2
    repo = Path(args[0])
    if not (repo / "app").is_dir() or not (repo / "core").is_dir():
        print(f"check_app_includes: {repo} has no app/ and core/", file=sys.stderr)
        return 2
    found = include_breaches(repo)
    if len(args) == 5:
        opts = dict(zip(args[1::2], args[2::2]))
        if set(opts) != {"--link-libraries", "--core-targets"}:
            print(__doc__, file=sys.stderr)
            return 2
        found += link_breaches(opts["--link-libraries"], opts["--core-targets"])
    for line in found:
        print(line)
    if found:
        print(f"check_app_includes: {len(found)} way(s) from the app into the core", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
