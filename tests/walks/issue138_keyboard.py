#!/usr/bin/python3
"""The chats worked by the keyboard alone, and the composer's keys after Edit and Reply, walked in
two running windows against the local service.

    issue138_keyboard.py --script scripts/run --app APP --service SERVICE --out FOLDER

Ada and Ben register their numbers in the two windows of `scripts/run --pair`, and Ada writes
to Ben. In Ben's window, from then on by keys alone (the pointer only rests on the window, as
the display has no window manager to give it the keyboard): Escape leaves the chat; Tab walks
the window until a chat row has the focus; Return opens it; the keys write a message and Return
sends it; Escape goes back to the list. In Ada's window: Reply and then Edit from the message
menu (a right click and a click, as a person would), and the keys typed at once go into the
composer without a click into it.

Key presses are made with XTest through the accessibility library, as the other walks type.
Each step leaves a PNG of both windows and their trees in FOLDER, and what it saw in
FOLDER/walk.txt.
"""
import argparse
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import walk_windows as ww  # noqa: E402

Atspi, Failure, text, wait_for, click = ww.Atspi, ww.Failure, ww.text, ww.wait_for, ww.click
name_of, role_of, extents, say = ww.name_of, ww.role_of, ww.extents, ww.say
NUMBER_A, NUMBER_B = ww.pair.NUMBER_A, ww.pair.NUMBER_B
KEYS = {"Tab": 0xff09, "Return": 0xff0d, "Escape": 0xff1b, "Down": 0xff54, "Up": 0xff52,
        "End": 0xff57}
SEEN = []


def result(step, ok, seen):
    SEEN.append((step, ok))
    say(f"[{'seen' if ok else 'NOT SEEN'}] {step}: {seen}")


def key(name):
    Atspi.generate_keyboard_event(KEYS[name], None, Atspi.KeySynthType.SYM)
    time.sleep(0.4)


def type_keys(words):
    Atspi.generate_keyboard_event(0, words, Atspi.KeySynthType.STRING)
    time.sleep(0.6)


def focused(win):
    node = win.find(lambda n: ww.pair.has_state(n, Atspi.StateType.FOCUSED))
    return (f"{node.get_role_name()} '{name_of(node)}'" if node else "nothing"), node


def rest_pointer_on(win):
    """The pointer rests on the open chat's empty background (no control), so the keys go to
    the window; a click there lets it take the keyboard."""
    x, y, _, _ = extents(win.frame)
    Atspi.generate_mouse_event(x + 40, y + 300, "abs")
    time.sleep(0.3)
    Atspi.generate_mouse_event(x + 40, y + 300, "b1c")
    time.sleep(0.5)


def composer_text(win):
    field = win.field(text("messageHint"))
    return field.get_text(0, -1), field


def by_keys(s, b):
    rest_pointer_on(b)
    key("Escape")
    s.both("01_escape")
    left = b.find(lambda n: name_of(n) == text("messageHint")) is None
    result("Escape in an open chat goes back to the list", left, "the composer is gone" if left
           else "the chat still shows")
    passed = []
    row = None
    for _ in range(30):
        key("Tab")
        seen, node = focused(b)
        passed.append(seen)
        if node is not None and ww.pair.NAME_A in name_of(node) and role_of(node) != Atspi.Role.TEXT:
            row = node
            break
    s.both("02_tab_to_row")
    result("Tab reaches a chat row, with the focus shown", row is not None, " -> ".join(passed))
    if row is None:
        return
    key("Return")
    time.sleep(1)
    seen, node = focused(b)
    s.both("03_return_opens")
    result("Return opens the chat and its composer has the keys",
           node is not None and text("messageHint") in (name_of(node), ww.description_of(node)),
           seen)
    type_keys("Typed by keys alone")
    key("Return")
    try:
        wait_for("the message sent by keys", lambda: b.has("Typed by keys alone", exact=True), 20)
        sent = True
    except Failure:
        sent = False
    s.both("04_sent_by_keys")
    result("the keys write and Return sends", sent, "'Typed by keys alone' shown" if sent else "nothing sent")
    key("Escape")
    time.sleep(1)
    seen, _ = focused(b)
    s.both("05_back_by_escape")
    back = b.find(lambda n: name_of(n) == text("messageHint")) is None
    result("Escape goes back to the list, the focus on the chat's row", back, seen)


def after_menu(s, a, message, action, typed, stem):
    bubble = wait_for(f"'{message}' in {a.label}", lambda: a.find(lambda n: name_of(n) == message))
    x, y, w, h = extents(bubble)
    Atspi.generate_mouse_event(x + w // 2, y + h // 2, "b3c")
    time.sleep(0.8)
    click(a.named(text(action), exact=True))
    time.sleep(0.8)
    type_keys(typed)
    shown, _ = composer_text(a)
    s.both(stem)
    result(f"after {text(action)} the keys go into the composer", typed in shown, f"the composer holds '{shown}'")
    key("Escape")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    out = Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    ww.LOG.append(out / "walk.txt")
    started = time.monotonic()
    try:
        with ww.Session(args.script, args.app, args.service, out, prefix="orlind-walk-138.") as s:
            a, b = s.a, s.b
            ww.pair.register(a, NUMBER_A, ww.pair.NAME_A)
            ww.pair.register(b, NUMBER_B, ww.pair.NAME_B)
            ww.pair.chat(a, b)
            say("Ada and Ben registered; Ada's first message reached Ben")
            by_keys(s, b)
            after_menu(s, a, "Typed by keys alone", "actionReply", "Reply typed", "06_after_reply")
            after_menu(s, a, ww.pair.MESSAGE, "actionEdit", " edited", "07_after_edit")
    except (Failure, ww.GLib.Error) as e:
        say(f"walk: {e.message if isinstance(e, ww.GLib.Error) else e}")
        return 1
    finally:
        say(f"ended after {time.monotonic() - started:.0f} s")
    return 0 if SEEN and all(ok for _, ok in SEEN) else 1


if __name__ == "__main__":
    sys.exit(main())
