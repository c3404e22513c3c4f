#!/usr/bin/python3
"""Disappearing messages in a group and on the reader's unread copy, and messages to a contact
who logged out and signed in again, walked in the two windows of `scripts/run --pair` against
the local service.

    issue138_timers_new_device.py --script scripts/run --app APP --service SERVICE --out FOLDER [--serve DIR]

Ada and Ben register in the two windows and Ada writes to Ben. Ada makes a group with Ben from
New chat → New group. Then:

1. The group's timer: on the group's info page Ada chooses Disappearing messages → After
   sending (2 minutes) → Done, then After reading (5 seconds) → Done, then Off. What the page
   shows after each choice, whether the error snack came, and the notice lines in Ben's copy of
   the group are written down.
2. The reader's unread copy: with the group at "After sending, 2 minutes", Ada posts a line
   while Ben stays on his chat list. The times at which Ada's copy and Ben's unread one (his
   list's last line) are gone are taken.
3. A contact who logs out: Ben logs out in Settings ("Log out on this device"). Ada sends a
   line to Ben and one to the group; the status each shows is read. Ben signs in again with his
   number and the code from the service's log. The times until Ben's window shows each line and
   until Ada's status for each shows delivered are taken, Ada's app running all along.

The windows are driven through their accessibility trees with the helpers of run_pair_chat.py
and issue114_conference.py. Each step leaves a PNG of both windows and their trees in FOLDER,
and what it saw in FOLDER/walk.txt. `--serve DIR` stops after the group is made and runs the
Python files dropped in DIR instead, to look around by hand.
"""
import argparse
import re
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import walk_windows as ww  # noqa: E402

Atspi, Failure, text, wait_for, click, type_into = (ww.Atspi, ww.Failure, ww.text, ww.wait_for,
                                                   ww.click, ww.type_into)
name_of, description_of, role_of, extents, say = (ww.name_of, ww.description_of, ww.role_of,
                                                  ww.extents, ww.say)
NUMBER_A, NUMBER_B = ww.pair.NUMBER_A, ww.pair.NUMBER_B
GROUP = "Walk 138 group"
SEEN = []
STATUS_KEYS = ("statusSending", "statusSent", "statusDelivered", "statusRead", "statusFailed")


def result(step, ok, seen):
    SEEN.append((step, ok))
    say(f"[{'seen' if ok else 'NOT SEEN'}] {step}: {seen}")


def fmt(key, **values):
    words = text(key)
    if isinstance(words, dict):
        words = words.get("text") or words.get("other")
    for k, v in values.items():
        words = words.replace("{" + k + "}", v)
    return words


def clock():
    return time.strftime("%H:%M:%S", time.gmtime())


def to_list(win):
    """The chat list, from a chat page or where it already shows."""
    if win.all(lambda n: name_of(n) == text("chats") and role_of(n) == Atspi.Role.PUSH_BUTTON
               and extents(n)[2] > 0):
        return
    ww.conf.back_to_list(win)


def make_group(s, a):
    to_list(a)
    click(a.button(text("newChat")))
    click(a.named(text("groupNew"), role=Atspi.Role.LIST_ITEM))
    click(a.named(ww.pair.NAME_B, role=Atspi.Role.LIST_ITEM))
    click(a.named(text("groupNext"), exact=False, role=Atspi.Role.PUSH_BUTTON))
    type_into(a.field(text("groupNameLabel")), GROUP)
    click(a.button(text("groupCreate")))
    wait_for("the new group's chat", lambda: a.has(GROUP))
    time.sleep(1)
    s.both("01_group_made")


def choose_timer(s, a, mode_key, stem):
    """On the group's info page: Disappearing messages → the mode → Done."""
    click(a.named(text("timerMenu"), exact=False, role=Atspi.Role.LIST_ITEM))
    time.sleep(1)
    click(a.named(text(mode_key), role=Atspi.Role.LIST_ITEM))
    time.sleep(0.5)
    s.shot(f"{stem}_sheet.png", a)
    click(a.button(text("done")))
    say(f"Ada chose '{text(mode_key)}' at {clock()}")
    time.sleep(2)
    s.both(stem)


