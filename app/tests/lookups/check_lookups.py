#!/usr/bin/env python3
"""Holds the app to one typed way of reaching its holders.

Counts, over app/src, app/host and app/tests, the calls that set or read a QML
context property and the look-ups of a holder by a "...Provider" string, and
checks that no two providers share a name. C++ code reaches a
holder through its typed key (`scope.read(xProvider)`, or
`holderOf(object, xProvider)` from an object QML made), so a named look-up is
always an error.
Setting context properties is still how QML sees the holders; those sites are
listed below with their counts and may only go down (lower a count, or drop
its line, when a change removes some; the goal is none).

Usage: check_lookups.py <repository root>      exit 1 on a finding
       check_lookups.py --self-test
"""
import pathlib
import re
import sys
import tempfile

# Context properties still set, per file: the QML side not yet on typed singletons.
ALLOWED_SET = {
    "app/src/core/state/provider.cpp": 4,
    "app/src/app.cpp": 1,
    "app/tests/lock/lock_screen_test.cpp": 5,
    "app/tests/lock/secure_screen_test.cpp": 2,
    "app/tests/design/wallpapers_test.cpp": 2,
    "app/tests/design/emoji_panel_test.cpp": 2,
    "app/tests/design/appearance_page_test.cpp": 2,
    "app/tests/shell/app_permissions_test.cpp": 4,
    "app/tests/call_screens/call_screens_test.cpp": 2,
    "app/tests/l10n/l10n_scope_test.cpp": 1,
    "app/tests/banners/in_app_banner_host_test.cpp": 3,
}
# Context properties still read, per file (tests that pass the catalogue on).
ALLOWED_READ = {
    "app/tests/call_screens/call_screens_test.cpp": 2,
}

SET = re.compile(r"\bsetContextProperty\s*\(")
READ = re.compile(r"(?<!set)\bcontextProperty\s*\(")
# A holder found by its name: a "...Provider" literal handed to a look-up.
NAMED = re.compile(r"\b(?:contextProperty|findChild|property|value|find|at|count)\s*(?:<[^>]*>)?\s*\(\s*"
                   r"(?:QStringLiteral\(\s*)?\"\w*Provider\"")
# A provider definition and its name. The scope keeps holders under the name and
# casts back to the provider's type, so two providers must never share a name.
DEFINITION = re.compile(r"\bProvider<[^>]+>\s+\w+\s*\{\s*\"(\w+)\"")


def scan(root):
    problems = []
    names = {}
    for base in ("app/src", "app/tests", "app/host"):
        for path in sorted((root / base).rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            text = path.read_text(errors="replace")
            for rx, allowed, what in ((SET, ALLOWED_SET, "setContextProperty"),
                                      (READ, ALLOWED_READ, "contextProperty(")):
                n = len(rx.findall(text))
                limit = allowed.get(rel, 0)
                if n > limit:
                    problems.append(f"{rel}: {n} {what} (allowed {limit}); reach the holder "
                                    f"through its typed key instead")
                elif n < limit:
                    problems.append(f"{rel}: {n} {what}, fewer than the {limit} allowed: "
                                    f"lower the allowance in {pathlib.Path(__file__).name}")
            for m in NAMED.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: a holder looked up by name: {m.group(0)}")
            for m in DEFINITION.finditer(text):
                if m.group(1) in names:
                    problems.append(f"{rel}: provider name {m.group(1)} is taken by {names[m.group(1)]}")
                names.setdefault(m.group(1), rel)
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        for rel in ALLOWED_SET:
            (root / rel).parent.mkdir(parents=True, exist_ok=True)
            (root / rel).write_text("setContextProperty(a, b);\n" * ALLOWED_SET[rel] +
                                    "x.contextProperty(t);\n" * ALLOWED_READ.get(rel, 0))
        (root / "app/host").mkdir(parents=True)
        assert scan(root) == [], scan(root)
        bad = root / "app/src/features/x.cpp"
        bad.parent.mkdir(parents=True, exist_ok=True)
        cases = [
            'qmlContext(o)->contextProperty("chatServicesProvider").value<QObject*>();',
            'engine->setContextProperty("routerProvider", r);',
            'root->findChild<QObject*>("settingsProvider");',
            'obj->property(QStringLiteral("routerProvider"));',
            'const Provider<A> aProvider{"aProvider", makeA};\n'
            'const Provider<B> bProvider{\n    "aProvider", makeB};',
        ]
        for case in cases:
            bad.write_text(case + "\n")
            assert scan(root), case
        bad.write_text('return holderOf(object, chatServicesProvider);\n')
        assert scan(root) == [], scan(root)
        # A site removed without lowering its allowance is reported too.
        (root / "app/src/app.cpp").write_text("\n")
        assert any("lower the allowance" in p for p in scan(root))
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
