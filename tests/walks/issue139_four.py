#!/usr/bin/python3
"""A walk of four running apps against one local service: a member added during a group call
of three joins it, admin rights are given, and a removed member comes back by the invite link.

    issue139_four.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

`scripts/run --windows 4` starts Ada (pair-a), Ben (pair-b), Cleo (pair-c) and Dan (pair-d) side
by side on an Xvfb display of the walk's own, with a sound server of its own, as
tests/walks/issue139_groups.py does for three.

1. Ada writes to Ben, Cleo and Dan, then calls Ben and Cleo "Now" from Calls → New conference;
   both answer.
2. During the call Ada adds Dan from the group's info. Dan's window: when the group shows,
   whether its banner offers the call, his Join; every window's tiles.
3. All leave. Ada makes Ben an admin: what each window's line says.
4. Ada removes Dan, then gives the invite link; Dan joins by it from New chat. Every window's
   lines about the join, and how many there are.

Every screen goes to FOLDER as a PNG; walk.txt holds what was seen and the times (UTC).
"""
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
import issue128_three_apps as w128  # noqa: E402
import issue139_groups as g139  # noqa: E402

ww = w128.ww
conf, rpc = ww.conf, ww.pair
Atspi = ww.Atspi
Failure, text, wait_for, click, type_into = ww.Failure, ww.text, ww.wait_for, ww.click, ww.type_into
name_of, role_of, extents = ww.name_of, ww.role_of, ww.extents
Win = ww.Win
say, shot, tiles, in_call = w128.say, w128.shot, w128.tiles, w128.in_call

PEOPLE = w128.PEOPLE + [("pair-d", "+1 555 000 8304", "Dan")]


def member_row(win, name):
    """The member's row on the group's info page (its title is the name, maybe with the role)."""
    return wait_for(f"{name}'s member row in {win.label}", lambda: [n for n in win.all(
        lambda n: (name_of(n) == name or name_of(n).startswith(name + " ")) and "," not in name_of(n)
        and extents(n)[2] > 100)], 20)[-1]


def lines(win, words):
    return [name_of(n) for n in rpc.nodes(win.frame) if words in name_of(n) and extents(n)[2] > 0]


def to_group(win):
    """The group's chat in the window, from wherever it is."""
    g139.to_list(win)
    mine = lambda: [n for n in g139.rows(win, "Cleo") + g139.rows(win, "Ben") + g139.rows(win, "Ada")
                    if "," in name_of(n) or "Ben" in name_of(n) and "Cleo" in name_of(n)]
    click(wait_for(f"the group's row in {win.label}", lambda: mine() and mine()[0], 30))
    time.sleep(1.5)


def step_call_of_three(a, b, c):
    t0 = w128.start_now(a)
    for w in (b, c):
        click(w.named(text("callAccept"), role=Atspi.Role.PUSH_BUTTON, seconds=60))
    wait_for("three tiles in each call", lambda: all(len(tiles(w)) >= 3 for w in (a, b, c)), 60)
    say(f"item 2: Ben and Cleo answered; three in the call {time.monotonic() - t0:.1f} s after Ada's Start; "
        f"tiles: Ada {tiles(a)}, Ben {tiles(b)}, Cleo {tiles(c)}")
    shot("01-call-of-three")


def step_add_dan(a, b, c, d):
    t0 = g139.add_during_call(a, "Dan")
    g139.join_by_banner(d, t0, "Dan", "Ada", "02-dan-group-after-add-d")
    try:
        wait_for("four tiles in every call", lambda: all(len(tiles(w)) >= 4 for w in (b, c, d)), 40)
        say(f"item 2: four tiles in Ben's, Cleo's and Dan's calls {time.monotonic() - t0:.1f} s after the Add")
    except Failure:
        say("item 2: not four tiles in every call 40 s after Dan's Join")
    time.sleep(3)
    # Ada's call page is minimised: back on it by its return bar, drawn at the top of her window.
    back = a.find(lambda n: "click to return" in name_of(n) and extents(n)[2] > 0)
    if back:
        click(back)
    time.sleep(1.5)
    for w in (a, b, c, d):
        say(f"item 2: {w.label}'s tiles {tiles(w)}")
    shot("03-four-in-one-call")


