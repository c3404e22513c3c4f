#!/usr/bin/env python3
"""Holds the app's folders to one direction, as the core's layers are.

Each top folder of app/src is a floor; the files at the top of app/src (app.h,
kept_alive.h, ...) are the assembly, "app", and app/host is the program. A file
includes its own floor and the floors below it:

    host > app > demo > features > the middle floors > data > design, bridge > shell > l10n

and the folders of a floor cut into parts (features/, data/, calls/) by the order of its table in
floors.PARTS. Between the middle floors (floors.py) an include goes sideways only where a row of
SIDEWAYS says so. The upward includes that are still there are listed in
upward_includes.txt, which may only shrink: an upward include not listed is a
finding, and so is a listed one that is gone, so the list stays exact.

Usage: check_folders.py <repository root>              exit 1 on a finding
       check_folders.py --probe <repository root> <probe>...
           the tree with each probe file put where its first line says ("// at: <path>");
           a probe whose second line is "// refused" must be found, "// allowed" must not
       check_folders.py --self-test
"""
import pathlib
import re
import sys
import tempfile

from floors import FLOORS, INCLUDE, PARTS, SIDEWAYS_LINKS, floor_of, part_of, resolve, sources, target_floor

# (including floor, included path prefix): the sideways includes between the middle floors.
SIDEWAYS = {
    ("secretary", "calls/"): "the secretary answers, holds and places calls",
    ("secretary", "pushes/push_service.h"): "the secretary wakes on a push",
    ("secretary", "pushes/push_registration.h"): "the secretary registers for pushes",
    ("secretary", "secretary_call/"): "the secretary runs a forwarded call's engine",
    ("secretary", "model_clients/"): "the secretary and its chat talk to a language model",
    ("secretary_call", "model_clients/"): "a call's turns are answered by a language model",
    ("updates", "calls/"): "an update waits until no call is on",
    ("pushes", "updates/update_service.h"): "an update's push starts the silent update",
    ("sign_out", "secretary/secretary_duty.h"): "signing out ends the secretary's duty first",
    ("sign_out", "pushes/push_registration.h"): "signing out signs the calls' pushes out",
}
ALLOW_LIST = pathlib.Path(__file__).with_name("upward_includes.txt")
# The messaging session whole, and the holder that builds and replaces it: only the session's
# own folder, the demo (a session itself) and the assembly that chooses between them take
# them. Everything else takes the session's ports and facts (data/messaging/session_ports.h).
SESSION_WHOLE = ("src/data/messaging/messaging_repository.h", "src/data/messaging/messaging_providers.h",
                 "src/data/messaging/core_messaging_repository.h")
SESSION_NAMES = re.compile(r"\b(MessagingRepository(?:Holder)?|messagingRepositoryProvider|RepositoryWatcher)\b")


def owns_session(rel):
    """Whether app/`rel` may take the messaging session whole."""
    return rel.startswith(("src/data/messaging/", "src/demo/")) or floor_of(rel) in ("app", "host")


def session_whole(rel, target, exists):
    """("whole", why) when app/`rel` includes the session whole and may not, else None."""
    if owns_session(rel) or resolve(rel, target, exists) not in SESSION_WHOLE:
        return None
    return ("whole", f"{rel} includes {target}, the messaging session whole: take its ports "
                     "(data/messaging/session_ports.h)")


def judge(rel, target, exists):
    """("up" | "sideways" | "unknown", why) when the include goes against the order, else None."""
    mine = floor_of(rel)
    theirs = target_floor(rel, target, exists)
    if theirs == mine and mine in PARTS:
        # Between two parts of one floor, by the floor's own order; no sideways rows.
        order, within = PARTS[mine], f"{mine}/"
        mine, theirs = part_of(rel), part_of(resolve(rel, target, exists) or "")
        if mine is None or theirs is None:
            return None
        return against(order, within, mine, theirs, target, False)
    if theirs is None:
        return None
    sideways = any(mine == f and target.startswith(p) for f, p in SIDEWAYS)
    return against(FLOORS, "", mine, theirs, target, sideways)


def against(order, within, mine, theirs, target, sideways):
    """The verdict on folder `mine` (of `within`) including `target` of folder `theirs`."""
    if theirs == mine:
        return None
    name = lambda folder: f"{within}{folder}/" if folder else f"the top of {within}"
    for floor in (mine, theirs):
        if floor not in order:
            return ("unknown", f"{name(floor)} is on no floor of the order")
    if order[theirs] > order[mine]:
        return ("up", f"{name(mine)} includes {target}, of the floor above it ({name(theirs)})")
    if order[theirs] == order[mine] and not sideways:
        return ("sideways", f"{name(mine)} includes {target} of {name(theirs)} with no row that allows it")
    return None


