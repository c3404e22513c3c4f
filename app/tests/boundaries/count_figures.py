#!/usr/bin/env python3
"""Counts the app's structure by the floors of floors.py, as check_folders.py sees them, so a before and an
after are counted alike: include lines between folders, those that go up and those between the middle floors, the
libraries that compile app/src (with the floors of their sources), the QML files that belong to a module, the
messaging repository's virtuals, per port it derives from and in all, the files that name the
repository, the functions written by hand that turn a
generated bridge record into an app form or back, whether the QML modules' types are still split by header path,
and the app units that include the generated types (from the
build's depfiles).

Usage: count_figures.py <repository root> [<build folder>]
The libraries and the modules' files are read from the build folder (configured), the
units that include generated types from its depfiles (built). The time to rebuild after
an edit of the interface definition is taken by hand: add a field to one record and bump
`fingerprint` in orlind.api, then time `HJOBS=4 hbuild orlind_app` (and note the load).
"""
import pathlib
import re
import subprocess
import sys

import floors as folders


def qml_types_split_by_path(root):
    """Whether the QML modules' C++ types are still cut by header path over the libraries (the path table of
    app/CMakeLists.txt and the script that splits the libraries' metatypes) rather than each registered by the
    library that holds it."""
    return ("APP_QML_MODULE_OF_PATH" in (root / "app/CMakeLists.txt").read_text()
            or (root / "app/cmake/split_qml_metatypes.py").exists())


def include_lines(root):
    app = root / "app"
    exists = lambda rel: (app / rel).is_file()
    cross, up, sideways = 0, [], 0
    for rel, text in folders.sources(app):
        mine = folders.floor_of(rel)
        for m in folders.INCLUDE.finditer(text):
            theirs = folders.target_floor(rel, m.group(1), exists)
            if theirs is None or theirs == mine:
                continue
            cross += 1
            if folders.FLOORS.get(theirs, 99) > folders.FLOORS.get(mine, -1):
                up.append(f"app/{rel}: {m.group(1)}")
            elif folders.FLOORS.get(theirs) == folders.FLOORS.get(mine):
                sideways += 1
    return cross, up, sideways


def feature_cycles(root):
    """{(folder, folder): include lines each way} for the pairs of feature folders that include
    each other: the cycles that keep features one library."""
    app = root / "app"
    exists = lambda rel: (app / rel).is_file()
    lines = {}
    for rel, text in folders.sources(app):
        if folders.floor_of(rel) != "features" or rel.count("/") < 3:
            continue
        mine = rel.split("/")[2]
        for m in folders.INCLUDE.finditer(text):
            found = folders.resolve(rel, m.group(1), exists)
            if found and found.startswith("src/features/") and found.count("/") > 2:
                theirs = found.split("/")[2]
                if theirs != mine:
                    lines[(mine, theirs)] = lines.get((mine, theirs), 0) + 1
    return {(a, b): (n, lines[(b, a)]) for (a, b), n in sorted(lines.items())
            if a < b and (b, a) in lines}


def libraries(build):
    """{static library of the build that compiles a source of app/src: the floors of its sources}."""
    found = {}
    for m in re.finditer(r"^build (\S+\.a): CXX_STATIC_LIBRARY_LINKER__(\S+)_[A-Za-z]+ (.*)$",
                         (build / "build.ninja").read_text(), re.M):
        objects = m.group(3).split("||")[0].split()
        sources = [s.group(1) for o in objects
                   if (s := re.match(r"app/(?:src/)?(?:\S*/)?CMakeFiles/[^/]+\.dir/(src/\S+)\.o$", o))]
        if sources:
            found[m.group(2)] = sorted({folders.floor_of(s) for s in sources})
    return dict(sorted(found.items()))