def step_admin(a, b, c, d):
    for w in (d, c, b, a):
        if in_call(w):
            click(in_call(w))
            wait_for(f"{w.label} out of the call", lambda w=w: not in_call(w), 20)
    time.sleep(1)
    g139.open_info(a)
    click(member_row(a, "Ben"))
    click(a.named(text("groupMakeAdmin"), seconds=20))
    time.sleep(1)
    sure = a.find(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and extents(n)[2] > 0
                  and name_of(n) == text("groupMakeAdmin"))
    if sure:
        click(sure)
    t0 = time.monotonic()
    say("item 8: Ada pressed Make admin on Ben's row")
    time.sleep(2)
    for w in (b, c, d):
        to_group(w)
    for w in (a, b, c, d):
        if w is a:
            conf.back_to_list(a)
            to_group(a)
        try:
            found = wait_for(f"the admin line in {w.label}", lambda w=w: lines(w, "admin"), 30)
            say(f"item 8: {w.label} reads {found} ({time.monotonic() - t0:.1f} s after the press)")
        except Failure:
            say(f"item 8: {w.label} shows no admin line 30 s after the press")
        shot(f"04-admin-line-{w.label[0].lower()}", w)


def step_link(a, b, c, d):
    g139.open_info(a)
    click(member_row(a, "Dan"))
    click(a.named(text("groupRemoveMember"), seconds=20))
    time.sleep(1)
    click(a.named(text("groupRemoveMember"), role=Atspi.Role.PUSH_BUTTON, seconds=20))
    say("item 4: Ada removed Dan")
    time.sleep(3)
    click(a.named(text("groupInviteLink"), seconds=20))
    link = wait_for("the invite link's text", lambda: [name_of(n) for n in rpc.nodes(a.frame)
                                                       if "://" in name_of(n) and extents(n)[2] > 0], 30)[0]
    say(f"item 4: Ada's invite link page shows '{link}'")
    shot("05-invite-link-a", a)
    conf.back_to_list(d)
    time.sleep(1)
    if d.has(text("startChat"), exact=True):
        click(d.button(text("startChat")))
    else:
        conf.press(d, text("newChat"), lambda: d.nameless("br"), "the chat list's new-chat button")
    # "Join by link" is the page's last row, below the contacts: the wheel brings it into the window.
    join_row = d.named(text("groupJoinByLink"), seconds=20)
    frame = d.frame.get_extents(Atspi.CoordType.SCREEN)
    for _ in range(10):
        x, y, wd, ht = extents(join_row)
        if y + ht <= 700:
            break
        Atspi.generate_mouse_event(frame.x + 320, frame.y + 400, "b5c")
        time.sleep(0.4)
    say(f"item 4: Dan's 'Join by link' row at {extents(join_row)}")
    click(join_row)
    time.sleep(0.8)
    # The field opens under the row.
    below = extents(join_row)[1] + extents(join_row)[3] - 4
    field = wait_for("the link field", lambda: d.find(
        lambda n: role_of(n) in (Atspi.Role.ENTRY, Atspi.Role.TEXT) and extents(n)[2] > 100
        and extents(n)[1] >= below), 20)
    if extents(field)[1] + extents(field)[3] > 740:
        Atspi.generate_mouse_event(frame.x + 320, frame.y + 400, "b5c")
        time.sleep(0.6)
    type_into(field, link)
    time.sleep(0.5)
    click(d.named(text("forwardOpen"), role=Atspi.Role.PUSH_BUTTON, seconds=20))
    join = d.named(text("groupJoin"), role=Atspi.Role.PUSH_BUTTON, seconds=30)
    shot("06-join-preview-d", d)
    say(f"item 4: Dan's join page says {w128.words(d)[:10]}")
    click(join)
    t0 = time.monotonic()
    say("item 4: Dan pressed Join")
    # Ben's and Cleo's windows still show the group; Dan's opens it: each is read as it stands.
    seen, end = {}, time.monotonic() + 60
    while time.monotonic() < end and len(seen) < 3:
        for w in (b, c, d):
            if w.label not in seen and lines(w, "joined via invite link"):
                seen[w.label] = time.monotonic() - t0
        time.sleep(0.3)
    for w in (b, c, d):
        say(f"item 4: {w.label} first showed the join line "
            + (f"{seen[w.label]:.1f} s after the Join" if w.label in seen else "not within 60 s"))
    conf.back_to_list(a)
    to_group(a)
    for w in (a, b, c, d):
        try:
            wait_for(f"the join line in {w.label}", lambda w=w: lines(w, "joined via invite link"), 40)
        except Failure:
            pass
        time.sleep(2)
        found = lines(w, "joined via invite link")
        say(f"item 4: {w.label} reads {found} ({len(found)} line(s), {time.monotonic() - t0:.1f} s after the Join); "
            f"added/removed lines: {lines(w, 'added') + lines(w, 'removed')}")
        shot(f"07-join-lines-{w.label[0].lower()}", w)


def main():
    def body(a, b, c, d):
        step_call_of_three(a, b, c)
        step_add_dan(a, b, c, d)
        step_admin(a, b, c, d)
        step_link(a, b, c, d)
    return g139.walk(PEOPLE, body, "orlind-walk-139d.")


if __name__ == "__main__":
    sys.exit(main())