def scan(root, extra=()):
    """Every include against the order: (app/<file>, line, include, kind, why)."""
    app = root / "app"
    extra = dict(extra)
    files = list(sources(app)) + [(rel, text) for rel, text in extra.items()]
    exists = lambda rel: rel in extra or (app / rel).is_file()
    found = []
    for rel, text in files:
        for m in INCLUDE.finditer(text):
            verdict = judge(rel, m.group(1), exists) or session_whole(rel, m.group(1), exists)
            if verdict:
                line = text.count("\n", 0, m.start()) + 1
                found.append((f"app/{rel}", line, m.group(1)) + verdict)
        if owns_session(rel):
            continue
        for m in SESSION_NAMES.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            found.append((f"app/{rel}", line, m.group(1), "whole",
                          f"names {m.group(1)}, the messaging session whole: take its ports "
                          "(data/messaging/session_ports.h)"))
    return found


def read_allow_list(path=ALLOW_LIST):
    rows = []
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            rows.append(tuple(part.strip() for part in line.split(": ", 1)))
    return rows


def findings(root, allowed, extra=()):
    problems = []
    left = list(allowed)
    for file, line, target, kind, why in scan(root, extra):
        if kind == "up" and (file, target) in left:
            left.remove((file, target))
            continue
        problems.append(f"{file}:{line}: {why}")
    for file, target in left:
        problems.append(f"{file}: no longer includes {target}: take it off {ALLOW_LIST.name}")
    return problems


def probe(root, paths, allowed, findings=findings, skip=0):
    """Each probe's verdict as its second line expects it; the messages of those that differ.
    `findings` judges the tree with the probe in it; the probe's text leaves out its first
    `skip` lines."""
    wrong = []
    for path in paths:
        lines = pathlib.Path(path).read_text().splitlines()
        at = lines[0].removeprefix("// at: ").strip()
        refused = lines[1].strip() == "// refused"
        text = "\n".join(lines[skip:]) + "\n"
        got = findings(root, allowed, [(at.removeprefix("app/"), text)])
        hit = [p for p in got if p.startswith(at + ":")]
        if bool(hit) != refused or len(got) != len(hit):
            wrong.append(f"{path}: expected {'refused' if refused else 'allowed'}, found {got or 'nothing'}")
    return wrong