def library_lines(root):
    """{library: lines of its .cpp and .h files}, each file of app/src on the library of its
    folder (a floor's, or a part's of a floor cut into parts), largest first."""
    part_of = getattr(folders, "part_of", None) or folders.feature_of
    found = {}
    for rel, text in folders.sources(root / "app"):
        if rel.startswith("src/"):
            floor, part = folders.floor_of(rel), part_of(rel)
            name = "orlind_app" if floor == "app" else f"orlind_app_{floor}" + (f"_{part}" if part else "")
            found[name] = found.get(name, 0) + len(text.splitlines())
    return dict(sorted(found.items(), key=lambda kv: (-kv[1], kv[0])))


def largest_files(root, count=12):
    """[(lines, path)] of the largest .cpp and .h files of app/src."""
    files = [(len(text.splitlines()), f"app/{rel}") for rel, text in folders.sources(root / "app")
             if rel.startswith("src/")]
    return sorted(files, key=lambda f: (-f[0], f[1]))[:count]


def qml_files(root, build):
    """(QML files of the app, those a module's qmldir lists)."""
    app = root / "app"
    every = [p for p in app.rglob("*.qml") if "tests" not in p.relative_to(app).parts]
    listed = set()
    for qmldir in (build / "app" / "qml").rglob("qmldir"):
        for line in qmldir.read_text().splitlines():
            words = line.split()
            if words and words[-1].endswith(".qml"):
                listed.add((qmldir.parent.as_posix(), words[-1]))
    return len(every), len(listed)


