#!/usr/bin/python3
"""A walk of three running apps against one local service: a conference that grows during its
call and then moves to a large group.

    issue139_groups.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

`scripts/run --windows 3` starts Ada (pair-a), Ben (pair-b) and Cleo (pair-c) side by side on
an Xvfb display of the walk's own, with a sound server of its own (a tone for a microphone, a
speaker into nothing), as tests/walks/issue128_three_apps.py does; the windows are driven
through their accessibility trees with the helpers of tests/run_pair_chat.py and
tests/walks/issue114_conference.py.

1. Ada writes to Ben and Cleo, then calls Ben "Now" from Calls → New conference; Ben answers.
2. Ada goes back to the chats during the call, opens the group's info and adds Cleo. Cleo's
   window: when the group shows, whether its banner offers the call, and her Join; whose
   tiles her call shows.
3. Ben, who did not start the call, turns the secretary on from his call page: what Ada's and
   Cleo's windows show, and when; Ada declines, Cleo agrees.
4. All leave; Ada upgrades the group to a large group from its info page. Ben's and Cleo's
   windows: when the new chat is in their lists, and where the old chat's line takes them.

Every screen goes to FOLDER as a PNG, with the windows' trees; walk.txt holds what was seen
and the times.
"""
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
import issue128_three_apps as w128  # noqa: E402

ww = w128.ww
conf, rpc = ww.conf, ww.pair
Atspi, GLib = ww.Atspi, ww.GLib
Failure, text, wait_for, click, type_into = ww.Failure, ww.text, ww.wait_for, ww.click, ww.type_into
name_of, role_of, extents = ww.name_of, ww.role_of, ww.extents
Win = ww.Win
say, shot, tiles, banner, in_call = w128.say, w128.shot, w128.tiles, w128.banner, w128.in_call


def row(win, label):
    return win.find(lambda n: role_of(n) == Atspi.Role.LIST_ITEM and label in name_of(n) and extents(n)[2] > 0)


def rows(win, label):
    return win.all(lambda n: role_of(n) == Atspi.Role.LIST_ITEM and label in name_of(n) and extents(n)[2] > 0)


def open_info(win):
    on_page = lambda: win.find(lambda n: name_of(n) == text("groupAddMembers") and extents(n)[2] > 0)
    if not on_page():
        click(win.named(text("groupOpenInfo"), seconds=20))
    # The page's title is no node of the tree; its first admin row is.
    wait_for(f"the group's info page in {win.label}", on_page, 20)
    time.sleep(1)


def step_conference(a, b):
    w128.new_conference(a)
    who = wait_for("Ben's row", lambda: a.all(
        lambda n: name_of(n) == "Ben" and role_of(n) in (Atspi.Role.LIST_ITEM, Atspi.Role.CHECK_BOX,
                                                         Atspi.Role.PUSH_BUTTON) and extents(n)[2] > 200))
    click(max(who, key=lambda n: extents(n)[1]))
    time.sleep(1)
    conf.press(a, text("callsTabAudio"), lambda: None, "Call")
    a.named(text("conferenceNow"), seconds=30)
    conf.press(a, text("conferenceNow"), lambda: None, "Now")
    click(a.button(text("conferenceStart")))
    t0 = time.monotonic()
    click(b.button(text("callAccept")))
    wait_for("two tiles in each call", lambda: all(len(tiles(w)) >= 2 for w in (a, b)), 60)
    say(f"item 2: Ben answered; in the call {time.monotonic() - t0:.1f} s after Ada's Start; "
        f"Ada's tiles {tiles(a)}, Ben's {tiles(b)}")
    shot("01-call-of-two")


