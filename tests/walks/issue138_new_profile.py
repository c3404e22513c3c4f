#!/usr/bin/python3
"""A walk of a new profile of an existing account, by `scripts/run --windows 3`: what the new
profile is told it will and will not get, and what "It's me" on the account's first computer
then brings it.

    issue138_new_profile.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

Ada (pair-a) and Ben (pair-b) register and write to each other. The third window (pair-c) signs
in with Ada's number and the code from the service's log; its restore page is read and pictured,
and its Continue pressed. Ada's window is searched for the new device's line ("It's me"), whose
hint is read; "It's me" is pressed and confirmed. Then Ada and Ben write again, and the third
window's chat list is read for what came; then the third window confirms Ada's first computer
from its own Saved Messages, and what Ada wrote is looked for there again.

Every screen goes to FOLDER as a PNG with the windows' trees beside it; walk.txt says what each
step saw, with the time of each line, and the apps' logs are copied at the end.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import issue128_three_apps as t3  # noqa: E402

ww, conf, rpc = t3.ww, t3.conf, t3.rpc
Atspi, GLib = t3.Atspi, t3.GLib
Failure, text, wait_for, click, type_into = t3.Failure, t3.text, t3.wait_for, t3.click, t3.type_into
name_of, role_of = t3.name_of, t3.role_of
say, shot, words, Win = t3.say, t3.shot, t3.words, t3.Win

PEOPLE = [("pair-a", "+1 555 000 8381", "Ada"), ("pair-b", "+1 555 000 8382", "Ben"),
          ("pair-c", "+1 555 000 8381", "Ada again")]


def button(win, label):
    return win.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == label
                    and rpc.showing(n))


def read(win, what):
    say(f"{what}, {win.label}: says {words(win)}")


def code_for(log, phone, after):
    digits = re.sub(r"[^0-9+]", "", phone)

    def probe():
        data = Path(log).read_bytes()[after:].decode("utf-8", "replace")
        found = re.findall(rf"verification code for {re.escape(digits)}: (\d+)", data)
        return found[-1] if found else None
    return wait_for(f"a code for {phone} in the service log", probe, 60)


def sign_in_again(c, output):
    """The third window: Ada's number, the code from the log, then the restore page."""
    line = output.wait_line("run: its log, with the verification codes", 30)
    log = line.split(" is ", 1)[1].split(" (and below)", 1)[0].strip()
    after = Path(log).stat().st_size
    click(c.button(text("onboardingStart")))
    click(c.button(text("startRegisterButton")))
    type_into(c.field(text("phoneLabel")), PEOPLE[0][1])
    click(c.button(text("phoneContinue")))
    code = code_for(log, PEOPLE[0][1], after)
    time.sleep(1)
    shot("2-01-code-page", c)
    t0 = time.monotonic()
    type_into(c.field(text("codeLabel")), code)
    wait_for("the restore page's words", lambda: c.has(text("backupRestoreNoneTitle"), exact=True), 90)
    say(f"the restore page said '{text('backupRestoreNoneTitle')}' {time.monotonic() - t0:.1f} s "
        "after the code was typed")
    time.sleep(5)
    still = c.has(text("backupRestoreNoneTitle"), exact=True)
    say(f"5 s later the page is {'still there' if still else 'GONE'}")
    shot("2-02-restore-page", c)
    read(c, "the restore page")
    click(c.button(text("backupRestoreNoneContinue")))
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        try:
            if c.has(text("startChat"), exact=True) or c.has(text("newChat"), exact=True):
                break
            for label in (text("onboardingPermissionsAllow"), text("save")):
                found = button(c, label)
                if found:
                    shot(f"2-03-after-continue-{label}", c)
                    read(c, f"after Continue ({label})")
                    if label == text("save"):
                        type_into(c.field(text("profileNameLabel")), PEOPLE[2][2])
                    click(button(c, label))
                    break
        except GLib.Error:
            pass
        time.sleep(0.5)
    time.sleep(2)
    shot("2-04-new-profile-list", c)
    read(c, "the new profile's chat list")


def confirm_on(a, step="3"):
    """A window of Ada's: the line of her other device, its hint, and "It's me"."""
    t0 = time.monotonic()
    for row in (text("savedMessages"), "Ben"):
        try:
            tile = wait_for(f"the row '{row}' in {a.label}", lambda: a.find(
                lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n).startswith(row)), 30)
        except Failure:
            continue
        click(tile)
        try:
            its_me = wait_for(f"'{text('ownDeviceItsMe')}' in {row}",
                              lambda: button(a, text("ownDeviceItsMe")), 40)
        except Failure:
            say(f"no '{text('ownDeviceItsMe')}' in {row}")
            read(a, f"the chat {row}")
            t3.conf.back_to_list(a)
            continue
        say(f"'{text('ownDeviceItsMe')}' shows in {row}, {time.monotonic() - t0:.1f} s after the look began")
        hint = a.has(text("ownDeviceUnconfirmedHint"), exact=True)
        say(f"the hint under it is {'the new one' if hint else 'NOT the new one'}: "
            f"'{text('ownDeviceUnconfirmedHint')}'")
        lines = sorted({name_of(n) for n in a.all(lambda n: "device" in name_of(n).lower()
                                                   and rpc.showing(n))})
        say(f"the lines about devices in {row}: {lines}")
        shot(f"{step}-01-its-me", a)
        click(its_me)
        time.sleep(1)
        shot(f"{step}-02-its-me-dialog", a)
        read(a, "the confirmation dialog")
        yes = [n for n in a.all(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON
                                and name_of(n) == text("ownDeviceItsMe") and rpc.showing(n))]
        click(yes[-1])
        wait_for("the line without 'It's me'", lambda: not button(a, text("ownDeviceItsMe")), 30)
        say("after 'It's me' the line shows only Unlink")
        shot(f"{step}-03-confirmed", a)
        t3.conf.back_to_list(a)
        return True
    return False