CLASS = re.compile(r"^class\s+(\w+)\s*(?::([^{;]*))?\{", re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
VIRTUAL = re.compile(r"\bvirtual\b(?!\s*~)")


def class_bodies(text):
    """{class name: (its public bases, its body)} of the classes a header defines."""
    text = COMMENT.sub("", text)
    found = {}
    for m in CLASS.finditer(text):
        depth, at = 1, m.end()
        while depth and at < len(text):
            depth += {"{": 1, "}": -1}.get(text[at], 0)
            at += 1
        bases = re.findall(r"public\s+(?:virtual\s+)?(\w+)", m.group(2) or "")
        found[m.group(1)] = (bases, text[m.end():at])
    return found


def repository_virtuals(root, name="MessagingRepository"):
    """[(class, its virtual functions)]: the repository and each base of it the app defines."""
    classes = {}
    for path in sorted((root / "app" / "src").rglob("*.h")):
        classes.update(class_bodies(path.read_text(errors="replace")))
    out, todo = [], [name]
    while todo:
        c = todo.pop(0)
        if c not in classes or any(c == seen for seen, _ in out):
            continue
        bases, body = classes[c]
        out.append((c, len(VIRTUAL.findall(body))))
        todo.extend(bases)
    return out


def generated_records(root):
    """The record names of the call interface's definition."""
    text = (root / "core/orlind_ffi/interface/orlind.api").read_text()
    return set(re.findall(r"^record (\w+)", text, re.M))


# A function defined at the start of a line: its return type, name and parameters.
DEFINITION = re.compile(r"^(?!static_assert|return|if|for|while|switch)([A-Za-z_][\w:<>,\s*&]*?)\s+"
                        r"([\w:~]+)\(([^;{}]*?)\)\s*(?:const\s*)?(?:noexcept\s*)?\{", re.M)


def record_conversions(root):
    """Functions in app/src whose answer is a generated record and whose parameters name none,
    or the other way round (a void function is no conversion): each is a hand-kept copy
    between the two forms."""
    records = generated_records(root)
    generated = re.compile(r"\b(?:gen|bridge)::(\w+)")
    names = lambda text: {m for m in generated.findall(text) if m in records}
    found = []
    for path in sorted((root / "app/src").rglob("*.cpp")):
        for m in DEFINITION.finditer(path.read_text(errors="replace")):
            answer, params = names(m.group(1)), names(m.group(3))
            if m.group(1).split()[-1] != "void" and m.group(3).strip() and bool(answer) != bool(params):
                found.append(f"{path.relative_to(root)}: {m.group(2)}")
    return found


def files_naming(root, name="MessagingRepository"):
    """{folder: files below app/<folder> whose code names `name` as a whole word}."""
    word = re.compile(rf"\b{name}\b")
    out = {}
    for folder in ("src", "tests"):
        out[folder] = sorted(str(p.relative_to(root)) for p in (root / "app" / folder).rglob("*")
                             if p.suffix in (".h", ".cpp") and word.search(p.read_text(errors="replace")))
    return out


def port_readers(root):
    """{provider of the messaging session's facts or of one port (session_ports.h): files of app/src
    outside data/messaging that name it}, most read first."""
    header = root / "app/src/data/messaging/session_ports.h"
    names = re.findall(r"^extern const Provider<.*> (\w+);", header.read_text(), re.M) if header.exists() else []
    if not names:
        return {}
    PORT_PROVIDER = re.compile(rf"\b({'|'.join(names)})\b")
    out = {}
    for rel, text in folders.sources(root / "app"):
        if not rel.startswith("src/") or rel.startswith("src/data/messaging/"):
            continue
        for name in set(PORT_PROVIDER.findall(text)):
            out[name] = out.get(name, 0) + 1
    return dict(sorted(out.items(), key=lambda kv: (-kv[1], kv[0])))


def generated_type_units(build):
    """(app units, those whose depfile names orlind_bridge_gen/types.h, those that name any
    generated record), app/src's compiled units as the build last saw them."""
    deps = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True,
                          text=True, check=True).stdout
    units, current = {}, None
    for line in deps.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":")[0]
            units[current] = []
        elif current is not None and line.strip():
            units[current].append(line.strip())
    app = {u: d for u, d in units.items()
           if re.match(r"app/(\S*/)?CMakeFiles/[^/]+\.dir/src/", u) and u.endswith(".o")}
    every = sum(1 for d in app.values() if any(x.endswith("orlind_bridge_gen/types.h") for x in d))
    some = sum(1 for d in app.values()
               if any(re.search(r"orlind_bridge_gen/(types|records/\w+)\.h$", x) for x in d))
    return len(app), every, some


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    cross, up, sideways = include_lines(root)
    print(f"include lines between folders: {cross}")
    print(f"sideways include lines (between the middle floors): {sideways}")
    conversions = record_conversions(root)
    print(f"hand-written record conversions: {len(conversions)}")
    for line in conversions:
        print(f"  {line}")
    print(f"upward include lines: {len(up)}")
    for line in up:
        print(f"  {line}")
    cycles = feature_cycles(root)
    print(f"feature folder pairs that include each other: {len(cycles)}")
    for (a, b), (there, back) in cycles.items():
        print(f"  {a} <-> {b}: {there} / {back}")
    print(f"path table and metatype-splitting script: {'present' if qml_types_split_by_path(root) else 'gone'}")
    lines = library_lines(root)
    print(f"lines of each app library (.cpp and .h): {len(lines)} libraries")
    for lib, n in lines.items():
        print(f"  {lib}: {n}")
    print("largest files of app/src:")
    for n, path in largest_files(root):
        print(f"  {path}: {n}")
    for folder, files in files_naming(root).items():
        print(f"files in app/{folder} naming MessagingRepository: {len(files)}")
        for line in files:
            print(f"  {line}")
    for name in ("MessagingRepositoryHolder", "messagingRepositoryProvider"):
        for folder, files in files_naming(root, name).items():
            print(f"files in app/{folder} naming {name}: {len(files)}")
    readers = port_readers(root)
    print(f"providers of the session's facts and ports, by files of app/src outside data/messaging naming them:")
    for name, n in readers.items():
        print(f"  {name}: {n}")
    virtuals = repository_virtuals(root)
    print(f"repository virtuals: {sum(n for _, n in virtuals)}")
    for c, n in virtuals:
        print(f"  {c}: {n}")
    if len(sys.argv) > 2:
        build = pathlib.Path(sys.argv[2]).resolve()
        libs = libraries(build)
        print(f"app libraries: {len(libs)}")
        for lib, floors in libs.items():
            print(f"  {lib}: {', '.join(floors)}")
        total, in_module = qml_files(root, build)
        print(f"QML files in a module: {in_module} of {total}")
        units, every, some = generated_type_units(build)
        print(f"app units that include all generated types: {every} of {units}")
        print(f"app units that include a generated record: {some} of {units}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
