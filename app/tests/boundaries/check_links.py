#!/usr/bin/env python3
"""Checks that the app's libraries call only down: each links only the floors below its own
and those a sideways row of floors.py names (a feature's library, the floors below features
and the features lower in FEATURES), and no library uses a symbol that only a
library it does not link defines. The static link of the program can let such a call
through (the higher object may be in already), so the archives' symbols are read instead.

    check_links.py <floors file>     the lines "<library> <archive> <libraries below>..." the
                                     build writes, each naming the libraries it links
    check_links.py --self-test
"""
import subprocess
import sys

from floors import link_allowed

STRONG = set("TDBR")


def symbols(archive):
    """(strongly defined, undefined) external symbols of an archive."""
    out = subprocess.run(["nm", "-g", "--no-sort", archive], capture_output=True, text=True,
                         check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        words = line.split()
        if len(words) == 2 and words[0] == "U":
            undefined.add(words[1])
        elif len(words) == 3 and words[1] in STRONG:
            defined.add(words[2])
    return defined, undefined


def below_all(name, below):
    """Every library under `name`, through the ones it links."""
    seen, todo = set(), list(below.get(name, ()))
    while todo:
        lib = todo.pop()
        if lib not in seen:
            seen.add(lib)
            todo.extend(below.get(lib, ()))
    return seen


def upward_calls(below, syms):
    """Lines "<library> uses <symbol> of <library above>" for calls that go up or sideways."""
    owner = {}
    for lib, (defined, _) in syms.items():
        for s in defined:
            owner.setdefault(s, set()).add(lib)
    found = []
    for lib, (defined, undefined) in sorted(syms.items()):
        allowed = below_all(lib, below) | {lib}
        for s in sorted(undefined - defined):
            owners = owner.get(s, set())
            if owners and not owners & allowed:
                found.append(f"{lib} uses {s} of {', '.join(sorted(owners))}")
    return found


def links_against_order(below):
    """Lines "<library> links <library>" for links up a floor or sideways with no row."""
    return [f"{lib} links {b}, which is not below it and has no sideways row"
            for lib, libs in sorted(below.items()) for b in libs if not link_allowed(lib, b)]


def self_test():
    below = {"top": ["mid"], "mid": ["low"], "side": ["low"], "low": []}
    syms = {"low": ({"l"}, {"m"}), "mid": ({"m"}, {"l", "t", "printf"}),
            "side": ({"s"}, {"m"}), "top": ({"t"}, {"l", "m"})}
    got = upward_calls(below, syms)
    want = ["low uses m of mid", "mid uses t of top", "side uses m of mid"]
    if got != want:
        print(f"self-test: {got} != {want}")
        return 1
    below = {"orlind_app_secretary": ["orlind_app_pushes", "orlind_app_calls"],
             "orlind_app_updates": ["orlind_app_calls"], "orlind_app_calls": ["orlind_app_updates"],
             "orlind_app_data": ["orlind_app_features", "orlind_app_design"],
             "orlind_app": ["orlind_app_features_chats"], "orlind_app_widgets": ["orlind_app_shell"],
             # Features link only the features lower in their order, and the floors below.
             "orlind_app_features_groups": ["orlind_app_features_chats", "orlind_app_secretary",
                                            "orlind_app_features_settings", "orlind_app_features_meetings"],
             "orlind_app_features_chats": ["orlind_app_features_profile", "orlind_app"],
             "orlind_app_features_polls": ["orlind_app_features_chats"],
             "orlind_app_features_profile": ["orlind_app_features_polls"],
             "orlind_app_updates": ["orlind_app_features_backup"],
             # The parts of data/ and calls/ the same way; the top files' part is orlind_app_<floor>.
             "orlind_app_data_account": ["orlind_app_data_messaging", "orlind_app_design"],
             "orlind_app_data_messaging": ["orlind_app_data_account"],
             "orlind_app_data_profiles": ["orlind_app_data", "orlind_app_data_polls"],
             "orlind_app_calls_group": ["orlind_app_calls", "orlind_app_calls_ui", "orlind_app_data_profiles"]}
    got = links_against_order(below)
    want = ["orlind_app_calls links orlind_app_updates, which is not below it and has no sideways row",
            "orlind_app_calls_group links orlind_app_calls_ui, which is not below it and has no sideways row",
            "orlind_app_data links orlind_app_features, which is not below it and has no sideways row",
            "orlind_app_data_account links orlind_app_data_messaging, which is not below it and has no sideways row",
            "orlind_app_data_profiles links orlind_app_data_polls, which is not below it and has no sideways row",
            "orlind_app_features_chats links orlind_app, which is not below it and has no sideways row",
            "orlind_app_features_groups links orlind_app_features_settings, which is not below it and has no sideways row",
            "orlind_app_features_groups links orlind_app_features_meetings, which is not below it and has no sideways row",
            "orlind_app_features_polls links orlind_app_features_chats, which is not below it and has no sideways row",
            "orlind_app_features_profile links orlind_app_features_polls, which is not below it and has no sideways row",
            "orlind_app_updates links orlind_app_features_backup, which is not below it and has no sideways row",
            "orlind_app_widgets links orlind_app_shell, which is not below it and has no sideways row"]
    if got != want:
        print(f"self-test: {got} != {want}")
        return 1
    print("self-test passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    below, archives = {}, {}
    for line in open(argv[1]).read().splitlines():
        words = line.split()
        if words:
            archives[words[0]] = words[1]
            below[words[0]] = words[2:]
    found = links_against_order(below)
    found += upward_calls(below, {lib: symbols(a) for lib, a in archives.items()})
    for line in found:
        print(line)
    print(f"{len(archives)} libraries, {len(found)} links or calls that do not go down")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
