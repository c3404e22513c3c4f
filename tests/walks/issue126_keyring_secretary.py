#!/usr/bin/python3
"""A walk through the running app, by the README's `scripts/run --pair`, of three roads: a start
from outside a terminal on accounts that live in another keyring (what the lock panel and the
keyring page say and offer, and what their buttons do), the windows that must show nothing of a
signed-in account meanwhile, and the Secretary chat's way back.

    issue126_keyring_secretary.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

One home is kept over three starts, each in a process of its own (the accessibility library
binds itself to one bus for the life of a process), as tests/walks/issue111_a.py does, whose
session and helpers are used here:

1. From a terminal (a pty, so `scripts/run` keeps its keyring and asks its password): Ada and
   Ben register, write to each other, and Ada turns the app lock on.
2. Without a terminal: `scripts/run` gives the windows a throw-away keyring, which holds neither
   account. Ada's window (locked) and Ben's window are read and pictured as they come up; on each
   "Try again", "I no longer have that keyring" (and its Cancel) are pressed, the Chats and
   Settings buttons of a signed-in screen are looked for, and "Quit Orlind" closes each window.
3. From a terminal again, the real keyring: Ada unlocks with her passcode and both chat lists
   are read for the chats and messages of the first start. Ben opens Chats → Secretary and leaves
   it by its back arrow, then opens it again and leaves it by Escape.

Every screen is kept in FOLDER as a PNG with the two windows' trees beside it (NAME-tree-a.txt,
NAME-tree-b.txt); walk.txt says what each step saw, run-output*.txt is the script's output and
the apps' start-up logs are copied at the end. The programs are taken as built (ORLIND_RUN_APP /
ORLIND_RUN_SERVICE): point --app and --service at a newer build to walk it again.
"""
import argparse
import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
_loader = importlib.machinery.SourceFileLoader("issue111_a", str(HERE / "issue111_a.py"))
_spec = importlib.util.spec_from_loader("issue111_a", _loader)
w = importlib.util.module_from_spec(_spec)
_loader.exec_module(w)
rpc = w.rpc
Atspi, GLib = rpc.Atspi, rpc.GLib
Failure, text, wait_for, name_of, role_of = rpc.Failure, rpc.text, rpc.wait_for, rpc.name_of, rpc.role_of
say, has, by_name = w.say, w.has, w.by_name

PASSWORD = "walk-keyring-126"
PASSCODE = "1470"
FROM_B = "Ben's answer before the restart"
STEPS = {}


def step(fn):
    STEPS[fn.__name__] = fn
    return fn


def shot(name):
    """The screen as a PNG, and both windows' trees beside it."""
    w.shot(f"{name}.png")
    for i, win in enumerate(w.S.wins):
        try:
            win.dump(Path(w.ARGS.out) / f"{name}-tree-{'ab'[i]}.txt")
        except GLib.Error:
            pass


def buttons(win):
    return sorted({name_of(n) for n in rpc.nodes(win.frame)
                   if role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) and rpc.showing(n)})


def words(win):
    """What a window says: its labels' and headings' names, in tree order."""
    return [name_of(n) for n in rpc.nodes(win.frame)
            if role_of(n) in (Atspi.Role.LABEL, Atspi.Role.STATIC, Atspi.Role.HEADING,
                              Atspi.Role.ALERT, Atspi.Role.PARAGRAPH) and name_of(n)]


def signed_in_controls(win):
    """The tab bar's destinations, which only a signed-in shell shows."""
    return [t for t in (text("chats"), "Settings", "Calls", "Contacts")
            if win.find(lambda n, t=t: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == t)]


def window_gone(win):
    try:
        win.frame.clear_cache()
        return win.frame.get_child_count() == 0 or not rpc.showing(win.frame)
    except GLib.Error:
        return True


# ---- start 1: from a terminal ----------------------------------------------------------------

