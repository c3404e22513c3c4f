#!/usr/bin/env python3
"""The app-include check finds each way into the core and passes the app's own headers."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).parent / "check_app_includes.py"


def make_repo(root, app_source):
    for path in ("core/orlind-core/src/messenger/messenger.h", "core/orlind_ffi/src/wire/codec.h",
                 "app/src/bridge/runtime/wire.h", "app/src/shell/deployment_config.h"):
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text("#pragma once\n")
    (root / "app/src/feature.cpp").write_text(app_source)


def run(root, *extra):
    return subprocess.run([sys.executable, str(SCRIPT), str(root), *extra], capture_output=True, text=True)


class CheckAppIncludes(unittest.TestCase):
    def test_the_apps_own_headers_pass(self):
        with tempfile.TemporaryDirectory() as d:
            make_repo(Path(d), '#include "bridge/runtime/wire.h"\n#include "shell/deployment_config.h"\n'
                               '#include <QString>\n#include "orlind_bridge_gen/types.h"\n')
            self.assertEqual(run(Path(d)).returncode, 0)

    def test_each_way_into_the_core_fails(self):
        cases = {
            "a core layer header": '#include "messenger/messenger.h"\n',
            "an ffi header": '#include <wire/codec.h>\n',
            "a layer path without the file": '#include "store/sealed.h"\n',
            "the core's generated types": '#include "orlind_ffi_gen/wire_types.h"\n',
            "a relative path into core/": '#include "../../core/orlind-core/src/messenger/messenger.h"\n',
        }
        for what, source in cases.items():
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                make_repo(Path(d), "// ok\n" + source)
                result = run(Path(d))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("app/src/feature.cpp:2", result.stdout)

    def test_a_core_target_among_the_apps_link_libraries_fails(self):
        with tempfile.TemporaryDirectory() as d:
            root = Path(d)
            make_repo(root, "")
            (root / "core.txt").write_text("orlind_core\norlind_ffi_runtime\n")
            (root / "clean.txt").write_text("Qt6::Core\nICU::uc\n")
            (root / "linked.txt").write_text("Qt6::Core\n$<LINK_ONLY:orlind_core>\n")
            ok = run(root, "--link-libraries", str(root / "clean.txt"), "--core-targets", str(root / "core.txt"))
            self.assertEqual(ok.returncode, 0, ok.stdout)
            bad = run(root, "--link-libraries", str(root / "linked.txt"), "--core-targets", str(root / "core.txt"))
            self.assertEqual(bad.returncode, 1)
            self.assertIn("orlind_core", bad.stdout)


if __name__ == "__main__":
    unittest.main()
