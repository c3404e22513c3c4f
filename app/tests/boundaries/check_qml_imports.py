#!/usr/bin/env python3
"""Holds the app's QML modules to the direction of the libraries they are on.

Each QML module sits on the library that holds its C++ types (APP_QML_MODULES in
app/CMakeLists.txt, "<URI>=<library>[=<folder>]"; Orlind.App is the top library's, with
qml/Main.qml and qml/screens/), so it takes that library's floor of floors.py. A module of
QML files only has a small library of its own, placed in PLACED just above or just under
the module of a floor's library. A file imports its own module's names and the modules of
the floors its library links (floors.link_allowed), never a module above it, and never
another module's script by its path: a script is its module's, imported with the module's
name. A cycle of modules is a finding too. Every such import is a finding: there is no list
of those let through.

The C++ reaches QML files by their resource paths too ("qrc:/Orlind/<module>/<file>.qml"):
the assembly's table of screens (app/src/app_screens.cpp), the root view. Such a path must
name a file its module holds, of a module the C++ file's library may reach (its own module,
or one of a library it links); and a screen named to the router from QML or C++
(screenUrl("..."), pushPage("..."), hasScreen("..."), a page's screen: "...") must be one
the table gives.

Usage: check_qml_imports.py <repository root>            exit 1 on a finding
       check_qml_imports.py --measure <repository root>  the modules, their imports and cycles
       check_qml_imports.py --probe <repository root> <probe>...
           the tree with each probe file put where its first line says ("// at: <path>");
           a probe whose second line is "// refused" must be found, "// allowed" must not
       check_qml_imports.py --self-test
"""
import os
import pathlib
import re
import sys
import tempfile

import check_folders
from floors import floor_of, link_allowed, part_of

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "scripts"))
from knots import strongly_connected  # noqa: E402

# Modules of QML files only: (the library whose floor they share, +1 just above that library's
# module or -1 just under it).
PLACED = {
    "orlind_qml_controls": ("orlind_app_data", +1),
    "orlind_qml_shell": ("orlind_app", -1),
}
TOP = ("Orlind.App", "orlind_app", ("qml/screens",), ("qml/Main.qml",))
MODULES_SET = re.compile(r"set\(APP_QML_MODULES\b(.*?)\)", re.S)
MODULE_ROW = re.compile(r'"(Orlind(?:\.\w+)+)=(\w+)(?:=([\w/]+))?"')
QML_IMPORT = re.compile(r'^[ \t]*import[ \t]+(?:(Orlind(?:\.\w+)*)\b|"([^"]+)")', re.M)
QML_PATH = re.compile(r'"(?:qrc)?:/Orlind/(\w+)/([\w.]+\.qml)"')
SCREEN_NAME = re.compile(r'\b(?:screenUrl|pushPage|hasScreen)\(\s*(?:QStringLiteral\()?(?:u)?"(\w*)"'
                         r'|\bscreen:\s*"(\w+)"')
SCREEN_ROW = re.compile(r'\{"(\w+)",\s*"qrc:/Orlind/\w+/[\w.]+\.qml"\}')
SCREENS_FILE = "src/app_screens.cpp"
JS_IMPORT = re.compile(r'^[ \t]*\.import[ \t]+(?:(Orlind(?:\.\w+)*)\b|"([^"]+)")', re.M)


class Modules:
    """The modules of a tree: by URI their library and place, by folder their URI."""

    def __init__(self, cmake_text):
        block = MODULES_SET.search(cmake_text)
        rows = MODULE_ROW.findall(block.group(1)) if block else []
        self.library = {uri: lib for uri, lib, _ in rows}
        self.folder = {folder: uri for uri, _, folder in rows if folder}
        uri, lib, folders, files = TOP
        self.library[uri] = lib
        self.folder.update({f: uri for f in folders})
        self.files = {f: uri for f in files}

    def place(self, uri):
        lib = self.library[uri]
        return PLACED.get(lib, (lib, 0))

    def of_file(self, rel):
        """The module of a file by its path under app/, else None."""
        if rel in self.files:
            return self.files[rel]
        return self.folder.get(rel.rsplit("/", 1)[0])

    def of_path(self, rel):
        """The module whose folder holds `rel`, else None."""
        return self.of_file(rel)

    def allowed(self, mine, theirs):
        """Whether module `mine` may import module `theirs`."""
        (lib, at), (their_lib, their_at) = self.place(mine), self.place(theirs)
        if lib == their_lib:
            return at > their_at
        return link_allowed(lib, their_lib)


    def folders_of(self, uri):
        """The folders (and the files at the top of qml/) of module `uri`, under app/."""
        return [f for f, u in self.folder.items() if u == uri], [f for f, u in self.files.items() if u == uri]

    def holds(self, uri, file_name):
        folders, files = self.folders_of(uri)
        return any(f.rsplit("/", 1)[-1] == file_name for f in files), folders

    def may_reach(self, library, uri):
        """Whether C++ of `library` may name a file of module `uri`."""
        their_lib, at = self.place(uri)
        if their_lib == library:
            return at <= 0
        return link_allowed(library, their_lib)


