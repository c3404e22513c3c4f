#!/usr/bin/env python3
"""Quoted includes of the core, and the shape of its tiers.

An include root decides what a file may see only when the include goes through it: a
quoted include that the compiler finds beside the including file, or one that climbs
with "../", goes around the roots and can reach a higher tier. Every quoted include
therefore names its header from an include root ("messenger/...", "store/...",
"group_engine/..." for a test area).

  includes.py check        prints each include that goes around the roots; exit 1 if any
  includes.py rewrite      rewrites those includes to their rooted names, and includes of
                           moved headers to their new names (can run again)
  includes.py cycles       prints each include cycle among the messenger's modules (the
                           folders and files directly inside its tiers' folders) that
                           KNOTS_LEFT does not hold, with a file for each step; exit 1 if any
  includes.py count        the figures: include knots inside a tier, facade headers that
                           include lower ones, includes around the roots, straddling folders
  includes.py --self-test  checks that a bare and a "../" include are caught and rewritten
  includes.py --cycles-self-test
                           checks that a cycle among modules is caught and named
"""
import argparse
import collections
import contextlib
import io
import os
import pathlib
import re
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / "scripts"))
from knots import strongly_connected  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[4]

# Include roots, as the build gives them: (folder, the prefix its files are named by).
ROOTS = [
    ("core/orlind-core/src", ""),
    ("core/orlind-audio/src", ""),
    ("core/orlind_ffi/src", ""),
    ("core/orlind-core/tests", ""),
    ("core/orlind-audio/tests", ""),
    ("core/orlind_ffi/tests", ""),
    ("core/orlind-core/fuzz", "fuzz/"),
    # the probe library's own include folder, which the shipped bodies name bare
    ("core/orlind_ffi/tests/abi/probe", ""),
]
# Headers that moved, by their old rooted names: rewrite renames what still names them
# (branches written before the move).
MOVED = {
    "messenger/expiry/clock.h": "messenger/base/expiry_clock.h",
    "messenger/expiry/state.h": "messenger/base/expiry_state.h",
    "messenger/history/status.h": "messenger/base/history_status.h",
    "messenger/media/policy.h": "messenger/base/media_policy.h",
    "messenger/media/state.h": "messenger/base/media_state.h",
    "messenger/backup/key_state.h": "messenger/base/values/backup_key_state.h",
    "messenger/chat_summary.h": "messenger/base/values/chat_summary.h",
    "messenger/contacts/book_sync.h": "messenger/base/values/book_sync.h",
    "messenger/devices/own_trust.h": "messenger/base/values/own_trust.h",
    "messenger/devices/verified_state.h": "messenger/base/values/verified_state.h",
    "messenger/groups/opened_invite.h": "messenger/base/values/opened_invite.h",
    "messenger/outbound/send_types.h": "messenger/base/values/send_types.h",
    "messenger/profile_view_types.h": "messenger/base/values/profile_view_types.h",
    "messenger/records/bots/bot_info.h": "messenger/base/values/bot_info.h",
    "messenger/records/safety/blocked_contact.h": "messenger/base/values/blocked_contact.h",
    "messenger/safety/report_request.h": "messenger/base/values/report_request.h",
    "messenger/groups/v2_record.h": "messenger/records/groups/v2_record.h",
    "messenger/groups/group_log.h": "messenger/records/groups/group_log.h",
    "messenger/groups/group_texts.h": "messenger/records/groups/group_texts.h",
    "messenger/groups/legacy_record.h": "messenger/records/groups/legacy_record.h",
    "messenger/groups/members.h": "messenger/records/groups/members.h",
    "messenger/groups/group_stash.h": "messenger/records/groups/group_stash.h",
    "messenger/inbound/deferred_list.h": "messenger/records/groups/deferred_list.h",
    "messenger/inbound/profiles.h": "messenger/records/profiles/profiles.h",
    "messenger/outbound/receipts.h": "messenger/records/outbox/receipts.h",
    "messenger/outbound/outgoing_content.h": "messenger/base/outgoing_content.h",
    "messenger/inbound/structured.h": "messenger/base/structured.h",
    "messenger/inbound/unsupported.h": "messenger/base/unsupported.h",
    "messenger/inbound/poll_votes.h": "messenger/base/poll_votes.h",
    "messenger/restore_engine/notice_chats.h": "messenger/devices/notice_chats.h",
    "messenger/restore_engine/stash_replay.h": "messenger/inbound/stash_replay.h",
    "messenger/inbound/view.h": "messenger/message_view/view.h",
    "messenger/inbound/ports.h": "messenger/message_view/ports.h",
    "messenger/devices/user_record.h": "messenger/records/devices/user_record.h",
    "messenger/devices/stored_user.h": "messenger/records/devices/stored_user.h",
    "messenger/groups/groups_v2.h": "messenger/records/groups/groups_v2.h",
    "messenger/groups/legacy_to_own.h": "messenger/devices/legacy_to_own.h",
    "messenger/assembly.h": "messenger/facade/assembly/assembly.h",
    "messenger/call_failure.h": "messenger/base/call_failure.h",
    "messenger/call_lines.h": "messenger/features/call_lines.h",
    "messenger/call_signals.h": "messenger/features/call_signals.h",
    "messenger/chat_reads.h": "messenger/pipelines/chat_reads.h",
    "messenger/chat_settings.h": "messenger/features/chat_settings.h",
    "messenger/command.h": "messenger/base/command.h",
    "messenger/config.h": "messenger/base/config.h",
    "messenger/endpoint_rules.h": "messenger/base/endpoint_rules.h",
    "messenger/engine_error.h": "messenger/base/engine_error.h",
    "messenger/event.h": "messenger/base/event.h",
    "messenger/feed_page.h": "messenger/features/feed_page.h",
    "messenger/folders.h": "messenger/base/folders.h",
    "messenger/group_v2_counters.h": "messenger/features/group_v2/counters.h",
    "messenger/group_v2_info.h": "messenger/base/group_v2_info.h",
    "messenger/group_v2_ops.h": "messenger/features/group_v2/operations.h",
    "messenger/facade/assembly/group_v2_counters.h": "messenger/features/group_v2/counters.h",
    "messenger/facade/assembly/group_v2_ops.h": "messenger/features/group_v2/operations.h",
    "messenger/link_approval.h": "messenger/features/link_approval.h",
    "messenger/messenger.h": "messenger/facade/messenger.h",
    "messenger/messenger_error.h": "messenger/base/messenger_error.h",
    "messenger/messenger_parts.h": "messenger/facade/assembly/messenger_parts.h",
    "messenger/netpaths.h": "messenger/base/netpaths.h",
    "messenger/network_state.h": "messenger/features/network_state.h",
    "messenger/own_profile.h": "messenger/features/own_profile.h",
    "messenger/path_memory.h": "messenger/base/path_memory.h",
    "messenger/profile_lock.h": "messenger/base/profile_lock.h",
    "messenger/profile_photos.h": "messenger/features/profile_photos.h",
    "messenger/profile_stub.h": "messenger/records/profile_stub.h",
    "messenger/profile_view.h": "messenger/features/profile_view.h",
    "messenger/push_tokens.h": "messenger/features/push_tokens.h",
    "messenger/read_marks.h": "messenger/features/read_marks.h",
    "messenger/route_runtime.h": "messenger/base/route_runtime.h",
    "messenger/shared.h": "messenger/base/shared.h",
    "messenger/timings.h": "messenger/base/timings.h",
    "messenger/turn_credentials.h": "messenger/base/turn_credentials.h",
}
# Folders that moved, by their old rooted prefixes; a name is looked up in MOVED first.
MOVED_FOLDERS = {
    "messenger/backup/": "messenger/features/backup/",
    "messenger/bots/": "messenger/features/bots/",
    "messenger/contacts/": "messenger/features/contacts/",
    "messenger/devices/": "messenger/pipelines/devices/",
    "messenger/expiry/": "messenger/features/expiry/",
    "messenger/forward/": "messenger/features/forward/",
    "messenger/group_engine/": "messenger/pipelines/group_engine/",
    "messenger/groups/": "messenger/pipelines/groups/",
    "messenger/history/": "messenger/features/history/",
    "messenger/inbound/": "messenger/pipelines/inbound/",
    "messenger/media/": "messenger/features/media/",
    "messenger/message_view/": "messenger/pipelines/message_view/",
    "messenger/outbound/": "messenger/pipelines/outbound/",
    "messenger/profiles/": "messenger/features/profiles/",
    "messenger/relogin/": "messenger/features/relogin/",
    "messenger/restore/": "messenger/pipelines/restore/",
    "messenger/restore_engine/": "messenger/pipelines/restore_engine/",
    "messenger/safety/": "messenger/features/safety/",
    "messenger/server_import/": "messenger/features/server_import/",
    "messenger/transfers/": "messenger/features/transfers/",
}
# The include knots among the messenger's modules that are still to be cut, each as the
# modules it spans. A knot passes only inside one of these; one that has shrunk or gone
# must be taken off or narrowed here, so the list never says more than is left.
KNOTS_LEFT = [
    "base/folders base/shared",
    "engine/engine engine/path_probe",
    "features/history features/server_import",
]
SCANNED = ["core"]
# Where includes of moved headers are renamed too (the rule above holds in the core only).
RENAMED_IN = ["core", "tools", "bench"]
SUFFIXES = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^(\s*#\s*include\s+)"([^"]+)"', re.M)


def sources(base):
    for top in SCANNED:
        for path in sorted((base / top).rglob("*")):
            if path.suffix in SUFFIXES and path.is_file():
                yield path


def roots(base):
    return [(base / d, p) for d, p in ROOTS]


def around_roots(base, path, header):
    """The file an include reaches around the roots, or None when it goes through them."""
    parts = header.split("/")
    climbs = any(p in (".", "..") for p in parts)
    beside = path.parent / header
    if not climbs and not beside.is_file():
        return None
    # A file that sits at an include root finds the same header either way.
    if not climbs and any(path.parent == d and not p for d, p in roots(base)):
        return None
    if beside.is_file():
        return pathlib.Path(os.path.normpath(beside))
    # "../x.h" that resolved through an include root
    for d, _ in roots(base):
        through = pathlib.Path(os.path.normpath(d / header))
        if through.is_file():
            return through
    return pathlib.Path(os.path.normpath(beside))


def renamed(header):
    """The name a header has now, when it or its folder moved; else the name itself."""
    header = MOVED.get(header, header)
    for old, new in MOVED_FOLDERS.items():
        if header.startswith(old):
            return new + header[len(old):]
    return header


def rooted_name(base, target):
    """The one name by which an include root shows target, or None."""
    names = []
    for d, prefix in roots(base):
        try:
            rel = target.relative_to(d).as_posix()
        except ValueError:
            continue
        names.append((len(d.parts), prefix + rel))
    if not names:
        return None
    name = max(names)[1]
    # The name must not show another file through another root.
    seen = {pathlib.Path(os.path.normpath(d / name[len(p):])) for d, p in roots(base)
            if name.startswith(p) and (d / name[len(p):]).is_file()}
    return name if seen == {target} else None


def faults(base):
    out = []
    for path in sources(base):
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            target = around_roots(base, path, m.group(2))
            if target is not None:
                out.append((path, m.group(2), target))
    return out


def check(base):
    found = faults(base)
    for path, header, _ in found:
        print(f'{path.relative_to(base)}: "{header}" is found around the include roots')
    return found


def rewrite(base):
    by_file = collections.defaultdict(dict)
    stuck = []
    for path, header, target in faults(base):
        name = rooted_name(base, target)
        if name is None:
            stuck.append(f"{path.relative_to(base)}: no single rooted name for \"{header}\"")
        else:
            by_file[path][header] = name
    for top in RENAMED_IN:
        for path in sorted((base / top).rglob("*")) if (base / top).is_dir() else []:
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            for m in INCLUDE.finditer(path.read_text(encoding="utf-8", errors="replace")):
                if renamed(m.group(2)) != m.group(2):
                    by_file[path][m.group(2)] = renamed(m.group(2))
    for path, names in by_file.items():
        text = path.read_text(encoding="utf-8")
        text = INCLUDE.sub(lambda m: f'{m.group(1)}"{names.get(m.group(2), m.group(2))}"', text)
        path.write_text(text, encoding="utf-8")
    for s in stuck:
        print(s)
    return sum(len(n) for n in by_file.values()), stuck


# --- figures -------------------------------------------------------------------------

def tier_members(tiers_cmake):
    """The tiers, lowest first, and the members each names."""
    text = tiers_cmake.read_text(encoding="utf-8")
    members = {m.group(1): m.group(2).split()
               for m in re.finditer(r"set\((\w+)_MEMBERS\s+([^)]*)\)", text)}
    return list(members), members


def tier_of(rel, tiers, members):
    stem = re.sub(r"\.(h|cpp)$", "", rel)
    keys = [stem] + ([rel.split("/")[0]] if "/" in rel else [])
    for key in keys:
        for t in tiers:
            if key in members.get(t, []):
                return t
    return None


def units(base):
    """Every source of the core's layers as (file, its tier, its module, its rooted name)."""
    src = base / "core/orlind-core/src"
    tiers, members = tier_members(src / "messenger/tiers.cmake")
    out = []
    for path in sources(base):
        try:
            rel = path.relative_to(src).as_posix()
        except ValueError:
            continue
        layer, _, inner = rel.partition("/")
        parts = inner.split("/")
        if layer == "messenger":
            tier = "messenger_" + (tier_of(inner, tiers, members) or "?")
            # In a tier's own folder a module is a folder or a file directly inside it.
            if parts[0] in tiers and len(parts) > 1:
                parts = [parts[0] + "/" + parts[1]]
        else:
            tier = layer
        module = re.sub(r"\.(h|cpp)$", "", parts[0])
        out.append((path, tier, module, rel))
    return out, tiers


def module_graph(base):
    """The messenger's modules and, for each include of one module's header by another's
    file, the including file and the header: {module: {module: [(file, header)]}}."""
    all_units, _ = units(base)
    mine = [(path, module, rel) for path, tier, module, rel in all_units
            if tier.startswith("messenger_")]
    module_of = {rel: module for _, module, rel in mine}
    nodes = {module for _, module, _ in mine}
    edges = collections.defaultdict(lambda: collections.defaultdict(list))
    for path, module, rel in mine:
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            to = module_of.get(m.group(2))
            if to is not None and to != module:
                edges[module][to].append((rel, m.group(2)))
    return nodes, edges


def a_cycle(knot, edges):
    """One shortest cycle through the knot's first module, as its modules in order."""
    start = knot[0]
    came = {start: None}
    queue = collections.deque([start])
    while queue:
        v = queue.popleft()
        for w in sorted(edges.get(v, ())):
            if w == start:
                path = [v]
                while came[path[-1]] is not None:
                    path.append(came[path[-1]])
                return list(reversed(path)) + [start]
            if w in knot and w not in came:
                came[w] = v
                queue.append(w)
    return [start, start]


def cycles(base, left=None):
    """The include knots among the messenger's modules that `left` does not hold, each
    shown as one cycle with a file for each step, and the entries of `left` that say more
    than is left; both printed."""
    left = KNOTS_LEFT if left is None else left
    nodes, edges = module_graph(base)
    knots = [k for k in strongly_connected(nodes, edges) if len(k) > 1]
    allowed = [set(k.split()) for k in left]
    faults_found = []
    for knot in knots:
        if any(set(knot) <= a for a in allowed):
            continue
        ring = a_cycle(knot, edges)
        steps = []
        for a, b in zip(ring, ring[1:]):
            rel, header = edges[a][b][0]
            steps.append(f"    {a} -> {b}: {rel} includes \"{header}\"")
        faults_found.append(f"include cycle among the messenger's modules: "
                            f"{' -> '.join(ring)} (knot of {len(knot)}: {' '.join(knot)})\n"
                            + "\n".join(steps))
    for entry, a in zip(left, allowed):
        if not any(set(k) == a for k in knots):
            now = [" ".join(k) for k in knots if set(k) <= a]
            faults_found.append(f"KNOTS_LEFT holds \"{entry}\", but what is left of it is: "
                                f"{'; '.join(now) or 'nothing'}")
    for f in faults_found:
        print(f)
    return faults_found


def count(base):
    all_units, tiers = units(base)
    by_name = {rel: (tier, module) for _, tier, module, rel in all_units}
    nodes = collections.defaultdict(set)
    edges = collections.defaultdict(lambda: collections.defaultdict(set))
    facade_headers, facade_reexport = 0, []
    for path, tier, module, rel in all_units:
        nodes[tier].add(module)
        text = path.read_text(encoding="utf-8", errors="replace")
        lower = False
        for m in INCLUDE.finditer(text):
            got = by_name.get(m.group(2))
            if not got:
                continue
            t, mod = got
            if t == tier and mod != module:
                edges[tier][module].add(mod)
            if tier == "messenger_facade" and t.startswith("messenger_") and t != tier:
                lower = True
        if tier == "messenger_facade" and rel.endswith(".h"):
            facade_headers += 1
            if lower:
                facade_reexport.append(rel)
    print("largest include knot inside each tier (modules: folders or files directly inside "
          "a layer, or inside a messenger tier's folder):")
    for tier in sorted(nodes):
        comps = strongly_connected(nodes[tier], edges[tier])
        big = max(comps, key=len)
        shown = " ".join(big) if len(big) > 1 else "-"
        print(f"  {tier}: {len(big) if len(big) > 1 else 0} of {len(nodes[tier])}  {shown}")
    nodes_m, edges_m = module_graph(base)
    knots = [k for k in strongly_connected(nodes_m, edges_m) if len(k) > 1]
    print("include knots among the messenger's modules (modules, include lines inside):")
    for k in sorted(knots, key=len, reverse=True):
        lines = sum(len(edges_m[a][b]) for a in k for b in k if b in edges_m[a])
        print(f"  {len(k)} modules, {lines} lines: {' '.join(k)}")
    in_folder = [r for r in facade_reexport if r.startswith("messenger/facade/")]
    print(f"facade headers that include a lower tier's header: {len(facade_reexport)} "
          f"of {facade_headers}, {len(in_folder)} of them in facade/")
    for rel in facade_reexport:
        print(f"  {rel}")
    found = faults(base)
    bare = sum(1 for _, h, _ in found if "/" not in h)
    print(f"quoted includes found around the include roots: {len(found)} "
          f"({bare} bare, {len(found) - bare} with ../ or a folder)")
    straddle = collections.defaultdict(set)
    for _, tier, module, rel in all_units:
        parts = rel.split("/")
        if parts[0] == "messenger" and len(parts) > 2:
            straddle[parts[1]].add(tier)
    wide = {f: sorted(t) for f, t in straddle.items() if len(t) > 1}
    print(f"messenger folders that straddle tiers: {len(wide)}")
    for f in sorted(wide):
        print(f"  {f}: {' '.join(t.removeprefix('messenger_') for t in wide[f])}")
    return 0


def self_test():
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp)
        api = base / "core/orlind_ffi/src/api"
        area = base / "core/orlind-core/tests/store"
        for d in (api, area, base / "core/orlind-core/tests/messenger"):
            d.mkdir(parents=True)
        (api / "own.h").write_text("")
        (area / "support.h").write_text("")
        (api / "calls.cpp").write_text('#include "own.h"\n#include "api/own.h"\n')
        (api / "moved.cpp").write_text('#include "messenger/media/state.h"\n')
        (base / "core/orlind-core/tests/messenger/a_test.cpp").write_text(
            '#include "../store/support.h"\n#include "content.pb.h"\n')
        got = [(p.relative_to(base).as_posix(), h) for p, h, _ in faults(base)]
        want = [("core/orlind-core/tests/messenger/a_test.cpp", "../store/support.h"),
                ("core/orlind_ffi/src/api/calls.cpp", "own.h")]
        if got != want:
            print("self-test: expected", want, "got", got)
            return 1
        rewrite(base)
        texts = [(api / f).read_text() for f in ("calls.cpp", "moved.cpp")]
        if faults(base) or texts != ['#include "api/own.h"\n#include "api/own.h"\n',
                                     '#include "messenger/base/media_state.h"\n']:
            print("self-test: rewrite left", faults(base), texts)
            return 1
    return 0


