#!/usr/bin/python3
"""A walk of the README's `scripts/run --pair` through the second half of what issue 111 found,
as a person meets it, with a restart between two runs on the same home and a kept keyring:

- emoji in message bubbles and in the Appearance preview are drawn in colour;
- every settings page opened from the hub has a back arrow, and Escape goes back;
- German and back to English leaves no German line; the language list marks the current one
  and scrolls with the wheel;
- a group of the two accounts: its bubbles name their sender, and its notices keep their order
  across the restart;
- no phone wording on this desktop's pages;
- the settings rows that did nothing, the log-out question's body, the own number's format;
- tooltips, the photo viewer's icons, the message menu's place, the own avatar in group info,
  the "Create group" button's place, the unread divider.

    issue111_b.py --app APP --service SERVICE --out FOLDER [--home DIR] [--phases 1,2]

The steps are in issue111_b_steps.py. `--phases repl` instead serves python snippets on
FOLDER/repl.sock against one run of the windows (for finding controls while writing steps).

It drives the two windows through their accessibility trees (tests/run_pair_chat.py's helpers),
keeps PNGs and a report of what it saw (report.json, walk-output.txt) in FOLDER. The script runs
under a terminal of its own (a pty), so scripts/run keeps its keyring and the accounts survive
the restart. A run of the windows is driven by a child of this script (`--drive PHASE`), which
connects to that run's private bus afresh.
"""
import argparse
import importlib.machinery
import importlib.util
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
_loader = importlib.machinery.SourceFileLoader("run_pair_chat", str(ROOT / "tests" / "run_pair_chat.py"))
_spec = importlib.util.spec_from_loader("run_pair_chat", _loader)
rp = importlib.util.module_from_spec(_spec)
_loader.exec_module(rp)
Atspi, GLib, Gio = rp.Atspi, rp.GLib, rp.Gio
Failure, text, wait_for, click, name_of, description_of, role_of = (
    rp.Failure, rp.text, rp.wait_for, rp.click, rp.name_of, rp.description_of, rp.role_of)

PASSWORD = "walk-111-keyring"
EMOJI = "😀 👍 ❤️ 😂 😊"
GROUP = "Walk group"
GROUP_RENAMED = "Walk group two"


class Pty:
    """scripts/run on a terminal of its own: its output is read and its questions answered."""

    def __init__(self, argv, env, log):
        self.master, slave = os.openpty()
        self.proc = subprocess.Popen(argv, env=env, stdin=slave, stdout=slave, stderr=slave,
                                     start_new_session=True, preexec_fn=rp.end_with_this_process)
        os.close(slave)
        self.buf = ""
        self.cond = threading.Condition()
        self.log = open(log, "a", encoding="utf-8")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                data = b""
            with self.cond:
                if not data:
                    self.closed = True
                    self.cond.notify_all()
                    return
                s = data.decode("utf-8", "replace")
                self.buf += s
                self.log.write(s)
                self.log.flush()
                self.cond.notify_all()

    def wait(self, pattern, seconds, start=0):
        """The first match of pattern in the output after start."""
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                m = re.compile(pattern).search(self.buf, start)
                if m:
                    return m
                left = deadline - time.monotonic()
                if left <= 0 or getattr(self, "closed", False):
                    raise Failure(f"scripts/run's output has no '{pattern}'")
                self.cond.wait(left)

    def answer(self, words):
        os.write(self.master, (words + "\n").encode())


def start_run(home, display, out, label):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("ORLIND_", "VEXON_", "DBUS_", "QT_", "LC_", "XDG_", "AT_SPI"))
           and k not in ("LANGUAGE", "WAYLAND_DISPLAY", "DESKTOP_SESSION")}
    env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
               XDG_RUNTIME_DIR=str(home / "run"), DISPLAY=display, LANG="en_US.UTF-8",
               ORLIND_RUN_APP=ARGS.app, ORLIND_RUN_SERVICE=ARGS.service, ORLIND_LOCAL_PORT="0")
    if ARGS.pulse:
        env["PULSE_SERVER"] = ARGS.pulse
    run = Pty([str(ROOT / "scripts" / "run"), "--pair"], env, out / f"run-output-{label}.txt")
    # A new keyring asks twice, a kept one once.
    m = run.wait(r"choose a password|password of the keyring", rp.STEP)
    run.answer(PASSWORD)
    if "choose" in m.group(0):
        run.wait(r"the same password again", 30, m.end())
        run.answer(PASSWORD)
    line = run.wait(r"private bus \(([^)]*)\)", rp.STEP)
    bus = line.group(1)
    a11y_env = dict(env, DBUS_SESSION_BUS_ADDRESS=bus)
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                 "--a11y=1"], env=a11y_env, stdout=subprocess.DEVNULL,
                                stderr=open(out / f"a11y-bus-{label}.txt", "w"),
                                preexec_fn=rp.end_with_this_process)
    return run, launcher, bus


def stop_run(run, launcher):
    """Closing the windows the way the script's own end does: it stops the service, which saves."""
    if run is not None and run.proc.poll() is None:
        run.proc.terminate()
        try:
            run.proc.wait(60)
        except subprocess.TimeoutExpired:
            os.killpg(run.proc.pid, signal.SIGKILL)
            run.proc.wait()
    rp.stop(launcher)


# ---------------------------------------------------------------------------------------------
# The driving child: what a person does in the windows.

REPORT = {}
OUT = None
DISPLAY = None


def note(item, what):
    REPORT.setdefault(str(item), []).append(what)
    print(f"[{item}] {what}", flush=True)


def shot(name):
    path = OUT / name
    rp.screenshot(DISPLAY, str(path))
    return path


