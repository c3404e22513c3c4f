#!/usr/bin/python3
"""A walk, by the README's `scripts/run --pair`, of the chat page's leftovers: a long chat opened
again after a restart, the unblock bar's button under a resting pointer, and the settings at a
narrow window.

    issue138_screens.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

One home is kept over two starts from a terminal, each in a process of its own, as
tests/walks/issue126_keyring_secretary.py does (its session and helpers are used here):

1. Ada and Ben register; Ben writes 30 messages, some of them long, which Ada's open chat reads.
2. Ada opens Ben's chat from her list: where its newest message stands in her window. Ben writes
   two more to Ada and she opens the chat again: where the unread divider stands. In Ben's
   window: the chat menu's Block and its confirmation, then a click on the bar's Unblock with
   the pointer left where it clicked: whether the emoji panel opened. In Ada's window, at
   640 pixels wide: the settings' language menu, the media page's switches, and where the
   settings stand when the media page goes back to them.

Every screen is kept in FOLDER as a PNG with the two windows' trees beside it; walk.txt says
what each step saw, with the time of each line.
"""
import importlib.machinery
import importlib.util
import os
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
_loader = importlib.machinery.SourceFileLoader("issue126_keyring_secretary",
                                               str(HERE / "issue126_keyring_secretary.py"))
_spec = importlib.util.spec_from_loader("issue126_keyring_secretary", _loader)
k = importlib.util.module_from_spec(_spec)
_loader.exec_module(k)
w, rpc = k.w, k.rpc
Atspi = rpc.Atspi
Failure, text, wait_for, name_of, role_of = rpc.Failure, rpc.text, rpc.wait_for, rpc.name_of, rpc.role_of
say, has, shot, step = k.say, k.has, k.shot, k.step

# Lines Ben writes; WALK_LINES asks for more (past the first page of 50, say).
COUNT = int(os.environ.get("WALK_LINES", "14"))
LONG = " and a longer line after it that wraps over the bubble's width in a window this narrow"


def line(i):
    return f"Ben's line {i}" + (LONG if i % 4 == 0 else "")


def frame_of(win):
    return win.frame.get_extents(Atspi.CoordType.SCREEN)


def message_node(win, words):
    return win.find(lambda n: name_of(n) == words and rpc.showing(n))


def where(win, words):
    """Where a message's bubble stands against its window, in words."""
    node = message_node(win, words)
    if node is None:
        return False, "not in the tree"
    e, f = node.get_extents(Atspi.CoordType.SCREEN), frame_of(win)
    inside = e.y >= f.y and e.y + e.height <= f.y + f.height and e.height > 0
    return inside, f"at y {e.y - f.y}..{e.y - f.y + e.height} of a {f.height} high window"


def press_named(win, label):
    """Clicks the shown control of that name, whatever its role (a menu's entries)."""
    rpc.click(wait_for(f"'{label}' in {win.label}", lambda: win.find(
        lambda n: name_of(n) == label and rpc.showing(n)
        and n.get_extents(Atspi.CoordType.SCREEN).height > 0), 20))


def leave_chat(win):
    """Escape in the open chat (its composer has the keys) goes back to the list."""
    rpc.click(win.field(text("messageHint")))
    time.sleep(0.5)
    Atspi.generate_keyboard_event(0xff1b, None, Atspi.KeySynthType.SYM)
    time.sleep(1.5)


def send(win, words):
    rpc.type_into(win.field(text("messageHint")), words)
    w.press(win, text("send"))


@step
def long_chat():
    a, b = w.S.wins
    rpc.register(a, rpc.NUMBER_A, rpc.NAME_A)
    rpc.register(b, rpc.NUMBER_B, rpc.NAME_B)
    rpc.chat(a, b)
    for i in range(1, COUNT + 1):
        send(b, line(i))
    wait_for("Ben's last line in Ada's window", lambda: has(a, line(COUNT), exact=True), 90)
    time.sleep(3)
    shot("1-01-long-chat")
    say(f"start 1: Ben wrote {COUNT} lines; Ada's open chat shows the last")


def open_chat_of(win, name):
    row = wait_for(f"{name}'s row in {win.label}", lambda: win.find(
        lambda n: role_of(n) != Atspi.Role.TEXT and name_of(n).startswith(name) and rpc.showing(n)
        and n.get_extents(Atspi.CoordType.SCREEN).height > 30), 60)
    rpc.click(row)
    time.sleep(3)


@step
def reopened():
    a, b = w.S.wins
    time.sleep(3)
    open_chat_of(a, rpc.NAME_B)
    shot("2-01-reopened")
    inside, seen = where(a, line(COUNT))
    say(f"[{'seen' if inside else 'NOT SEEN'}] start 2: Ada's chat opened after the restart, "
        f"its newest line {seen}")


@step
def unread_divider():
    a, b = w.S.wins
    leave_chat(a)
    open_chat_of(b, rpc.NAME_A)
    send(b, "First of two unread")
    send(b, "Second of two unread")
    time.sleep(3)
    open_chat_of(a, rpc.NAME_B)
    shot("2-02-unread-divider")
    # The divider is drawn, not named to a screen reader: its place is in the picture.
    _, seen = where(a, "First of two unread")
    say(f"start 2: Ada's chat opened on two unread, the first of them {seen} (the picture shows "
        f"where the divider stands)")


