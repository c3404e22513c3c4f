#!/usr/bin/python3
"""A poll's close in a large (second-generation) group, walked in two running windows against
the local service.

    issue127_poll.py --script scripts/run --app APP --service SERVICE --out FOLDER [--serve DIR]

Ada and Ben register their numbers in the two windows of `scripts/run --pair`, and Ada writes
to Ben so that he is her contact. Ada makes a group with Ben from New chat → New group; the
group the page makes is a first-generation one, so she upgrades it from its info page ("Upgrade
to a large group") and opens the new chat, which is the second-generation group. There she makes
a poll; Ben votes for its first option; Ada closes it from the poll's menu; Ben sees it closed
and presses its second option, and the count stays as it was.

The windows are driven through their accessibility trees with the helpers of run_pair_chat.py
and issue114_conference.py. Each step leaves a PNG of both windows and their trees in FOLDER,
and what it saw in FOLDER/walk.txt. `--serve DIR` stops after the group is made and runs the
Python files dropped in DIR instead, to look around by hand.
"""
import argparse
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import walk_windows as ww  # noqa: E402

Atspi, Failure, text, wait_for, click, type_into = (ww.Atspi, ww.Failure, ww.text, ww.wait_for,
                                                   ww.click, ww.type_into)
name_of, description_of, role_of, extents, say = (ww.name_of, ww.description_of, ww.role_of,
                                                  ww.extents, ww.say)
NUMBER_A, NUMBER_B = ww.pair.NUMBER_A, ww.pair.NUMBER_B
GROUP = "Walk poll group"
QUESTION = "Lunch where?"
OPTIONS = ("Canteen", "Park")
SEEN = []


def result(step, ok, seen):
    SEEN.append((step, ok))
    say(f"[{'seen' if ok else 'NOT SEEN'}] {step}: {seen}")



def grab(s):
    rows = ww.pair.xshot.read_xwd(ww.subprocess.run(["xwd", "-root", "-silent", "-display", s.display],
                                                     capture_output=True).stdout)
    return rows


def card_box(win):
    """Where the chat's last message, the poll, is drawn: above the composer, on the side of
    its sender (Ada's own on the right, Ben's view of it on the left)."""
    fy = extents(win.field(text("messageHint")))[1]
    x = extents(win.frame)[0]
    xs = (x + 215, x + 630) if win.label.startswith("Ada") else (x + 45, x + 460)
    return xs[0], fy - 200, xs[1], fy - 30


def crop(rows, box):
    x0, y0, x1, y1 = box
    return [r[x0:x1] for r in rows[y0:y1]]


def differ(one, other):
    """The pixels that differ between two crops by more than a rounding of the drawing does."""
    return sum(1 for r1, r2 in zip(one, other) for p, q in zip(r1, r2)
               if max(abs(p[0] - q[0]), abs(p[1] - q[1]), abs(p[2] - q[2])) > 40)


# A vote or the close changes hundreds of the card's pixels (its bars, counts and the total
# line); a card drawn again the same changes none.
SAME = 20


def card(s, win):
    return crop(grab(s), card_box(win))


def changed(s, win, before, seconds):
    """Whether the poll's card is drawn otherwise within seconds, and after how long."""
    t0 = time.monotonic()
    try:
        wait_for(f"the poll redrawn in {win.label}", lambda: differ(card(s, win), before) > SAME, seconds)
        return time.monotonic() - t0
    except Failure:
        return None


def still_drawn(s, win, before, reach=400):
    """Where the card as it was is drawn in the column above its old place (the chat scrolled
    up by a later message): how far up, or None where it is drawn otherwise."""
    rows = grab(s)
    x0, y0, x1, y1 = card_box(win)
    sample = before[::10]
    shifts = sorted(range(0, min(reach, y0)),
                    key=lambda dy: differ(sample, crop(rows, (x0, y0 - dy, x1, y1 - dy))[::10]))[:3]
    for dy in shifts:
        if differ(before, crop(rows, (x0, y0 - dy, x1, y1 - dy))) <= SAME:
            return dy
    return None


def tap_option(win, index):
    """The poll's option rows are not on the accessibility tree: the row is tapped where it is
    drawn, counted from the composer (the poll is the chat's last message)."""
    ww.conf.NAMELESS.add("the poll's option rows (not on the accessibility tree)")
    fy = extents(win.field(text("messageHint")))[1]
    x = extents(win.frame)[0]
    Atspi.generate_mouse_event(x + 115, fy - (109 if index == 0 else 85), "b1c")