def join_by_banner(win, t0, who, other, picture):
    """The one added during the call: when the group is in their list, whether its banner offers
    the call, and their Join, until the other's tile shows in their call."""
    group = wait_for(f"the group in {who}'s list", lambda: row(win, "Ben") or row(win, "Cleo"), 60)
    say(f"item 2: the group is in {who}'s list {time.monotonic() - t0:.1f} s after Ada's Add")
    click(group)
    seen = None
    try:
        wait_for(f"the call's banner in {who}'s group", lambda: w128.banner(win), 30)
        seen = time.monotonic() - t0
    except Failure:
        pass
    shot(picture, win)
    say(f"item 2: {who}'s group shows the call's banner "
        f"{'not within 30 s' if seen is None else f'{seen:.1f} s after the Add'}: '{w128.banner(win)}'")
    join = wait_for("the banner's Join", lambda: win.find(
        lambda n: name_of(n) == text("groupCallJoin") and role_of(n) == Atspi.Role.PUSH_BUTTON
        and extents(n)[2] > 0), 20)
    click(join)
    j0 = time.monotonic()
    wait_for(f"{other}'s tile in {who}'s call", lambda: any(other in t for t in tiles(win)), 40)
    say(f"item 2: {who} joined; {other}'s tile in their call {time.monotonic() - j0:.1f} s after the Join; "
        f"{who}'s tiles {tiles(win)}")


def add_during_call(a, who):
    """Ada, in the call, goes back to the chats, opens the group's info and adds `who`; the time of
    her press."""
    # The chevron's picture is turned, not its button, so the tree places it where it is drawn.
    button = a.named(text("callMinimize"), role=Atspi.Role.PUSH_BUTTON, seconds=20)
    x, y, w, h = extents(button)
    say(f"item 2: Ada's 'Back to chats' is listed at {x},{y} {w}x{h}; pressed at {x + w // 2},{y + h // 2}")
    Atspi.generate_mouse_event(x + w // 2, y + h // 2, "b1c")
    # Pressed once: a second press where it was would land on the call's strip above the list.
    wait_for("Ada's call page minimised", lambda: extents(button)[2] == 0, 10)
    time.sleep(1.5)
    shot("02-ada-back-to-chats-a", a)
    if not a.find(lambda n: name_of(n) == text("groupOpenInfo")):
        click(wait_for("the group's row in Ada's list", lambda: row(a, "Ben"), 20))
    open_info(a)
    click(a.named(text("groupAddMembers"), seconds=20))
    found = wait_for(f"{who}'s row on the add page", lambda: [n for n in a.all(
        lambda n: name_of(n) == who and extents(n)[2] > 100)], 20)
    click(max(found, key=lambda n: extents(n)[1]))
    time.sleep(0.5)
    add = wait_for("the Add button", lambda: a.find(
        lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n).startswith(text("groupAdd"))
        and rpc.sensitive(n) and extents(n)[2] > 0), 20)
    click(add)
    say(f"item 2: Ada pressed Add with {who} picked, during the call")
    return time.monotonic()


def step_add_during_call(a, c):
    t0 = add_during_call(a, "Cleo")
    join_by_banner(c, t0, "Cleo", "Ada", "03-cleo-group-after-add-c")
    time.sleep(3)
    shot("04-three-in-one-call")


def consent_card(win):
    return win.find(lambda n: role_of(n) == Atspi.Role.ALERT and "turned on the secretary" in name_of(n)
                    and extents(n)[2] > 0)