def library_of(rel):
    """The library of a C++ file by its path under app/ (orlind_app for the assembly)."""
    floor = floor_of(rel)
    if floor == "app":
        return "orlind_app"
    part = part_of(rel)
    return f"orlind_app_{floor}" + (f"_{part}" if part else "")


def cpp_files(app):
    for base in ("src", "host"):
        for path in sorted((app / base).rglob("*")):
            if path.suffix in (".h", ".cpp") and path.is_file():
                yield path.relative_to(app).as_posix(), path.read_text(errors="replace")


def file_references(root, modules, extra=()):
    """Findings for the QML files the C++ names by their resource paths, and for the screens
    named to the router that the assembly's table does not give."""
    app = root / "app"
    extra = dict(extra)
    cpp = [(r, t) for r, t in cpp_files(app) if r not in extra] + [(r, t) for r, t in extra.items()
                                                                    if r.endswith((".h", ".cpp"))]
    problems = []
    table = dict(cpp).get(SCREENS_FILE, "")
    screens = set(SCREEN_ROW.findall(table))
    qml = [(r, t) for r, t in qml_files(app) if r not in extra] + [(r, t) for r, t in extra.items()
                                                                   if r.endswith((".qml", ".js"))]
    for rel, text in cpp + qml:
        qml_file = rel.endswith((".qml", ".js"))
        for m in QML_PATH.finditer(text):
            uri, name = f"Orlind.{m.group(1)}", m.group(2)
            line = text.count("\n", 0, m.start()) + 1
            where = f"app/{rel}:{line}"
            if uri not in modules.library:
                problems.append(f"{where}: {uri} is no module of the app")
                continue
            top_file, folders = modules.holds(uri, name)
            if not top_file and not any((app / f / name).is_file() or f"{f}/{name}" in extra for f in folders):
                problems.append(f"{where}: {uri} holds no {name}")
                continue
            mine = modules.of_file(rel) if qml_file else library_of(rel)
            if qml_file:
                ok = mine is not None and (mine == uri or modules.allowed(mine, uri))
            else:
                ok = modules.may_reach(mine, uri)
            if not ok:
                problems.append(f"{where}: {mine} names {name} of {uri}, a module not below it")
    for rel, text in qml + cpp:
        if rel == SCREENS_FILE:
            continue
        for m in SCREEN_NAME.finditer(text):
            name = m.group(1) if m.group(1) is not None else m.group(2)
            if name and name not in screens:
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"app/{rel}:{line}: the screen {name} is not in {SCREENS_FILE}")
    return problems


def qml_files(app):
    for path in sorted((app / "qml").rglob("*")):
        if path.suffix in (".qml", ".js") and path.is_file():
            yield path.relative_to(app).as_posix(), path.read_text(errors="replace")


