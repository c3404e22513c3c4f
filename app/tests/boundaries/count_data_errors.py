#!/usr/bin/env python3
"""Counts what the data layer and the error handling still owe, in app/src and app/host.

  catch sites         `catch (` lines
  string errors       result types whose error is a bare QString (std::expected<T, QString>)
  error text tests    an error's text compared with a literal (==, !=, contains, startsWith,
                      endsWith) where a kind could be compared instead
  repository casts    places that downcast the repository to reach the messenger's opening
                      (a cast to CoreMessagingRepository*, or a call of a helper that does one)
  demo viewer ids     places that test isDemo() and take the demo's own id as the viewer's

Usage: count_data_errors.py <repository root>      prints one "name: count" line each
       count_data_errors.py --self-test
"""
import pathlib
import re
import sys
import tempfile

FIGURES = {
    "catch sites": re.compile(r"\bcatch\s*\("),
    "string errors": re.compile(r"expected<[^;{]*,\s*QString>"),
    "error text tests": re.compile(
        r"\b(?:error\w*|message)(?:\(\))?(?:(?:\.|->)\w+(?:\(\))?)*"
        r"(?:\s*(?:==|!=)\s*|\.(?:contains|startsWith|endsWith)\(\s*)(?:QLatin1String|QStringLiteral|u?\")"),
    "repository casts": re.compile(r"_cast<\s*CoreMessagingRepository\s*\*\s*>|=\s*coreRepositoryOf\("),
}
DEMO_TEST = re.compile(r"isDemo\(\)")
DEMO_ID = re.compile(r"FakeMessagingRepository::kMyId")
# How many lines after an isDemo() test the demo's id still counts as its answer.
DEMO_REACH = 2


def count_text(text):
    lines = text.splitlines()
    out = {name: sum(1 for l in lines if rx.search(l)) for name, rx in FIGURES.items()}
    out["demo viewer ids"] = sum(
        1 for i, l in enumerate(lines)
        if DEMO_TEST.search(l) and any(DEMO_ID.search(m) for m in lines[i:i + DEMO_REACH + 1]))
    return out


def count(root):
    total = {name: 0 for name in (*FIGURES, "demo viewer ids")}
    for folder in ("app/src", "app/host"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            for name, n in count_text(path.read_text(errors="replace")).items():
                total[name] += n
    return total


def self_test():
    text = "\n".join([
        "try { f(); } catch (const std::exception& e) {",
        "} catch (...) {",
        "std::expected<int, QString> parse(const QString& s);",
        "using R = std::expected<std::vector<int>, QString>;",
        "std::expected<int, MessagingError> typed();",
        "if (*s.error == QLatin1String(\"corrupt\")) return {};",
        "if (!r && r.error().message.contains(QLatin1String(\"-25308\"))) {",
        "else if (m->message.startsWith(u\"not\"))",
        "if (error->kind == Kind::check) return {};",
        "log(QStringLiteral(\"error\"), {{QStringLiteral(\"why\"), r.error()}});",
        "auto* core = qobject_cast<CoreMessagingRepository*>(&repo);",
        "CoreMessagingRepository* core = coreRepositoryOf(repos);",
        "CoreMessagingRepository* coreRepositoryOf(Holder& h);",
        "if (repo().isDemo()) return QString::fromLatin1(FakeMessagingRepository::kMyId);",
        "if (repo.isDemo()) {",
        "  log();",
        "  id = FakeMessagingRepository::kMyId;",
        "}",
        "if (repo.isDemo()) x();",
        "",
        "",
        "id = FakeMessagingRepository::kMyId;",
    ])
    got = count_text(text)
    want = {"catch sites": 2, "string errors": 2, "error text tests": 3, "repository casts": 2,
            "demo viewer ids": 2}
    assert got == want, got
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        for folder in ("app/src/data", "app/host", "app/qml"):
            (root / folder).mkdir(parents=True)
        (root / "app/src/data/a.cpp").write_text("} catch (...) {\n")
        (root / "app/host/b.h").write_text("} catch (...) {\n")
        (root / "app/qml/c.cpp").write_text("} catch (...) {\n")
        assert count(root)["catch sites"] == 2
    print("self-test passed")


def main(argv):
    if argv[1:] == ["--self-test"]:
        self_test()
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for name, n in count(pathlib.Path(argv[1])).items():
        print(f"{name}: {n}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