def timer_row(a):
    row = a.named(text("timerMenu"), exact=False, role=Atspi.Role.LIST_ITEM)
    return f"{name_of(row)} | {description_of(row)}"


def open_info(a):
    click(a.button(text("groupInfoTitle")))
    a.named(text("timerMenu"), exact=False)
    time.sleep(1)


def group_timer(s, a, b):
    open_info(a)
    for mode, stem, want in (
            ("timerModeSend", "02_after_sending", fmt("timerMinutes", count="2")),
            ("timerModeRead", "03_after_reading",
             fmt("timerAfterReading", time=fmt("timerSeconds", count="5"))),
            ("timerOff", "04_off", text("timerOff"))):
        choose_timer(s, a, mode, stem)
        err = a.has(text("errServer"), exact=True)
        shown = timer_row(a)
        # The row's second line is drawn but not on the accessibility tree: the picture shows it.
        result(f"group timer: {text(mode)}", not err,
               f"error snack {'shown' if err else 'not shown'}; the row should read '{want}' "
               f"(the tree gives '{shown}'; {stem}.png)")
    click(a.button(text("back")))
    time.sleep(1.5)
    to_list(b)
    click(b.named(GROUP, exact=False, role=Atspi.Role.LIST_ITEM))
    time.sleep(2)
    s.both("05_notices")
    lines = [name_of(n) for n in b.all(lambda n: "disappear" in name_of(n) and extents(n)[2] > 0)]
    result("Ben sees the timer's notices", len(lines) >= 3, f"Ben's group chat shows {lines} (05_notices.png)")
    to_list(b)


def unread_copy(s, a, b):
    """Ada posts under "After sending, 2 minutes"; Ben stays on his list."""
    open_info(a)
    choose_timer(s, a, "timerModeSend", "06_timer_for_copy")
    click(a.button(text("back")))
    time.sleep(1.5)
    line = "Gone two minutes after sending"
    type_into(a.field(text("messageHint")), line)
    click(a.button(text("send")))
    sent = time.monotonic()
    say(f"Ada posted '{line}' at {clock()}")
    wait_for(f"'{line}' in Ben's list", lambda: b.has(line), 60)
    s.both("07_posted")
    gone = {}
    # Both windows are read every half second; around the timer's end each reading is written
    # down and both trees are kept, so one odd reading cannot decide.
    dumps = [100, 115, 119, 122, 125, 130, 140, 160]
    while time.monotonic() < sent + 200 and (len(gone) < 2 or time.monotonic() < sent + 131):
        now = time.monotonic() - sent
        try:
            ada_has, ben_has = a.has(line, exact=True), b.has(line)
            if "ada" not in gone and not ada_has:
                gone["ada"] = now
            if "ben" not in gone and not ben_has:
                gone["ben"] = now
            if 110 <= now <= 135 or (dumps and now >= dumps[0]):
                say(f"{clock()} (+{now:.1f} s): Ada's window {'shows' if ada_has else 'lacks'} "
                    f"the line, Ben's {'shows' if ben_has else 'lacks'} it")
            if dumps and now >= dumps[0]:
                s.both(f"08_{dumps.pop(0)}s")
        except ww.GLib.Error:
            pass
        time.sleep(0.5)
    s.both("08_after_two_minutes")
    ada, ben = gone.get("ada"), gone.get("ben")
    result("the unread copy goes when the sender's does",
           ada is not None and ben is not None and abs(ada - ben) < 15 and 100 < ben < 150,
           f"Ada's copy went {ada and round(ada)} s after the send, Ben's unread copy "
           f"{ben and round(ben)} s after it (07_posted.png, 08_*s.png, 08_after_two_minutes.png)")
    open_info(a)
    choose_timer(s, a, "timerOff", "09_timer_off_again")
    click(a.button(text("back")))
    time.sleep(1.5)


