#!/usr/bin/python3
"""The README's `scripts/run --pair` as a person uses it: two numbers registered through the
two windows, a chat started from one to the other, a message sent and seen on the other side.

    run_pair_chat.py --script scripts/run --app APP --service SERVICE --out FOLDER

The script runs on programs already built (its ORLIND_RUN_APP and ORLIND_RUN_SERVICE), with a
home of its own, on an X display of its own (Xvfb) and with no session bus, as in a plain X
session: the script itself gives its windows a bus and a keychain. The windows are driven as
a screen-reader user's would be: accessibility is turned on for that bus the way a desktop
does (the accessibility bus launcher, with accessibility enabled), the controls are found
through the windows' accessibility trees by the names they show, and they are clicked and
typed into with the pointer and keyboard events of that service. What happened is kept in
FOLDER: the script's output, the screen and each window's tree at a failure, the last screen.

It runs on Debian's Python, which has the accessibility library's bindings (scripts/setup
installs them).
"""
import argparse
import ctypes
import importlib.machinery
import importlib.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, Gio, GLib
except (ImportError, ValueError) as e:
    print(f"run_pair_chat: the accessibility bindings are missing ({e}); scripts/setup installs "
          "python3-gi and gir1.2-atspi-2.0", file=sys.stderr)
    sys.exit(1)

ROOT = Path(__file__).resolve().parent.parent
# The screen capture's reading and writing, shared with scripts/xshot.
_loader = importlib.machinery.SourceFileLoader("xshot", str(ROOT / "scripts" / "xshot"))
_spec = importlib.util.spec_from_loader("xshot", _loader)
xshot = importlib.util.module_from_spec(_spec)
_loader.exec_module(xshot)

TEXTS = json.loads((ROOT / "app" / "src" / "l10n" / "catalogue" / "en.json").read_text("utf-8"))

# Registration proves work and the programs may carry the sanitizers: a step gets a while.
STEP = 120
WIDTH = 1280  # the screen that scripts/run lays its two windows out on, side by side
NUMBER_A, NAME_A = "+1 555 000 7201", "Ada"
NUMBER_B, NAME_B = "+1 555 000 7202", "Ben"
MESSAGE = "Hello from the first window"


class Failure(Exception):
    pass


def text(key):
    if key not in TEXTS:
        raise Failure(f"no catalogue text '{key}'")
    return TEXTS[key]


class Output:
    """The script's output, line by line, kept in a file and waited on."""

    def __init__(self, stream, path):
        self.lines = []
        self._cond = threading.Condition()
        self._file = open(path, "w", encoding="utf-8")
        self._closed = False
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._cond:
                self.lines.append(line)
                self._file.write(line + "\n")
                self._file.flush()
                self._cond.notify_all()
        with self._cond:
            self._closed = True
            self._cond.notify_all()

    def wait_line(self, prefix, seconds):
        """The first line that starts with prefix, waiting for it up to seconds."""
        deadline = time.monotonic() + seconds
        with self._cond:
            while True:
                for line in self.lines:
                    if line.startswith(prefix):
                        return line
                left = deadline - time.monotonic()
                if self._closed or left <= 0:
                    raise Failure(f"the script's output has no line '{prefix}...'")
                self._cond.wait(left)


def wait_for(what, probe, seconds=STEP):
    """Asks probe until it gives something, for up to seconds; the accessibility service
    sends no event for every change of a window's tree, so it is asked again and again."""
    deadline = time.monotonic() + seconds
    while True:
        found = probe()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure(f"gave up waiting for {what}")
        time.sleep(0.2)


def ask(call, fallback):
    """What call gives, or fallback when the node has gone from the window meanwhile."""
    try:
        return call()
    except GLib.Error:
        return fallback


def has_state(node, state):
    return ask(lambda: node.get_state_set().contains(state), False)


def showing(node):
    return has_state(node, Atspi.StateType.SHOWING)


def nodes(root):
    """Every shown node under root, read afresh."""
    out, stack = [], [root]
    while stack:
        node = stack.pop()
        try:
            node.clear_cache()
            count = node.get_child_count()
        except GLib.Error:
            continue
        out.append(node)
        for i in reversed(range(count)):
            try:
                child = node.get_child_at_index(i)
            except GLib.Error:
                continue
            if child is not None and showing(child):
                stack.append(child)
    return out


def name_of(node):
    return ask(node.get_name, "") or ""


def description_of(node):
    return ask(node.get_description, "") or ""


def role_of(node):
    return ask(node.get_role, None)


def sensitive(node):
    return has_state(node, Atspi.StateType.SENSITIVE)


def editable(node):
    return has_state(node, Atspi.StateType.EDITABLE)