@step
def first_start():
    a, b = w.S.wins
    rpc.register(a, rpc.NUMBER_A, rpc.NAME_A)
    rpc.register(b, rpc.NUMBER_B, rpc.NAME_B)
    rpc.chat(a, b)
    rpc.type_into(b.field(text("messageHint")), FROM_B)
    w.press(b, text("send"))
    wait_for("Ben's answer in Ada's window", lambda: has(a, FROM_B, exact=False), 60)
    shot("1-01-chats-written")
    say("start 1: Ada and Ben registered and wrote to each other")
    # Ada's app lock on.
    w.click_at(24, 32)  # Ada's back arrow (nameless)
    time.sleep(1)
    rpc.click(w.settings_row(a, "App lock", 0))
    # The page's own switch row sits at its top; Settings' row of the same name stays in
    # the tree beneath it.
    row = wait_for("the App lock page's switch row", lambda: a.find(
        lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == "App lock"
        and 0 < n.get_extents(Atspi.CoordType.SCREEN).y < 150), 20)
    rpc.click(row)
    w.digits(a, PASSCODE)
    time.sleep(1.2)
    w.digits(a, PASSCODE)
    by_name(a, "Lock now", roles=[Atspi.Role.LIST_ITEM], seconds=20)
    shot("1-02-ada-app-lock-on")
    say("start 1: Ada's app lock is on")


@step
def close():
    w.S.close_windows()


# ---- start 2: without a terminal, a throw-away keyring ---------------------------------------

@step
def foreign_keyring():
    a, b = w.S.wins
    time.sleep(4)
    shot("2-01-throwaway-start")
    for win in (a, b):
        say(f"start 2, {win.label}: says {words(win)}")
        say(f"start 2, {win.label}: buttons {buttons(win)}")
        say(f"start 2, {win.label}: signed-in tab bar buttons shown: {signed_in_controls(win)}")
    # Ada's lock panel: the passcode typed, as a person would first try.
    if w.locked(a):
        w.click_at(320, 115)
        time.sleep(0.3)
        w.digits(a, PASSCODE)
        time.sleep(2)
        shot("2-02-ada-passcode-typed")
        say(f"start 2, Ada after her passcode: says {words(a)}; buttons {buttons(a)}")
        forgot = a.find(lambda n: name_of(n) == text("appLockForgot") and rpc.showing(n))
        if forgot:
            rpc.click(forgot)
            time.sleep(1)
            shot("2-03-ada-forgot-panel")
            say(f"start 2, Ada's 'Forgot passcode?' panel: says {words(a)}; buttons {buttons(a)}")
    lost_road(a, "ada", "2-04")
    # Ben's page: Try again, and the lost-keyring road.
    retry = b.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == text("retry"))
    if retry:
        t0 = time.monotonic()
        rpc.click(retry)
        time.sleep(2)
        shot("2-05-ben-try-again")
        say(f"start 2, Ben pressed '{text('retry')}': {time.monotonic() - t0:.1f} s later says "
            f"{words(b)}; buttons {buttons(b)}")
    else:
        say(f"start 2, Ben shows no '{text('retry')}'")
    lost_road(b, "ben", "2-06")
    # Item 2: nothing of the account is reachable from Ben's window: Escape, Alt+Left and the
    # keyboard's Settings shortcut leave the page where it is.
    for label, keys in (("Escape", [(0xff1b, None)]), ("Alt+Left", [(0xffe9, "press"), (0xff51, None), (0xffe9, "release")]),
                        ("Ctrl+comma", [(0xffe3, "press"), (0x2c, None), (0xffe3, "release")])):
        rpc.click(by_name(b, text("keyringTitle"), seconds=10))
        for sym, kind in keys:
            t = {None: Atspi.KeySynthType.SYM, "press": Atspi.KeySynthType.PRESS,
                 "release": Atspi.KeySynthType.RELEASE}[kind]
            if kind:
                Atspi.generate_keyboard_event(sym_code(sym), None, t)
            else:
                Atspi.generate_keyboard_event(sym, None, t)
        time.sleep(1.5)
        say(f"start 2, Ben after {label}: signed-in buttons {signed_in_controls(b)}, "
            f"keyring page still shown: {bool(has(b, text('keyringTitle')))}")
    shot("2-07-ben-after-keys")
    # Quit from each window.
    for win, name in ((a, "ada"), (b, "ben")):
        # The lock panel keeps its Quit behind "Forgot passcode?".
        forgot = win.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON
                          and name_of(n) == text("appLockForgot") and rpc.showing(n))
        if forgot:
            rpc.click(forgot)
            time.sleep(1)
        quit_button = win.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON
                               and name_of(n) == text("keyringQuit"))
        if not quit_button:
            say(f"start 2, {win.label} offers no '{text('keyringQuit')}'")
            continue
        t0 = time.monotonic()
        rpc.click(quit_button)
        try:
            wait_for(f"{win.label} closed", lambda: window_gone(win), 20)
            say(f"start 2, {win.label}: '{text('keyringQuit')}' closed the window in "
                f"{time.monotonic() - t0:.1f} s")
        except Failure:
            say(f"start 2, {win.label}: '{text('keyringQuit')}' did not close the window in 20 s")
        shot(f"2-08-after-quit-{name}")
    try:
        w.S.run.wait(60)
        say(f"start 2: the script ended with {w.S.run.returncode} once both windows had quit")
    except subprocess.TimeoutExpired:
        say("start 2: the script still runs 60 s after both Quit presses")


