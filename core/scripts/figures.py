#!/usr/bin/env python3
"""Counts the size of the core's shared objects: the public methods of `Store` (with
those of its table facades, counted apart) and the mutexes and atomics of `Shared`; and how
the core's errors travel: the returns that pass an error up by hand (forwarding.py) and the
results whose error is a bare string.

Usage: figures.py [core-folder]   (default: the folder above this script)
"""
import re
import sys
from pathlib import Path

CORE = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
SRC = CORE / "orlind-core" / "src"


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def class_body(text, name):
    """The text between the braces of `class name {`, or None."""
    m = re.search(r"\b(?:class|struct)\s+" + re.escape(name) + r"\b[^;{]*\{", text)
    if not m:
        return None
    depth, i = 1, m.end()
    while depth:
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
    return text[m.end():i - 1]


def members(body, default_access):
    """(access, declaration) for each top-level member, nested bodies dropped."""
    access, depth, current, out = default_access, 0, "", []
    for ch in body:
        if ch == "{":
            depth += 1
            if depth == 1:
                current += "{}"
            continue
        if ch == "}":
            depth -= 1
            if depth == 0 and not re.search(r"=\s*\{\}$|\]\s*\{\}$", current.strip()):
                # A body ends a member that has no semicolon (an inline function).
                if "(" in current:
                    out.append((access, current.strip()))
                    current = ""
            continue
        if depth:
            continue
        current += ch
        label = re.match(r"\s*(public|private|protected)\s*:\s*$", current)
        if label:
            access, current = label.group(1), ""
        elif ch == ";":
            out.append((access, current.strip()))
            current = ""
    return out


def is_method(decl, cls):
    if re.match(r"(using|friend|enum|struct|class|static_assert)\b", decl):
        return False
    if "operator" in decl:
        return False
    name = method_name(decl)
    return name is not None and name not in (cls, "~" + cls)


def method_name(decl):
    """The name before the first parenthesis outside template brackets."""
    angle = 0
    for m in re.finditer(r"[<>]|(~?\b[A-Za-z_]\w*)\s*\(", decl):
        if m.group(0) in "<>":
            angle += 1 if m.group(0) == "<" else -1
        elif angle == 0:
            return m.group(1)
    return None


def public_methods(path, cls):
    text = strip_comments(path.read_text())
    body = class_body(text, cls)
    if body is None:
        return None
    return [d for a, d in members(body, "private") if a == "public" and is_method(d, cls)]


def shared_locks(path, cls):
    text = strip_comments(path.read_text())
    body = class_body(text, cls) or ""
    decls = [d for _, d in members(body, "private")]
    mutexes = sum(1 for d in decls if re.match(r"(mutable\s+)?std::(recursive_|shared_)?mutex\b", d))
    atomics = sum(1 for d in decls if re.match(r"(mutable\s+)?std::atomic(_flag)?\b", d))
    return mutexes, atomics


def string_errors(folders):
    """The `expected` results, declared anywhere in folders, whose error is a bare string."""
    found = 0
    for folder in folders:
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            text = strip_comments(path.read_text())
            for m in re.finditer(r"\bexpected<", text):
                depth, i, args, start = 1, m.end(), [], m.end()
                while depth and i < len(text):
                    ch = text[i]
                    if ch in "<([":
                        depth += 1
                    elif ch in ">)]":
                        depth -= 1
                    elif ch == "," and depth == 1:
                        args.append(text[start:i])
                        start = i + 1
                    i += 1
                args.append(text[start:i - 1])
                if len(args) == 2 and args[1].strip() == "std::string":
                    found += 1
    return found


# By class, wherever its header lives.
FEATURE_STATE = ["MediaState", "ExpiryState", "Clock"]


def main():
    store_h = SRC / "store" / "store.h"
    print(f"Store public methods: {len(public_methods(store_h, 'Store'))}")
    facades = SRC / "store" / "tables.h"
    if facades.exists():
        text = strip_comments(facades.read_text())
        for cls in re.findall(r"\bclass\s+(\w+)\s*\{", text):
            print(f"  facade {cls}: {len(public_methods(facades, cls))} methods")
    m, a = shared_locks(SRC / "messenger" / "base" / "shared.h", "Shared")
    print(f"Shared mutexes: {m}, atomics: {a}")
    # The feature state Shared holds, with the locks inside it: only a class the record's
    # header still names outside its comments counts.
    shared_text = strip_comments((SRC / "messenger" / "base" / "shared.h").read_text())
    for cls in FEATURE_STATE:
        if not re.search(r"\b" + cls + r"\b", shared_text):
            continue
        for path in sorted((SRC / "messenger").rglob("*.h")):
            if re.search(r"\bclass\s+" + cls + r"\s*\{", path.read_text()):
                m, a = shared_locks(path, cls)
                print(f"  held in {cls} ({path.relative_to(SRC)}): mutexes {m}, atomics {a}")
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import forwarding

    forwarding.count(CORE.parent)
    folders = [CORE / "orlind-core" / "src", CORE / "orlind-audio" / "src", CORE / "orlind_ffi" / "src"]
    print(f"string errors: {string_errors(folders)}")


if __name__ == "__main__":
    main()
