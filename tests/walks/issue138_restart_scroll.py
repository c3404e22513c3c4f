#!/usr/bin/python3
"""Two places that were once seen a row or a screen off, walked in the two windows of
`scripts/run --pair` over two starts from a terminal with one home:

    issue138_restart_scroll.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

1. Ada and Ben register, Ben writes Ada a long chat (LINES lines) and Ada reads it to its end.
   On Ada's Settings, scrolled down by the wheel until each of three rows that open a page
   (PAGES) stands in the window's middle, the shown rows' places are read; the row is opened,
   its page left by its back arrow and the rows' places read again.
2. Ada's chat is left scrolled up by the wheel. After a restart, Ada opens the chat with nothing
   unread: whether Ben's last line shows, and where, against the window's bottom. Ben opens his side of it too.

The session and helpers of tests/walks/issue126_keyring_secretary.py are used; every step
leaves a PNG and both windows' trees in FOLDER and what it saw in FOLDER/walk.txt.
"""
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import issue126_keyring_secretary as k  # noqa: E402

w, rpc = k.w, k.rpc
Atspi = rpc.Atspi
text, wait_for, name_of, role_of = rpc.text, rpc.wait_for, rpc.name_of, rpc.role_of
say, has, shot, step = k.say, k.has, k.shot, k.step

LINES = 70


def line(i):
    """Lines of one row and, every fifth, of several: rows of unlike heights."""
    words = f"Long chat line {i:02d} from Ben"
    if i % 5 == 0:
        words += " that goes on" + " and on" * 40
    return words


def ext(n):
    e = n.get_extents(Atspi.CoordType.SCREEN)
    return e.x, e.y, e.width, e.height


def frame_box(win):
    return ext(win.frame)


def shown_rows(win):
    """The shown list rows of a window, top to bottom, with their y."""
    fx, fy, fw, fh = frame_box(win)
    out = []
    for n in rpc.nodes(win.frame):
        if role_of(n) != Atspi.Role.LIST_ITEM or not name_of(n) or not rpc.showing(n):
            continue
        x, y, wd, h = ext(n)
        if wd > 0 and h > 0 and fy <= y and y + h <= fy + fh:
            out.append((y - fy, name_of(n)))
    return sorted(out)


@step
def long_chat():
    a, b = w.S.wins
    rpc.register(a, rpc.NUMBER_A, rpc.NAME_A)
    rpc.register(b, rpc.NUMBER_B, rpc.NAME_B)
    rpc.chat(a, b)
    field = b.field(text("messageHint"))
    for i in range(1, LINES + 1):
        rpc.type_into(field, line(i))
        w.press(b, text("send"))
        time.sleep(0.2)
    # Ada's window still shows the chat the first message opened there.
    wait_for("Ben's last line in Ada's chat", lambda: has(a, line(LINES)), 120)
    time.sleep(3)
    shot("1-01-ada-read-all")
    say(f"start 1: Ada's chat shows the last line; {LINES} lines written")
    w.click_at(24, 32)  # Ada's back arrow (nameless): keys would go to Ben's window, last used
    time.sleep(1.5)


# Rows of Settings that open a page of their own, from the top down.
PAGES = ("Chat folders", "Blocked contacts", "Username")


@step
def settings_scroll():
    a, b = w.S.wins
    w.press(a, "Settings")
    time.sleep(1.5)
    fx, fy, fw, fh = frame_box(a)
    for depth, name in enumerate(PAGES, 1):
        # Down by the wheel until the row stands in the window's middle.
        for _ in range(60):
            y = dict((n, y) for y, n in shown_rows(a)).get(name)
            if y is not None and fh // 3 <= y <= 2 * fh // 3:
                break
            Atspi.generate_mouse_event(fx + fw // 2, fy + fh // 2, "b5c")
            time.sleep(0.2)
        time.sleep(1)
        before = shown_rows(a)
        shot(f"1-1{depth}-settings-scrolled")
        rpc.click(wait_for(f"the row '{name}'", lambda: next(
            (n for n in rpc.nodes(a.frame) if role_of(n) == Atspi.Role.LIST_ITEM
             and name_of(n) == name and rpc.showing(n)), None), 10))
        time.sleep(1.5)
        shot(f"1-1{depth}-settings-opened")
        w.click_at(fx + 24, fy + 32)  # the page's back arrow (nameless)
        time.sleep(1.5)
        after = shown_rows(a)
        shot(f"1-1{depth}-settings-back")
        same = before == after
        say(f"settings, row {depth}: opened '{name}', left by its back arrow; rows "
            f"{'in the same places' if same else 'MOVED'}: before {before}; after {after}")


@step
def left_scrolled_up():
    """Ada's chat is left scrolled up, as a person reading back leaves it, before the restart."""
    a, b = w.S.wins
    w.press(a, text("chats"))
    time.sleep(1)
    rpc.click(wait_for("Ada's chat with Ben", lambda: a.find(
        lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == rpc.NAME_B), 30))
    time.sleep(2)
    fx, fy, fw, fh = frame_box(a)
    for _ in range(20):
        Atspi.generate_mouse_event(fx + fw // 2, fy + fh // 2, "b4c")
        time.sleep(0.15)
    time.sleep(1)
    shot("1-20-ada-scrolled-up")
    say("start 1: Ada's chat scrolled up by 20 notches, then left by its back arrow")
    w.click_at(fx + 24, fy + 32)
    time.sleep(1.5)


@step
def reopen_after_restart():
    a, b = w.S.wins
    for win, other, last in ((a, rpc.NAME_B, line(LINES)), (b, rpc.NAME_A, line(LINES))):
        row = wait_for(f"the chat with {other} in {win.label}", lambda: win.find(
            lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == other), 60)
        say(f"start 2, {win.label}: the row '{other}' says '{rpc.description_of(row)}'")
        rpc.click(row)
        time.sleep(3)
        fx, fy, fw, fh = frame_box(win)
        shown = [(ext(n)[1] - fy, name_of(n)) for n in rpc.nodes(win.frame)
                 if name_of(n).startswith("Long chat line") and rpc.showing(n) and ext(n)[3] > 0
                 and fy <= ext(n)[1] < fy + fh]
        shown.sort()
        last_shown = [y for y, n in shown if n == last]
        say(f"start 2, {win.label}: window height {fh}; the last line "
            f"{'shows at y ' + str(last_shown[0]) if last_shown else 'does NOT show'}; "
            f"lines shown: {[n[15:17] for _, n in shown]}")
        shot(f"2-0{'ab'.index('a' if win is a else 'b') + 1}-{win.label.split()[1]}-reopened")


def walk_main(args):
    return k.walk_starts(args, __file__, [
        (["long_chat", "settings_scroll", "left_scrolled_up", "close"], k.PASSWORD,
         "1: a long chat, Settings"),
        (["reopen_after_restart", "close"], k.PASSWORD, "2: after a restart"),
    ], "orlind-walk-138s.")


if __name__ == "__main__":
    sys.exit(k.main(walk_main))
