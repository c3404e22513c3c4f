#!/usr/bin/env python3
"""qmllint over every QML file of the app, against the app's own QML modules.

The modules' qmldir files and type descriptions are those the build wrote under
<build>/app/qml (Orlind/App, Orlind/Chats, ...). The check fails on more warnings
than the checked-in ceiling (qmllint_ceiling.txt) and reports the count by kind, so
the ceiling only comes down; when the count is below it, it says so, to lower it.

Usage: run_qmllint.py --qmllint <qmllint> --imports <build>/app/qml --app <repo>/app
                      [--ceiling <file>] [--list]   (--list prints every warning)
"""
import argparse
import collections
import concurrent.futures
import json
import os
import pathlib
import re
import subprocess
import sys

# Files left out of the count (none: every file of the app is counted).
NOT_YET_COUNTED = ()

# The kind of a warning, from qmllint's message, for the report.
KINDS = (
    ("theme map keys (QQmlPropertyMap)", re.compile(r"QQmlPropertyMap")),
    ("unqualified access", re.compile(r"Unqualified access")),
    ("unresolved type or import", re.compile(r"is used but it is not resolved|was not found|Failed to import|could not be resolved")),
    ("member not found", re.compile(r"not found on type|no property .* exists")),
    ("binding type mismatch", re.compile(r"[Cc]annot assign")),
    ("id inside a deferred property", re.compile(r"defer property assignment")),
    ("JS value called as a method", re.compile(r"may or may not be a method")),
    ("signal handler", re.compile(r"signal found for handler|[Ss]ignal")),
)


def kind_of(message):
    for name, rx in KINDS:
        if rx.search(message):
            return name
    return "other"


def qml_files(app):
    files = []
    for base in ("qml", "src"):
        for path in sorted((app / base).rglob("*.qml")):
            rel = path.relative_to(app).as_posix()
            if not any(rel == skip or (skip.endswith("/") and rel.startswith(skip)) for skip in NOT_YET_COUNTED):
                files.append(path)
    return files


BATCH = 24
ATTEMPTS = 5


def lint_batch(qmllint, imports, batch):
    command = [qmllint, "--json", "-", "-I", str(imports)] + [str(f) for f in batch]
    for attempt in range(ATTEMPTS):
        run = subprocess.run(command, capture_output=True, text=True)
        try:
            return json.loads(run.stdout)
        except json.JSONDecodeError:
            print(f"qmllint wrote no report for {batch[0].name}..{batch[-1].name} "
                  f"(exit {run.returncode}, attempt {attempt + 1} of {ATTEMPTS}):\n" + run.stdout + run.stderr)
    # Some sets of files kill it every time (the freed scope falls the same way for them),
    # while each half lints whole: the halves run on their own. A single file that dies every
    # time is a real failure.
    if len(batch) > 1:
        halves = (lint_batch(qmllint, imports, batch[:len(batch) // 2]),
                  lint_batch(qmllint, imports, batch[len(batch) // 2:]))
        if all(h is not None for h in halves):
            return {"files": [entry for h in halves for entry in h.get("files", [])]}
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qmllint", required=True)
    ap.add_argument("--imports", required=True)
    ap.add_argument("--app", required=True)
    ap.add_argument("--ceiling")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args()
    app = pathlib.Path(args.app).resolve()
    imports = pathlib.Path(args.imports)

    missing = [m for m in ("App", "Design", "Controls", "Chats") if not (imports / "Orlind" / m / "qmldir").is_file()]
    if missing:
        print(f"no qmldir of Orlind.{missing[0]} under {imports}: build the app first")
        return 1

    files = qml_files(app)
    # Qt 6.4's qmllint dies now and then on a freed scope (SIGSEGV in its pass manager's
    # findPropertyUsePasses; the addresses decide, so about one whole run in ten, more under
    # load). The files go in batches, so such a death costs one batch, and a batch that dies
    # without a report runs again, then in halves; a real failure dies every time.
    batches = [files[i:i + BATCH] for i in range(0, len(files), BATCH)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        reports = list(pool.map(lambda b: lint_batch(args.qmllint, imports, b), batches))
    if any(r is None for r in reports):
        return 1
    report = {"files": [entry for r in reports for entry in r.get("files", [])]}

    kinds = collections.Counter()
    per_file = collections.Counter()
    lines = []
    for entry in report.get("files", []):
        name = pathlib.Path(entry.get("filename", "?"))
        rel = name.relative_to(app).as_posix() if name.is_relative_to(app) else name.as_posix()
        for w in entry.get("warnings", []):
            if w.get("type") not in ("warning", "critical"):
                continue
            kinds[kind_of(w.get("message", ""))] += 1
            per_file[rel] += 1
            lines.append(f"{rel}:{w.get('line', 0)}:{w.get('column', 0)}: {w.get('message', '')}")
        if not entry.get("success", True) and not entry.get("warnings"):
            kinds["file not read"] += 1
            per_file[rel] += 1
            lines.append(f"{rel}: qmllint could not read it")

    total = sum(kinds.values())
    if args.list:
        print("\n".join(lines))
    left_out = f" (not counted: {', '.join(NOT_YET_COUNTED)})" if NOT_YET_COUNTED else ""
    print(f"{total} qmllint warnings over {len(files)} files{left_out}")
    for name, n in kinds.most_common():
        print(f"  {n:6d}  {name}")
    print("most warned files:")
    for rel, n in per_file.most_common(10):
        print(f"  {n:6d}  {rel}")

    if args.ceiling is None:
        return 0 if total == 0 else 1
    ceiling = int(pathlib.Path(args.ceiling).read_text().split()[0])
    if total > ceiling:
        print(f"FAIL: {total} warnings, more than the ceiling of {ceiling} ({args.ceiling}); "
              f"run with --list to see them")
        return 1
    if total < ceiling:
        print(f"{total} is below the ceiling of {ceiling}: lower it in {args.ceiling}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