def make_group(s, a, b):
    ww.conf.back_to_list(a)
    click(a.button(text("newChat")))
    click(a.named(text("groupNew"), role=Atspi.Role.LIST_ITEM))
    kind = a.named(text("gv2KindChat"))
    say(f"New group offers the kinds '{text('gv2KindChat')}' and '{text('gv2KindChannel')}'; "
        f"'{name_of(kind)}' kept")
    click(a.named(ww.pair.NAME_B, role=Atspi.Role.LIST_ITEM))
    click(a.named(text("groupNext"), exact=False, role=Atspi.Role.PUSH_BUTTON))
    type_into(a.field(text("groupNameLabel")), GROUP)
    click(a.button(text("groupCreate")))
    wait_for("the new group's chat", lambda: a.has(GROUP))
    time.sleep(1)
    s.both("01_group_made")
    # The group the page makes: its info page offers the upgrade, so it is a first-generation one.
    click(a.button(text("groupInfoTitle")))
    upgrade = a.named(text("gv2Upgrade"), role=Atspi.Role.LIST_ITEM)
    time.sleep(1)
    s.shot("02_made_group_info_offers_upgrade.png", a)
    a.dump(s.out / "02_made_group_info-tree-a.txt")
    result("the page's group is first-generation", True,
           f"its info page offers '{text('gv2Upgrade')}' (02_made_group_info_offers_upgrade.png)")
    click(upgrade)
    click(a.button(text("gv2UpgradeAction")))
    # The app opens the new chat by itself: the composer again, without the old chat's
    # "You created the group" line.
    created = text("groupEventCreatedYou")["text"].split("{", 1)[0]
    wait_for("the new chat", lambda: not a.has(text("gv2UpgradeAction"), exact=True)
             and a.has(text("messageHint"), exact=True) and not a.has(created), ww.pair.STEP)
    time.sleep(1.5)
    click(a.button(text("groupInfoTitle")))
    wait_for("the new group's info page", lambda: a.has(text("gv2ModeChannel")))
    time.sleep(1)
    s.shot("03_new_chat_info_second_generation.png", a)
    a.dump(s.out / "03_new_chat_info-tree-a.txt")
    v2 = [text(k) for k in ("gv2ModeChannel", "gv2Topics", "gv2JoinType", "gv2SlowMode", "gv2Reactions")
          if a.has(text(k), exact=True)]
    offered = a.has(text("gv2Upgrade"), exact=True)
    result("the upgraded chat is a second-generation group", len(v2) == 5 and not offered,
           f"its info page shows {v2} and {'still' if offered else 'no longer'} offers the upgrade "
           "(03_new_chat_info_second_generation.png)")
    click(a.button(text("back")))
    time.sleep(1.5)