def write_and_watch(writer, row, message, reader, new_profile):
    """The writer's chat row, the message sent there; then the time from its showing in the
    reader's window to its showing in the new profile's (not at all within 90 s is said)."""
    click(wait_for(f"the chat with {row} in {writer.label}", lambda: writer.find(
        lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n).startswith(row)), 60))
    type_into(writer.field(text("messageHint")), message)
    click(writer.button(text("send")))
    conf.back_to_list(writer)
    wait_for(f"'{message}' in {reader.label}", lambda: reader.has(message), 120)
    t0 = time.monotonic()
    try:
        wait_for(f"'{message}' in the new profile", lambda: new_profile.has(message), 90)
        say(f"the new profile lists '{message}' {time.monotonic() - t0:.1f} s after {reader.label} did")
    except Failure:
        say(f"the new profile does NOT list '{message}' 90 s after {reader.label} did")


def main():
    args = ww.walk_args()
    t3.OUT = args.out
    t3.LOG = t3.OUT / "walk.txt"
    home = Path(tempfile.mkdtemp(prefix="orlind-walk-138n."))
    run = launcher = xvfb = None
    started = time.monotonic()
    try:
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 f"{t3.WIDTH}x{t3.HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=rpc.end_with_this_process)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            t3.DISPLAY = ":" + r.readline().strip()
        (home / "run").mkdir(mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ORLIND_", "VEXON_", "DBUS_", "QT_", "LC_", "XDG_"))
               and k not in ("LANGUAGE", "WAYLAND_DISPLAY", "DESKTOP_SESSION", "AT_SPI_BUS_ADDRESS")}
        env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_RUNTIME_DIR=str(home / "run"), DISPLAY=t3.DISPLAY, LANG="en_US.UTF-8",
                   ORLIND_RUN_APP=args.app, ORLIND_RUN_SERVICE=args.service, ORLIND_LOCAL_PORT="0")
        run, launcher, output = ww.start_windows(args.script, 3, env, t3.OUT)
        a, b, c = (Win(f"{p[2]}'s window ({p[0]})", f) for p, f in zip(PEOPLE, conf.frames(3)))
        t3.WINS.update(a=a, b=b, c=c)
        say(f"three windows up {time.monotonic() - started:.1f} s after the start")
        for w, (_, number, name) in zip((a, b), PEOPLE[:2]):
            rpc.register(w, number, name)
        conf.chat_to(a, PEOPLE[1][1], "Hello Ben, before the new profile")
        conf.back_to_list(a)
        wait_for("Ada's message in Ben's list", lambda: b.has("Hello Ben, before the new profile"))
        say("Ada and Ben registered; Ada wrote to Ben")
        sign_in_again(c, output)
        if not confirm_on(a):
            say("Ada's window showed no 'It's me' for the new profile")
        # Ben answers in his chat with Ada: a contact's message after the new profile signed in.
        write_and_watch(b, "Ada", "Ben writes to both of Ada's computers", a, c)
        shot("4-01-after-ben-wrote")
        # Ada writes from her first computer: whether her own message reaches the new profile.
        write_and_watch(a, "Ben", "Written by Ada after It's me", b, c)
        # The new profile confirms the first computer in its own Saved Messages: what the first
        # one wrote then shows there.
        t0 = time.monotonic()
        if confirm_on(c, "6"):
            try:
                wait_for("Ada's line in the new profile", lambda: c.has("Written by Ada after It's me"), 90)
                say(f"after 'It's me' in the new profile it lists 'Written by Ada after It's me' "
                    f"{time.monotonic() - t0:.1f} s after the look for the line began")
            except Failure:
                say("the new profile does NOT list 'Written by Ada after It's me' 90 s after its own 'It's me'")
        else:
            say("the new profile showed no 'It's me' for Ada's first computer")
        write_and_watch(a, "Ben", "Ada writes once both confirmed", b, c)
        # The notifications switch where no notification service answers (the walk's desktop).
        click(b.button(text("settings")))
        try:
            wait_for("the notifications switch's words in Ben's settings",
                     lambda: b.has(text("settingsNotificationsNoService")), 30)
            say(f"Ben's settings say under '{text('settingsDesktopNotificationsShort')}': "
                f"'{text('settingsNotificationsNoService')}'")
        except Failure:
            say("Ben's settings do NOT say that no notification service answers")
        shot("5-01-settings-notifications", b)
        has_first = c.has("Hello Ben, before the new profile")
        say(f"the new profile {'lists' if has_first else 'does not list'} the message from before it signed in")
        shot("4-02-after-ada-wrote")
        read(c, "the new profile at the end")
        return 0
    except (Failure, GLib.Error) as e:
        say(f"walk failed: {e.message if isinstance(e, GLib.Error) else e}")
        if t3.DISPLAY:
            shot("failure")
        return 1
    finally:
        rpc.stop(run, group=True)
        rpc.stop(launcher)
        rpc.stop(xvfb)
        for logfile in (home / ".local/share").rglob("*.log"):
            shutil.copy(logfile, t3.OUT / f"{logfile.parent.name}-{logfile.name}")
        shutil.rmtree(home, ignore_errors=True)
        say(f"walk ended after {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
