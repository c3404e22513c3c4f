#!/usr/bin/python3
"""A walk through the running app, by the README's `scripts/run --pair`, of the roads where a
declined call froze the caller's window, a claimed username was lost on restart, the app lock
never locked while the app ran, a throw-away keyring on existing accounts was answered with
"Wrong passcode", a photo went without a preview, and the microphone was looked for only at
start; with the script's own start time and notification line.

    issue111_a.py walk --script scripts/run --app APP --service SERVICE --out FOLDER

It runs as tests/run_pair_chat.py does (an Xvfb display of its own, a home of its own, the
accessibility bus launcher on the windows' bus, the controls found by the names they show) and
borrows its helpers. One home is kept over three starts: the first two from a terminal (a pty,
so the script keeps its keyring and asks its password), the third without one (a throw-away
keyring on the accounts the first start made). Each start runs in a process of its own, since
the accessibility library binds itself to one bus for the life of a process.

    issue111_a.py session --home H --display D --out FOLDER [--password P] [--steps a,b]

runs one start and the named steps; `--serve DIR` instead runs the Python files dropped in DIR
(cmd-N.py, answered in cmd-N.out) against the running windows, to look around by hand.
What each step saw goes to FOLDER/walk.txt, with its pictures.
"""
import argparse
import ctypes
import importlib.machinery
import importlib.util
import io
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
_loader = importlib.machinery.SourceFileLoader("run_pair_chat", str(ROOT / "tests" / "run_pair_chat.py"))
_spec = importlib.util.spec_from_loader("run_pair_chat", _loader)
rpc = importlib.util.module_from_spec(_spec)
_loader.exec_module(rpc)
Atspi, Gio, GLib = rpc.Atspi, rpc.Gio, rpc.GLib
Failure, text, wait_for, name_of, description_of, role_of = (
    rpc.Failure, rpc.text, rpc.wait_for, rpc.name_of, rpc.description_of, rpc.role_of)

PASSWORD = "walk-keyring-111"
PASSCODE = "2580"
HANDLE = "ada_walker111"
LOG = None


def say(line):
    stamp = time.strftime("%H:%M:%S", time.gmtime())
    print(f"[{stamp}] {line}", flush=True)
    if LOG:
        with open(LOG, "a", encoding="utf-8") as f:
            f.write(f"[{stamp}] {line}\n")


class Raw:
    """The script's output as it comes, prompts without a line end included."""

    def __init__(self, fd, path):
        self.text = ""
        self._cond = threading.Condition()
        self._file = open(path, "a", encoding="utf-8")
        self.closed = False
        threading.Thread(target=self._read, args=(fd,), daemon=True).start()

    def _read(self, fd):
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            with self._cond:
                if not chunk:
                    self.closed = True
                    self._cond.notify_all()
                    return
                s = chunk.decode("utf-8", "replace")
                self.text += s
                self._file.write(s)
                self._file.flush()
                self._cond.notify_all()

    def wait(self, needle, seconds, start=0):
        deadline = time.monotonic() + seconds
        with self._cond:
            while True:
                at = self.text.find(needle, start)
                if at >= 0:
                    return at
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    raise Failure(f"the script's output has no '{needle}'")
                self._cond.wait(left)

    def line_with(self, needle):
        for line in self.text.splitlines():
            if needle in line:
                return line
        return None


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def ask_bus(connection, method, args, reply):
    """A call to the bus daemon itself."""
    return connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", method, args, GLib.VariantType(reply),
                                Gio.DBusCallFlags.NONE, 10000, None).unpack()