def step_secretary(a, b, c):
    """Item 6: Ben, who did not start the call, turns the secretary on from his call page."""
    click(b.named(text("meetingAssistants"), role=Atspi.Role.PUSH_BUTTON, seconds=20))
    click(b.find(lambda n: name_of(n).startswith(text("meetingAddSecretary")) and extents(n)[2] > 0)
          or b.named(text("meetingAddSecretary"), seconds=20))
    t0 = time.monotonic()
    say("item 6: Ben pressed Add secretary in the call Ada started")
    time.sleep(1)
    shot("04b-ben-secretary-b", b)
    # Ada left her call page for the group's info: what she sees there, then back in the call
    # by its return bar.
    time.sleep(2)
    say(f"item 6: Ada, away from her call page, shows {'a' if consent_card(a) else 'no'} consent card")
    back = a.find(lambda n: "click to return" in name_of(n) and extents(n)[2] > 0)
    if back:
        click(back)
    else:
        # The bar is no node of the tree: it is pressed where it is drawn, at the top of her
        # window, which stands at the screen's left edge.
        Atspi.generate_mouse_event(200, 25, "b1c")
    time.sleep(1.5)
    say(f"item 6: Ada pressed her call's return bar; her call page is "
        f"{'shown' if a.find(lambda n: name_of(n) == text('callMinimize') and extents(n)[2] > 0) else 'not shown'}")
    for w in (a, c):
        try:
            card = wait_for(f"the consent card in {w.label}", lambda w=w: consent_card(w), 30)
            say(f"item 6: {w.label} shows the consent card {time.monotonic() - t0:.1f} s after Ben's press: "
                f"'{name_of(card)}'")
        except Failure:
            say(f"item 6: {w.label} shows no consent card 30 s after Ben's press")
        shot(f"04c-consent-{w.label[0].lower()}", w)
    for w, key in ((a, "meetingConsentDecline"), (c, "meetingConsentAgree")):
        button = w.find(lambda n: name_of(n) == text(key) and role_of(n) == Atspi.Role.PUSH_BUTTON
                        and extents(n)[2] > 0)
        if not button:
            continue
        click(button)
        time.sleep(1)
        say(f"item 6: {w.label} pressed '{text(key)}'; the card is "
            f"{'still shown' if consent_card(w) else 'gone'}; the window says {w128.words(w)[:8]}")
    # Ben's panel is closed again before the call ends.
    close = b.find(lambda n: name_of(n) == text("meetingClose") and role_of(n) == Atspi.Role.PUSH_BUTTON
                   and extents(n)[2] > 0)
    if close:
        click(close)
    shot("04d-after-consent")


def to_list(win):
    """The chat list, from a chat or from the Calls tab, where a call left from its page may land."""
    chats = win.find(lambda n: name_of(n) == text("chats") and role_of(n) == Atspi.Role.PUSH_BUTTON
                     and extents(n)[2] > 0)
    if chats:
        click(chats)
    else:
        conf.back_to_list(win)
    time.sleep(1)


def step_upgrade(a, b, c):
    for w in (c, b):
        if in_call(w):
            click(in_call(w))
            wait_for(f"{w.label} out of the call", lambda w=w: not in_call(w), 20)
    time.sleep(1)
    open_info(a)
    # The upgrade row sits at the foot of the info page.
    for _ in range(12):
        node = a.find(lambda n: name_of(n) == text("gv2Upgrade") and extents(n)[2] > 0)
        if node:
            break
        rpc.Atspi.generate_keyboard_event(0xff56, None, Atspi.KeySynthType.SYM)  # Page Down
        time.sleep(0.5)
    click(a.named(text("gv2Upgrade"), seconds=20))
    click(a.named(text("gv2UpgradeAction"), role=Atspi.Role.PUSH_BUTTON, seconds=20))
    t0 = time.monotonic()
    say("item 1: Ada pressed Upgrade")
    time.sleep(2)
    shot("05-ada-after-upgrade-a", a)
    for w in (b, c):
        to_list(w)
    for w in (b, c):
        try:
            wait_for(f"two 'Ben' chats in {w.label}'s list", lambda w=w: len(rows(w, "Ben")) >= 2, 40)
            say(f"item 1: {w.label}'s list holds the new chat {time.monotonic() - t0:.1f} s after the Upgrade")
        except Failure:
            say(f"item 1: {w.label}'s list shows {[name_of(n) for n in rows(w, 'Ben')]} 40 s after the Upgrade")
        shot(f"06-list-after-upgrade-{w.label[0].lower()}", w)
    for w in (b, c):
        # The old chat is the one whose last line is the move.
        old = [n for n in rows(w, "Ben") if "moved the group" in ww.description_of(n)] or rows(w, "Ben")
        if not old:
            raise Failure(f"no chat named Ben in {w.label}'s list")
        click(old[0])
        line = wait_for(f"the move's line in {w.label}", lambda w=w: w.find(
            lambda n: "moved the group to a new chat" in name_of(n) and role_of(n) == Atspi.Role.PUSH_BUTTON
            and extents(n)[2] > 0), 20)
        bar = w.find(lambda n: name_of(n) == text("gv2OpenNewChat") and role_of(n) == Atspi.Role.PUSH_BUTTON
                     and extents(n)[2] > 0)
        say(f"item 1: {w.label}'s old chat says '{name_of(line)}' (a button); in the composer's place: "
            f"{'the Open the new chat bar' if bar else 'no bar'}")
        shot(f"07-old-chat-{w.label[0].lower()}", w)
        click(line)
        time.sleep(2)
        shot(f"08-after-the-line-{w.label[0].lower()}", w)
        say(f"item 1: after the line, {w.label} shows {w128.words(w)[:12]}")