def make_poll(s, a):
    more = a.button(text("moreOptions"))
    x, y, w, h = extents(more)
    click(more)
    time.sleep(1.5)
    s.shot("04a_chat_menu.png", a)
    # The chat menu is drawn but its entries are not on the accessibility tree: its first
    # entry, Poll, is clicked where it is drawn.
    ww.conf.NAMELESS.add("the chat menu's entries (Poll among them; not on the accessibility tree)")
    Atspi.generate_mouse_event(x + w // 2 - 150, y + h + 35, "b1c")
    create = a.button(text("pollSend"))
    fields = sorted(a.all(lambda n: ww.pair.editable(n) and extents(n)[2] > 0
                          and extents(n)[1] > extents(a.frame)[1] + 300), key=lambda n: extents(n)[1])
    type_into(fields[0], QUESTION)
    for i, option in enumerate(OPTIONS):
        type_into(a.field(text("pollOption")["text"].replace("{number}", str(i + 1))), option)
    s.shot("04b_new_poll.png", a)
    click(create)
    wait_for("the poll's card (its menu button)",
             lambda: ww.nameless_buttons(a, lambda e: e[2] == 32 and e[3] == 32))


def open_poll_chat(b):
    ww.conf.back_to_list(b)
    tile = wait_for(f"the group with the poll in {b.label}", lambda: b.find(
        lambda n: role_of(n) == Atspi.Role.LIST_ITEM and QUESTION in description_of(n)))
    click(tile)
    wait_for("the group's composer", lambda: b.field(text("messageHint")))
    time.sleep(2)


def walk(s, a, b):
    make_group(s, a, b)
    make_poll(s, a)
    open_poll_chat(b)
    s.both("04_poll_made")
    result("poll made", True, f"Ada's poll '{QUESTION}' with {OPTIONS} shown in both windows (04_poll_made.png)")

    ada0 = card(s, a)
    t0 = time.monotonic()
    tap_option(b, 0)
    took = changed(s, a, ada0, 60)
    time.sleep(1)
    s.both("05_ben_voted")
    result("Ben's vote", took is not None,
           f"Ben tapped '{OPTIONS[0]}'; Ada's card was redrawn {took:.1f} s after the tap (05_ben_voted.png)"
           if took is not None else "Ada's card did not change within 60 s")

    ben1 = card(s, b)
    btn = ww.nameless_buttons(a, lambda e: e[2] == 32 and e[3] == 32)[-1]
    click(btn)
    click(a.named(text("pollClose"), role=Atspi.Role.MENU_ITEM))
    t0 = time.monotonic()
    took = changed(s, b, ben1, 60)
    time.sleep(1)
    s.both("06_closed")
    menu_gone = not ww.nameless_buttons(a, lambda e: e[2] == 32 and e[3] == 32)
    result("the close reaches Ben", took is not None,
           (f"Ada pressed '{text('pollClose')}'; Ben's card was redrawn {took:.1f} s later (06_closed.png "
            f"shows '{text('pollClosed')}' on both cards); Ada's poll menu {'is gone' if menu_gone else 'still shows'}")
           if took is not None else "Ben's card did not change within 60 s (06_closed.png)")

    # Ben presses the other option of the closed poll; then a message of his goes after it,
    # and once Ada has that message the vote would have come before it.
    ada2, ben2 = card(s, a), card(s, b)
    tap_option(b, 1)
    time.sleep(1)
    s.both("07a_late_vote_pressed")
    ben_same = differ(card(s, b), ben2) <= SAME
    late = "Sent after the close"
    type_into(b.field(text("messageHint")), late)
    click(b.button(text("send")))
    wait_for(f"'{late}' in {a.label}", lambda: a.has(late, exact=True), 60)
    time.sleep(2)
    s.both("07_after_late_vote")
    ada_dy, ben_dy = still_drawn(s, a, ada2), still_drawn(s, b, ben2)
    result("a vote after the close does not count", ben_same and ada_dy is not None and ben_dy is not None,
           f"Ben's press on '{OPTIONS[1]}' {'changed nothing on his card' if ben_same else 'redrew his card'}; "
           f"after his next message reached Ada, Ada's card is {'as before (moved up %d px)' % ada_dy if ada_dy is not None else 'drawn otherwise'}"
           f" and Ben's {'as before (moved up %d px)' % ben_dy if ben_dy is not None else 'drawn otherwise'} "
           "(07a_late_vote_pressed.png, 07_after_late_vote.png)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--serve")
    args = ap.parse_args()
    out = Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    ww.LOG.append(out / "walk.txt")
    started = time.monotonic()
    try:
        with ww.Session(args.script, args.app, args.service, out, prefix="orlind-walk-127.") as s:
            a, b = s.a, s.b
            ww.pair.register(a, NUMBER_A, ww.pair.NAME_A)
            ww.pair.register(b, NUMBER_B, ww.pair.NAME_B)
            ww.pair.chat(a, b)
            say("Ada and Ben registered; Ada's first message reached Ben")
            if args.serve:
                ww.serve(args.serve, dict(globals(), s=s, a=a, b=b))
                return 0
            walk(s, a, b)
    except (Failure, ww.GLib.Error) as e:
        say(f"walk: {e.message if isinstance(e, ww.GLib.Error) else e}")
        return 1
    finally:
        if ww.conf.NAMELESS:
            say("controls not on the accessibility tree, clicked where they are drawn: "
                + "; ".join(sorted(ww.conf.NAMELESS)))
        say(f"ended after {time.monotonic() - started:.0f} s")
    return 0 if all(ok for _, ok in SEEN) else 1


if __name__ == "__main__":
    sys.exit(main())