def scan(root, extra=()):
    """(modules, [(app/<file>, line, import, importing module, imported module, kind, why)])
    for every import of an app module, kind None when it keeps the direction."""
    app = root / "app"
    modules = Modules((app / "CMakeLists.txt").read_text())
    extra = dict(extra)
    files = [(rel, text) for rel, text in qml_files(app) if rel not in extra] + [
        (rel, text) for rel, text in extra.items() if rel.endswith((".qml", ".js"))]
    found = []
    for rel, text in files:
        mine = modules.of_file(rel)
        pattern = JS_IMPORT if rel.endswith(".js") else QML_IMPORT
        for m in pattern.finditer(text):
            name, path = m.group(1), m.group(2)
            line = text.count("\n", 0, m.start()) + 1
            what = name or path
            if mine is None:
                found.append((f"app/{rel}", line, what, None, None, "unknown", f"app/{rel} is in no module"))
                break
            if name:
                theirs = name if name in modules.library else None
                if theirs is None:
                    if name.startswith("Orlind."):
                        found.append((f"app/{rel}", line, what, mine, None, "unknown", f"{name} is no module of the app"))
                    continue
                kind = None
            else:
                target = os.path.normpath(os.path.join(os.path.dirname(rel), path)).replace(os.sep, "/")
                theirs = modules.of_path(target)
                if theirs is None or theirs == mine:
                    continue
                kind = "path"
            if theirs != mine and not modules.allowed(mine, theirs):
                kind = "up"
            why = None
            if kind == "up":
                why = f"{mine} imports {theirs}, a module not below it"
            elif kind == "path":
                why = f"{mine} reaches {path} of {theirs} by its path: import {theirs} by name"
            found.append((f"app/{rel}", line, what, mine, theirs, kind, why))
    return modules, found


def cycles(edges):
    """The modules in a cycle of `edges` ({module: {modules it imports}}), as sorted groups."""
    nodes = set(edges) | {w for targets in edges.values() for w in targets}
    return sorted(g for g in strongly_connected(nodes, edges) if len(g) > 1 or g[0] in edges.get(g[0], ()))


def findings(root, extra=()):
    modules, found = scan(root, extra)
    problems = []
    kept = {}
    for file, line, what, mine, theirs, kind, why in found:
        if kind is None:
            if theirs != mine:
                kept.setdefault(mine, set()).add(theirs)
            continue
        problems.append(f"{file}:{line}: {why}")
    # The imports that keep the direction never close a cycle while the floors have none;
    # this holds the order itself to that.
    for group in cycles(kept):
        problems.append(f"the modules {', '.join(group)} import each other in a cycle")
    return problems + file_references(root, modules, extra)


def measure(root):
    modules, found = scan(root)
    edges = {}
    lines = {}
    for file, _, what, mine, theirs, kind, _ in found:
        if mine and theirs and theirs != mine:
            edges.setdefault(mine, set()).add(theirs)
            lines[kind] = lines.get(kind, 0) + 1
    files = {}
    for rel, _ in qml_files(root / "app"):
        files[modules.of_file(rel)] = files.get(modules.of_file(rel), 0) + 1
    print(f"modules: {len(modules.library)}")
    for uri in sorted(modules.library):
        lib, at = modules.place(uri)
        print(f"  {uri} on {lib}{'' if not at else ' (above its module)' if at > 0 else ' (under its module)'}:"
              f" {files.get(uri, 0)} files; imports {', '.join(sorted(edges.get(uri, ()))) or 'none'}")
    print(f"import lines between modules: {sum(lines.values())}, going up: {lines.get('up', 0)},"
          f" scripts by path across modules: {lines.get('path', 0)}")
    top = TOP[0]
    print(f"files outside {top} importing it: {len({f[0] for f in found if f[4] == top and f[3] != top})}")
    groups = cycles(edges)
    print(f"modules in a cycle: {sum(len(g) for g in groups)}" + "".join(f"\n  {', '.join(g)}" for g in groups))
    by_path = [f for f in found if not f[2].startswith("Orlind")]
    print(f"files reaching another module's script by its path: {len({f[0] for f in by_path})}"
          f" in {len({f[0].rsplit('/', 1)[0] for f in by_path})} folders")
    scripts = {}
    for rel, text in qml_files(root / "app"):
        for m in QML_IMPORT.finditer(text):
            if m.group(2) and m.group(2).endswith(".js"):
                scripts.setdefault(m.group(2).rsplit("/", 1)[-1], set()).add(rel)
    for name, users in sorted(scripts.items()):
        print(f"  {name} by path from {len(users)} files in {len({u.rsplit('/', 1)[0] for u in users})} folders")
    return 0


