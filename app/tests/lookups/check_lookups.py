#!/usr/bin/env python3
"""Holds the app to one typed way of reaching its holders.

Over app/src, app/host, app/tests and bench: no QML context property is set or read,
no holder is looked up by a "...Provider" string or by a provider's name, no
second locator (`AppScope::instance`) comes back, and no two of the app's
providers share a name. C++ reaches a holder through its typed key (`scope.read(xProvider)`, or
`holderOf(object, xProvider)` from an object QML made); QML through the
singletons of Orlind.App (`AppState.router`, `L10n.callCalling`). The scope's own
code (app/src/shell/state) keeps its holders by the provider's identity: no map
keyed by a string there. Over the QML files: no bare "...Provider" name, which
only a context property could answer.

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
# A provider definition and its name. The name shows in diagnostics and in the
# scope's creation order, so two of the app's providers must never share one (a
# test may share one on purpose: the scope keys holders by identity, not name).
DEFINITION = re.compile(r"\bProvider<[^>]+>\s+\w+\s*\{\s*\"(\w+)\"")
# The second service locator beside the scope.
LOCATOR = re.compile(r"\bAppScope\s*::\s*instance\b")
# A provider's name standing in for its key (`scope.dispose(xProvider.name)`).
NAME_AS_KEY = re.compile(r"\b\w*Provider\s*\.\s*name\b")
# In the scope's own code: a container keyed by a string, as the holders once were.
STRING_KEYED = re.compile(r"\b(?:std\s*::\s*)?(?:unordered_)?(?:multi)?(?:map|set)\s*<\s*"
                          r"(?:std\s*::\s*string|QString|QByteArray|const\s+char\s*\*)"
                          r"|\bQ(?:Multi)?(?:Hash|Map|Set)\s*<\s*(?:QString|QByteArray|const\s+char\s*\*)")
SCOPE_CODE = "app/src/shell/state/"
# In QML, a holder by the name of its provider (not a member such as `x.fooProvider`).
QML_NAMED = re.compile(r"(?<![.\w])[a-z]\w*Provider\b")


def findings(rx, text, rel, why):
    """`rel:line: why(match)` for each match of `rx` in `text`."""
    for m in rx.finditer(text):
        yield f"{rel}:{text.count(chr(10), 0, m.start()) + 1}: {why(m)}"


# What C++ may not do, and why.
CXX_RULES = (
    (SET, lambda m: "setContextProperty: reach the holder through its typed key or the Orlind.App "
                    "singletons instead"),
    (READ, lambda m: "contextProperty(: reach the holder through its typed key or the Orlind.App "
                     "singletons instead"),
    (NAMED, lambda m: f"a holder looked up by name: {m.group(0)}"),
    (LOCATOR, lambda m: "AppScope::instance: the preferences are a holder of the scope "
                        "(preferencesOf, holderOf)"),
    (NAME_AS_KEY, lambda m: f"{m.group(0)}: pass the provider itself as the key"),
)


def scan(root):
    problems = []
    names = {}
    for base in ("app/src", "app/tests", "app/host", "bench"):
        for path in sorted((root / base).rglob("*")) if (root / base).exists() else []:
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            text = path.read_text(errors="replace")
            for rx, why in CXX_RULES:
                problems.extend(findings(rx, text, rel, why))
            if rel.startswith(SCOPE_CODE):
                problems.extend(findings(STRING_KEYED, text, rel, lambda m: (
                    "a container keyed by a string in the scope: key holders by the provider's identity")))
            for m in DEFINITION.finditer(text) if rel.startswith(("app/src/", "app/host/")) else ():
                if m.group(1) in names:
                    problems.append(f"{rel}: provider name {m.group(1)} is taken by {names[m.group(1)]}")
                names.setdefault(m.group(1), rel)
    for base in ("app/qml", "app/src"):
        for path in sorted((root / base).rglob("*.qml")) if (root / base).exists() else []:
            rel = path.relative_to(root).as_posix()
            text = path.read_text(errors="replace")
            problems.extend(findings(QML_NAMED, text, rel, lambda m: f"{m.group(0)} by name: use AppState instead"))
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        for base in ("app/src/features", "app/src/shell/state", "app/host", "app/tests", "app/qml"):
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
            'auto prefs = AppScope::instance().sharedPreferences();',
            'scope.dispose(routerProvider.name);',
            'if (std::strcmp(n.name, calls::callHostProvider.name) == 0) emit changed();',
        ]
        for case in cases:
            bad.write_text(case + "\n")
            assert scan(root), case
        bad.write_text('return holderOf(object, chatServicesProvider);\nscope.dispose(routerProvider);\n'
                       'std::map<std::string, int> counts;  // outside the scope\'s code\n')
        assert scan(root) == [], scan(root)
        (root / "app/src/features/x.cpp").unlink()
        namesakes = root / "app/tests/scope_test.cpp"
        namesakes.write_text('const Provider<A> aProvider{"aProvider", makeA};\n'
                             'const Provider<B> namesake{"aProvider", makeB};\n')
        assert scan(root) == [], scan(root)  # a test's namesakes, on purpose
        namesakes.unlink()
        scope_code = root / "app/src/shell/state/provider.h"
        for case in ('std::map<std::string, Entry> _holders;',
                     'std::unordered_map<const char*, Entry> _holders;',
                     'std::set<std::string> _creating;',
                     'QHash<QString, QObject*> _holders;'):
            scope_code.write_text(case + "\n")
            assert scan(root), case
        scope_code.write_text('std::map<ProviderKey, Entry> _holders;\nstd::set<ProviderKey> _creating;\n'
                              'std::vector<std::string> _order;\n')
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
