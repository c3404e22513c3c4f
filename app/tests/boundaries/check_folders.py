#!/usr/bin/env python3
"""Holds the app's folders to one direction, as the core's layers are.

Under app/src: core/ (the app's shell services) and data/ (repositories and
app-wide state) include no feature, neither features/ nor calls/, and nothing
of the assembly at the top of app/src (app.h, kept_alive.h, ...), which lists
every feature. Features may include data/ and core/.

Usage: check_folders.py <repository root>      exit 1 on a finding
       check_folders.py --self-test
"""
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
# The folders that stay below the features, and what they may not reach.
LOWER = ("core", "data")
FEATURES = ("features", "calls")


def breach(rel, target, top_level):
    """Why `#include target` in app/src/`rel` goes against the direction, or None."""
    folder = rel.split("/")[0]
    if folder not in LOWER or "/" not in rel:
        return None
    first = target.split("/")[0]
    if first in FEATURES:
        return f"{folder}/ includes the feature header {target}"
    if "/" not in target and target in top_level:
        return f"{folder}/ includes {target}, of the app's assembly above the features"
    return None


def scan(root):
    src = root / "app" / "src"
    top_level = {p.name for p in src.glob("*.h")}
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        text = path.read_text(errors="replace")
        for m in INCLUDE.finditer(text):
            why = breach(rel, m.group(1), top_level)
            if why:
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"app/src/{rel}:{line}: {why}")
    return problems


def self_test():
    top = {"app.h", "kept_alive.h", "main.h"}
    cases = [
        # (file under app/src, include, allowed)
        ("core/router.cpp", "features/groups/invite_link.h", False),
        ("core/platform/x.cpp", "calls/call_lines.h", False),
        ("data/notifications/phone_rules.cpp", "calls/call_lines.h", False),
        ("data/messaging/x.h", "features/chats/chat_services.h", False),
        ("core/kept_alive.cpp", "kept_alive.h", False),
        ("data/x.cpp", "app.h", False),
        ("core/router.cpp", "core/invite_link.h", True),
        ("core/router.cpp", "data/account_state.h", True),
        ("data/x.cpp", "core/settings.h", True),
        ("data/x.cpp", "QObject", True),
        ("features/groups/group_screens.cpp", "core/invite_link.h", True),
        ("features/chats/x.cpp", "calls/call_voice_request.h", True),
        ("calls/x.cpp", "features/chats/chat_services.h", True),
        ("kept_alive.cpp", "features/profile/avatar_upgrade.h", True),
        ("app.cpp", "kept_alive.h", True),
    ]
    for rel, target, allowed in cases:
        got = breach(rel, target, top) is None
        assert got == allowed, (rel, target, allowed)
    # The scan finds an include written in either form, and only in core/ and data/.
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        for folder in ("core/state", "data/media", "features/chats"):
            (root / "app/src" / folder).mkdir(parents=True)
        (root / "app/src/app.h").write_text("#pragma once\n")
        (root / "app/src/features/chats/a.cpp").write_text('#include "core/state/provider.h"\n')
        (root / "app/src/core/state/b.h").write_text('#include "core/state/provider.h"\n')
        assert scan(root) == [], scan(root)
        (root / "app/src/core/state/b.h").write_text('#include <QObject>\n  #  include <calls/call_host.h>\n')
        (root / "app/src/data/media/c.cpp").write_text('#include "app.h"\n')
        found = scan(root)
        assert found == ["app/src/core/state/b.h:2: core/ includes the feature header calls/call_host.h",
                         "app/src/data/media/c.cpp:1: data/ includes app.h, of the app's assembly above the features"], found
    print("self-test passed")


def main():
    if sys.argv[1:] == ["--self-test"]:
        self_test()
        return 0
    problems = scan(pathlib.Path(sys.argv[1]))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
