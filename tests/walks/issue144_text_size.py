#!/usr/bin/python3
"""A walk, by the README's `scripts/run --pair`, of the app's text size: the "Text size" slider
moved by mouse and by keys, the size kept over a restart, simple mode at a 640-pixel window, and
the sign-in pages held at a fifth larger while the chats take the whole size.

    issue144_text_size.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

One home is kept over two starts from a terminal, each in a process of its own, as
tests/walks/issue126_keyring_secretary.py does (its session and helpers are used here):

1. Ada's sign-in pages are measured at the normal size while she registers; Ben registers and
   they write to each other. In Ada's Settings the slider is clicked at five sixths of its width,
   then moved by Right twice and Left once; the label and the page's words are measured.
2. After the restart: Ada's chat list and Settings are measured against the first start. Simple
   mode is turned on (the settings, the chat list and a chat are pictured and checked for controls
   past the window's edge) and off again. Ada logs out: the welcome, phone and code pages are
   measured against the first start's (at most a fifth larger), then, signed in again, her chat
   list against the first start's (the whole size).

Sizes are the heights of the words a window shows (its labels, by the name they show), as a
median of this screen's heights over the same words' heights at the normal size. Every screen is
kept in FOLDER as a PNG with the two windows' trees beside it; walk.txt says what each step saw,
with the time of each line; sizes.json keeps the first start's heights for the second.
"""
import importlib.machinery
import importlib.util
import json
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def walk_module(name):
    """Another walk of this folder, loaded by its path (the walks are scripts, not a package)."""
    loader = importlib.machinery.SourceFileLoader(name, str(HERE / f"{name}.py"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(name, loader))
    loader.exec_module(module)
    return module


k = walk_module("issue126_keyring_secretary")
w, rpc = k.w, k.rpc
again = walk_module("issue138_keyring_again")
again.w = w  # its helpers read the session this walk starts
service_log, code_for = again.service_log, again.code_for
Atspi = rpc.Atspi
Failure, text, wait_for, name_of, role_of = rpc.Failure, rpc.text, rpc.wait_for, rpc.name_of, rpc.role_of
say, has, shot, step, words, buttons = k.say, k.has, k.shot, k.step, k.words, k.buttons

WORDS = (Atspi.Role.LABEL, Atspi.Role.STATIC, Atspi.Role.HEADING, Atspi.Role.PARAGRAPH)
ROWS = (Atspi.Role.LIST_ITEM,)
SIZE_FILE = "sizes.json"
RIGHT, LEFT, ESCAPE = 0xff53, 0xff51, 0xff1b


def frame_of(win):
    return win.frame.get_extents(Atspi.CoordType.SCREEN)


def heights(win):
    """The height of each line of words ("w:") and each row ("r:") the window shows now, by
    what it says."""
    f = frame_of(win)
    seen = {}
    for n in rpc.nodes(win.frame):
        role = role_of(n)
        kind = "w" if role in WORDS else "r" if role in ROWS else None
        if kind is None or not name_of(n) or not rpc.showing(n):
            continue
        e = n.get_extents(Atspi.CoordType.SCREEN)
        if e.height <= 0 or e.y < f.y or e.y + e.height > f.y + f.height:
            continue
        seen.setdefault(f"{kind}:{name_of(n)}", e.height)
    return seen


def kept():
    path = Path(w.ARGS.out) / SIZE_FILE
    return json.loads(path.read_text()) if path.exists() else {}


def keep(screen, seen):
    data = kept()
    data[screen] = seen
    (Path(w.ARGS.out) / SIZE_FILE).write_text(json.dumps(data, ensure_ascii=False, indent=1))


def ratio(screen, seen, kind="w"):
    """This screen's words (or rows) against the same at the normal size: median, and how many."""
    base = kept().get(screen, {})
    pairs = [seen[n] / base[n] for n in seen
             if n.startswith(kind + ":") and n in base and base[n] > 0]
    if not pairs:
        return None, 0
    return statistics.median(pairs), len(pairs)


def measured(win, screen, what, low=None, high=None, kind="w"):
    """Says how large the screen's words (kind "w") or rows ("r") are against the normal size,
    and whether that is within low..high where those are given."""
    time.sleep(1.5)  # the theme's text change and the layout settle
    seen = heights(win)
    r, count = ratio(screen, seen, kind)
    other, other_count = ratio(screen, seen, "r" if kind == "w" else "w")
    also = f"; {'rows' if kind == 'w' else 'words'} at {other:.2f} over {other_count}" if other else ""
    if r is None:
        say(f"[no figure] {what}: no {'words' if kind == 'w' else 'rows'} in common with the normal "
            f"size's {screen}{also}")
        return None
    ok = (low is None or r >= low) and (high is None or r <= high)
    bounds = f" (asked {low or '-'}..{high or '-'})" if low or high else ""
    say(f"[{'seen' if ok else 'NOT SEEN'}] {what}: {'words' if kind == 'w' else 'rows'} at {r:.2f} "
        f"of the normal size over {count}{bounds}{also}")
    return r


def past_the_edge(win):
    f = frame_of(win)
    out = []
    for n in rpc.nodes(win.frame):
        if not rpc.showing(n) or not name_of(n):
            continue
        e = n.get_extents(Atspi.CoordType.SCREEN)
        if e.width > 0 and e.height > 0 and e.x + e.width > f.x + f.width + 1 and e.x < f.x + f.width:
            out.append(name_of(n))
    return out


def edge_check(win, what):
    out = past_the_edge(win)
    say(f"[{'NOT SEEN' if out else 'seen'}] {what}: every control inside the {frame_of(win).width}"
        f"-pixel window{': past the edge ' + ', '.join(out[:8]) if out else ''}")


def button(win, label):
    return win.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == label
                    and rpc.showing(n))