def code_for(service_log, phone, after):
    def probe():
        data = Path(service_log).read_bytes()[after:].decode("utf-8", "replace")
        found = re.findall(rf"verification code for {re.escape(phone)}: (\d+)", data)
        return found[-1] if found else None
    return wait_for(f"a code for {phone} in the service log", probe, 60)


def status_of(win, line):
    """The status under an own line, as the tree names its time label ("01:21, Delivered")."""
    words = [text(k) for k in STATUS_KEYS]
    marks = win.all(lambda n: name_of(n).split(", ")[-1] in words and extents(n)[2] > 0)
    target = win.all(lambda n: name_of(n) == line and extents(n)[2] > 0)
    if not marks or not target:
        return None
    y = extents(target[-1])[1] + extents(target[-1])[3]
    best = min(marks, key=lambda n: abs(extents(n)[1] - y))
    return name_of(best).split(", ")[-1] if abs(extents(best)[1] - y) < 60 else None


def reached(status):
    return status in (text("statusDelivered"), text("statusRead"))


def open_chat(win, name):
    to_list(win)
    click(win.named(name, exact=False, role=Atspi.Role.LIST_ITEM))
    win.field(text("messageHint"))
    time.sleep(1)


def settings_row(win, label):
    """A row of the Settings page, scrolled to with the wheel until it shows whole."""
    fx, fy, fw, fh = extents(win.frame)
    for _ in range(40):
        for n in win.all(lambda n: name_of(n) == label and extents(n)[2] > 0):
            x, y, w, h = extents(n)
            if y >= fy + 64 and y + h <= fy + fh - 80:
                return n
        Atspi.generate_mouse_event(fx + 320, fy + 400, "b5c")
        time.sleep(0.3)
    raise Failure(f"no row '{label}' in {win.label}")


def logged_out_contact(s, a, b, service_log):
    to_list(b)
    b.tab("settings")
    click(settings_row(b, text("signOutShort")))
    time.sleep(1)
    s.shot("10_sign_out_dialog.png", b)
    b.dump(s.out / "10_sign_out_dialog-tree-b.txt")
    words = (text("signOut"), text("signOutShort"))
    click(wait_for("the dialog's sign-out button", lambda: next(iter(sorted(
        b.all(lambda n: name_of(n) in words and role_of(n) == Atspi.Role.PUSH_BUTTON
              and extents(n)[2] > 0), key=lambda n: -extents(n)[1])), None)))
    wait_for("Ben's first pages", lambda: b.has(text("onboardingStart"), exact=True)
             or b.has(text("startRegisterButton"), exact=True), 60)
    say(f"Ben logged out at {clock()}")
    s.both("11_ben_out")

    direct, posted = "Sent while Ben was out", "Group line while Ben was out"
    open_chat(a, ww.pair.NAME_B)
    type_into(a.field(text("messageHint")), direct)
    click(a.button(text("send")))
    time.sleep(3)
    s.both("12_direct_sent")
    say(f"Ada's line to Ben shows '{status_of(a, direct)}' at {clock()}")
    open_chat(a, GROUP)
    type_into(a.field(text("messageHint")), posted)
    click(a.button(text("send")))
    time.sleep(3)
    s.both("13_group_sent")
    say(f"Ada's group line shows '{status_of(a, posted)}' at {clock()}")

    after = Path(service_log).stat().st_size
    if b.has(text("onboardingStart"), exact=True):
        click(b.button(text("onboardingStart")))
    click(b.button(text("startRegisterButton")))
    type_into(b.field(text("phoneLabel")), NUMBER_B)
    click(b.button(text("phoneContinue")))
    code = code_for(service_log, NUMBER_B.replace(" ", ""), after)
    try:
        type_into(b.field(text("codeLabel")), code)
    except ww.GLib.Error:
        pass  # the whole code sends itself: the page may be gone already
    back = time.monotonic()
    say(f"Ben typed the code at {clock()}")
    seen = {}
    passed = []
    # The pages a sign-in on a number already known brings before the chat list ("No backup",
    # the profile's "Later", the permissions), each pressed on as a person would.
    on_pages = (text("backupRestoreNoneContinue"), text("backupRestoreSkip"), text("updateLater"),
                text("onboardingPermissionsAllow"))
    group_tick = "Ada's group line shows delivered"
    while time.monotonic() < back + 240 and len(seen) < 3:
        t = time.monotonic() - back
        try:
            for label in on_pages:
                found = b.all(lambda n: name_of(n) == label and role_of(n) == Atspi.Role.PUSH_BUTTON
                              and extents(n)[2] > 0)
                if found:
                    passed.append(label)
                    s.shot(f"14_{len(passed)}_after_code.png", b)
                    b.dump(s.out / f"14_{len(passed)}_after_code-tree-b.txt")
                    say(f"Ben's page after the code offers '{label}' at {clock()} ({t:.1f} s): pressed")
                    click(found[0])
                    time.sleep(1)
                    break
            if "Ben's list shows the line to him" not in seen and b.has(direct):
                seen["Ben's list shows the line to him"] = t
            if "Ben's list shows the group line" not in seen and b.has(posted):
                seen["Ben's list shows the group line"] = t
            if group_tick not in seen and reached(status_of(a, posted)):
                seen[group_tick] = t
        except ww.GLib.Error:
            pass
        time.sleep(0.5)
    say(f"after Ben's code: {', '.join(f'{k} at {v:.0f} s' for k, v in seen.items())} "
        f"(at {clock()})")
    # The ticks are drawn, not on the accessibility tree: Ada's two chats are pictured.
    time.sleep(3)
    s.both("14_ben_back_group")
    open_chat(a, ww.pair.NAME_B)
    try:
        wait_for("Ada's line to Ben delivered", lambda: reached(status_of(a, direct)), 60)
        seen["Ada's line to Ben shows delivered"] = time.monotonic() - back
    except Failure as e:
        say(f"{e} (it shows '{status_of(a, direct)}')")
    time.sleep(2)
    s.both("15_ben_back_direct")
    say(f"Ada's chats pictured at {clock()} (14_ben_back_group.png, 15_ben_back_direct.png)")
    result("what waited reaches Ben's new sign-in and its ticks follow", len(seen) == 4,
           f"{seen}; Ada's ticks: see the pictures")