KEYCODES = {0xffe9: 64, 0xffe3: 37}  # Alt_L and Control_L on Xvfb's keymap


def sym_code(sym):
    return KEYCODES[sym]


def lost_road(win, name, tag):
    """'I no longer have that keyring', what its second step says and offers, and its Cancel."""
    lost = win.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == text("keyringLost"))
    if not lost:
        say(f"start 2, {win.label} offers no '{text('keyringLost')}'")
        return
    rpc.click(lost)
    time.sleep(1)
    shot(f"{tag}-{name}-lost-keyring")
    say(f"start 2, {win.label} after '{text('keyringLost')}': says {words(win)}; buttons {buttons(win)}")
    cancel = win.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == text("cancel"))
    if cancel:
        rpc.click(cancel)
        time.sleep(1)
        shot(f"{tag}-{name}-lost-keyring-cancelled")
        say(f"start 2, {win.label} after Cancel: says {words(win)}; buttons {buttons(win)}")


# ---- start 3: from a terminal again ----------------------------------------------------------

@step
def home_again():
    a, b = w.S.wins
    time.sleep(4)
    shot("3-01-terminal-start")
    say(f"start 3: Ada locked: {bool(w.locked(a))}; Ben says {words(b)}")
    if w.locked(a):
        w.click_at(320, 115)
        time.sleep(0.3)
        w.digits(a, PASSCODE)
        wait_for("Ada open", lambda: not w.locked(a), 20)
    for win, other in ((a, "Ben"), (b, "Ada")):
        row = wait_for(f"the chat with {other} in {win.label}", lambda win=win, other=other: win.find(
            lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == other), 60)
        say(f"start 3, {win.label}: the chat with {other} is listed, last line "
            f"'{rpc.description_of(row)}'; 'Could not load' shown: "
            f"{bool(has(win, 'Could not load', exact=False))}")
    shot("3-02-chat-lists")
    rpc.click(a.find(lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == "Ben"))
    wait_for("both messages in Ada's chat", lambda: has(a, rpc.MESSAGE) and has(a, FROM_B), 30)
    shot("3-03-ada-chat-history")
    say(f"start 3: Ada's chat with Ben shows '{rpc.MESSAGE}' and '{FROM_B}'")