def grab():
    data = subprocess.run(["xwd", "-root", "-silent", "-display", DISPLAY],
                          capture_output=True, check=True).stdout
    return rp.xshot.read_xwd(data)


def crop(rows, x, y, w, h):
    return [row[max(0, x):x + w] for row in rows[max(0, y):y + h]]


def save_crop(name, rows):
    if rows and rows[0]:
        rp.xshot.write_png(str(OUT / name), rows)


def extents(node):
    e = node.get_extents(Atspi.CoordType.SCREEN)
    return e.x, e.y, e.width, e.height


def all_nodes(win):
    return rp.nodes(win.frame)


def texts_of(win):
    """Every shown name and description in the window."""
    out = []
    for n in all_nodes(win):
        for s in (name_of(n), description_of(n)):
            if s:
                out.append(s)
    return out


def find_name(win, name, role=None, exact=True):
    def pick(n):
        s = name_of(n)
        ok = (s == name) if exact else (name in s)
        return ok and (role is None or role_of(n) == role)
    return win.find(pick)


def wait_name(win, name, seconds=30, role=None, exact=True):
    return wait_for(f"'{name}' in {win.label}", lambda: find_name(win, name, role, exact), seconds)


def key(sym):
    Atspi.generate_keyboard_event(sym, None, Atspi.KeySynthType.SYM)


KEY_ESCAPE, KEY_RETURN = 0xff1b, 0xff0d


def hover(x, y):
    Atspi.generate_mouse_event(x, y, "abs")


def main_drive(phase):
    os.environ.update(DBUS_SESSION_BUS_ADDRESS=ARGS.bus, DISPLAY=DISPLAY)
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    Atspi.init()
    a, b = rp.windows()
    import issue111_b_steps as walk_steps  # kept apart so a repl can reload them
    try:
        getattr(walk_steps, f"phase_{phase}")(sys.modules[__name__], a, b)
    except Exception as e:  # noqa: everything is reported, the next phase still runs
        note("walk", f"phase {phase} stopped: {e!r}\n{traceback.format_exc()}")
        shot(f"failure-{phase}.png")
        a.dump(OUT / f"window-a-tree-{phase}.txt")
        b.dump(OUT / f"window-b-tree-{phase}.txt")
    finally:
        path = OUT / "report.json"
        old = json.loads(path.read_text()) if path.exists() else {}
        for k, v in REPORT.items():
            old.setdefault(k, []).extend(v)
        path.write_text(json.dumps(old, indent=1, ensure_ascii=False))


def main_repl():
    """Serves python snippets over a socket, for finding the controls while writing the walk."""
    import socket
    import io
    import contextlib
    os.environ.update(DBUS_SESSION_BUS_ADDRESS=ARGS.bus, DISPLAY=DISPLAY)
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    Atspi.init()
    a, b = rp.windows()
    g = dict(globals(), a=a, b=b, W=sys.modules[__name__])
    path = str(OUT / "repl.sock")
    if os.path.exists(path):
        os.unlink(path)
    srv = socket.socket(socket.AF_UNIX)
    srv.bind(path)
    srv.listen(1)
    while True:
        conn, _ = srv.accept()
        code = b""
        while not code.endswith(b"\0"):
            chunk = conn.recv(65536)
            if not chunk:
                break
            code += chunk
        buf = io.StringIO()
        with contextlib.redirect_stdout(buf), contextlib.redirect_stderr(buf):
            try:
                exec(code.rstrip(b"\0").decode(), g)
            except SystemExit:
                conn.sendall(b"bye")
                conn.close()
                return
            except BaseException:
                traceback.print_exc()
        conn.sendall(buf.getvalue().encode())
        conn.close()


def main():
    global ARGS, OUT, DISPLAY
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--phases", default="1,2")
    ap.add_argument("--drive")
    ap.add_argument("--bus")
    ap.add_argument("--display")
    ap.add_argument("--home")
    ap.add_argument("--pulse")
    ap.add_argument("--repl", action="store_true")
    ARGS = ap.parse_args()
    OUT = Path(ARGS.out)
    sys.path.insert(0, str(HERE))
    if ARGS.drive:
        DISPLAY = ARGS.display
        return main_repl() if ARGS.drive == "repl" else main_drive(ARGS.drive)

    OUT.mkdir(parents=True, exist_ok=True)
    home = Path(ARGS.home) if ARGS.home else Path(tempfile.mkdtemp(prefix="orlind-walk111b."))
    (home / "run").mkdir(mode=0o700, parents=True, exist_ok=True)
    xvfb, DISPLAY = rp.start_xvfb()
    run = launcher = None
    status = 0
    try:
        for phase in ARGS.phases.split(","):
            run, launcher, bus = start_run(home, DISPLAY, OUT, phase)
            time.sleep(1)
            argv = [sys.executable, __file__, "--app", ARGS.app, "--service", ARGS.service,
                    "--out", str(OUT), "--drive", "repl" if phase == "repl" else phase,
                    "--bus", bus, "--display", DISPLAY]
            child = subprocess.Popen(argv, preexec_fn=rp.end_with_this_process)
            try:
                status |= child.wait(1800)
            except subprocess.TimeoutExpired:
                child.kill()
                status = 1
            stop_run(run, launcher)
            run = launcher = None
    finally:
        stop_run(run, launcher)
        rp.stop(xvfb)
        for log in (home / ".local/share").rglob("*.log"):
            shutil.copy(log, OUT / f"{log.parent.name}-{log.name}")
        if not ARGS.home:
            shutil.rmtree(home, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main() or 0)
