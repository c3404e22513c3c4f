#!/usr/bin/env python3
"""Holds the app to one typed way of reaching its holders.

Over app/src, app/host and app/tests: no QML context property is set or read,
no holder is looked up by a "...Provider" string, and no two providers share a
name. C++ reaches a holder through its typed key (`scope.read(xProvider)`, or
`holderOf(object, xProvider)` from an object QML made); QML through the
singletons of Orlind.App (`AppState.router`, `L10n.callCalling`). Over the QML
files: no bare "...Provider" name, which only a context property could answer.

Usage: check_lookups.py <repository root>      exit 1 on a finding
       check_lookups.py --self-test
"""
import pathlib
import re
import sys
import tempfile

SET = re.compile(r"\bsetContextProperty\s*\(")
READ = re.compile(r"(?<!set)\bcontextProperty\s*\(")
# A holder found by its name: a "...Provider" literal handed to a look-up.
NAMED = re.compile(r"\b(?:contextProperty|findChild|property|value|find|at|count)\s*(?:<[^>]*>)?\s*\(\s*"
                   r"(?:QStringLiteral\(\s*)?\"\w*Provider\"")
# A provider definition and its name. The scope keeps holders under the name and
# casts back to the provider's type, so two providers must never share a name.
DEFINITION = re.compile(r"\bProvider<[^>]+>\s+\w+\s*\{\s*\"(\w+)\"")
# In QML, a holder by the name of its provider (not a member such as `x.fooProvider`).
QML_NAMED = re.compile(r"(?<![.\w])[a-z]\w*Provider\b")


def scan(root):
    problems = []
    names = {}
    for base in ("app/src", "app/tests", "app/host"):
        for path in sorted((root / base).rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            text = path.read_text(errors="replace")
            for rx, what in ((SET, "setContextProperty"), (READ, "contextProperty(")):
                for m in rx.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    problems.append(f"{rel}:{line}: {what}: reach the holder through its typed key "
                                    f"or the Orlind.App singletons instead")
            for m in NAMED.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: a holder looked up by name: {m.group(0)}")
            for m in DEFINITION.finditer(text):
                if m.group(1) in names:
                    problems.append(f"{rel}: provider name {m.group(1)} is taken by {names[m.group(1)]}")
                names.setdefault(m.group(1), rel)
    for base in ("app/qml", "app/src"):
        for path in sorted((root / base).rglob("*.qml")) if (root / base).exists() else []:
            rel = path.relative_to(root).as_posix()
            text = path.read_text(errors="replace")
            for m in QML_NAMED.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: {m.group(0)} by name: use AppState instead")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        for base in ("app/src/features", "app/host", "app/tests", "app/qml"):
            (root / base).mkdir(parents=True)
        bad = root / "app/src/features/x.cpp"
        assert scan(root) == [], scan(root)
        cases = [
            'qmlContext(o)->contextProperty("chatServicesProvider").value<QObject*>();',
            'engine->setContextProperty("routerProvider", r);',
            'engine.rootContext()->setContextProperty("l10n", texts);',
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
        qml = root / "app/qml/Page.qml"
        qml.write_text("Item { visible: routerProvider.narrowShell }\n")
        assert scan(root), "bare provider in QML"
        qml.write_text("import Orlind.App\nItem { visible: AppState.router.narrowShell; x: a.fooProvider }\n")
        assert scan(root) == [], scan(root)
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