def walk(s, a, b, service_log, steps):
    make_group(s, a)
    if "timer" in steps:
        group_timer(s, a, b)
    if "copy" in steps:
        unread_copy(s, a, b)
    if "logout" in steps:
        logged_out_contact(s, a, b, service_log)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--serve")
    ap.add_argument("--steps", default="timer,copy,logout")
    args = ap.parse_args()
    out = Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    ww.LOG.append(out / "walk.txt")
    started = time.monotonic()
    try:
        with ww.Session(args.script, args.app, args.service, out, prefix="orlind-walk-138.") as s:
            a, b = s.a, s.b
            line = s.output.wait_line("run: its log", 60)
            service_log = line.split(" is ", 1)[1].split(" (and below)", 1)[0].strip()
            ww.pair.register(a, NUMBER_A, ww.pair.NAME_A)
            ww.pair.register(b, NUMBER_B, ww.pair.NAME_B)
            ww.pair.chat(a, b)
            say("Ada and Ben registered; Ada's first message reached Ben")
            if args.serve:
                make_group(s, a)
                ww.serve(args.serve, dict(globals(), s=s, a=a, b=b, service_log=service_log))
                return 0
            walk(s, a, b, service_log, args.steps.split(","))
    except (Failure, ww.GLib.Error) as e:
        say(f"walk: {e.message if isinstance(e, ww.GLib.Error) else e}")
        return 1
    finally:
        if ww.conf.NAMELESS:
            say("controls not on the accessibility tree, clicked where they are drawn: "
                + "; ".join(sorted(ww.conf.NAMELESS)))
        say(f"ended after {time.monotonic() - started:.0f} s")
    return 0 if all(ok for _, ok in SEEN) else 1


if __name__ == "__main__":
    sys.exit(main())