class Session:
    """One start of scripts/run --pair on a kept home and display."""

    def __init__(self, args):
        self.args = args
        self.out = Path(args.out)
        self.home = Path(args.home)
        self.display = args.display
        self.run = self.launcher = None
        self.wins = ()

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ORLIND_", "VEXON_", "DBUS_", "QT_", "LC_", "XDG_"))
               and k not in ("LANGUAGE", "WAYLAND_DISPLAY", "DESKTOP_SESSION", "AT_SPI_BUS_ADDRESS")}
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / ".config"),
                   XDG_DATA_HOME=str(self.home / ".local/share"),
                   XDG_CACHE_HOME=str(self.home / ".cache"),
                   XDG_RUNTIME_DIR=str(self.home / "run"), DISPLAY=self.display,
                   LANG="en_US.UTF-8", ORLIND_RUN_APP=self.args.app,
                   ORLIND_RUN_SERVICE=self.args.service, ORLIND_LOCAL_PORT="0")
        env.update(self.args.extra_env or {})
        return env

    def start(self):
        (self.home / "run").mkdir(mode=0o700, exist_ok=True)
        env = self.env()
        read_end, write_end = os.pipe()
        master = None
        if self.args.password:
            master, slave = pty.openpty()
            stdin = slave
        else:
            stdin = subprocess.DEVNULL
        self.started = time.monotonic()
        self.run = subprocess.Popen([self.args.script, "--pair"], env=env, stdin=stdin,
                                    stdout=write_end, stderr=write_end, start_new_session=True,
                                    preexec_fn=rpc.end_with_this_process)
        os.close(write_end)
        if master is not None:
            os.close(slave)
            self.master = master
        self.output = Raw(read_end, self.out / "run-output.txt")
        if self.args.password:
            at = self.output.wait("password", rpc.STEP)
            time.sleep(0.5)  # the prompt is up; bash turns the echo off as it reads
            os.write(master, (self.args.password + "\n").encode())
            if "choose a password" in self.output.text[at - 40:at + 40]:
                self.output.wait("the same password again", 30)
                time.sleep(0.5)
                os.write(master, (self.args.password + "\n").encode())
        self.output.wait("run: no Secret Service answers", rpc.STEP)
        line = self.output.line_with("run: no Secret Service answers")
        bus = line.split("(", 1)[1].split(")", 1)[0]
        self.bus = bus
        a11y_env = dict(env, DBUS_SESSION_BUS_ADDRESS=bus)
        self.launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
            env=a11y_env, stdout=subprocess.DEVNULL,
            stderr=open(self.out / "a11y-bus.txt", "a"), preexec_fn=rpc.end_with_this_process)
        connection = connect(bus)
        wait_for("the accessibility bus launcher", lambda: ask_bus(
            connection, "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), "(b)")[0], 30)
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=bus, DISPLAY=self.display)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        Atspi.init()
        self.wins = rpc.windows()

        # The two are told apart by where they lie, which a window just up may not know yet.
        def placed():
            xs = [w.frame.get_extents(Atspi.CoordType.SCREEN).x for w in self.wins]
            return sorted(xs) == [0, 640]
        wait_for("both windows in their places", placed, 30)
        self.wins = tuple(sorted(self.wins, key=lambda w: w.frame.get_extents(
            Atspi.CoordType.SCREEN).x))
        self.wins[0].label, self.wins[1].label = "the left window (pair-a)", "the right window (pair-b)"
        say(f"two windows up {time.monotonic() - self.started:.1f} s after the start")

    def close_windows(self):
        """Ends both windows as a desktop does at a close (SIGTERM to each app); the script
        then ends by itself and stops the local service, which saves its state."""
        kids = subprocess.run(["pgrep", "-P", str(self.run.pid)], capture_output=True,
                              text=True).stdout.split()
        for pid in kids:
            try:
                if Path(f"/proc/{pid}/comm").read_text().strip() == "orlind":
                    os.kill(int(pid), signal.SIGTERM)
            except (OSError, ValueError):
                pass
        try:
            self.run.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure("the script did not end when its windows closed")
        say(f"both windows closed; the script ended with {self.run.returncode}")

    def stop(self):
        self.wins = ()
        rpc.stop(self.run, group=True)
        rpc.stop(self.launcher)


# ---- helpers over a window -------------------------------------------------------------------

def shot(name):
    path = str(Path(ARGS.out) / name)
    rpc.screenshot(S.display, path)
    say(f"picture {name}")


def find_all(win, pick):
    return [n for n in rpc.nodes(win.frame) if pick(n)]


def by_name(win, label, roles=None, seconds=rpc.STEP):
    def pick(n):
        return (name_of(n) == label or description_of(n) == label) and (
            roles is None or role_of(n) in roles)
    return wait_for(f"'{label}' in {win.label}", lambda: win.find(pick), seconds)


def has(win, label, exact=True):
    def pick(n):
        nm, ds = name_of(n), description_of(n)
        return (label in (nm, ds)) if exact else (label in nm or label in ds)
    return win.find(pick)


def press(win, label, seconds=rpc.STEP):
    rpc.click(by_name(win, label, seconds=seconds))


def texts(win):
    return [f"{n.get_role_name()} '{name_of(n)}' '{description_of(n)}'"
            for n in rpc.nodes(win.frame) if name_of(n) or description_of(n)]


def key(sym):
    Atspi.generate_keyboard_event(sym, None, Atspi.KeySynthType.SYM)


def type_text(words):
    Atspi.generate_keyboard_event(0, words, Atspi.KeySynthType.STRING)


def click_at(x, y):
    Atspi.generate_mouse_event(x, y, "b1c")


# ---- more helpers ----
def settings_row(win, label, x0):
    press(win, "Settings"); time.sleep(1)
    for i in range(60):
        r = win.find(lambda n: role_of(n)==Atspi.Role.LIST_ITEM and name_of(n) == label)
        if r:
            e = r.get_extents(Atspi.CoordType.SCREEN)
            if e.y > 70 and e.y + e.height < 690:
                return r
        Atspi.generate_mouse_event(x0 + 320, 400, "b5c"); time.sleep(0.15)
    raise Failure(f"no settings row '{label}'")
def find_by_handle(win, handle, tag):
    f = win.field(text("handleSearchLabel"))
    rpc.type_into(f, handle)
    key(0xff0d)
    time.sleep(3)
    shot(f"{tag}.png")
    return texts(win)
def digits(win, code, ok=True):
    for d in code:
        rpc.click(by_name(win, d, roles=[Atspi.Role.PUSH_BUTTON], seconds=20)); time.sleep(0.15)
    if ok:
        b = win.find(lambda n: role_of(n)==Atspi.Role.PUSH_BUTTON and name_of(n)=="OK" and rpc.sensitive(n))
        if b: rpc.click(b)
def pick_photo(win, path):
    """Attach, File, and the path typed into the file dialog's folder bar (Ctrl+L)."""
    click_at(24, 731)  # the attach button, which has no accessible name
    press(win, "File")
    by_name(win, "Open", seconds=20)
    click_at(300, 208)  # the dialog's title: the dialog takes the keys
    time.sleep(0.3)
    Atspi.generate_keyboard_event(37, None, Atspi.KeySynthType.PRESS)  # Control_L
    Atspi.generate_keyboard_event(46, None, Atspi.KeySynthType.PRESSRELEASE)  # l
    Atspi.generate_keyboard_event(37, None, Atspi.KeySynthType.RELEASE)
    f = wait_for("the dialog's path field", lambda: [
        n for n in rpc.nodes(win.frame) if rpc.editable(n)
        and rpc.has_state(n, Atspi.StateType.FOCUSED) and n.get_text(0, -1).startswith("/")], 20)[0]
    key(rpc.KEY_END)
    for _ in range(f.get_character_count()):
        key(rpc.KEY_BACKSPACE)
    type_text(str(Path(path).parent))
    key(0xff0d)
    rpc.click(by_name(win, Path(path).name, seconds=20))
    time.sleep(0.3)
    press(win, "Open")
    return win.field(text("attachCaption"))


def locked(win):
    return win.find(lambda n: name_of(n) == text("appLockEnterTitle") or name_of(n) == "Forgot passcode?")
# The window is unmapped and mapped again through Xlib itself: there is no window manager on
# the walk's display to minimise it.
_x11 = ctypes.CDLL("libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
for _f in ("XUnmapWindow", "XMapWindow"):
    getattr(_x11, _f).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

def xwindow_at(x):
    out = subprocess.run(["xwininfo", "-root", "-tree", "-display", S.display], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if '"Orlind"' in line and f"640x760+{x}+0" in line:
            return int(line.split()[0], 16)
    raise Failure(f"no window at x={x}")

def x_call(fn, wid, *more):
    d = _x11.XOpenDisplay(S.display.encode())
    getattr(_x11, fn)(d, wid, *more)
    _x11.XFlush(d)
    _x11.XCloseDisplay(d)


# ---- the serve loop for looking around -------------------------------------------------------

def serve(folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    n = 0
    say(f"serving commands from {folder}")
    while True:
        cmd = folder / f"cmd-{n}.py"
        if not cmd.exists():
            if (folder / "quit").exists():
                return
            time.sleep(0.2)
            continue
        time.sleep(0.1)
        buf = io.StringIO()
        old = sys.stdout
        sys.stdout = buf
        try:
            exec(cmd.read_text(), globals())
        except BaseException:
            traceback.print_exc(file=buf)
        finally:
            sys.stdout = old
        (folder / f"cmd-{n}.out.tmp").write_text(buf.getvalue())
        (folder / f"cmd-{n}.out.tmp").rename(folder / f"cmd-{n}.out")
        n += 1


STEPS = {}


def step(fn):
    STEPS[fn.__name__] = fn
    return fn


def pair():
    return S.wins


def wait_gone(win, label, seconds=20):
    wait_for(f"'{label}' gone from {win.label}", lambda: not has(win, label, exact=False), seconds)


@step
def register_both():
    a, b = pair()
    rpc.register(a, rpc.NUMBER_A, rpc.NAME_A)
    rpc.register(b, rpc.NUMBER_B, rpc.NAME_B)
    rpc.chat(a, b)
    shot("1-registered-chat.png")


@step
def notifications_line():
    lines = [l for l in S.output.text.splitlines() if "notifications" in l]
    say(f"item 15: the script's lines on notifications: {lines}")
    env_bus = app_env("ORLIND_NOTIFICATIONS_BUS")
    say(f"item 15: the windows' ORLIND_NOTIFICATIONS_BUS: {env_bus}")


def app_env(name):
    found = []
    for pid in subprocess.run(["pgrep", "-P", str(S.run.pid)], capture_output=True,
                              text=True).stdout.split():
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip() != "orlind":
                continue
            env = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        found.append(next((e.decode().split("=", 1)[1] for e in env
                           if e.startswith(name.encode() + b"=")), None))
    return found


def call_bar(win):
    return win.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == "End"
                    and 0 < n.get_extents(Atspi.CoordType.SCREEN).height
                    and n.get_extents(Atspi.CoordType.SCREEN).y < 50)


def b_calls_a():
    a, b = pair()
    click_at(1136, 32)  # B's call button in the chat's bar (no accessible name)
    by_name(b, "Ringing…", seconds=20)
    by_name(a, "Decline", seconds=20)


def b_answers(seconds=3):
    """Whether B's window still answers: the time one read of its whole tree takes."""
    a, b = pair()
    t0 = time.monotonic()
    rpc.nodes(b.frame)
    return time.monotonic() - t0


@step
def declined_calls():
    a, b = pair()
    # First try: B calls, A declines while B's full call screen shows.
    b_calls_a()
    shot("2-call1-ringing.png")
    press(a, "Decline")
    t0 = time.monotonic()
    say("item 1, try 1: A declined")
    by_name(b, text("callEndDeclined"), seconds=10)
    say(f"item 1, try 1: B shows '{text('callEndDeclined')}' {time.monotonic() - t0:.1f} s later")
    shot("2-call1-declined.png")
    wait_gone(b, "Ringing…")
    wait_for("B's call screen gone", lambda: not has(b, "Mute"), 20)
    # The end screen says why for a moment after the call's controls have gone.
    wait_for("B's end screen gone", lambda: not has(b, text("callEndDeclined")), 20)
    say(f"item 1, try 1: B's call screen gone {time.monotonic() - t0:.1f} s after the decline; "
        f"a read of B's tree takes {b_answers():.2f} s")
    shot("2-call1-after.png")
    # Second try: B shrinks the call to its bar with the chevron, then A declines.
    time.sleep(1)
    b_calls_a()
    click_at(668, 23)  # the chevron (no accessible name)
    # The bar's own words are not in the tree; its End button at the window's top is.
    wait_for("B's call bar", lambda: call_bar(b), 10)
    say("item 1, try 2: the chevron shrank B's call to its bar")
    shot("2-call2-chevron.png")
    press(a, "Decline")
    t0 = time.monotonic()
    wait_for("B's call bar gone", lambda: not call_bar(b), 20)
    say(f"item 1, try 2: B's bar gone {time.monotonic() - t0:.1f} s after the decline")
    time.sleep(2)
    rpc.type_into(a.field(text("messageHint")), "After the second declined call")
    press(a, text("send"))
    t0 = time.monotonic()
    wait_for("the message in B", lambda: has(b, "After the second declined call"), 30)
    say(f"item 1, try 2: B drew A's new message {time.monotonic() - t0:.1f} s after the send")
    declined = [n for n in rpc.nodes(b.frame) if name_of(n).startswith(text("callEndDeclined"))]
    say(f"item 1: B's chat shows {len(declined)} '{text('callEndDeclined')}' lines")
    shot("2-call2-after.png")
    # The history: B's Calls tab.
    click_at(664, 32)  # B's back arrow (no accessible name)
    press(b, "Calls")
    time.sleep(1.5)
    shot("2-b-calls-tab.png")
    say("item 1: B's Calls tab is in 2-b-calls-tab.png (its rows have no accessible names)")
    # An answered call that the caller hangs up.
    click_at(1247, 287)  # the first row's call button
    by_name(a, "Answer", seconds=20)
    press(a, "Answer")
    say("item 1, try 3: A answered")
    wait_for("B's call timer", lambda: b.find(lambda n: role_of(n) == Atspi.Role.LABEL and
                                              name_of(n).startswith("0:0")), 20)
    time.sleep(3)
    shot("2-call3-answered.png")
    press(b, "End")
    t0 = time.monotonic()
    wait_for("A's call screen gone", lambda: not has(a, "Mute"), 20)
    wait_for("B's call screen gone", lambda: not has(b, "Mute"), 20)
    say(f"item 1, try 3: both call screens gone {time.monotonic() - t0:.1f} s after B's End")
    shot("2-call3-ended.png")
    wait_for("B's end screen gone", lambda: not has(b, text("callEnded")), 20)
    press(b, "Chats")
    rpc.click(wait_for("Ada in B's list", lambda: b.find(
        lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == "Ada")))
    time.sleep(1)


@step
def photo():
    a, b = pair()
    pictures = S.home / "Pictures"
    pictures.mkdir(exist_ok=True)
    shutil.copy(Path(ARGS.out) / "1-registered-chat.png", pictures / "walk-photo.png")
    cap = pick_photo(a, pictures / "walk-photo.png")
    say("item 7: the picked photo shows a preview with "
        f"'{text('attachCaption')}', Cancel and Send; nothing sent yet: "
        f"{not has(b, 'Cancelled caption')}")
    rpc.type_into(cap, "Cancelled caption")
    shot("3-photo-preview.png")
    press(a, "Cancel")
    time.sleep(2)
    say(f"item 7: after Cancel the composer holds "
        f"'{a.field(text('messageHint')).get_text(0, -1)}' and B has no photo: "
        f"{not b.find(lambda n: name_of(n) == 'Photo')}")
    shot("3-photo-cancelled.png")
    cap = pick_photo(a, pictures / "walk-photo.png")
    say(f"item 7: the second preview's caption field holds '{cap.get_text(0, -1)}'")
    rpc.type_into(cap, "Walk photo caption")
    # The composer's own Send is exposed too while the preview is up; the preview's is higher.
    sends = find_all(a, lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == "Send")
    rpc.click(min(sends, key=lambda n: n.get_extents(Atspi.CoordType.SCREEN).y))
    wait_for("the caption in B", lambda: has(b, "Walk photo caption"), 30)
    time.sleep(2)
    say("item 7: the photo and its caption reached B")
    shot("3-photo-received.png")


@step
def voice_note():
    a, b = pair()
    press(a, "Record a voice message")
    time.sleep(1.5)
    shot("4-mic-no-server.png")
    say("item 8: the tap with no sound server: 4-mic-no-server.png (its note is not in the tree)")
    time.sleep(3)
    run_dir = S.home / "run" / "pulse"
    run_dir.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, HOME=str(S.home), XDG_RUNTIME_DIR=str(S.home / "run"))
    pulse = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--disable-shm=yes", "--log-level=error",
         "-L", f"module-native-protocol-unix auth-anonymous=1 socket={run_dir}/native",
         "-L", "module-sine-source source_name=microphone frequency=440",
         "-L", "module-null-sink sink_name=speaker"], env=env,
        stdout=subprocess.DEVNULL, stderr=open(Path(ARGS.out) / "pulse.txt", "w"),
        preexec_fn=rpc.end_with_this_process)
    try:
        wait_for("the sound server's socket", lambda: (run_dir / "native").exists(), 20)
        say("item 8: a sound server started after the app (a 440 Hz sine as the microphone)")
        mic = by_name(a, "Record a voice message")
        mx, my = rpc.centre(mic)
        Atspi.generate_mouse_event(mx, my, "b1c")
        t0 = time.monotonic()
        send = wait_for("the take's Send", lambda: a.find(
            lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == "Send"
            and n.get_extents(Atspi.CoordType.SCREEN).y > 700), 10)
        sx, sy = rpc.centre(send)
        time.sleep(3)
        shot("4-recording.png")
        while time.monotonic() - t0 < 6.0:
            time.sleep(0.02)
        Atspi.generate_mouse_event(sx, sy, "b1c")
        say(f"item 8: recording, Send pressed {time.monotonic() - t0:.2f} s after the tap")
        time.sleep(4)
        shot("4-voice-sent.png")
        say("item 8: the note's length label (not in the tree) is in 4-voice-sent.png")
    finally:
        rpc.stop(pulse)


