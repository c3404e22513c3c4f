#!/usr/bin/python3
"""`scripts/run`'s own work before the windows open, on stand-ins for cmake, the app and the
local service: it configures the build folder only when that is needed, bounds its compile
jobs by memory, and, under the private bus it makes when no Secret Service answers, hands the
windows the person's own bus for notifications or says once that they are off.

    run_script_test.py --script scripts/run

It runs on Debian's Python (the session bus stand-in owns its names through GLib's bindings).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SCRIPT = None

CMAKE = r"""#!/bin/bash
# Writes down how it was called; configuring makes a folder's files, building the programs.
printf '%s\n' "$*" >>"$STUB_LOG"
if [ "$1" = --build ]; then
  mkdir -p "$2/app/host" "$2/tools/test-service"
  cp "$STUB_DIR/app" "$2/app/host/orlind"
  cp "$STUB_DIR/service" "$2/tools/test-service/orlind-test-service"
  exit 0
fi
while [ $# -gt 0 ]; do
  if [ "$1" = -B ]; then mkdir -p "$2" && touch "$2/CMakeCache.txt" "$2/build.ninja"; fi
  shift
done
"""

APP = r"""#!/bin/bash
printf 'notifications=%s\nsession=%s\n' "${ORLIND_NOTIFICATIONS_BUS:-}" "${DBUS_SESSION_BUS_ADDRESS:-}" \
  >"$STUB_DIR/app-env"
printf '%s %s %s\n' "${ORLIND_PROFILE:-none}" "${ORLIND_SERVER_URL:-none}" "$*" >>"$STUB_DIR/app-runs"
"""

SERVICE = r"""#!/bin/bash
echo started >>"$STUB_DIR/service-starts"
echo "http http://127.0.0.1:9"
echo "log $STUB_DIR/service.log"
cat >/dev/null
"""

# The display's size, as the X server's own tool gives it.
XDPYINFO = """#!/bin/sh
printf 'screen #0:\n  dimensions:    %s pixels (508x285 millimeters)\n' "$STUB_SCREEN"
# The rest of a real listing, longer than a pipe holds.
i=0
while [ $i -lt 3000 ]; do printf '    visual id: 0x%x, class: TrueColor, depth 24 planes\n' $i; i=$((i + 1)); done
"""

# Every package counts as installed: the script's setup step has nothing to do.
DPKG_QUERY = "#!/bin/sh\nprintf 'install ok installed'\n"


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def mem_jobs():
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemAvailable:"):
            return max(1, int(line.split()[1]) // 1500000)
    return 1


class PersonsBus:
    """A session bus standing in for the person's, with the names given owned on it."""

    def __init__(self, folder, names):
        # No service activation: only the names owned here answer on it.
        config = Path(tempfile.mkdtemp(dir=folder)) / "bus.conf"
        config.write_text(BUS_CONFIG.replace("@DIR@", str(config.parent)))
        self.daemon = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.conn = Gio.DBusConnection.new_for_address_sync(
            self.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        for name in names:
            self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "RequestName",
                                GLib.Variant("(su)", (name, 4)), None,
                                Gio.DBusCallFlags.NONE, 5000, None)

    def close(self):
        self.conn.close_sync(None)
        self.daemon.terminate()
        self.daemon.wait(10)
        self.daemon.stdout.close()


class RunScript(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="orlind-run-script-"))
        self.stubs = self.dir / "stubs"
        bin_dir = self.dir / "bin"
        self.stubs.mkdir()
        bin_dir.mkdir()
        for path, text in [(bin_dir / "cmake", CMAKE), (bin_dir / "dpkg-query", DPKG_QUERY),
                           (bin_dir / "xdpyinfo", XDPYINFO),
                           (self.stubs / "app", APP), (self.stubs / "service", SERVICE)]:
            path.write_text(text)
            path.chmod(0o755)
        self.log = self.dir / "cmake.log"
        self.build = self.dir / "build"
        self.env = {
            "PATH": f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "HOME": str(self.dir / "home"),
            "XDG_CONFIG_HOME": str(self.dir / "config"),
            "XDG_DATA_HOME": str(self.dir / "data"),
            "XDG_RUNTIME_DIR": str(self.dir / "runtime"),
            "TMPDIR": str(self.dir),
            "ORLIND_RUN_BUILD_DIR": str(self.build),
            "ORLIND_LOCAL_PORT": "0",
            "STUB_LOG": str(self.log),
            "STUB_DIR": str(self.stubs),
        }
        (self.dir / "runtime").mkdir(mode=0o700)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_script(self, bus=None):
        """The script's output and the cmake calls it made; the app's environment."""
        env = dict(self.env)
        if bus is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus
        start = self.log.read_text().count("\n") if self.log.exists() else 0
        done = subprocess.run([SCRIPT], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        calls = self.log.read_text().splitlines()[start:]
        app_env = dict(line.split("=", 1)
                       for line in (self.stubs / "app-env").read_text().splitlines())
        return done.stdout + done.stderr, calls, app_env

    def test_configures_only_when_needed_and_bounds_its_jobs(self):
        # The memory free moves while other programs run: the script's reading lies between
        # the two taken around it.
        mem_before = mem_jobs()
        _, calls, _ = self.run_script()
        mem_after = mem_jobs()
        self.assertEqual(len(calls), 2, calls)
        self.assertIn("-G Ninja", calls[0])
        self.assertTrue(calls[1].startswith("--build"), calls)
        jobs = int(re.search(r"-j (\d+)", calls[1]).group(1))
        # The cores this process may run on, as nproc counts them (a machine's share, or a
        # task set, can be fewer than the machine has).
        cores = len(os.sched_getaffinity(0))
        self.assertLessEqual(jobs, cores)
        low, high = sorted((min(cores, mem_before), min(cores, mem_after)))
        self.assertTrue(low - 1 <= jobs <= high + 1,
                        f"as many jobs as memory allows, no more: {jobs} for {low} to {high}")

        _, calls, _ = self.run_script()
        self.assertEqual(len(calls), 1, "a configured folder is only built")
        self.assertTrue(calls[0].startswith("--build"), calls)

        # Configured with other settings (an earlier version's), or its cache gone: again.
        (self.build / "orlind-run-configured").write_text("other settings\n")
        _, calls, _ = self.run_script()
        self.assertEqual(len(calls), 2, calls)
        (self.build / "CMakeCache.txt").unlink()
        _, calls, _ = self.run_script()
        self.assertEqual(len(calls), 2, calls)

    def test_windows_start_as_many_profiles_against_one_local_service(self):
        runs = self.stubs / "app-runs"
        for count, profiles in [(["--pair"], ["pair-a", "pair-b"]),
                                (["--windows", "3"], ["pair-a", "pair-b", "pair-c"])]:
            runs.unlink(missing_ok=True)
            (self.stubs / "service-starts").unlink(missing_ok=True)
            done = subprocess.run([SCRIPT, *count], env=self.env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            lines = sorted(runs.read_text().splitlines())
            self.assertEqual([line.split()[0] for line in lines], profiles)
            # Every window on the one service the script started, each at its own place.
            self.assertEqual({line.split()[1] for line in lines}, {"http://127.0.0.1:9"})
            self.assertEqual((self.stubs / "service-starts").read_text().count("started"), 1)
            places = {line.split()[3] for line in lines}
            self.assertEqual(len(places), len(profiles), lines)
            self.assertIn(f"640x760+{640 * (len(profiles) - 1)}+0", places)

        # A count that is no number of windows stops before anything is built or started.
        calls_before = self.log.read_text() if self.log.exists() else ""
        runs.unlink(missing_ok=True)
        for bad in [["--windows"], ["--windows", "1"], ["--windows", "7"], ["--windows", "x"]]:
            done = subprocess.run([SCRIPT, *bad], env=self.env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=60)
            self.assertNotEqual(done.returncode, 0, bad)
            self.assertIn("--windows takes the number of windows", done.stderr)
        self.assertFalse(runs.exists())
        self.assertEqual(self.log.read_text() if self.log.exists() else "", calls_before)

    def test_help_prints_the_usage_and_starts_nothing(self):
        for ask in ("--help", "-h"):
            done = subprocess.run([SCRIPT, ask], env=self.env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("scripts/run --windows N [APP ARGS...]", done.stdout)
            self.assertIn("ORLIND_LOCAL_PORT", done.stdout)
            self.assertNotIn("#", done.stdout)
        self.assertFalse(self.log.exists(), "nothing was built")
        self.assertFalse((self.stubs / "service-starts").exists(), "no service was started")
        self.assertFalse((self.stubs / "app-runs").exists(), "no window was opened")

    def test_every_window_is_on_the_screen(self):
        runs = self.stubs / "app-runs"
        for screen, count, size in [("1920x1080", "2", "640x760"), ("1920x1080", "4", "480x760"),
                                    ("1920x1080", "6", "640x540"), ("1280x800", "3", "426x760")]:
            runs.unlink(missing_ok=True)
            env = dict(self.env, DISPLAY=":99", STUB_SCREEN=screen)
            done = subprocess.run([SCRIPT, "--windows", count], env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            width, height = (int(v) for v in screen.split("x"))
            places = [re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", line.split()[3])
                      for line in runs.read_text().splitlines()]
            self.assertEqual(len(places), int(count))
            boxes = {tuple(int(v) for v in m.groups()) for m in places}
            self.assertEqual(len(boxes), int(count), f"{count} windows at {len(boxes)} places")
            for w, h, x, y in boxes:
                self.assertEqual(f"{w}x{h}", size, (screen, count))
                self.assertLessEqual(x + w, width, (screen, count, boxes))
                self.assertLessEqual(y + h, height, (screen, count, boxes))

    def test_notifications_go_to_the_persons_bus_or_are_said_to_be_off(self):
        off = "desktop notifications are off"
        out, _, app = self.run_script()
        self.assertEqual(out.count(off), 1, out)
        self.assertIn("no session bus", out)
        self.assertEqual(app["notifications"], "")

        with_server = PersonsBus(self.dir, ["org.freedesktop.Notifications"])
        try:
            out, _, app = self.run_script(with_server.address)
        finally:
            with_server.close()
        self.assertNotIn(off, out)
        self.assertIn("private bus", out)
        self.assertEqual(app["notifications"], with_server.address)
        self.assertNotEqual(app["session"], with_server.address)

        without = PersonsBus(self.dir, [])
        try:
            out, _, app = self.run_script(without.address)
        finally:
            without.close()
        self.assertEqual(out.count(off), 1, out)
        self.assertIn("no notification service answers", out)
        self.assertEqual(app["notifications"], "")

    def test_a_keyring_that_stops_before_it_opens_is_said_so(self):
        # A keyring daemon that takes its name on the private bus and dies before it answers
        # whether the keyring is open, as gnome-keyring-daemon did on a failed assertion.
        daemon = self.dir / "bin" / "gnome-keyring-daemon"
        daemon.write_text(KEYRING_THAT_DIES)
        daemon.chmod(0o755)
        done = subprocess.run([SCRIPT], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)
        said = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, said)
        self.assertIn("the keyring stopped before it opened", said)
        self.assertIn("assertion failed", said)
        self.assertNotIn("does not open the keyring", said)
        self.assertFalse((self.stubs / "app-runs").exists(), "no window opens without a keyring")


KEYRING_THAT_DIES = """#!/usr/bin/python3
import sys, time
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
sys.stdin.read()
conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "RequestName", GLib.Variant("(su)", ("org.freedesktop.secrets", 4)), None,
               Gio.DBusCallFlags.NONE, 5000, None)
time.sleep(0.5)
print("** GLib:ERROR: assertion failed: (self->collection)", file=sys.stderr)
sys.exit(134)
"""


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    args, rest = parser.parse_known_args()
    SCRIPT = str(Path(args.script).resolve())
    unittest.main(argv=[sys.argv[0]] + rest)