def self_test():
    tree = {"src/app.h", "src/shell/router.h", "src/data/account_state.h", "src/features/chats/chat.h",
            "src/calls/call_host.h", "src/calls/group/group.h", "src/model_clients/model_client.h",
            "src/secretary/secretary_duty.h",
            "src/pushes/push_service.h", "src/sign_out/sign_out.h", "src/design/tokens.h",
            "src/bridge/bridge.h", "src/l10n/l10n.h", "src/widgets/w.h", "src/shell/local.h",
            "src/features/groups/group.h", "src/features/settings/setting.h", "src/features/polls/poll.h",
            "src/features/chats/bots/bot.h", "src/data/account/account.h", "src/data/messaging/chat.h",
            "src/data/router.h"}
    exists = tree.__contains__
    cases = [
        # (file under app/, include, verdict)
        ("src/shell/router.cpp", "features/chats/chat.h", "up"),
        ("src/data/x.cpp", "app.h", "up"),
        ("src/shell/x.h", "data/account_state.h", "up"),
        ("src/l10n/x.cpp", "shell/router.h", "up"),
        ("src/shell/x.cpp", "orlind_bridge_gen/api.h", "up"),
        ("src/design/x.cpp", "bridge/bridge.h", "sideways"),
        ("src/calls/x.cpp", "model_clients/model_client.h", "sideways"),
        ("src/calls/x.cpp", "sign_out/sign_out.h", "sideways"),
        ("src/secretary/x.cpp", "pushes/push_service.h", None),
        ("src/sign_out/x.cpp", "secretary/secretary_duty.h", None),
        ("src/secretary/x.cpp", "sign_out/sign_out.h", "sideways"),
        ("src/shell/x.cpp", "widgets/w.h", "unknown"),
        ("src/secretary/x.cpp", "calls/group/group.h", None),
        ("src/updates/x.cpp", "secretary/secretary_duty.h", "sideways"),
        ("src/shell/x.cpp", "local.h", None),
        ("src/shell/x.cpp", "l10n_catalogue.h", None),
        ("src/features/chats/x.cpp", "calls/call_host.h", None),
        ("src/app.cpp", "features/chats/chat.h", None),
        ("host/main.cpp", "app.h", None),
        ("src/data/x.cpp", "QObject", None),
        # Inside features/, by the features' order.
        ("src/features/chats/x.cpp", "features/groups/group.h", "up"),
        ("src/features/groups/x.cpp", "features/chats/chat.h", None),
        ("src/features/groups/x.cpp", "features/settings/setting.h", "sideways"),
        ("src/features/chats/x.cpp", "features/polls/poll.h", "unknown"),
        ("src/features/chats/x.cpp", "bots/bot.h", None),
        ("src/features/chats/bots/x.cpp", "features/chats/chat.h", None),
        # Inside data/, by its parts' order; its top files are a part too.
        ("src/data/account/x.cpp", "data/messaging/chat.h", "up"),
        ("src/data/messaging/x.cpp", "data/account/account.h", None),
        ("src/data/account/x.cpp", "data/router.h", "up"),
        ("src/data/x.cpp", "data/messaging/chat.h", None),
        ("src/data/location/x.cpp", "data/account/account.h", "sideways"),
        ("src/data/polls/x.cpp", "data/account/account.h", "unknown"),
        ("src/calls/x.cpp", "data/router.h", None),
    ]
    # The messaging session whole: its folder, the demo and the assembly only.
    whole_tree = tree | set(SESSION_WHOLE) | {"src/data/messaging/session_ports.h"}
    for rel, target, kind in [
        ("src/features/chats/x.cpp", "data/messaging/messaging_providers.h", "whole"),
        ("src/data/media/x.h", "data/messaging/messaging_repository.h", "whole"),
        ("src/features/chats/x.cpp", "data/messaging/session_ports.h", None),
        ("src/data/messaging/x.cpp", "messaging_providers.h", None),
        ("src/demo/x.cpp", "data/messaging/core_messaging_repository.h", None),
        ("src/app.cpp", "data/messaging/messaging_providers.h", None),
    ]:
        got = session_whole(rel, target, whole_tree.__contains__)
        assert (got and got[0]) == kind, (rel, target, kind, got)
    # A sideways include needs its floors' sideways link, or it would not link.
    for floor, prefix in SIDEWAYS:
        assert (floor, prefix.split("/")[0]) in SIDEWAYS_LINKS, (floor, prefix)
    for rel, target, kind in cases:
        got = judge(rel, target, exists)
        assert (got and got[0]) == kind, (rel, target, kind, got)
    # The tree's findings: an include in either form, less the allowed ones; an allowed one
    # that is gone is a finding too.
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        for rel, text in {"src/app.h": "", "src/shell/state/b.h": '#include <QObject>\n  #  include <calls/c.h>\n',
                          "src/calls/c.h": "", "src/data/media/m.cpp": '#include "app.h"\n',
                          "src/features/chats/a.cpp": '#include "shell/state/b.h"\n'}.items():
            (root / "app" / rel).parent.mkdir(parents=True, exist_ok=True)
            (root / "app" / rel).write_text(text)
        got = findings(root, [("app/src/data/media/m.cpp", "app.h")])
        assert got == ["app/src/shell/state/b.h:2: shell/ includes calls/c.h, of the floor above it (calls/)"], got
        got = findings(root, [("app/src/data/media/m.cpp", "app.h"), ("app/src/shell/state/b.h", "calls/c.h"),
                              ("app/src/shell/x.cpp", "app.h")])
        assert got == ["app/src/shell/x.cpp: no longer includes app.h: take it off upward_includes.txt"], got
        # Naming the session whole is a finding outside its owners, with or without an include.
        named = [("src/features/chats/n.cpp", "void f(MessagingRepositoryHolder& h);\n"),
                 ("src/demo/d.cpp", "MessagingRepository* r;\n"),
                 ("src/features/chats/ok.cpp", "MessagingRepositoryHolderish x; SessionPort<ChatListPort> p;\n")]
        got = findings(root, [("app/src/data/media/m.cpp", "app.h"), ("app/src/shell/state/b.h", "calls/c.h")], named)
        assert got == ["app/src/features/chats/n.cpp:1: names MessagingRepositoryHolder, the messaging session "
                       "whole: take its ports (data/messaging/session_ports.h)"], got
    print("self-test passed")


def main():
    args = sys.argv[1:]
    if args == ["--self-test"]:
        self_test()
        return 0
    if args[:1] == ["--probe"]:
        problems = probe(pathlib.Path(args[1]), args[2:], read_allow_list())
    else:
        problems = findings(pathlib.Path(args[0]), read_allow_list())
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