@step
def claim_handle():
    a, b = pair()
    click_at(24, 32)  # A's back arrow
    time.sleep(1)
    rpc.click(settings_row(a, "Username", 0))
    rpc.type_into(a.field(text("handleFieldLabel")), HANDLE)
    time.sleep(2)
    shot("5-handle-typed.png")
    press(a, "Save")
    by_name(a, text("handleRemove"), seconds=20)
    say(f"item 2: A saved @{HANDLE} ('{text('handleRemove')}' shows)")
    shot("5-handle-saved.png")


@step
def app_lock():
    a, b = pair()
    click_at(664, 32)  # B's back arrow
    time.sleep(1)
    press(b, "Settings")
    for _ in range(25):
        Atspi.generate_mouse_event(960, 400, "b4c")
        time.sleep(0.1)

    def receipts_in_view():
        r = b.find(lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == "Read receipts")
        if r and 130 < r.get_extents(Atspi.CoordType.SCREEN).y < 690:
            return r
        Atspi.generate_mouse_event(960, 400, "b5c")
        time.sleep(0.15)
        return None
    receipts = wait_for("'Read receipts' in view", receipts_in_view, 30)
    ry = receipts.get_extents(Atspi.CoordType.SCREEN).y
    # The app lock's row has no accessible name: it is the unnamed row just above.
    tile = wait_for("the app lock's row", lambda: b.find(
        lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == ""
        and 0 < ry - n.get_extents(Atspi.CoordType.SCREEN).y <= 60), 10)
    rpc.click(tile)
    rpc.click(by_name(b, "App lock", roles=[Atspi.Role.LIST_ITEM]))
    digits(b, PASSCODE)
    time.sleep(1.2)
    digits(b, PASSCODE)
    by_name(b, "Lock now", roles=[Atspi.Role.LIST_ITEM], seconds=20)
    shot("6-lock-on.png")
    rpc.click(by_name(b, "Lock now", roles=[Atspi.Role.LIST_ITEM]))
    wait_for("B locked", lambda: locked(b), 10)
    say("item 3: 'Lock now' locked B")
    shot("6-lock-now.png")
    unlock_b()
    rpc.click(by_name(b, "Immediately", roles=[Atspi.Role.LIST_ITEM]))
    time.sleep(1)
    click_at(320, 500)  # into A
    t0 = time.monotonic()
    wait_for("B locked", lambda: locked(b), 10)
    say(f"item 3, Immediately: B locked {time.monotonic() - t0:.1f} s after the focus went to A")
    shot("6-lock-focus-away.png")
    unlock_b()
    time.sleep(1)
    wid = xwindow_at(640)
    x_call("XUnmapWindow", wid)
    time.sleep(2)
    x_call("XMapWindow", wid)
    time.sleep(1.5)
    say(f"item 3, Immediately: after B's window was unmapped for 2 s and mapped again, "
        f"locked: {bool(locked(b))}")
    shot("6-lock-unmapped.png")
    unlock_b()
    rpc.click(by_name(b, "After 1 minute", roles=[Atspi.Role.LIST_ITEM]))
    time.sleep(0.5)
    click_at(320, 500)
    t0 = time.monotonic()
    time.sleep(30)
    say(f"item 3, After 1 minute: 30 s after the focus left, locked: {bool(locked(b))}")
    shot("6-lock-minute-30s.png")
    wait_for("B locked", lambda: locked(b), 45)
    say(f"item 3, After 1 minute: B locked {time.monotonic() - t0:.0f} s after the focus left")
    shot("6-lock-minute.png")
    unlock_b()