def walk(people, body, prefix):
    """`scripts/run --windows len(people)` on a display and sound server of the walk's own, each
    window registered as its person and written to by the first, then body(windows); the exit
    code."""
    args = ww.walk_args()
    out = args.out
    w128.OUT = out
    w128.LOG = out / "walk.txt"
    home = Path(tempfile.mkdtemp(prefix=prefix))
    run = launcher = xvfb = pulse = None
    started = time.monotonic()
    try:
        xvfb, w128.DISPLAY = conf.start_xvfb()
        (home / "run").mkdir(mode=0o700)
        env = ww.clean_env(home, w128.DISPLAY, args.app, args.service)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        pulse_dir = home / "run" / "pulse"
        pulse_dir.mkdir(parents=True)
        pulse = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-level=error",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={pulse_dir}/native",
             "-L", "module-sine-source source_name=microphone frequency=440",
             "-L", "module-null-sink sink_name=speaker"], env=env,
            stdout=subprocess.DEVNULL, stderr=open(out / "pulse.txt", "w"),
            preexec_fn=rpc.end_with_this_process)
        wait_for("the sound server's socket", lambda: (pulse_dir / "native").exists(), 20)
        run, launcher, _ = ww.start_windows(args.script, len(people), env, out)
        wins = [Win(f"{p[2]}'s window ({p[0]})", f) for p, f in zip(people, conf.frames(len(people)))]
        w128.WINS.update(zip("abcdef", wins))
        say(f"{len(wins)} windows up {time.monotonic() - started:.1f} s after the start")
        for win, (_, number, name) in zip(wins, people):
            rpc.register(win, number, name)
        for (_, number, name), w in zip(people[1:], wins[1:]):
            conf.chat_to(wins[0], number, f"Hello {name}")
            conf.back_to_list(wins[0])
            wait_for(f"Ada's message in {name}'s list", lambda w=w, name=name: w.has(f"Hello {name}"))
        say("everyone registered; Ada wrote to each")
        body(*wins)
        return 0
    except (Failure, GLib.Error) as e:
        say(f"walk failed: {e.message if isinstance(e, GLib.Error) else e}")
        if w128.DISPLAY:
            shot("failure")
        return 1
    finally:
        rpc.stop(run, group=True)
        rpc.stop(launcher)
        rpc.stop(pulse)
        rpc.stop(xvfb)
        for logfile in (home / ".local/share").rglob("*.log"):
            shutil.copy(logfile, out / f"{logfile.parent.name}-{logfile.name}")


def main():
    def body(a, b, c):
        step_conference(a, b)
        step_add_during_call(a, c)
        step_secretary(a, b, c)
        step_upgrade(a, b, c)
    return walk(w128.PEOPLE, body, "orlind-walk-139.")


if __name__ == "__main__":
    sys.exit(main())
