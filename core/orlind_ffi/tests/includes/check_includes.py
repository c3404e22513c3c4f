#!/usr/bin/env python3
"""The call interface reaches the core through the messenger's facade only.

Every quoted include of a source under core/orlind_ffi/src that names a header of the core
(a file under core/orlind-core/src, or a protobuf header generated from core/orlind-core/proto)
must be a header under messenger/facade/ (the handle, messenger/facade/messenger.h, among
them) other than those that build the handle, under messenger/facade/assembly/, or one of
the plain helpers listed below. Prints each include that breaks the rule and exits with 1
when there is one.

  check_includes.py [--src DIR] [--core DIR] [--proto DIR]
  check_includes.py --self-test    checks that a facade-breaking include is caught
"""
import argparse
import pathlib
import re
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[3]

# Helpers of the util layer that hold no state and know nothing of the messenger.
PLAIN_HELPERS = {"util/utf8.h", "util/expected.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def allowed(header):
    return ((header.startswith("messenger/facade/")
             and not header.startswith("messenger/facade/assembly/"))
            or header in PLAIN_HELPERS)


def core_header(header, core, protos):
    if (core / header).is_file():
        return True
    return header.endswith(".pb.h") and header[: -len(".pb.h")] in protos


def faults(src, core, proto_dir):
    protos = {p.stem for p in proto_dir.glob("*.proto")}
    out = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        name = path.relative_to(src).as_posix()
        for header in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if not core_header(header, core, protos) or allowed(header):
                continue
            out.append(f"{name}: includes core header {header} outside the messenger facade")
    return out


def self_test():
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp)
        src, core, proto = base / "src", base / "core", base / "proto"
        for d in (src / "api", core / "messenger" / "facade" / "assembly", core / "store", proto):
            d.mkdir(parents=True)
        (core / "messenger" / "facade" / "messenger.h").write_text("")
        (core / "messenger" / "facade" / "assembly" / "parts.h").write_text("")
        (core / "messenger" / "facade" / "chats.h").write_text("")
        (core / "store" / "store.h").write_text("")
        (proto / "content.proto").write_text("")
        (src / "api" / "good.cpp").write_text(
            '#include "messenger/facade/messenger.h"\n#include "messenger/facade/chats.h"\n'
            '#include "api/own.h"\n')
        (src / "api" / "bad.cpp").write_text('#include "store/store.h"\n')
        (src / "api" / "parts.cpp").write_text('#include "messenger/facade/assembly/parts.h"\n')
        (src / "api" / "proto.h").write_text('#include "content.pb.h"\n')
        got = faults(src, core, proto)
        want = ["api/bad.cpp: includes core header store/store.h outside the messenger facade",
                "api/parts.cpp: includes core header messenger/facade/assembly/parts.h outside "
                "the messenger facade",
                "api/proto.h: includes core header content.pb.h outside the messenger facade"]
        if got != want:
            print("self-test: expected", want, "got", got)
            return 1
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--src", type=pathlib.Path, default=ROOT / "core/orlind_ffi/src")
    parser.add_argument("--core", type=pathlib.Path, default=ROOT / "core/orlind-core/src")
    parser.add_argument("--proto", type=pathlib.Path, default=ROOT / "core/orlind-core/proto")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    found = faults(args.src, args.core, args.proto)
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