def unlock_b():
    a, b = pair()
    click_at(960, 115)  # the lock's brand mark: B takes the focus, no digit pressed
    time.sleep(0.3)
    digits(b, PASSCODE)
    wait_for("B open", lambda: not locked(b), 10)


@step
def close():
    S.close_windows()


@step
def after_restart():
    a, b = pair()
    time.sleep(2)
    shot("7-restart.png")
    say(f"restart: B's lock screen shows: {bool(locked(b))}")
    unlock_b()
    row = settings_row(a, "Username", 0)
    shot("7-restart-settings-username.png")
    rpc.click(row)
    f = a.field(text("handleFieldLabel"))
    say(f"item 2: after the restart A's username field holds '{f.get_text(0, -1)}', "
        f"'{text('handleRemove')}' shows: {bool(has(a, text('handleRemove')))}")
    shot("7-restart-handle.png")
    press(b, "Contacts")
    rpc.click(by_name(b, "Write to a phone number"))
    find_by_handle(b, HANDLE, "7-restart-b-finds")
    say(f"item 2: B looked up @{HANDLE} and shows A's chat: "
        f"{bool(has(b, 'Ada')) and bool(has(b, rpc.MESSAGE))}")
    click_at(664, 32)
    time.sleep(1)
    rpc.click(settings_row(b, "Username", 640))
    f = b.field(text("handleFieldLabel"))
    rpc.type_into(f, HANDLE)
    time.sleep(4)
    # The page's verdict line is not in the tree: the picture shows it.
    say(f"item 2: B typed @{HANDLE} on its own username page: its verdict is in "
        f"7-restart-b-taken.png ('{text('handleTaken')}' expected, not '{text('handleAvailable')}')")
    shot("7-restart-b-taken.png")