def cycles_self_test():
    """A small messenger whose modules a and b include each other, with c below them: the
    cycle is caught and named, and once b's include goes it passes."""
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(tmp)
        top = base / "core/orlind-core/src/messenger"
        (top / "a").mkdir(parents=True)
        (top / "tiers.cmake").write_text("set(low_MEMBERS\n  a b c)\n")
        (top / "a/one.h").write_text('#include "messenger/b.h"\n#include "messenger/c.h"\n')
        (top / "b.h").write_text("")
        (top / "b.cpp").write_text('#include "messenger/b.h"\n#include "messenger/a/one.h"\n')
        (top / "c.h").write_text("")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            found = cycles(base, left=[])
        want = ('include cycle among the messenger\'s modules: a -> b -> a (knot of 2: a b)\n'
                '    a -> b: messenger/a/one.h includes "messenger/b.h"\n'
                '    b -> a: messenger/b.cpp includes "messenger/a/one.h"')
        if found != [want]:
            print("self-test: expected the cycle", [want], "got", found)
            return 1
        # A knot that the list holds passes; an entry that says more than is left fails.
        with contextlib.redirect_stdout(io.StringIO()):
            held = cycles(base, left=["a b"])
            stale = cycles(base, left=["a b", "b c"])
        if held or len(stale) != 1 or "b c" not in stale[0]:
            print("self-test: the list of knots left was not kept:", held, stale)
            return 1
        (top / "b.cpp").write_text('#include "messenger/b.h"\n')
        with contextlib.redirect_stdout(io.StringIO()):
            after = cycles(base, left=[])
        if after:
            print("self-test: no cycle is left, yet the check found", after)
            return 1
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", nargs="?", choices=["check", "rewrite", "count", "cycles"], default="check")
    parser.add_argument("--root", type=pathlib.Path, default=ROOT)
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--cycles-self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if args.cycles_self_test:
        return cycles_self_test()
    if args.what == "count":
        return count(args.root)
    if args.what == "cycles":
        return 1 if cycles(args.root) else 0
    if args.what == "rewrite":
        done, stuck = rewrite(args.root)
        print(f"rewrote {done} includes")
        return 1 if stuck else 0
    return 1 if check(args.root) else 0


if __name__ == "__main__":
    sys.exit(main())