@step
def secretary():
    a, b = w.S.wins
    for way in ("arrow", "escape"):
        tile = by_name(b, text("secretaryTitle"), roles=[Atspi.Role.LIST_ITEM, Atspi.Role.PUSH_BUTTON])
        rpc.click(tile)
        wait_for("the Secretary chat", lambda: has(b, text("messageHint")) or
                 b.find(lambda n: rpc.editable(n)), 20)
        time.sleep(1.5)
        shot(f"3-04-secretary-open-{way}")
        say(f"start 3, Ben opened Chats → Secretary: buttons {buttons(b)}; tab bar "
            f"{signed_in_controls(b)}")
        t0 = time.monotonic()
        if way == "arrow":
            back = b.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == text("back"))
            if back:
                rpc.click(back)
            else:
                say("start 3: the Secretary chat's back arrow has no accessible name; clicked where it is drawn")
                w.click_at(664, 32)
        else:
            w.click_at(960, 300)  # into the chat, so the window has the keys
            time.sleep(0.5)
            w.key(0xff1b)
        try:
            wait_for("Ben's chat list", lambda: b.find(
                lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == "Ada"), 10)
            say(f"start 3: the Secretary chat's {way} went back to the chat list "
                f"{time.monotonic() - t0:.1f} s after the press")
        except Failure:
            say(f"start 3: the Secretary chat's {way} did NOT go back to the chat list")
        time.sleep(1)
        shot(f"3-05-secretary-after-{way}")


def session_main(args):
    w.ARGS = args
    w.LOG = str(Path(args.out) / "walk.txt")
    w.S = w.Session(args)
    try:
        w.S.start()
        for name in [s for s in (args.steps or "").split(",") if s]:
            say(f"step {name}")
            try:
                STEPS[name]()
            except (Failure, GLib.Error) as e:
                say(f"step {name} failed: {e}")
                shot(f"fail-{name}")
        return 0
    finally:
        w.S.stop()


def walk_starts(args, script, starts, prefix):
    """Runs `starts` (steps, keyring password or None for no terminal, what it is) one after
    another over one home, each as a session process of `script`."""
    out = Path(args.out)
    w.LOG = str(out / "walk.txt")
    home = Path(tempfile.mkdtemp(prefix=prefix))
    xvfb = None
    me = [sys.executable, str(Path(script).resolve())]
    common = ["--script", args.script, "--app", args.app, "--service", args.service,
              "--out", args.out, "--home", str(home)]
    try:
        xvfb, display = rpc.start_xvfb()
        say(f"walk: home {home}, display {display}")
        for steps, password, what in starts:
            say(f"walk: start {what}")
            cmd = me + ["session"] + common + ["--display", display, "--steps", ",".join(steps)]
            if password:
                cmd += ["--password", password]
            done = subprocess.run(cmd, timeout=1200)
            if done.returncode:
                say(f"walk: that start ended with {done.returncode}")
        for log in (home / ".local/share").rglob("*.log"):
            shutil.copy(log, out / f"{log.parent.name}-{log.name}")
        return 0
    finally:
        rpc.stop(xvfb)
        shutil.rmtree(home, ignore_errors=True)


def walk_main(args):
    return walk_starts(args, __file__, [
        (["first_start", "close"], PASSWORD, "1: from a terminal, new accounts"),
        (["foreign_keyring"], None, "2: without a terminal (a throw-away keyring)"),
        (["home_again", "secretary", "close"], PASSWORD, "3: from a terminal, the real keyring"),
    ], "orlind-walk-126.")


def main(walk=None):
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="mode")
    for mode in ("walk", "session"):
        p = sub.add_parser(mode)
        p.add_argument("--script", default=str(ROOT / "scripts" / "run"))
        p.add_argument("--app", required=True)
        p.add_argument("--service", required=True)
        p.add_argument("--out", required=True)
        if mode == "session":
            p.add_argument("--home", required=True)
            p.add_argument("--display", required=True)
            p.add_argument("--password")
            p.add_argument("--steps")
    argv = sys.argv[1:]
    if not argv or argv[0] not in ("walk", "session"):
        argv = ["walk"] + argv
    args = ap.parse_args(argv)
    args.extra_env = None
    args.serve = None
    Path(args.out).mkdir(parents=True, exist_ok=True)
    if args.mode == "session":
        return session_main(args)
    out = Path(args.out)
    # What an earlier walk left; a console log the caller writes into the folder stays.
    for old in list(out.glob("*.png")) + list(out.glob("*.txt")) + list(out.glob("*.log")):
        if old.name != "console.txt":
            old.unlink()
    return (walk or walk_main)(args)


if __name__ == "__main__":
    sys.exit(main())
