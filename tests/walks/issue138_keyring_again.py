#!/usr/bin/python3
"""A walk, by the README's `scripts/run --pair`, of the road that left an account unusable: a
start from outside a terminal (a throw-away keyring), "I no longer have that keyring", "Sign in
again" with the code from the service's log, then starts from a terminal with the real keyring,
and from outside one again.

    issue138_keyring_again.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

One home is kept over the starts, each in a process of its own, as
tests/walks/issue126_keyring_secretary.py does (its session and helpers are used here):

1. From a terminal: Ada and Ben register and write to each other.
2. Without a terminal: both windows show their keyring page (read and pictured, with its
   buttons). Ben presses "I no longer have that keyring", Cancel, then it again and "Sign in
   again", and registers his number again with the code the service logged; what each page on
   the way says is kept. Ada presses "Quit Orlind".
3. From a terminal: both windows are read for the chat of the first start.
4. Without a terminal again: Ben's keyring page; "Quit Orlind" in both.
5. From a terminal: both chat lists once more.
6. Without a terminal: Ben presses "I no longer have that keyring" and "Sign in again" and quits
   at the phone page; Ada presses "Quit Orlind".
7. From a terminal: both chat lists.
8. Without a terminal: Ben signs in again a second time, as in 2.
9. From a terminal: both chat lists.

Every screen is kept in FOLDER as a PNG with the two windows' trees beside it; walk.txt says
what each step saw, with the time of each line.
"""
import importlib.machinery
import importlib.util
import re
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
Atspi, GLib = rpc.Atspi, rpc.GLib
Failure, text, wait_for, name_of, role_of = rpc.Failure, rpc.text, rpc.wait_for, rpc.name_of, rpc.role_of
say, has, shot, words, buttons, step = k.say, k.has, k.shot, k.words, k.buttons, k.step


def button(win, label):
    return win.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == label
                    and rpc.showing(n))


def press(win, label, seconds=20):
    rpc.click(wait_for(f"'{label}' in {win.label}", lambda: button(win, label), seconds))


def read(win, what):
    say(f"{what}, {win.label}: says {words(win)}")
    say(f"{what}, {win.label}: buttons {buttons(win)}")


def service_log():
    line = w.S.output.line_with("run: its log, with the verification codes")
    return line.split(" is ", 1)[1].split(" (and below)", 1)[0].strip()


def code_for(log, phone, after):
    digits = re.sub(r"[^0-9+]", "", phone)

    def probe():
        data = Path(log).read_bytes()[after:].decode("utf-8", "replace")
        found = re.findall(rf"verification code for {re.escape(digits)}: (\d+)", data)
        return found[-1] if found else None
    return wait_for(f"a code for {phone} in the service log", probe, 60)


def chat_row(win, other, seconds=60):
    return wait_for(f"the chat with {other} in {win.label}", lambda: win.find(
        lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == other), seconds)


def chat_lists(what, tag):
    a, b = w.S.wins
    time.sleep(3)
    for win, other in ((a, "Ben"), (b, "Ada")):
        try:
            row = chat_row(win, other)
            say(f"{what}, {win.label}: the chat with {other} is listed, last line "
                f"'{rpc.description_of(row)}'")
        except Failure:
            say(f"{what}, {win.label}: NO chat with {other}")
            read(win, what)
    shot(tag)


# ---- start 1: from a terminal ----------------------------------------------------------------

@step
def register_and_write():
    a, b = w.S.wins
    rpc.register(a, rpc.NUMBER_A, rpc.NAME_A)
    rpc.register(b, rpc.NUMBER_B, rpc.NAME_B)
    rpc.chat(a, b)
    rpc.type_into(b.field(text("messageHint")), k.FROM_B)
    w.press(b, text("send"))
    wait_for("Ben's answer in Ada's window", lambda: has(a, k.FROM_B, exact=False), 60)
    shot("1-01-chats-written")
    say("start 1: Ada and Ben registered and wrote to each other")


# ---- start 2: without a terminal -------------------------------------------------------------

