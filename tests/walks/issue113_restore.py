#!/usr/bin/python3
"""Walks a backup's road into this desktop: an account that made a backup on another device
registers on a fresh desktop profile, and a damaged backup is met on another.

    issue113_restore.py --app APP --service SERVICE --stand-in STAND_IN --out FOLDER

The local service runs as scripts/run starts it (the same program, --local), started here so
that the other devices can reach it too. Those devices are orlind-walk-stand-in (built beside
the core library): the account's phone X, which writes with a contact Y (who has a profile
name) and makes a backup through the core's call interface, and Y itself, kept running so
that it can answer a restoring device's asks. Then scripts/run opens one window on a fresh
profile, which registers X's number with the code the service logs; the walk records what the
restore page shows and what the chat list and Y's chat hold afterwards, and asks the service
(through X) which backup keys it holds, before and after. Last, the stored archive is spoilt
in the service's data folder and another fresh profile registers X's number again.

This desktop finds a backup key only in its own keychain, its vault (none here) or the
service's escrow, and no device escrows one: the first fresh profile shows what a person gets
as things are. The second and third find X's key in their keychain item, put there by the walk
(standing for a keychain that holds it), so that the restore itself can be walked. The
windows' session bus, keyring and accessibility bus are the walk's own, as a desktop's are.

With --part handoff, a fresh profile takes X's key the way a person brings it from the phone:
it registers X's number, the restore page offers the choice, the walk presses "From my
computer or old phone", X (the stand-in's `give`) starts the hand-off and prints the code
text its screen would show, the walk types that text into the code field (this computer has
no camera) and presses OK; then the chat with Y is opened for its messages and Y's name, and
the service is asked again which key ids it holds. The walk also says whether the choice and
the line under the code field are on the accessibility tree with the catalogue's texts.

With --part notices, two fresh profiles show what a newly registered computer's chat list
and Saved Messages say about devices: one registers a number that no device holds yet, the
other X's number beside the phone (it passes the restore page with "Continue without them").
For each the walk records the chat list's rows, then opens Saved Messages by its row's name
and records the lines that speak of a device there (an empty list: whether its title and
button are on the accessibility tree).

The windows are driven as tests/run_pair_chat.py drives them (its helpers are used here); the
PNGs, the windows' trees at each stop, the service log and the app's output go to FOLDER.
"""
import argparse
import importlib.machinery
import importlib.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
_loader = importlib.machinery.SourceFileLoader("run_pair_chat", str(ROOT / "tests" / "run_pair_chat.py"))
_spec = importlib.util.spec_from_loader("run_pair_chat", _loader)
rpc = importlib.util.module_from_spec(_spec)
_loader.exec_module(rpc)
Atspi, Gio, GLib = rpc.Atspi, rpc.Gio, rpc.GLib
Failure, text, wait_for, click, type_into = rpc.Failure, rpc.text, rpc.wait_for, rpc.click, rpc.type_into

NUMBER_X, NUMBER_Y = "+15550007301", "+15550007302"
SHOWN_X, SHOWN_Y = "+1 555 000 7301", "Yara Stand-in"
TEXTS = ["Hello from the phone", "Hello back from Yara", "One more before the new computer"]


def log(line):
    print(f"issue113: {line}", flush=True)


class Lines:
    """A child's output, line by line."""

    def __init__(self, stream, path=None):
        self.q, self.cond, self.closed = [], threading.Condition(), False
        self.copy = open(path, "w", encoding="utf-8") if path else None
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if self.copy:
                self.copy.write(line + "\n")
                self.copy.flush()
            with self.cond:
                self.q.append(line)
                self.cond.notify_all()
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def next(self, pick, seconds=120):
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                for i, line in enumerate(self.q):
                    if pick(line):
                        del self.q[:i + 1]
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise Failure("no awaited line from a child")
                self.cond.wait(left)