def centre(node):
    """The middle of the node on the screen, once it has come to rest (a page slides in)."""
    def place():
        e = node.get_extents(Atspi.CoordType.SCREEN)
        return (e.x, e.y, e.width, e.height) if e.width > 0 and e.height > 0 else None
    last = [None]

    def settled():
        now = place()
        still = now is not None and now == last[0]
        last[0] = now
        return now if still else None
    x, y, w, h = wait_for(f"'{name_of(node)}' at rest on the screen", settled, 30)
    return x + w // 2, y + h // 2


class Window:
    """One of the two windows, told apart by the half of the screen it lies in."""

    def __init__(self, label, frame):
        self.label = label
        self.frame = frame

    def find(self, pick):
        for node in nodes(self.frame):
            if pick(node):
                return node
        return None

    def button(self, *labels):
        """The first shown button with one of the labels; waits for one to show."""
        def pick(node):
            return (role_of(node) == Atspi.Role.PUSH_BUTTON and name_of(node) in labels
                    and sensitive(node))
        return wait_for(f"the button '{' or '.join(labels)}' in {self.label}",
                        lambda: self.find(pick))

    def field(self, hint):
        """The shown text field that the hint names: its name, or its description (a
        field's placeholder)."""
        def pick(node):
            return editable(node) and hint in (name_of(node), description_of(node))
        return wait_for(f"the field '{hint}' in {self.label}", lambda: self.find(pick))

    def dump(self, path):
        with open(path, "w", encoding="utf-8") as out:
            def walk(node, depth):
                try:
                    node.clear_cache()
                    e = node.get_extents(Atspi.CoordType.SCREEN)
                    states = [s.value_nick for s in node.get_state_set().get_states()]
                    out.write(f"{'  ' * depth}{node.get_role_name()} '{name_of(node)}' "
                              f"'{description_of(node)}' @{e.x},{e.y} "
                              f"{e.width}x{e.height} {' '.join(states)}\n")
                    for i in range(node.get_child_count()):
                        child = node.get_child_at_index(i)
                        if child is not None:
                            walk(child, depth + 1)
                except GLib.Error as err:
                    out.write(f"{'  ' * depth}(gone: {err.message})\n")
            walk(self.frame, 0)


def click(node):
    x, y = centre(node)
    Atspi.generate_mouse_event(x, y, "b1c")


KEY_END, KEY_BACKSPACE = 0xff57, 0xff08


def type_into(node, words):
    """Clicks into the field, rubs out what it holds (a phone field starts with the
    country's code) and types the words."""
    label = name_of(node) or description_of(node)
    click(node)
    wait_for(f"the keyboard focus in '{label}'",
             lambda: has_state(node, Atspi.StateType.FOCUSED), 30)
    Atspi.generate_keyboard_event(KEY_END, None, Atspi.KeySynthType.SYM)
    for _ in range(node.get_character_count()):
        Atspi.generate_keyboard_event(KEY_BACKSPACE, None, Atspi.KeySynthType.SYM)
    wait_for(f"'{label}' emptied", lambda: node.get_text(0, -1) == "", 30)
    Atspi.generate_keyboard_event(0, words, Atspi.KeySynthType.STRING)
    wait_for(f"'{words}' in '{label}'", lambda: node.get_text(0, -1) == words, 30)


def windows():
    """The two windows, left and right, once both are on the accessibility bus."""
    def probe():
        desktop = Atspi.get_desktop(0)
        # Read afresh: a tree kept from an earlier probe may have missed a window that came
        # up later (nodes() reads afresh too).
        desktop.clear_cache()
        frames = []
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            for j in range(app.get_child_count()):
                frame = app.get_child_at_index(j)
                if frame is not None and role_of(frame) == Atspi.Role.FRAME:
                    frames.append(frame)
        if len(frames) != 2:
            return None
        frames.sort(key=lambda f: f.get_extents(Atspi.CoordType.SCREEN).x)
        return frames
    left, right = wait_for("two windows on the accessibility bus", probe)
    return Window("the left window (pair-a)", left), Window("the right window (pair-b)", right)


def register(win, number, name):
    """From the welcome screen to the empty chat list, with a new number: the local service
    registers a number it does not know at once, with no code."""
    click(win.button(text("onboardingStart")))
    click(win.button(text("startRegisterButton")))
    type_into(win.field(text("phoneLabel")), number)
    click(win.button(text("phoneContinue")))
    type_into(win.field(text("profileNameLabel")), name)
    click(win.button(text("save")))
    # The permissions page comes only where the system has something to ask.
    allow, start_chat = text("onboardingPermissionsAllow"), text("startChat")
    button = win.button(allow, start_chat)
    if name_of(button) == allow:
        click(button)
        win.button(start_chat)


def chat(a, b):
    click(a.button(text("startChat")))
    type_into(a.field(text("phoneLabel")), NUMBER_B)
    click(a.button(text("newChatOpen")))
    type_into(a.field(text("messageHint")), MESSAGE)
    click(a.button(text("send")))
    # The other window: the chat comes up in its list with the message as its last line;
    # opened, it shows the message.
    tile = wait_for(f"a chat with '{MESSAGE}' in the list of {b.label}",
                    lambda: b.find(lambda n: MESSAGE in description_of(n)))
    click(tile)
    wait_for(f"'{MESSAGE}' in the chat in {b.label}",
             lambda: b.find(lambda n: name_of(n) == MESSAGE))


