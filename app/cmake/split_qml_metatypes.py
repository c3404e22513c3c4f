#!/usr/bin/env python3
"""Splits the app libraries' metatypes among the app's QML modules.

The app's C++ is a few libraries, each moc'ed on its own, and their types belong to
several QML modules (Orlind.Chats, Orlind.Design, ...) that do not follow the
libraries. Qt's type registration registers every QML-marked class of the metatypes
file it is given under one module, so each module gets a copy of all the libraries'
metatypes in which only the classes of its own headers keep their QML marks. The other classes stay in, unmarked, so that the module's
type description still knows the types its properties and methods name.

  split_qml_metatypes.py <modules> <rules> <headers> <stamp> <metatypes.json>...

<modules>: lines "<output json> <URI>", one per module; the URI "Orlind.App" takes the
marked headers no rule names. <rules>: lines "<path prefix> <URI>": a header whose path
(under src/) starts with the prefix belongs to that module, the first rule that matches
deciding. <headers>: the paths of the library's headers under src/. moc records a
header by its file name only, so a marked header's name must be that of no other.
"""
import json
import pathlib
import sys

APP = "Orlind.App"


def lines(path):
    return [l.split() for l in pathlib.Path(path).read_text().splitlines() if l.strip()]


def main() -> int:
    modules_file, rules_file, headers_file, stamp = sys.argv[1:5]
    entries = [e for source in sys.argv[5:] for e in json.loads(pathlib.Path(source).read_text() or "[]")]
    modules = lines(modules_file)
    rules = lines(rules_file)
    paths = {}
    for (path,) in lines(headers_file):
        paths.setdefault(pathlib.PurePosixPath(path).name, []).append(path)

    def module_of(input_file):
        found = paths.get(input_file, [])
        if len(found) > 1:
            sys.exit(f"headers {', '.join(found)} share the name {input_file} and one declares "
                     "QML types: rename one")
        path = found[0] if found else input_file
        return next((uri for prefix, uri in rules if path.startswith(prefix)), APP)

    owner = {e.get("inputFile", ""): module_of(e.get("inputFile", ""))
             for e in entries if any(marked(c) for c in e.get("classes", []))}

    for output, uri in modules:
        split = []
        for entry in entries:
            if owner.get(entry.get("inputFile", "")) != uri:
                entry = dict(entry)
                entry["classes"] = [unmarked(c) for c in entry.get("classes", [])]
            split.append(entry)
        text = json.dumps(split, indent=1, sort_keys=True) + "\n"
        out = pathlib.Path(output)
        # Unchanged outputs keep their time, so the registration is not redone for nothing.
        if not out.exists() or out.read_text() != text:
            out.write_text(text)
    pathlib.Path(stamp).touch()
    return 0


def marked(cls: dict) -> bool:
    return any(i.get("name", "").startswith("QML.") for i in cls.get("classInfos", []))


def unmarked(cls: dict) -> dict:
    cls = dict(cls)
    infos = [i for i in cls.get("classInfos", []) if not i.get("name", "").startswith("QML.")]
    if infos:
        cls["classInfos"] = infos
    else:
        cls.pop("classInfos", None)
    return cls


if __name__ == "__main__":
    sys.exit(main())