@step
def unblock():
    a, b = w.S.wins
    w.press(b, text("moreOptions"))
    time.sleep(1.5)
    # The menu's entries are not in the window's tree: "Block" is clicked where it is drawn,
    # the second to last entry, 48 pixels apart, the last ending 16 above the menu's foot.
    f = frame_of(b)
    Atspi.generate_mouse_event(f.x + f.width - 160, f.y + 567, "b1c")
    time.sleep(1.5)
    confirm = wait_for("the Block button of the question", lambda: [
        n for n in rpc.nodes(b.frame) if role_of(n) == Atspi.Role.PUSH_BUTTON
        and name_of(n) == text("safetyBlock") and rpc.showing(n)][-1:], 20)[0]
    rpc.click(confirm)
    button = wait_for("Unblock on the bar", lambda: b.find(
        lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == text("safetyUnblock")
        and rpc.showing(n)), 20)
    time.sleep(5)  # the "Blocked" note over the bar goes first
    shot("2-03-blocked")
    rpc.click(button)  # the pointer stays where it clicked
    time.sleep(2)
    shot("2-04-unblocked")
    gone = button.get_extents(Atspi.CoordType.SCREEN).height == 0 or not rpc.showing(button)
    say(f"[{'seen' if gone else 'NOT SEEN'}] the bar went with the click on Unblock")
    panel = b.find(lambda n: name_of(n) == text("emojiSearch") and rpc.showing(n))
    say(f"[{'NOT SEEN' if panel else 'seen'}] after Unblock under a resting pointer the emoji "
        f"panel is {'open' if panel else 'closed'}")


def scroll(win, clicks, down=True):
    f = frame_of(win)
    Atspi.generate_mouse_event(f.x + f.width // 2, f.y + f.height // 2, "abs")
    time.sleep(0.3)
    for _ in range(clicks):
        Atspi.generate_mouse_event(f.x + f.width // 2, f.y + f.height // 2, "b5c" if down else "b4c")
        time.sleep(0.15)
    time.sleep(1)


def row_y(win, label):
    node = win.find(lambda n: name_of(n) == label and rpc.showing(n)
                    and n.get_extents(Atspi.CoordType.SCREEN).height > 0)
    return None if node is None else node.get_extents(Atspi.CoordType.SCREEN).y - frame_of(win).y


def scroll_to(win, label, most=30):
    """Scrolls the page under the pointer down, a wheel step at a time, until the row that
    label names is in the window; its node."""
    for _ in range(most):
        node = win.find(lambda n: name_of(n).startswith(label) and rpc.showing(n)
                        and 80 < n.get_extents(Atspi.CoordType.SCREEN).y - frame_of(win).y < 650)
        if node is not None:
            return node
        scroll(win, 1)
    raise Failure(f"'{label}' not reached by scrolling in {win.label}")


@step
def settings():
    a, b = w.S.wins
    leave_chat(a)
    w.press(a, text("settings"))
    time.sleep(2)
    rpc.click(scroll_to(a, text("language")))
    time.sleep(1.5)
    shot("2-05-language-menu")
    Atspi.generate_keyboard_event(0xff1b, None, Atspi.KeySynthType.SYM)  # Escape
    time.sleep(1)
    row = scroll_to(a, text("mediaSettings"))
    scroll(a, 2)
    before = row_y(a, text("mediaSettings"))
    shot("2-06-settings-scrolled")
    press_named(a, text("mediaSettings"))
    time.sleep(2)
    shot("2-07-media-settings")
    f = frame_of(a)
    clipped = [name_of(n) for n in rpc.nodes(a.frame) if rpc.showing(n)
               and role_of(n) in (Atspi.Role.CHECK_BOX, Atspi.Role.TOGGLE_BUTTON)
               and n.get_extents(Atspi.CoordType.SCREEN).x + n.get_extents(Atspi.CoordType.SCREEN).width
               > f.x + f.width]
    say(f"[{'NOT SEEN' if clipped else 'seen'}] the media page's switches inside the 640-pixel window"
        f"{': past the edge ' + ', '.join(clipped) if clipped else ''}")
    Atspi.generate_keyboard_event(0xff1b, None, Atspi.KeySynthType.SYM)  # Escape
    time.sleep(2)
    after = row_y(a, text("mediaSettings"))
    shot("2-08-settings-back")
    say(f"[{'seen' if before == after else 'NOT SEEN'}] back from the media page the settings row "
        f"'{text('mediaSettings')}' stands at y {after} (before: {before}; {row is not None})")


def walk_main(args):
    return k.walk_starts(args, __file__, [
        (["long_chat", "close"], k.PASSWORD, "1: from a terminal, a long chat"),
        (["reopened", "unread_divider", "unblock", "settings", "close"], k.PASSWORD, "2: from a terminal again"),
    ], "orlind-walk-138s.")


if __name__ == "__main__":
    sys.exit(k.main(walk_main))
