#!/usr/bin/python3
"""What the walks of issues 127 and 129 share: `scripts/run --pair` started on an Xvfb display
of its own, with the accessibility bus on the windows' bus, as tests/run_pair_chat.py starts
it, and the two windows handed over once they are on that bus. Not a walk itself.

The helpers of run_pair_chat.py and issue114_conference.py (finding a control by what it says,
a nameless button by where it is drawn, a PNG of one window) are used as they are.
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent


if str(HERE) not in sys.path:
    sys.path.insert(0, str(HERE))
import issue114_conference as conf  # noqa: E402
# The run_pair_chat that issue114_conference.py loaded: one for both, so that a failure raised
# by either is the one the walks catch.
pair = conf.pair
Atspi, GLib, Gio = pair.Atspi, pair.GLib, pair.Gio
Failure, text, wait_for, click, type_into = (pair.Failure, pair.text, pair.wait_for, pair.click,
                                             pair.type_into)
name_of, description_of, role_of, extents = (pair.name_of, pair.description_of, pair.role_of,
                                             conf.extents)
Win, press, nameless_buttons = conf.Win, conf.press, conf.nameless_buttons

LOG = []


def say(line):
    stamp = time.strftime("%H:%M:%S", time.gmtime())
    print(f"[{stamp}] {line}", flush=True)
    for path in LOG:
        with open(path, "a", encoding="utf-8") as f:
            f.write(f"[{stamp}] {line}\n")


def clean_env(home, display, app, service, extra=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("ORLIND_", "VEXON_", "DBUS_", "QT_", "LC_", "XDG_"))
           and k not in ("LANGUAGE", "WAYLAND_DISPLAY", "DESKTOP_SESSION")}
    env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
               XDG_RUNTIME_DIR=str(home / "run"), DISPLAY=display, LANG="en_US.UTF-8",
               ORLIND_RUN_APP=app, ORLIND_RUN_SERVICE=service, ORLIND_LOCAL_PORT="0")
    env.update(extra or {})
    return env


class Session:
    """scripts/run --pair on a display of its own; `with Session(...) as s:` gives s.a, s.b."""

    def __init__(self, script, app, service, out, extra_env=None, prefix="orlind-walk."):
        self.script, self.app, self.service = str(Path(script).resolve()), app, service
        self.out = Path(out)
        self.extra_env = extra_env or {}
        self.home = Path(tempfile.mkdtemp(prefix=prefix))
        self.run = self.launcher = self.xvfb = None
        self.display = None
        self.wins = ()
        self.output = None

    def __enter__(self):
        self.xvfb, self.display = pair.start_xvfb()
        (self.home / "run").mkdir(mode=0o700)
        self.env = clean_env(self.home, self.display, self.app, self.service, self.extra_env)
        self.run = subprocess.Popen([self.script, "--pair"], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, start_new_session=True,
                                    preexec_fn=pair.end_with_this_process,
                                    cwd=str(Path(self.script).parent.parent))
        self.output = pair.Output(self.run.stdout, self.out / "run-output.txt")
        line = self.output.wait_line("run: no Secret Service answers", pair.STEP)
        self.bus = line.split("(", 1)[1].split(")", 1)[0]
        self.launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
            env=dict(self.env, DBUS_SESSION_BUS_ADDRESS=self.bus), stdout=subprocess.DEVNULL,
            stderr=open(self.out / "a11y-bus.txt", "w"), preexec_fn=pair.end_with_this_process)
        connection = Gio.DBusConnection.new_for_address_sync(
            self.bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def launcher_up():
            reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner",
                                         GLib.Variant("(s)", ("org.a11y.Bus",)),
                                         GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE,
                                         10000, None)
            return reply.unpack()[0]
        wait_for("the accessibility bus launcher", launcher_up, 30)
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=self.bus, DISPLAY=self.display)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        Atspi.init()
        left, right = pair.windows()
        # By the profile in the title: a window may not stand where it was asked to be yet
        # when the two are first seen, and then its place says nothing of whose it is.
        if "pair-b" in name_of(left.frame) and "pair-a" in name_of(right.frame):
            left, right = right, left
        self.a = Win("Ada's window (pair-a)", left.frame)
        self.b = Win("Ben's window (pair-b)", right.frame)
        self.wins = (self.a, self.b)
        self.walk = conf.Walk(self.out, self.display)
        return self

    def shot(self, name, window=None):
        return self.walk.shot(name, window)

    def both(self, stem):
        """The screen (both windows side by side) and each window's tree."""
        self.shot(f"{stem}.png")
        for key, w in zip("ab", self.wins):
            w.dump(self.out / f"{stem}-tree-{key}.txt")

    def __exit__(self, kind, err, tb):
        if err is not None and self.display:
            say(f"failed: {err}")
            try:
                self.both("failure")
            except Exception as e:  # the windows may be gone
                say(f"no failure picture: {e}")
        pair.stop(self.run, group=True)
        pair.stop(self.launcher)
        pair.stop(self.xvfb)
        for log in (self.home / ".local/share").rglob("*.log"):
            shutil.copy(log, self.out / f"{log.parent.name}-{log.name}")
        shutil.rmtree(self.home, ignore_errors=True)
        return False


