"""The app's folders as floors, lowest last, and how an include names a folder:

    host > app > demo > features > the middle floors > data > design, bridge > shell > l10n

where the middle floors are calls, updates, pushes, net_probe, bots, model_clients,
secretary_call, secretary and sign_out, one floor whose folders link each other only by the
rows of SIDEWAYS_LINKS; and inside features/ its folders in the order of FEATURES. Each top
folder of app/src is a floor; the files at the top of app/src (app.h, kept_alive.h, ...) are
the assembly, "app", and app/host is the program. app/README.md maps the folders.
"""
import re

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
FLOORS = {"host": 8, "app": 7, "demo": 6, "features": 5, "calls": 4, "updates": 4, "pushes": 4,
          "net_probe": 4, "bots": 4, "model_clients": 4, "secretary_call": 4, "secretary": 4, "sign_out": 4,
          "data": 3, "design": 2, "bridge": 2, "shell": 1, "l10n": 0}
# The folders of features/ as floors of their own, lowest 0: a feature folder includes only
# those below it, so each can be a library that links down.
FEATURES = {"backup": 0, "devices": 0, "onboarding": 0, "safety": 0, "profile": 1,
            "calls": 2, "chats": 2, "contacts": 3, "groups": 3, "secretary": 3, "settings": 3,
            "meetings": 4}
# (linking floor, linked floor): where one of the middle floors links another. A
# library links only the floors below its own and these (check_links.py).
SIDEWAYS_LINKS = {
    ("secretary", "calls"): "the secretary answers, holds and places calls",
    ("secretary", "pushes"): "the secretary wakes on a push and registers for pushes",
    ("secretary", "secretary_call"): "the secretary runs a forwarded call's engine",
    ("secretary", "model_clients"): "the secretary and its chat talk to a language model",
    ("secretary_call", "model_clients"): "a call's turns are answered by a language model",
    ("updates", "calls"): "an update waits until no call is on",
    ("pushes", "updates"): "an update's push starts the silent update",
    ("sign_out", "secretary"): "signing out ends the secretary's duty first",
    ("sign_out", "pushes"): "signing out signs the calls' pushes out",
}
# Headers the build generates, by the floor that owns them.
GENERATED = {"l10n_catalogue.h": "l10n", "orlind_bridge_gen": "bridge"}


def floor_of_library(name):
    """(floor, feature folder or None) of one of the app's libraries by its name: orlind_app_<floor>,
    orlind_app_features_<folder> for a folder of features/, orlind_app for "app"."""
    if name == "orlind_app":
        return "app", None
    floor = name.removeprefix("orlind_app_")
    if floor.startswith("features_"):
        return "features", floor.removeprefix("features_")
    return floor, None


def link_allowed(lib, below):
    """Whether library `lib` may link library `below`: a floor under its own, a sideways row, or
    between two features' libraries one lower in FEATURES."""
    (mine, my_feature), (theirs, their_feature) = floor_of_library(lib), floor_of_library(below)
    if mine not in FLOORS or theirs not in FLOORS:
        return False
    if mine == theirs == "features":
        return FEATURES.get(their_feature, 99) < FEATURES.get(my_feature, -1)
    feature = my_feature if mine == "features" else their_feature
    if "features" in (mine, theirs) and feature not in FEATURES:
        return False
    return FLOORS[theirs] < FLOORS[mine] or (mine, theirs) in SIDEWAYS_LINKS


def floor_of(rel):
    """The floor of a file by its path under app/."""
    parts = rel.split("/")
    if parts[0] == "host":
        return "host"
    return parts[1] if len(parts) > 2 else "app"


def feature_of(rel):
    """The feature folder of a path under app/ (src/features/<folder>/...), else None."""
    parts = rel.split("/")
    return parts[2] if len(parts) > 3 and parts[:2] == ["src", "features"] else None


def resolve(rel, target, exists):
    """The path under app/ that `#include target` in app/`rel` names, or None (a system header)."""
    here = rel.rsplit("/", 1)[0]
    for candidate in (f"{here}/{target}", f"src/{target}"):
        if exists(candidate):
            return candidate
    return None


def target_floor(rel, target, exists):
    found = resolve(rel, target, exists)
    if found:
        return floor_of(found)
    return GENERATED.get(target.split("/")[0])


def sources(app):
    """(path under app/, text) of every C++ file of app/src and app/host."""
    for base in ("src", "host"):
        for path in sorted((app / base).rglob("*")):
            if path.suffix in (".h", ".cpp") and path.is_file():
                yield path.relative_to(app).as_posix(), path.read_text(errors="replace")