@step
def notified():
    """A's window unfocused, B writes to A: the notification service on the person's bus
    hears it."""
    a, b = pair()
    click_at(664, 32)
    time.sleep(0.5)
    press(b, "Chats")
    rpc.click(wait_for("Ada in B's list", lambda: b.find(
        lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == "Ada")))
    click_at(24, 32)  # A to its chat list
    time.sleep(1)
    rpc.type_into(b.field(text("messageHint")), "A note for the notification")
    press(b, text("send"))
    log = Path(ARGS.out) / "notifications.txt"
    try:
        wait_for("a notification", lambda: log.exists() and log.read_text().strip(), 20)
        say(f"item 15: the person's notification service got: {log.read_text().strip()}")
    except Failure:
        say("item 15: no notification reached the person's notification service in 20 s")
    shot("8-notified.png")


@step
def throwaway():
    a, b = pair()
    time.sleep(4)
    shot("9-throwaway-start.png")
    say(f"item 6: A's chat list (not in the tree: 9-throwaway-start.png); "
        f"'Try again' shows: {bool(has(a, 'Try again'))}")
    digits(b, PASSCODE)
    time.sleep(2)
    say(f"item 6: B after the right passcode: 'Wrong passcode' shows: "
        f"{bool(has(b, text('appLockWrong'), exact=False))}, still locked: {bool(locked(b))}")
    shot("9-throwaway-passcode.png")