@step
def lost_and_sign_in():
    a, b = w.S.wins
    wait_for("the keyring page in both windows",
             lambda: has(a, text("keyringQuit")) and has(b, text("keyringQuit")), 60)
    shot("2-01-keyring-pages")
    for win in (a, b):
        read(win, "start 2")
    press(b, text("keyringLost"))
    time.sleep(1)
    shot("2-02-ben-lost")
    read(b, "start 2 after 'I no longer have that keyring'")
    press(b, text("cancel"))
    time.sleep(1)
    read(b, "start 2 after Cancel")
    press(b, text("keyringLost"))
    time.sleep(1)
    log = service_log()
    after = Path(log).stat().st_size
    t0 = time.monotonic()
    press(b, text("keyringSignIn"))
    # The phone page (past the welcome's buttons where they come).
    for label in (text("onboardingStart"), text("startRegisterButton")):
        found = button(b, label)
        if found:
            rpc.click(found)
    field = wait_for("the phone field", lambda: b.find(
        lambda n: rpc.editable(n) and text("phoneLabel") in (name_of(n), rpc.description_of(n))), 30)
    say(f"start 2: the phone page {time.monotonic() - t0:.1f} s after 'Sign in again'")
    shot("2-03-ben-phone-page")
    rpc.type_into(field, rpc.NUMBER_B)
    press(b, text("phoneContinue"))
    code = code_for(log, rpc.NUMBER_B, after)
    time.sleep(1)
    shot("2-04-ben-code-page")
    read(b, "start 2, the code page")
    try:
        rpc.type_into(b.field(text("codeLabel")), code)
    except GLib.Error:
        pass
    # Whatever comes after the code, until the chat list.
    deadline = time.monotonic() + 120
    seen = []
    while time.monotonic() < deadline:
        try:
            if has(b, text("startChat")) or b.find(
                    lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == "Ada"):
                break
            # The profile page's Later: its Save waits for a name, which this sign-in does not give.
            for label in (text("backupRestoreSkip"), text("backupRestoreNoneContinue"), text("onboardingPermissionsAllow"),
                          text("updateLater")):
                if button(b, label):
                    seen.append(label)
                    shot(f"2-05-ben-after-code-{len(seen)}")
                    read(b, f"start 2, after the code ({label})")
                    rpc.click(button(b, label))
                    break
        except GLib.Error:
            pass
        time.sleep(0.5)
    time.sleep(2)
    shot("2-06-ben-signed-in-again")
    read(b, "start 2, signed in again")
    press(a, text("keyringQuit"))
    time.sleep(2)


@step
def quit_both():
    for win in w.S.wins:
        forgot = button(win, text("appLockForgot"))
        if forgot:
            rpc.click(forgot)
            time.sleep(1)
        quit_button = button(win, text("keyringQuit"))
        if quit_button:
            rpc.click(quit_button)
        else:
            say(f"{win.label} offers no '{text('keyringQuit')}'")
    time.sleep(3)


@step
def keyring_pages_again():
    a, b = w.S.wins
    wait_for("the keyring page in both windows",
             lambda: has(a, text("keyringQuit")) and has(b, text("keyringQuit")), 60)
    shot("4-01-keyring-pages-again")
    for win in (a, b):
        read(win, "start 4")


@step
def chats_after_return():
    chat_lists("start 3", "3-01-chat-lists")


@step
def chats_once_more():
    chat_lists("start 5", "5-01-chat-lists")


@step
def sign_in_left_midway():
    """Ben starts signing in again and leaves at the phone page; Ada quits from her page."""
    a, b = w.S.wins
    wait_for("the keyring page in both windows",
             lambda: has(a, text("keyringQuit")) and has(b, text("keyringQuit")), 60)
    press(b, text("keyringLost"))
    time.sleep(1)
    press(b, text("keyringSignIn"))
    for label in (text("onboardingStart"), text("startRegisterButton")):
        found = button(b, label)
        if found:
            rpc.click(found)
    wait_for("the phone field", lambda: b.find(
        lambda n: rpc.editable(n) and text("phoneLabel") in (name_of(n), rpc.description_of(n))), 30)
    shot("6-01-ben-phone-page-left")
    read(b, "start 6, Ben on the phone page before quitting")
    press(a, text("keyringQuit"))
    time.sleep(2)


@step
def chats_after_midway():
    chat_lists("start 7", "7-01-chat-lists")


@step
def chats_after_second_sign_in():
    chat_lists("start 9", "9-01-chat-lists")


def walk_main(args):
    return k.walk_starts(args, __file__, [
        (["register_and_write", "close"], k.PASSWORD, "1: from a terminal, new accounts"),
        (["lost_and_sign_in", "close"], None, "2: without a terminal, Ben signs in again"),
        (["chats_after_return", "close"], k.PASSWORD, "3: from a terminal, the real keyring"),
        (["keyring_pages_again", "quit_both"], None, "4: without a terminal again"),
        (["chats_once_more", "close"], k.PASSWORD, "5: from a terminal again"),
        (["sign_in_left_midway", "close"], None, "6: without a terminal, a sign-in left at the phone page"),
        (["chats_after_midway", "close"], k.PASSWORD, "7: from a terminal after it"),
        (["lost_and_sign_in", "close"], None, "8: without a terminal, Ben signs in again a second time"),
        (["chats_after_second_sign_in", "close"], k.PASSWORD, "9: from a terminal after the second"),
    ], "orlind-walk-138.")


if __name__ == "__main__":
    sys.exit(k.main(walk_main))