def self_test():
    cmake = ('set(APP_QML_MODULES "Orlind.Base=orlind_app_data=qml/base" "Orlind.Design=orlind_app_design"\n'
             '    "Orlind.Controls=orlind_qml_controls=qml/controls"\n'
             '    "Orlind.Chats=orlind_app_features_chats=qml/chats" "Orlind.Groups=orlind_app_features_groups=qml/groups"\n'
             '    "Orlind.Calls=orlind_app_calls=qml/calls" "Orlind.Secretary=orlind_app_secretary=qml/secretary"\n'
             '    "Orlind.Update=orlind_app_updates=qml/update" "Orlind.Shell=orlind_qml_shell=qml/shell")\n')
    modules = Modules(cmake)
    cases = [
        # (importing module, imported module, allowed)
        ("Orlind.Controls", "Orlind.Design", True),
        ("Orlind.Controls", "Orlind.Base", True),
        ("Orlind.Base", "Orlind.Controls", False),
        ("Orlind.Base", "Orlind.Design", True),
        ("Orlind.Calls", "Orlind.Base", True),
        ("Orlind.Design", "Orlind.Controls", False),
        ("Orlind.Chats", "Orlind.Controls", True),
        ("Orlind.Controls", "Orlind.Chats", False),
        ("Orlind.Groups", "Orlind.Chats", True),
        ("Orlind.Chats", "Orlind.Groups", False),
        ("Orlind.Secretary", "Orlind.Calls", True),
        ("Orlind.Calls", "Orlind.Secretary", False),
        ("Orlind.Calls", "Orlind.Update", False),
        ("Orlind.Update", "Orlind.Calls", True),
        ("Orlind.Shell", "Orlind.Groups", True),
        ("Orlind.App", "Orlind.Shell", True),
        ("Orlind.Shell", "Orlind.App", False),
        ("Orlind.Groups", "Orlind.Shell", False),
    ]
    for mine, theirs, ok in cases:
        assert modules.allowed(mine, theirs) == ok, (mine, theirs, ok)
    assert cycles({"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a"}}) == [["a", "b", "c"]]
    assert cycles({"a": {"b"}, "b": set()}) == []
    # A tree: an upward import, a script by its path and a file in no module are findings.
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        tree = {
            "CMakeLists.txt": cmake,
            "qml/screens/Page.qml": "import QtQuick\nimport Orlind.Shell\nimport Orlind.Chats\n",
            "qml/chats/Row.qml": 'import Orlind.Controls\n  import Orlind.Groups 1.0 as G\nimport "../../qml/chats/Texts.js" as T\n',
            "qml/chats/Texts.js": ".pragma library\n.import Orlind.Groups 1.0 as Groups\n",
            "qml/calls/Bar.qml": 'import "../../qml/chats/Texts.js" as T\n',
            "qml/groups/Card.qml": "import Orlind.Chats\n",
        }
        for rel, text in tree.items():
            (root / "app" / rel).parent.mkdir(parents=True, exist_ok=True)
            (root / "app" / rel).write_text(text)
        got = findings(root)
        assert got == [
            "app/qml/calls/Bar.qml:1: Orlind.Calls imports Orlind.Chats, a module not below it",
            "app/qml/chats/Row.qml:2: Orlind.Chats imports Orlind.Groups, a module not below it",
            "app/qml/chats/Texts.js:2: Orlind.Chats imports Orlind.Groups, a module not below it",
        ], got
        for rel in ("qml/calls/Bar.qml", "qml/chats/Texts.js"):
            (root / "app" / rel).unlink()
        (root / "app/qml/chats/Row.qml").write_text("import Orlind.Controls\n")
        assert findings(root) == [], findings(root)
        got = findings(root, [("qml/groups/Bar.qml", 'import "../../qml/chats/Texts.js" as T\n'),
                              ("qml/stray/X.qml", "import Orlind.Chats\n")])
        assert got == ["app/qml/groups/Bar.qml:1: Orlind.Groups reaches ../../qml/chats/Texts.js of Orlind.Chats"
                       " by its path: import Orlind.Chats by name",
                       "app/qml/stray/X.qml:1: app/qml/stray/X.qml is in no module"], got
    print("self-test passed")


def main():
    args = sys.argv[1:]
    if args == ["--self-test"]:
        self_test()
        return 0
    if args[:1] == ["--measure"]:
        return measure(pathlib.Path(args[1]))
    if args[:1] == ["--probe"]:
        # The two lines of the probe's own stay out of the file it stands for.
        problems = check_folders.probe(pathlib.Path(args[1]), args[2:], (),
                                       lambda root, _, extra: findings(root, extra), skip=2)
    else:
        problems = findings(pathlib.Path(args[0]))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
