#!/usr/bin/python3
"""scripts/bounded_run: a hang is reported with where it stood and run once more; a run that
ends, passed or failed, is never run again.

    bounded_run_test.py --script scripts/bounded_run
"""
import argparse
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = None

# Counts its runs in a file; hangs on the runs before `pass_on`, then ends with `code`.
COUNTING = r"""
n=$(cat "$0" 2>/dev/null || echo 0); n=$((n + 1)); echo "$n" > "$0"
if [ "$n" -lt "$1" ]; then exec sleep 60; fi
exit "$2"
"""


class BoundedRun(unittest.TestCase):
    def run_counting(self, pass_on, code, tries):
        with tempfile.TemporaryDirectory() as d:
            count = Path(d) / "runs"
            r = subprocess.run([sys.executable, SCRIPT, "--limit", "1", "--tries", str(tries), "--",
                                "sh", "-c", COUNTING, str(count), str(pass_on), str(code)],
                               capture_output=True, text=True, timeout=120)
            return r, int(count.read_text())

    def test_runs_once_more_after_a_hang_and_reports_it(self):
        r, runs = self.run_counting(pass_on=2, code=0, tries=2)
        self.assertEqual((r.returncode, runs), (0, 2))
        self.assertIn("try 1 of 2 still running", r.stderr)
        self.assertIn("(sleep)", r.stderr)

    def test_a_hang_on_every_try_ends_with_124(self):
        r, runs = self.run_counting(pass_on=9, code=0, tries=2)
        self.assertEqual((r.returncode, runs), (124, 2))

    def test_a_run_that_ends_is_never_repeated(self):
        for code in (0, 3):
            r, runs = self.run_counting(pass_on=1, code=code, tries=3)
            self.assertEqual((r.returncode, runs), (code, 1))
            self.assertNotIn("still running", r.stderr)

    def test_bad_options_are_refused(self):
        for args in (["--", ], ["--limit", "x", "--", "true"], ["--tries", "0", "--", "true"], ["true"]):
            r = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("bounded_run:", r.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    args, rest = parser.parse_known_args()
    SCRIPT = args.script
    unittest.main(argv=[sys.argv[0], *rest])