ARGS = S = None


def session_main(args):
    global ARGS, S, LOG
    ARGS = args
    LOG = str(Path(args.out) / "walk.txt")
    S = Session(args)
    try:
        S.start()
        if args.serve:
            serve(args.serve)
        for name in [s for s in (args.steps or "").split(",") if s]:
            say(f"step {name}")
            try:
                STEPS[name]()
            except (Failure, GLib.Error) as e:
                say(f"step {name} failed: {e}")
                shot(f"fail-{name}.png")
                for i, w in enumerate(S.wins):
                    w.dump(Path(args.out) / f"fail-{name}-tree-{'ab'[i]}.txt")
        return 0
    finally:
        S.stop()


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="mode", required=True)
    p = sub.add_parser("notifier")
    p.add_argument("--bus", required=True)
    p.add_argument("--log", required=True)
    for mode in ("session", "walk"):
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
            p.add_argument("--serve")
    args = ap.parse_args()
    if args.mode == "notifier":
        return notifier_main(args)
    # The person's own session bus, for the start that has one.
    persons = os.environ.get("WALK_PERSONS_BUS")
    args.extra_env = {"DBUS_SESSION_BUS_ADDRESS": persons} if persons else None
    Path(args.out).mkdir(parents=True, exist_ok=True)
    if args.mode == "session":
        return session_main(args)
    return walk_main(args)