def screenshot(display, path):
    try:
        shot = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                              capture_output=True)
    except OSError as e:
        print(f"run_pair_chat: no screen capture ({e}; scripts/setup installs x11-apps)",
              file=sys.stderr)
        return
    if shot.returncode == 0:
        xshot.write_png(path, xshot.read_xwd(shot.stdout))


def start_xvfb():
    """An X display of its own: Xvfb picks a free number and writes it once it is ready."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             f"{WIDTH}x800x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=end_with_this_process)
    os.close(write_end)
    with os.fdopen(read_end) as r:
        number = r.readline().strip()
    if not number:
        raise Failure("Xvfb did not start")
    return xvfb, f":{number}"


def end_with_this_process():
    """Run in a child before it starts: it is asked to end (SIGTERM) when this process dies
    without stopping it, so that a crash here leaves no bus or window behind."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def stop(proc, seconds=60, group=False):
    """Asks proc to end and waits for it; past the bound it is killed, with its process
    group when it leads one."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(seconds)
    except subprocess.TimeoutExpired:
        try:
            if group:
                os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.kill()
        proc.wait()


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

    home = Path(tempfile.mkdtemp(prefix="orlind-run-pair."))
    run = launcher = xvfb = None
    display = None
    wins = ()
    started = time.monotonic()
    try:
        xvfb, display = start_xvfb()
        (home / "run").mkdir(mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ORLIND_", "VEXON_", "DBUS_", "QT_", "LC_", "XDG_"))
               and k not in ("LANGUAGE", "WAYLAND_DISPLAY", "DESKTOP_SESSION")}
        env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_RUNTIME_DIR=str(home / "run"), DISPLAY=display, LANG="en_US.UTF-8",
                   ORLIND_RUN_APP=args.app, ORLIND_RUN_SERVICE=args.service,
                   ORLIND_LOCAL_PORT="0")
        # Not from a terminal: the script's keyring is a throw-away one.
        run = subprocess.Popen([args.script, "--pair"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True, preexec_fn=end_with_this_process)
        output = Output(run.stdout, out / "run-output.txt")
        line = output.wait_line("run: no Secret Service answers", STEP)
        if "throw-away keyring" not in line or "(" not in line:
            raise Failure(f"the script's keyring line says no throw-away keyring: {line}")
        bus = line.split("(", 1)[1].split(")", 1)[0]
        # Accessibility on, on the windows' bus, as a desktop turns it on for a screen reader.
        a11y_env = dict(env, DBUS_SESSION_BUS_ADDRESS=bus)
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                     "--a11y=1"], env=a11y_env, stdout=subprocess.DEVNULL,
                                    stderr=open(out / "a11y-bus.txt", "w"),
                                    preexec_fn=end_with_this_process)
        connection = Gio.DBusConnection.new_for_address_sync(
            bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def launcher_up():
            if launcher.poll() is not None:
                raise Failure("the accessibility bus launcher ended (a11y-bus.txt says why)")
            reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner",
                                         GLib.Variant("(s)", ("org.a11y.Bus",)),
                                         GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE,
                                         10000, None)
            return reply.unpack()[0]
        wait_for("the accessibility bus launcher on the windows' bus", launcher_up, 30)
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=bus, DISPLAY=display)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        Atspi.init()

        wins = windows()
        a, b = wins
        register(a, NUMBER_A, NAME_A)
        register(b, NUMBER_B, NAME_B)
        chat(a, b)
        screenshot(display, str(out / "seen.png"))
        print(f"run_pair_chat: '{MESSAGE}' sent from {a.label} and seen in {b.label} "
              f"after {time.monotonic() - started:.0f} s")
        wins = ()
        # Closing the windows ends the script, and with it the throw-away keyring.
        stop(run)
        keyring_dir = Path(bus.split("unix:path=", 1)[-1].split(",", 1)[0]).parent
        if keyring_dir.exists():
            raise Failure(f"the script left its private bus and keyring in {keyring_dir}")
        return 0
    except (Failure, GLib.Error) as e:
        print(f"run_pair_chat: {e.message if isinstance(e, GLib.Error) else e}", file=sys.stderr)
        if display:
            screenshot(display, str(out / "failure.png"))
        for i, w in enumerate(wins):
            w.dump(out / f"window-{'ab'[i]}-tree.txt")
        print(f"run_pair_chat: the screen, the windows' trees and the script's output are in {out}",
              file=sys.stderr)
        return 1
    finally:
        # Ending the script closes the windows; it stops the service, keyring and bus itself.
        stop(run, group=True)
        stop(launcher)
        stop(xvfb)
        for log in (home / ".local/share").rglob("*.log"):
            shutil.copy(log, out / f"{log.parent.name}-{log.name}")
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