class StandIn:
    def __init__(self, program, url, key, service_log, folder, out):
        self.proc = subprocess.Popen([program, url, key, str(service_log), str(folder)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(out / "stand-in-stderr.txt", "w"),
                                     preexec_fn=rpc.end_with_this_process)
        self.out = Lines(self.proc.stdout)
        self.out.next(lambda l: l == "ready", 60)

    def ask(self, line, seconds=180):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        answer = self.out.next(lambda l: True, seconds)
        shown = " ".join(answer.split()[:3]) + " (key)" if answer.startswith("backup ") else answer
        # The key handed to `give` is not logged either.
        asked = line.rsplit(" ", 1)[0] + " (key)" if line.startswith("give ") else line
        log(f"stand-in: {asked} -> {shown}")
        if answer.startswith("failed"):
            raise Failure(f"the stand-in: {line}: {answer}")
        return answer

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.close()
                self.proc.wait(60)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


class Window(rpc.Window):
    def shows(self, words):
        return self.find(lambda n: words in (rpc.name_of(n), rpc.description_of(n)))


def one_window():
    def probe():
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            for j in range(app.get_child_count() if app else 0):
                frame = app.get_child_at_index(j)
                if frame is not None and rpc.role_of(frame) == Atspi.Role.FRAME:
                    return frame
        return None
    return Window("the window", wait_for("a window on the accessibility bus", probe))


def code_for(service_log, phone, after):
    """The code that the service logged for the phone after byte `after` of its log."""
    def probe():
        data = Path(service_log).read_bytes()[after:].decode("utf-8", "replace")
        found = re.findall(rf"verification code for {re.escape(phone)}: (\d+)", data)
        return found[-1] if found else None
    return wait_for(f"a code for {phone} in the service log", probe, 60)


class Desktop:
    """The person's session: a bus with a keyring on it (gnome-keyring's Secret Service) and
    accessibility turned on, as a desktop has them. scripts/run finds the keyring there and
    gives its windows that bus; every window of the walk comes up on it."""

    def __init__(self, home, out):
        self.dir = home / "bus"
        self.dir.mkdir(mode=0o700)
        (self.dir / "bus.conf").write_text(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir={self.dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
""")
        self.bus_proc = subprocess.Popen(["dbus-daemon", f"--config-file={self.dir / 'bus.conf'}",
                                          "--nofork", "--nopidfile", "--print-address=1"],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         preexec_fn=rpc.end_with_this_process)
        self.bus = self.bus_proc.stdout.readline().decode().strip()
        if not self.bus:
            raise Failure("the walk's session bus did not start")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus, XDG_RUNTIME_DIR=str(self.dir),
                   XDG_DATA_HOME=str(home / "keyring"))
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=open(out / "keyring.txt", "w"), env=env, preexec_fn=rpc.end_with_this_process)
        self.keyring.stdin.write(b"walk-keyring-password")
        self.keyring.stdin.close()
        self.connection = Gio.DBusConnection.new_for_address_sync(
            self.bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        wait_for("the keyring on the walk's bus", lambda: self.owned("org.freedesktop.secrets"), 30)
        self.launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
            env=env, stdout=subprocess.DEVNULL, stderr=open(out / "a11y-bus.txt", "w"),
            preexec_fn=rpc.end_with_this_process)
        wait_for("the accessibility bus launcher", lambda: self.owned("org.a11y.Bus"), 30)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        Atspi.init()

    def owned(self, name):
        reply = self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "NameHasOwner",
                                          GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                          Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0]

    def keep_key(self, profile, key):
        """Puts the account's backup key into the profile's keychain item, where its restore
        page looks first (the key store)."""
        done = subprocess.run(["secret-tool", "store", "--label=orlind backup key",
                               "user", f"backup_key.{profile}", "server", "orlind",
                               "type", "plaintext"], input=key.encode(),
                              env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus),
                              capture_output=True, timeout=30)
        if done.returncode != 0:
            raise Failure(f"secret-tool: {done.stderr.decode()}")

    def stop(self):
        rpc.stop(self.launcher)
        rpc.stop(self.keyring)
        rpc.stop(self.bus_proc)


class Session:
    """scripts/run with one window on a fresh profile, against the running service."""

    def __init__(self, args, home, url, out, name, desktop):
        self.out, self.name = out, name
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ORLIND_", "VEXON_", "DBUS_", "QT_", "LC_", "XDG_"))
               and k not in ("LANGUAGE", "WAYLAND_DISPLAY", "DESKTOP_SESSION")}
        env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_RUNTIME_DIR=str(home / "run"), DISPLAY=os.environ["DISPLAY"],
                   DBUS_SESSION_BUS_ADDRESS=desktop.bus,
                   LANG="en_US.UTF-8", ORLIND_RUN_APP=args.app, ORLIND_RUN_SERVICE=args.service,
                   ORLIND_PROFILE=name, ORLIND_SERVER_URL=url)
        if args.core_dir:
            env["ORLIND_CORE_DIR"] = args.core_dir
        self.run = subprocess.Popen([str(ROOT / "scripts" / "run")], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, start_new_session=True,
                                    preexec_fn=rpc.end_with_this_process)
        self.output = rpc.Output(self.run.stdout, out / f"{name}-run-output.txt")
        self.win = one_window()

    def shot(self, png):
        rpc.screenshot(os.environ["DISPLAY"], str(self.out / png))
        try:
            self.win.dump(self.out / (png[:-4] + "-tree.txt"))
        except GLib.Error:
            pass
        log(f"PNG {png}")

    def stop(self):
        rpc.stop(self.run, group=True)
        # The window has gone from the accessibility bus before the next one comes.
        wait_for("the window gone", lambda: self.run.poll() is not None, 60)


def register_known_number(s, service_log, phone, number):
    """From the welcome screen through the phone and code pages of an existing number."""
    w = s.win
    click(w.button(text("onboardingStart")))
    click(w.button(text("startRegisterButton")))
    after = Path(service_log).stat().st_size
    type_into(w.field(text("phoneLabel")), phone)
    click(w.button(text("phoneContinue")))
    code = code_for(service_log, number, after)
    try:
        type_into(w.field(text("codeLabel")), code)
    except GLib.Error:
        pass  # the whole code sends itself: the page, and its field, may be gone already


def after_code(s, seen):
    """Follows the pages after the code until the chat list; every restore page stage met
    is kept in `seen` with a PNG."""
    w = s.win
    stages = {text("backupRestoring"): "restoring", text("backupRestoreFailed"): "failed",
              text("backupRestoreChoiceTitle"): "choose", text("backupRestoreDamaged"): "damaged"}
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline:
        try:
            end = _step(s, stages, seen)
        except GLib.Error:  # a node went while it was read: read the window again
            end = None
        if end:
            return end
        time.sleep(0.3)
    raise Failure("neither the restore page's end nor the chat list came")


def _step(s, stages, seen):
    w = s.win
    if True:
        for words, stage in stages.items():
            if stage not in seen and w.shows(words):
                seen.append(stage)
                s.shot(f"{s.name}-restore-{stage}.png")
                if stage in ("damaged", "failed", "choose"):
                    return stage
        # The page's buttons, for a title that the window does not tell the accessibility
        # service about: the screen then says which stage it is.
        retry, skip = (w.find(lambda n, label=label: rpc.role_of(n) == Atspi.Role.PUSH_BUTTON
                              and rpc.name_of(n) == label and rpc.showing(n))
                       for label in (text("retry"), text("backupRestoreSkip")))
        if retry is not None and skip is not None:
            seen.append("retry-and-skip, no title on the accessibility tree")
            s.shot(f"{s.name}-restore-retry-and-skip.png")
            return "retry-and-skip"
        allow = w.find(lambda n: rpc.role_of(n) == Atspi.Role.PUSH_BUTTON and
                       rpc.name_of(n) == text("onboardingPermissionsAllow"))
        if allow is not None:
            click(allow)
        field = w.find(lambda n: rpc.editable(n) and text("profileNameLabel") in
                       (rpc.name_of(n), rpc.description_of(n)))
        if field is not None:
            seen.append("profile-setup")
            s.shot(f"{s.name}-profile-setup.png")
            return "profile-setup"
        if w.find(lambda n: rpc.editable(n) and rpc.description_of(n) == text("searchHint")):
            return "chats"
    return None


def spoil_archive(state):
    """Flips one byte inside the sealed archive held in the service's state file, and writes
    the file's digest again so that the service still reads it."""
    import hashlib
    raw = bytearray(state.read_bytes())
    at = raw.find(b"ORBK\x03")
    if at < 0:
        raise Failure("no sealed archive in the service's state file")
    raw[at + 40] ^= 0x55
    raw[20:52] = hashlib.sha256(bytes(raw[52:])).digest()
    state.write_bytes(bytes(raw))
    log(f"spoilt the archive's byte {at + 40} of {state}")


def start_service(program, data, out, port="0"):
    proc = subprocess.Popen([program, "--local", "--port", port, "--data-dir", str(data)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=open(out / "service-stderr.txt", "a"),
                            preexec_fn=rpc.end_with_this_process)
    lines = Lines(proc.stdout)
    try:
        url = lines.next(lambda l: l.startswith("http ")).split(" ", 1)[1]
    except Failure:
        proc.wait(10)
        raise
    key = lines.next(lambda l: l.startswith("signing-key ")).split(" ", 1)[1]
    service_log = lines.next(lambda l: l.startswith("log ")).split(" ", 1)[1]
    return proc, url, key, service_log


def stop_service(proc):
    if proc and proc.poll() is None:
        proc.stdin.close()  # it saves its state and ends
        try:
            proc.wait(60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--stand-in", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--part", choices=["restore", "damaged", "both", "handoff", "notices"],
                    default="both")
    ap.add_argument("--core-dir", help="the folder of the core library the windows load "
                    "(ORLIND_CORE_DIR), when not the one beside APP")
    args = ap.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    home = Path(tempfile.mkdtemp(prefix="orlind-walk-113."))
    data = home / "service"
    xvfb = service = stand_in = session = desktop = None
    code_time = 0.0
    try:
        xvfb, display = rpc.start_xvfb()
        os.environ["DISPLAY"] = display
        (home / "run").mkdir(mode=0o700)
        desktop = Desktop(home, out)
        service, url, key, service_log = start_service(args.service, data, out)
        log(f"local service {url}, log {service_log}")
        stand_in = StandIn(args.stand_in, url, key, service_log, home / "stand-in", out)
        stand_in.ask(f"register X {NUMBER_X}")
        code_time = time.monotonic()
        stand_in.ask(f"register Y {NUMBER_Y}")
        stand_in.ask(f"profile Y {SHOWN_Y}")
        stand_in.ask(f"send X Y {TEXTS[0]}")
        stand_in.ask(f"send Y X {TEXTS[1]}")
        stand_in.ask(f"send X Y {TEXTS[2]}")
        backup = stand_in.ask("backup X")
        before = stand_in.ask("keys X")

        key_b64 = backup.split()[3]

        def fresh(name, key=None):
            # The service sends a number one code a minute.
            nonlocal code_time
            wait_for("the service's code pause", lambda: time.monotonic() - code_time > 62, 70)
            if key:
                desktop.keep_key(name, key)
            s = Session(args, home, url, out, name, desktop)
            register_known_number(s, service_log, SHOWN_X, NUMBER_X)
            code_time = time.monotonic()
            return s

        def look_at_chats(s, png):
            s.shot(png)
            tile = s.win.find(lambda n: SHOWN_Y in rpc.name_of(n))
            log(f"{s.name}: chat list shows '{SHOWN_Y}': {tile is not None}; rows: " + ", ".join(
                f"'{rpc.name_of(n)}'/'{rpc.description_of(n)}'" for n in rpc.nodes(s.win.frame)
                if rpc.role_of(n) == Atspi.Role.LIST_ITEM and rpc.showing(n)))
            return tile

        def open_chat(s, tile, png):
            click(tile)
            wait_for("the composer", lambda: s.win.find(
                lambda n: rpc.editable(n) and text("messageHint") in
                (rpc.name_of(n), rpc.description_of(n))), 60)
            time.sleep(1)
            shown = [t for t in TEXTS if s.win.find(lambda n, t=t: rpc.name_of(n) == t)]
            notice = s.win.find(lambda n: text("noticeChatRestored") in rpc.name_of(n))
            s.shot(png)
            log(f"{s.name}: the chat shows {shown}; the chat-restored line: {notice is not None}")

        def chat_with_y(s):
            tile = look_at_chats(s, f"{s.name}-chats.png")
            if tile is None:
                tile = s.win.find(lambda n: rpc.role_of(n) == Atspi.Role.LIST_ITEM and
                                  any(t in rpc.description_of(n) for t in TEXTS))
            if tile is not None:
                open_chat(s, tile, f"{s.name}-chat-with-y.png")
            # Y is running: a restoring device's ask gets its answer, with Y's profile, within
            # the restore pause (60 s).
            named = None
            try:
                named = wait_for(f"'{SHOWN_Y}' on the desktop", lambda: s.win.find(
                    lambda n: SHOWN_Y in rpc.name_of(n)), 150)
            except Failure as e:
                log(f"{s.name}: {e}")
            s.shot(f"{s.name}-chat-after-wait.png")
            log(f"{s.name}: '{SHOWN_Y}' shown after the wait: {named is not None}")

        def look_at_saved(s, png):
            row = s.win.find(lambda n: rpc.role_of(n) == Atspi.Role.LIST_ITEM and
                             rpc.name_of(n) == text("savedMessages") and rpc.showing(n))
            if row is None:
                empty = {w: s.win.find(lambda n: rpc.name_of(n) == w and rpc.showing(n)) is not None
                         for w in (text("noChatsTitle"), text("startChat"))}
                log(f"{s.name}: no Saved Messages row shown; the empty list's lines on the tree: {empty}")
                return
            log(f"{s.name}: the Saved Messages row by its name, reading out "
                f"'{rpc.description_of(row)}'")
            click(row)
            time.sleep(2)
            said = sorted({rpc.name_of(n) for n in rpc.nodes(s.win.frame) if rpc.showing(n) and
                           ("device" in rpc.name_of(n).lower() or
                            text("noticeSomeone") in rpc.name_of(n) or
                            rpc.name_of(n) in (text("ownDeviceItsMe"), text("unknownNumber")))})
            s.shot(png)
            log(f"{s.name}: Saved Messages open; lines about devices: {said}")

        if args.part == "notices":
            # 5. A number that no device holds yet: this computer is the account's only device.
            wait_for("the service's code pause", lambda: time.monotonic() - code_time > 62, 70)
            session = Session(args, home, url, out, "alone", desktop)
            rpc.register(session.win, "+15550007303", "Ana Alone")
            time.sleep(3)  # what the first device fetch brings
            look_at_chats(session, "alone-chats.png")
            look_at_saved(session, "alone-saved.png")
            session.stop()
            session = None
            # 6. X's number beside the phone, without the phone's chats.
            session = fresh("beside")
            seen = []
            end = after_code(session, seen)
            log(f"beside: restore page stages seen: {seen}; then {end}")
            if end == "choose":
                click(session.win.button(text("backupRestoreSkip")))
                wait_for("the chat list", lambda: session.win.find(
                    lambda n: rpc.editable(n) and rpc.description_of(n) == text("searchHint")), 120)
            time.sleep(3)
            look_at_chats(session, "beside-chats.png")
            look_at_saved(session, "beside-saved.png")
            session.stop()
            session = None
        if args.part in ("restore", "both"):
            # 1. A fresh profile as it is: nothing of the phone's key on this computer.
            session = fresh("fresh1")
            seen = []
            end = after_code(session, seen)
            log(f"fresh1: restore page stages seen: {seen}; then {end}")
            look_at_chats(session, "fresh1-chats.png")
            session.stop()
            session = None
            log("keys after fresh1: " + stand_in.ask("keys X"))

            # 2. A fresh profile whose keychain holds the account's backup key.
            session = fresh("fresh2", key_b64)
            seen = []
            end = after_code(session, seen)
            log(f"fresh2: restore page stages seen: {seen}; then {end}")
            chat_with_y(session)
            session.stop()
            session = None
            log(f"keys before: {before}; after fresh2: " + stand_in.ask("keys X"))
        if args.part == "handoff":
            # 4. A fresh profile with nothing of the key here, which takes it from the phone.
            session = fresh("handoff")
            seen = []
            end = after_code(session, seen)
            log(f"handoff: restore page stages seen: {seen}; then {end}")
            if end != "choose":
                raise Failure(f"the restore page did not offer the choice but ended on {end}")
            said = lambda key: session.win.find(
                lambda n: rpc.name_of(n) == text(key) and rpc.showing(n)) is not None
            log(f"handoff: the choice says what to do on a computer: {said('backupRestoreChoiceBody')}")
            click(session.win.button(text("backupRestoreFromDevice")))
            field = session.win.field(text("scanPasteLabel"))
            log(f"handoff: the line under the code field: {said('backupRestoreScanHint')}")
            session.shot("handoff-code-field.png")
            code = stand_in.ask(f"give X {key_b64}").split(" ", 1)[1]
            log(f"handoff: the phone's code text has {len(code)} characters")
            type_into(field, code)
            session.shot("handoff-code-typed.png")
            click(session.win.button(text("ok")))
            end = after_code(session, seen)
            log(f"handoff: after the code: stages seen: {seen}; then {end}")
            log("handoff: the phone's hand-off: " + wait_for(
                "the phone's hand-off to end",
                lambda: (lambda a: a if a != "given waiting" else None)(stand_in.ask("given X")),
                200))
            chat_with_y(session)
            session.stop()
            session = None
            log(f"keys before: {before}; after the hand-off: " + stand_in.ask("keys X"))
        if args.part in ("damaged", "both"):
            # 3. The stored archive spoilt in the service's data folder (the service stopped
            # for it, then started again on the same folder and port).
            port = url.rsplit(":", 1)[1]
            stop_service(service)
            spoil_archive(data / "state")
            # The port is taken again once the old sockets are gone.
            started = [None]

            def again():
                try:
                    started[0] = start_service(args.service, data, out, port)
                    return True
                except Failure:
                    return False
            wait_for("the service on its old port", again, 120)
            service, url2, key, service_log = started[0]
            if url2 != url:
                raise Failure(f"the service came back on {url2}, not {url}")
            session = fresh("fresh3", key_b64)
            seen = []
            end = after_code(session, seen)
            log(f"fresh3: restore page stages seen: {seen}; then {end}")
            if end in ("damaged", "retry-and-skip"):
                for label in (text("retry"), text("backupRestoreSkip")):
                    log(f"fresh3: the button '{label}': " + str(session.win.find(
                        lambda n, label=label: rpc.role_of(n) == Atspi.Role.PUSH_BUTTON and
                        rpc.name_of(n) == label and rpc.showing(n)) is not None))
            log("keys after fresh3: " + stand_in.ask("keys X"))
            session.stop()
            session = None
        return 0
    except (Failure, GLib.Error) as e:
        log(f"failed: {e.message if isinstance(e, GLib.Error) else e}")
        if session:
            session.shot(f"{session.name}-failure.png")
        return 1
    finally:
        if session:
            session.stop()
        if stand_in:
            stand_in.stop()
        stop_service(service)
        if desktop:
            desktop.stop()
        rpc.stop(xvfb)
        for f in [data / "service.log"] + list(home.rglob("startup*.log")) + list(home.rglob("*.log")):
            if f.exists():
                shutil.copy(f, out / f"{f.parent.name}-{f.name}")
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