def walk_args():
    """The walks' arguments (--app, --service, --out, --script), with the out folder made and
    the pictures, texts and logs of an earlier walk there removed (console.txt is kept)."""
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", default=str(ROOT / "scripts" / "run"))
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    args.out = Path(args.out)
    args.out.mkdir(parents=True, exist_ok=True)
    for old in list(args.out.glob("*.png")) + list(args.out.glob("*.txt")) + list(args.out.glob("*.log")):
        if old.name != "console.txt":
            old.unlink()
    args.script = str(Path(args.script).resolve())
    return args


def start_windows(script, count, env, out):
    """`scripts/run --windows count` on env's display, with the accessibility bus on the
    windows' private bus and this process pointed at both; the script's process, the bus
    launcher and the script's output (run-output.txt in out). The windows are found after with
    issue114_conference.frames(count)."""
    run = subprocess.Popen([script, "--windows", str(count)], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           start_new_session=True, preexec_fn=pair.end_with_this_process)
    launcher = None
    try:
        output = pair.Output(run.stdout, Path(out) / "run-output.txt")
        line = output.wait_line("run: no Secret Service answers", pair.STEP)
        bus = line.split("(", 1)[1].split(")", 1)[0]
        launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
            env=dict(env, DBUS_SESSION_BUS_ADDRESS=bus), stdout=subprocess.DEVNULL,
            stderr=open(Path(out) / "a11y-bus.txt", "w"), preexec_fn=pair.end_with_this_process)
        connection = Gio.DBusConnection.new_for_address_sync(
            bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        wait_for("the accessibility bus launcher", lambda: connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            GLib.Variant("(s)", ("org.a11y.Bus",)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE,
            10000, None).unpack()[0], 30)
    except BaseException:
        pair.stop(run, group=True)
        pair.stop(launcher)
        raise
    os.environ.update(DBUS_SESSION_BUS_ADDRESS=bus, DISPLAY=env["DISPLAY"])
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    Atspi.init()
    return run, launcher, output


def serve(folder, scope):
    """Runs the Python files dropped in folder (cmd-N.py, answered in cmd-N.out) with scope,
    to look around the running windows by hand; ends when folder/quit appears."""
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
            exec(cmd.read_text(), scope)
        except BaseException:
            traceback.print_exc(file=buf)
        finally:
            sys.stdout = old
        (folder / f"cmd-{n}.out.tmp").write_text(buf.getvalue())
        (folder / f"cmd-{n}.out.tmp").rename(folder / f"cmd-{n}.out")
        n += 1


def labels(win):
    """What the window shows, one line a node: role, name, description, place."""
    out = []
    for n in pair.nodes(win.frame):
        x, y, w, h = extents(n)
        if w <= 0:
            continue
        out.append(f"{pair.ask(n.get_role_name, '?')} '{name_of(n)}' '{description_of(n)}' "
                   f"@{x},{y} {w}x{h}")
    return "\n".join(out)


def pair_walk(script, app, service, out, prefix, steps, seen):
    """Ada and Ben registered in the two windows of `scripts/run --pair`, Ada's first message
    delivered, then steps(s, a, b); the walk's exit code: 0 when every (step, ok) in seen is ok."""
    started = time.monotonic()
    try:
        with Session(script, app, service, out, prefix=prefix) as s:
            pair.register(s.a, pair.NUMBER_A, pair.NAME_A)
            pair.register(s.b, pair.NUMBER_B, pair.NAME_B)
            pair.chat(s.a, s.b)
            say("Ada and Ben registered; Ada's first message reached Ben")
            steps(s, s.a, s.b)
    except (Failure, GLib.Error) as e:
        say(f"walk: {e.message if isinstance(e, GLib.Error) else e}")
        return 1
    finally:
        if conf.NAMELESS:
            say("controls not on the accessibility tree, clicked where they are drawn: "
                + "; ".join(sorted(conf.NAMELESS)))
        say(f"ended after {time.monotonic() - started:.0f} s")
    return 0 if all(ok for _, ok in seen) else 1
