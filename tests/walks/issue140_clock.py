#!/usr/bin/python3
"""Disappearing messages when one computer's clock is set days wrong, walked in the two windows
of `scripts/run --pair` against the local service.

    issue140_clock.py --app APP --service SERVICE --out FOLDER [--script scripts/run]
                      [--shift-days 30] [--hold] [--serve DIR]

Ada's app runs with its wall clock moved --shift-days ahead (shifted_clock.c, built here and
preloaded into her window only); Ben's clock and the service's are right. Ada and Ben register
and Ada writes to Ben. Then:

1. The clock's message: neither chat list says anything yet (the service's time has not held
   for an hour; with --hold it is looked for at the end).
2. A timer under a wrong clock (pictures of both windows 30 to 180 s after Ben's line): Ben opens Ada's page from the chat's header and chooses
   Disappearing messages → After sending (2 minutes) → Done. Ben writes a line, then Ada
   writes one. The times at which each line is gone in each window are taken: every copy
   should go about two minutes after its sending, none at once.

Each step leaves a PNG of both windows and their trees in FOLDER, and what it saw in
FOLDER/walk.txt. `--serve DIR` stops after the first message and runs the Python files dropped
in DIR instead, to look around by hand. With --hold the windows stay an hour, for the
service's time to hold: then Ada writes a line and her chat list should carry the clock's
message (it is said only once the service's time has held, so that one answer cannot make a
person set a right clock wrong).
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import walk_windows as ww  # noqa: E402

Atspi, Failure, text, wait_for, click, type_into = (ww.Atspi, ww.Failure, ww.text, ww.wait_for,
                                                   ww.click, ww.type_into)
name_of, description_of, role_of, extents, say = (ww.name_of, ww.description_of, ww.role_of,
                                                  ww.extents, ww.say)
SEEN = []


def result(step, ok, seen):
    SEEN.append((step, ok))
    say(f"[{'seen' if ok else 'NOT SEEN'}] {step}: {seen}")


def clock():
    return time.strftime("%H:%M:%S", time.gmtime())


def banner(days):
    words = text("clockOffBanner")
    if isinstance(words, dict):
        words = words.get("one" if days == 1 else "other")
    return words.replace("{days}", str(days))


def shifted_app(out, app, days):
    """A program that starts APP with its wall clock days ahead when its profile is pair-a."""
    lib = out / "libwalkclock.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", str(lib), str(HERE / "shifted_clock.c"),
                    "-ldl"], check=True)
    wrapper = out / "orlind-shifted"
    wrapper.write_text(
        "#!/bin/sh\n"
        'if [ "$ORLIND_PROFILE" = pair-a ]; then\n'
        f'  export LD_PRELOAD="{lib}" WALK_CLOCK_SHIFT_S={days * 86400}\n'
        # A sanitizer build's runtime wants to come first; the preloaded clock is harmless.
        '  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"\n'
        "fi\n"
        f'exec "{app}" "$@"\n')
    wrapper.chmod(0o755)
    return str(wrapper)


def open_chat(win, name):
    """The chat with name: already open, or pressed in the chat list."""
    if win.has(text("contactInfoTitle"), exact=True):
        return
    click(win.named(name, exact=False, role=Atspi.Role.LIST_ITEM))
    time.sleep(1.5)


def gone_times(s, wins, lines, started, limit):
    """When each line left each window, from started: a line counts as gone once no probe has
    found it for 5 s (a busy window's tree can miss a node for a probe or two)."""
    gone, missing_since = {}, {}
    want = {(w.label, line) for w in wins for line in lines}
    while time.monotonic() < started + limit and len(gone) < len(want):
        for w in wins:
            for line in lines:
                key = (w.label, line)
                if key in gone:
                    continue
                try:
                    # Read afresh: this process's copy of the tree keeps a removed bubble.
                    w.frame.clear_cache()
                    shown = w.has(line, exact=True)
                except ww.GLib.Error:
                    continue
                now = time.monotonic()
                if shown:
                    missing_since.pop(key, None)
                elif key not in missing_since:
                    missing_since[key] = now
                elif now - missing_since[key] >= 5:
                    gone[key] = missing_since[key] - started
        time.sleep(0.5)
    return gone


def walk(s, a, b, days):
    time.sleep(3)
    ww.conf.back_to_list(a)
    ww.conf.back_to_list(b)
    time.sleep(1)
    s.both("01_registered")
    ada = a.has(banner(days))
    ben = b.has(banner(days)) or any(b.has(banner(d)) for d in range(1, 15))
    # Before the service's time has held for an hour nothing is said: one answer must not make
    # a person set a right clock wrong.
    result("no clock message before the hour's hold", not ada and not ben,
           f"Ada's list {'says' if ada else 'does not say'} '{banner(days)}'; Ben's "
           f"{'shows a clock message' if ben else 'shows none'} (01_registered.png)")

    # Ben's chat with Ada (open since her first message): the chat's own page, Disappearing
    # messages, After sending.
    open_chat(b, ww.pair.NAME_A)
    click(b.button(text("contactInfoTitle")))
    time.sleep(1.5)
    # The row is below the page's first screen: the wheel brings it up.
    fx, fy, fw, fh = extents(b.frame)
    for _ in range(30):
        if b.all(lambda n: text("timerMenu") in name_of(n) and extents(n)[2] > 0
                 and fy < extents(n)[1] < fy + fh - 40):
            break
        Atspi.generate_mouse_event(fx + fw // 2, fy + fh // 2, "b5c")
        time.sleep(0.3)
    click(b.named(text("timerMenu"), exact=False, role=Atspi.Role.LIST_ITEM, seconds=20))
    time.sleep(1)
    click(b.named(text("timerModeSend"), role=Atspi.Role.LIST_ITEM))
    time.sleep(0.5)
    s.shot("02_timer_sheet.png", b)
    click(b.button(text("done")))
    say(f"Ben chose '{text('timerModeSend')}' at {clock()}")
    time.sleep(2)
    click(b.button(text("back")))
    time.sleep(1.5)

    line_b = "Ben's line, gone two minutes after sending"
    type_into(b.field(text("messageHint")), line_b)
    click(b.button(text("send")))
    started = time.monotonic()
    say(f"Ben sent '{line_b}' at {clock()}")
    # Not waited for in Ada's list: her own first line is dated by her clock, a day nearer the
    # service's than her machine's but still weeks ahead, so it stays her list's last line.
    open_chat(a, ww.pair.NAME_B)
    wait_for(f"'{line_b}' in Ada's chat", lambda: a.has(line_b, exact=True), 30)
    line_a = "Ada's line, gone two minutes after sending"
    type_into(a.field(text("messageHint")), line_a)
    click(a.button(text("send")))
    sent_a = time.monotonic() - started
    say(f"Ada sent '{line_a}' at {clock()} ({sent_a:.0f} s after Ben's)")
    wait_for(f"'{line_a}' in Ben's chat", lambda: b.has(line_a, exact=True), 60)
    s.both("03_both_lines")
    # The tree can keep a bubble after it is drawn away, so the pictures are the record: both
    # windows at these times after Ben's line was sent.
    for at in (30, 60, 90, 110, 130, 150, 180):
        while time.monotonic() < started + at:
            time.sleep(0.2)
        s.shot(f"03_t{at:03d}.png")
    gone = gone_times(s, (a, b), (line_b, line_a), started, 240)
    s.both("04_after_two_minutes")
    rows = []
    for w in (a, b):
        for line, sent in ((line_b, 0.0), (line_a, sent_a)):
            at = gone.get((w.label, line))
            rows.append(f"{w.label}: '{line}' left the tree "
                        f"{'-' if at is None else round(at - sent)} s after its sending")
    # Not judged: the pictures 03_t030.png to 03_t180.png are, each line to be there up to
    # 110 s and gone by 130 s in both windows.
    say("the tree's times (it may keep a bubble drawn away): " + "; ".join(rows))


def banner_after_hold(s, a, b, days, walk_started):
    """The service's time is believed past a day only once it has held for an hour: Ada writes
    a line an hour and a minute after her first hello, and its acceptance carries the time."""
    wait_until = walk_started + 61 * 60
    say(f"waiting for the hour's hold, until {time.strftime('%H:%M:%S', time.gmtime(time.time() + wait_until - time.monotonic()))}")
    while time.monotonic() < wait_until:
        time.sleep(20)
    line = "An hour on"
    type_into(a.field(text("messageHint")), line)
    click(a.button(text("send")))
    wait_for(f"'{line}' in Ben's window", lambda: b.has(line), 60)
    ww.conf.back_to_list(a)
    # The tree read here after an hour can lose the window's places, so the pictures are the
    # record: the message should stand above Ada's list in one of them.
    for n in range(1, 5):
        time.sleep(30)
        s.shot(f"05_after_the_hold_{n}.png")
    say(f"the clock's message after the hold: the tree {'has' if a.has(banner(days)) else 'lacks'} "
        f"'{banner(days)}'; see 05_after_the_hold_1.png to _4.png")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", default=str(ww.ROOT / "scripts" / "run"))
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--shift-days", type=int, default=30)
    ap.add_argument("--serve")
    ap.add_argument("--hold", action="store_true",
                    help="stay an hour for the service's time to hold, then look for the message")
    args = ap.parse_args()
    out = Path(args.out).resolve()
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    ww.LOG.append(out / "walk.txt")
    app = shifted_app(out, os.path.abspath(args.app), args.shift_days)
    say(f"Ada's clock runs {args.shift_days} days ahead; Ben's and the service's are right")
    started = time.monotonic()

    def steps(s, a, b):
        if args.serve:
            ww.serve(args.serve, dict(globals(), s=s, a=a, b=b))
            return
        walk(s, a, b, args.shift_days)
        if args.hold:
            banner_after_hold(s, a, b, args.shift_days, started)
    return ww.pair_walk(args.script, app, args.service, out, "orlind-walk-140.", steps, SEEN)

if __name__ == "__main__":
    sys.exit(main())
