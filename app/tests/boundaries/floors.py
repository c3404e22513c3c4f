"""The app's folders as floors, lowest last, and how an include names a folder:

    host > app > demo > features > the middle floors > data > design, bridge > shell > l10n

where the middle floors are calls, updates, pushes, net_probe, bots, model_clients,
secretary_call, secretary and sign_out, one floor whose folders link each other only by the
rows of SIDEWAYS_LINKS; and inside a floor cut into parts (PARTS: features/, data/, calls/) its
folders in the order of its table. Each top folder of app/src is a floor; the files at the top of
app/src (app.h, kept_alive.h, ...) are the assembly, "app", and app/host is the program.
app/README.md maps the folders.
"""
import re

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
FLOORS = {"host": 8, "app": 7, "demo": 6, "features": 5, "calls": 4, "updates": 4, "pushes": 4,
          "net_probe": 4, "bots": 4, "model_clients": 4, "secretary_call": 4, "secretary": 4, "sign_out": 4,
          "data": 3, "design": 2, "bridge": 2, "shell": 1, "l10n": 0}
# The folders of features/ as floors of their own, lowest 0: a feature folder includes only
# those below it, so each can be a library that links down.
FEATURES = {"devices": 0, "onboarding": 0, "safety": 0, "profile": 1, "chat_list": 2,
            "message_views": 3, "chats": 4, "groups": 5, "secretary": 5, "settings": 5, "meetings": 6}
# The folders of data/ as parts of their own, lowest 0, the same way; "" is the files at the
# top of data/ (the router and the app-wide holders that Orlind.Base registers).
DATA = {"account": 0, "location": 0, "model": 0, "messaging": 1, "secretary": 1,
        "backup": 2, "connlog": 2, "devices": 2, "groups": 2, "media": 3, "voice": 4,
        "": 5, "meetings": 5, "notifications": 6, "safety": 6, "profiles": 7}
# The folders of calls/ the same way: the media platform (rtc), the call machinery at the top
# of calls/, group calls over it, and what the call screens read (ui, Orlind.Calls's types).
CALLS = {"rtc": 0, "": 1, "group": 2, "ui": 3}
# The floors cut into parts: {floor: {folder of the floor: its order}}. Each part is a library,
# orlind_app_<floor>_<folder> (the top files' part orlind_app_<floor>), with an include root of
# its own; a part includes and links only the parts lower in its table and the floors below.
PARTS = {"features": FEATURES, "data": DATA, "calls": CALLS}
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
    """(floor, part or None) of one of the app's libraries by its name: orlind_app_<floor>,
    orlind_app_<floor>_<folder> for a part of a floor in PARTS (orlind_app_<floor> being the part of
    its top files, ""), orlind_app for "app"."""
    if name == "orlind_app":
        return "app", None
    floor = name.removeprefix("orlind_app_")
    for parted in PARTS:
        if floor == parted:
            return floor, ""
        if floor.startswith(parted + "_"):
            return parted, floor.removeprefix(parted + "_")
    return floor, None


def link_allowed(lib, below):
    """Whether library `lib` may link library `below`: a floor under its own, a sideways row, or
    between two parts of one floor one lower in that floor's table."""
    (mine, my_part), (theirs, their_part) = floor_of_library(lib), floor_of_library(below)
    if mine not in FLOORS or theirs not in FLOORS:
        return False
    if mine == theirs and mine in PARTS:
        return PARTS[mine].get(their_part, 99) < PARTS[mine].get(my_part, -1)
    for floor, part in ((mine, my_part), (theirs, their_part)):
        if floor in PARTS and part not in PARTS[floor]:
            return False
    return FLOORS[theirs] < FLOORS[mine] or (mine, theirs) in SIDEWAYS_LINKS


def floor_of(rel):
    """The floor of a file by its path under app/."""
    parts = rel.split("/")
    if parts[0] == "host":
        return "host"
    return parts[1] if len(parts) > 2 else "app"


def part_of(rel):
    """The part of a path under app/ in a floor of PARTS: the folder under the floor
    (src/<floor>/<folder>/...), "" for a file at the top of the floor; else None."""
    parts = rel.split("/")
    if parts[0] != "src" or len(parts) < 3 or parts[1] not in PARTS:
        return None
    return parts[2] if len(parts) > 3 else ""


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