NOTIFY_XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>"""


def notifier_main(args):
    """A notification service on the person's bus that writes down what it is asked to show."""
    connection = connect(args.bus)
    info = Gio.DBusNodeInfo.new_for_xml(NOTIFY_XML).interfaces[0]
    count = [0]

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            count[0] += 1
            p = params.unpack()
            with open(args.log, "a", encoding="utf-8") as f:
                f.write(f"Notify app='{p[0]}' summary='{p[3]}' body='{p[4]}'\n")
            invocation.return_value(GLib.Variant("(u)", (count[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("walk", "walk", "1", "1.2")))
        else:
            invocation.return_value(None)
    connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)
    ask_bus(connection, "RequestName",
            GLib.Variant("(su)", ("org.freedesktop.Notifications", 4)), "(u)")
    print("ready", flush=True)
    GLib.MainLoop().run()


def persons_bus(folder):
    """A session bus of the person's own, with no services to start: only the notification
    service started here answers on it, no Secret Service."""
    folder.mkdir(mode=0o700, exist_ok=True)
    conf = folder / "bus.conf"
    conf.write_text(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir={folder}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
""")
    bus = subprocess.Popen(["dbus-daemon", f"--config-file={conf}", "--nofork", "--nopidfile",
                            "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, preexec_fn=rpc.end_with_this_process)
    address = bus.stdout.readline().decode().strip()
    if not address:
        raise Failure("the person's bus did not start")
    return bus, address


def walk_main(args):
    global LOG
    out = Path(args.out)
    LOG = str(out / "walk.txt")
    home = Path(tempfile.mkdtemp(prefix="orlind-walk-111a."))
    xvfb = bus = notifier = None
    me = [sys.executable, str(Path(__file__).resolve())]
    common = ["--script", args.script, "--app", args.app, "--service", args.service,
              "--out", args.out, "--home", str(home)]
    try:
        xvfb, display = rpc.start_xvfb()
        say(f"walk: home {home}, display {display}")

        def start(steps, password=None, env=None, what=""):
            say(f"walk: start {what}")
            cmd = me + ["session"] + common + ["--display", display, "--steps", ",".join(steps)]
            if password:
                cmd += ["--password", password]
            done = subprocess.run(cmd, env=dict(os.environ, **(env or {})), timeout=1500)
            if done.returncode:
                say(f"walk: that start ended with {done.returncode}")
        start(["register_both", "notifications_line", "declined_calls", "photo", "voice_note",
               "claim_handle", "app_lock", "close"], PASSWORD, what="1: from a terminal, new accounts")
        bus, address = persons_bus(home / "persons-bus")
        notifier = subprocess.Popen(me + ["notifier", "--bus", address,
                                          "--log", str(out / "notifications.txt")],
                                    stdout=subprocess.PIPE, preexec_fn=rpc.end_with_this_process)
        notifier.stdout.readline()
        start(["notifications_line", "after_restart", "notified", "close"], PASSWORD,
              env={"WALK_PERSONS_BUS": address},
              what="2: the restart, from a terminal, the same keyring, a person's session bus "
                   "with a notification service")
        start(["notifications_line", "throwaway", "close"],
              what="3: without a terminal (a throw-away keyring) on the same accounts")
        return 0
    finally:
        rpc.stop(notifier)
        rpc.stop(bus)
        rpc.stop(xvfb)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