def press(win, label, seconds=20):
    rpc.click(wait_for(f"'{label}' in {win.label}", lambda: button(win, label), seconds))


def to_list(win):
    """Back to the chat list by Escape, from a chat (its composer takes the keys) or a page."""
    for _ in range(3):
        if win.find(lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == rpc.NAME_B
                    and rpc.showing(n)):
            return
        tab = win.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == text("chats")
                       and rpc.showing(n) and n.get_extents(Atspi.CoordType.SCREEN).height > 0)
        if tab is not None:
            rpc.click(tab)
            time.sleep(1)
            continue
        field = win.find(lambda n: rpc.editable(n) and rpc.showing(n)
                         and text("messageHint") in (name_of(n), rpc.description_of(n)))
        if field is not None:
            rpc.click(field)
        else:
            f = frame_of(win)
            Atspi.generate_mouse_event(f.x + f.width // 2, f.y + 40, "b1c")  # the window's top bar
        time.sleep(0.5)
        Atspi.generate_keyboard_event(ESCAPE, None, Atspi.KeySynthType.SYM)
        time.sleep(1)


def open_settings(win):
    press(win, "Settings")
    time.sleep(1.5)


def scroll_to(win, label, most=40):
    f = frame_of(win)
    for _ in range(most):
        node = win.find(lambda n: name_of(n) == label and rpc.showing(n)
                        and 70 < n.get_extents(Atspi.CoordType.SCREEN).y - f.y < f.height - 120)
        if node is not None:
            return node
        Atspi.generate_mouse_event(f.x + f.width // 2, f.y + f.height // 2, "b5c")
        time.sleep(0.2)
    raise Failure(f"'{label}' not reached by scrolling in {win.label}")


def slider(win):
    # The one slider of Settings, whether or not the list shows it now.
    return wait_for("the text size slider", lambda: win.find(
        lambda n: role_of(n) == Atspi.Role.SLIDER
        and n.get_extents(Atspi.CoordType.SCREEN).height > 0), 20)


def slider_value(node):
    try:
        return node.get_value_iface().get_current_value()
    except Exception:  # noqa: BLE001 - a value the tree does not give is said as such
        return None


def percent(value):
    """The slider's step as the size it stands for: 10% a step above 100%, 5% below."""
    if value is None:
        return None
    return f"{round(100 + value * (10 if value >= 0 else 5))}%"


def say_slider(win, what, want=None):
    node = slider(win)
    value = slider_value(node)
    got = percent(value)
    mark = "" if want is None else f"[{'seen' if got == want else 'NOT SEEN'}] "
    e = node.get_extents(Atspi.CoordType.SCREEN)
    inside = 0 <= e.y - frame_of(win).y and e.y + e.height <= frame_of(win).y + frame_of(win).height
    say(f"{mark}{what}: the slider stands at step {value} ({got}"
        f"{'' if want is None else ', asked ' + want}); its accessible name '{name_of(node)}', "
        f"description '{rpc.description_of(node)}', focused "
        f"{node.get_state_set().contains(Atspi.StateType.FOCUSED)}, at y {e.y - frame_of(win).y} "
        f"({'in' if inside else 'OUT OF'} the window)")
    return got


def note(key, value):
    data = kept()
    data.setdefault("notes", {})[key] = value
    (Path(w.ARGS.out) / SIZE_FILE).write_text(json.dumps(data, ensure_ascii=False, indent=1))


# ---- start 1 ---------------------------------------------------------------------------------

@step
def normal_size():
    a, b = w.S.wins
    # Ada's sign-in pages, measured one by one on her way in.
    wait_for("Ada's welcome", lambda: button(a, text("onboardingStart")), 60)
    time.sleep(1.5)
    keep("welcome", heights(a))
    shot("1-01-welcome-normal")
    press(a, text("onboardingStart"))
    press(a, text("startRegisterButton"))
    field = a.field(text("phoneLabel"))
    time.sleep(1.5)
    keep("phone", heights(a))
    shot("1-02-phone-normal")
    rpc.type_into(field, rpc.NUMBER_A)
    press(a, text("phoneContinue"))
    rpc.type_into(a.field(text("profileNameLabel")), rpc.NAME_A)
    time.sleep(1)
    keep("profile", heights(a))
    press(a, text("save"))
    allow, start_chat = text("onboardingPermissionsAllow"), text("startChat")
    found = a.button(allow, start_chat)
    if name_of(found) == allow:
        rpc.click(found)
    rpc.register(b, rpc.NUMBER_B, rpc.NAME_B)
    rpc.chat(a, b)
    rpc.type_into(b.field(text("messageHint")), k.FROM_B)
    w.press(b, text("send"))
    wait_for("Ben's answer in Ada's window", lambda: has(a, k.FROM_B, exact=False), 60)
    time.sleep(1)
    keep("chat", heights(a))
    to_list(a)
    time.sleep(1.5)
    keep("list", heights(a))
    shot("1-03-list-normal")
    say("start 1: Ada and Ben registered and wrote to each other; Ada's pages measured")


@step
def slider_by_mouse_and_keys():
    a, _ = w.S.wins
    open_settings(a)
    scroll_to(a, text("textSize"))
    time.sleep(1)
    keep("settings", heights(a))
    say_slider(a, "start 1: Settings' text size", "100%")
    s = slider(a)
    e = s.get_extents(Atspi.CoordType.SCREEN)
    # Five sixths along the track (its ends are the handle's half width in): four steps up.
    x = e.x + 10 + (e.width - 20) * 10 // 12
    Atspi.generate_mouse_event(x, e.y + e.height // 2, "b1c")
    time.sleep(2)
    shot("1-04-slider-clicked")
    say_slider(a, "a click at five sixths of the slider", "140%")
    measured(a, "settings", "Settings after the click", kind="r")
    for sym, name, want in ((RIGHT, "Right", "150%"), (RIGHT, "Right", "160%"), (LEFT, "Left", "150%")):
        Atspi.generate_keyboard_event(sym, None, Atspi.KeySynthType.SYM)
        time.sleep(1.2)
        say_slider(a, f"{name} on the slider", want)
    shot("1-05-slider-by-keys")
    measured(a, "settings", "Settings at 150%", kind="r")
    to_list(a)
    r = measured(a, "list", "the chat list at 150%", kind="r")
    note("list150", r)
    shot("1-06-list-large")


# ---- start 2 ---------------------------------------------------------------------------------

def list_as_before(a, picture, what):
    """Ada's chat list, pictured, with its rows against the first start's at 150%."""
    wait_for("Ada's chat with Ben", lambda: a.find(
        lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == rpc.NAME_B), 60)
    time.sleep(1)
    shot(picture)
    was = kept().get("notes", {}).get("list150")
    r = measured(a, "list", f"Ada's chat list {what}", kind="r")
    if r and was:
        say(f"[{'seen' if abs(r - was) < 0.03 else 'NOT SEEN'}] the chat list's rows {what} at "
            f"{r:.2f}, at 150% in the first start {was:.2f}")


@step
def after_restart():
    a, _ = w.S.wins
    list_as_before(a, "2-01-list-after-restart", "after the restart")
    open_settings(a)
    scroll_to(a, text("textSize"))
    say_slider(a, "start 2: Settings' text size", "150%")
    measured(a, "settings", "start 2: Settings", kind="r")


@step
def simple_mode():
    a, _ = w.S.wins
    row = scroll_to(a, text("simpleMode"))
    before, _ = ratio("settings", heights(a), "r")
    rpc.click(row)
    time.sleep(2)
    shot("2-02-settings-simple")
    r = measured(a, "settings", "simple mode on: Settings", kind="r")
    if r and before:
        say(f"[{'seen' if r > before * 1.05 else 'NOT SEEN'}] simple mode grows Settings' rows "
            f"from {before:.2f} to {r:.2f} of the normal size")
    edge_check(a, "simple mode, Settings")
    to_list(a)
    shot("2-03-list-simple")
    measured(a, "list", "simple mode on: the chat list", kind="r")
    edge_check(a, "simple mode, the chat list")
    rpc.click(a.find(lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == rpc.NAME_B))
    a.field(text("messageHint"))
    time.sleep(2)
    shot("2-04-chat-simple")
    measured(a, "chat", "simple mode on: the chat", kind="r")
    edge_check(a, "simple mode, the chat")
    to_list(a)
    open_settings(a)
    rpc.click(scroll_to(a, text("simpleMode")))
    time.sleep(2)
    shot("2-05-simple-off")
    measured(a, "settings", "simple mode off again: Settings", kind="r")


@step
def sign_in_at_large_size():
    a, _ = w.S.wins
    to_list(a)
    open_settings(a)
    rpc.click(scroll_to(a, text("signOutShort")))
    time.sleep(1)
    shot("2-06-sign-out-dialog")
    labels = (text("signOut"), text("signOutShort"))
    rpc.click(wait_for("the dialog's sign-out button", lambda: next(iter(sorted(
        [n for n in rpc.nodes(a.frame) if name_of(n) in labels and role_of(n) == Atspi.Role.PUSH_BUTTON
         and rpc.showing(n) and n.get_extents(Atspi.CoordType.SCREEN).height > 0],
        key=lambda n: -n.get_extents(Atspi.CoordType.SCREEN).y)), None), 20))
    wait_for("Ada's welcome", lambda: button(a, text("onboardingStart")) or
             button(a, text("startRegisterButton")), 60)
    say("start 2: Ada logged out")
    time.sleep(1.5)
    shot("2-07-welcome-large")
    if button(a, text("onboardingStart")):
        press(a, text("onboardingStart"))
    log = service_log()
    after = Path(log).stat().st_size
    press(a, text("startRegisterButton"))
    field = a.field(text("phoneLabel"))
    shot("2-08-phone-large")
    measured(a, "phone", "the phone page at 150% (held at a fifth larger)", 1.1, 1.25)
    rpc.type_into(field, rpc.NUMBER_A)
    press(a, text("phoneContinue"))
    code = code_for(log, rpc.NUMBER_A, after)
    field = a.field(text("codeLabel"))
    time.sleep(1)
    shot("2-09-code-large")
    rpc.type_into(field, code)
    # The pages after the code (no backup, profile) are each pictured, measured where they
    # share words with the first start, and passed on by their own button.
    for i in range(8):
        time.sleep(2)
        try:
            if a.find(lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == rpc.NAME_B
                      and rpc.showing(n)):
                break
            shot(f"2-10-after-code-{i}")
            say(f"start 2: after the code, a page saying {words(a)[:3]}; buttons {buttons(a)}")
            measured(a, "profile", "that page against the normal profile page", None, 1.25)
            for label in (text("backupRestoreNoneContinue"), text("updateLater"),
                          text("onboardingPermissionsAllow")):
                if button(a, label):
                    press(a, label)
                    break
        except rpc.GLib.Error as e:  # the page went while it was read
            say(f"start 2: a page went while it was read ({e})")
    list_as_before(a, "2-11-list-signed-in-again", "signed in again (the whole size)")


def walk_main(args):
    return k.walk_starts(args, __file__, [
        (["normal_size", "slider_by_mouse_and_keys", "close"], k.PASSWORD,
         "1: from a terminal, the normal size, then the slider"),
        (["after_restart", "simple_mode", "sign_in_at_large_size", "close"], k.PASSWORD,
         "2: from a terminal again"),
    ], "orlind-walk-144.")


if __name__ == "__main__":
    sys.exit(k.main(walk_main))
