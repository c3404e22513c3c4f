#!/usr/bin/python3
"""A walk of three running apps against one local service: a group call of the three where one
quits and one is killed, the New conference page's assistants, a meeting reminder where desktop
notifications are off, and the microphone's first press.

    issue128_three_apps.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

`scripts/run --windows 3` starts Ada (pair-a), Ben (pair-b) and Cleo (pair-c) side by side on
an Xvfb display of the walk's own, not from a terminal (a throw-away keyring; the script says
that desktop notifications are off, since no notification service answers). A sound server of
the walk's own gives them a microphone (a sine tone) and a speaker that plays into nothing. The
windows are driven through their accessibility trees with the helpers of tests/run_pair_chat.py
and tests/walks/issue114_conference.py.

1. Ada writes to Ben and Cleo, opens Calls → New conference, and the page is pictured with its
   assistants block (what it says is written down), before and after Ben and Cleo are picked.
2. Ada schedules a conference a few minutes ahead (its reminder is awaited in step 6).
3. Ada starts a conference now with Ben and Cleo; both answer. Ada leaves and watches the
   group's banner; Cleo's app is sent SIGTERM (a normal quit) and the times at which Ben's
   roster and Ada's banner show her gone are taken. Ada joins again from the banner; Ben's app
   is killed (SIGKILL) and the times at which Ada's roster marks him and drops him are taken.
   Ada leaves; whether the banner still offers a call is read.
4. Ada presses the microphone in her chat with Ben: the time until the recording bar shows.
5. The reminder of the scheduled conference: whether, and when, Ada's window shows it.

Every screen goes to FOLDER as a PNG (NN-name.png; -a/-b/-c for one window), with the
windows' trees (NN-name-tree-X.txt); walk.txt holds what was seen and the timings,
run-output.txt the script's output, and the apps' logs are copied at the end. Roster times
are taken by reading the trees again and again (about every 0.2-0.5 s), so they are good to
a few tenths of a second.

To walk a newer build again, point --app and --service at its programs (the walk builds
nothing), e.g. `--app build/app/host/orlind --service build/tools/test-service/orlind-test-service`.
"""
import datetime
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent


sys.path.insert(0, str(HERE))
import walk_windows as ww  # noqa: E402

conf, rpc = ww.conf, ww.pair
Atspi, GLib, Gio = ww.Atspi, ww.GLib, ww.Gio
Failure, text, wait_for, click, type_into = ww.Failure, ww.text, ww.wait_for, ww.click, ww.type_into
name_of, description_of, role_of, extents = ww.name_of, ww.description_of, ww.role_of, ww.extents
Win = ww.Win

WIDTH, HEIGHT = 1920, 800
PEOPLE = [("pair-a", "+1 555 000 8301", "Ada"), ("pair-b", "+1 555 000 8302", "Ben"),
          ("pair-c", "+1 555 000 8303", "Cleo")]
TOPIC = "Walk 128 review"
OUT = None
LOG = None
DISPLAY = None
WINS = {}


def say(line):
    stamp = time.strftime("%H:%M:%S", time.gmtime())
    print(f"[{stamp}] {line}", flush=True)
    with open(LOG, "a", encoding="utf-8") as f:
        f.write(f"[{stamp}] {line}\n")


def shot(name, only=None):
    """The whole screen (or one window's part of it) as a PNG, and the trees beside it."""
    try:
        grab = subprocess.run(["xwd", "-root", "-silent", "-display", DISPLAY], capture_output=True)
        rows = rpc.xshot.read_xwd(grab.stdout)
        if only is not None:
            x, y, w, h = place(only)
            if w > 0 and h > 0:
                rows = [r[max(0, x):x + w] for r in rows[max(0, y):y + h]]
        rpc.xshot.write_png(str(OUT / f"{name}.png"), rows)
    except (OSError, ValueError) as e:
        say(f"no screen capture {name}: {e}")
        return
    for key, win in WINS.items():
        if only is not None and win is not only:
            continue
        try:
            win.dump(OUT / f"{name}-tree-{key}.txt")
        except GLib.Error:
            pass
    say(f"picture {name}.png")


PLACES = {}


def place(win):
    """Where a window lies, as last read well: a read while the app is busy may come back empty."""
    e = extents(win.frame)
    if e[2] > 0 and e[3] > 0:
        PLACES[win.label] = e
    return PLACES.get(win.label, e)


def strip(win, top, height, left=0, wide=None):
    """The raw pixels of a band of a window (from its top edge, in window pixels), to tell when
    what is drawn there changes: the banner's count and the recording bar are not in the tree.
    The capture's bytes are sliced as they are, without reading each pixel, so that it can be
    asked every tenth of a second."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", DISPLAY], capture_output=True).stdout
    f = struct.unpack(">25I", data[:100])
    header_size, bpp, bytes_per_line, ncolours = f[0], f[11], f[12], f[19]
    start = header_size + ncolours * 12
    x, y, w, h = place(win)
    x, w = x + left, (wide if wide is not None else w - left)
    step = bpp // 8
    return b"".join(data[start + row * bytes_per_line + x * step:start + row * bytes_per_line + (x + w) * step]
                    for row in range(y + top, y + top + height))


def watch_strip(what, win, top, height, seconds, name):
    """The time at which a band of a window first looks other than it does now (None past
    the bound); the window is pictured then."""
    before = strip(win, top, height)
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds:
        if strip(win, top, height) != before:
            at = time.monotonic() - t0
            say(f"  {what} changed at {at:.2f} s")
            shot(name, win)
            return at
        time.sleep(0.1)
    say(f"  {what}: unchanged after {seconds} s")
    return None


def words(win, pick=None):
    return [name_of(n) for n in rpc.nodes(win.frame)
            if name_of(n) and conf.extents(n)[2] > 0 and (pick is None or pick(n))]


def tiles(win):
    """The call's tiles as the window names them (a tile is a picture with the person's name,
    and what it shows of them: "Microphone off", "Connecting…", "Weak connection")."""
    return sorted(name_of(n) for n in rpc.nodes(win.frame)
                  if role_of(n) == Atspi.Role.IMAGE and name_of(n) and extents(n)[2] >= 100)


def banner(win):
    """The group's call banner ("Group call · N in call" and Join) where it shows. Its words
    are not in the tree, only its Join button at the top of the chat: the pictures show the
    count."""
    x, y, w, h = extents(win.frame)
    found = [n for n in rpc.nodes(win.frame) if name_of(n) == text("groupCallJoin")
             and role_of(n) == Atspi.Role.PUSH_BUTTON and extents(n)[2] > 0 and extents(n)[1] < y + 160]
    return "banner with Join" if found else None


def watch(what, probe, until, seconds):
    """Reads probe() again and again, writes down each change with its time since the start,
    and returns the changes once until(value) holds (or the bound passed)."""
    t0 = time.monotonic()
    seen, last = [], object()
    while True:
        value = probe()
        now = time.monotonic() - t0
        if value != last:
            seen.append((now, value))
            say(f"  {what} at {now:.2f} s: {value}")
            last = value
        if until(value):
            return seen, now
        if now > seconds:
            say(f"  {what}: still {value} after {seconds} s")
            return seen, None
        time.sleep(0.1)


def app_pid(run, profile):
    """The app of one profile among the script's children."""
    for pid in subprocess.run(["pgrep", "-P", str(run.pid)], capture_output=True, text=True).stdout.split():
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip() != "orlind":
                continue
            env = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if f"ORLIND_PROFILE={profile}".encode() in env:
            return int(pid)
    raise Failure(f"no app of {profile} under the script")


def pick_people(a):
    """Ben and Cleo on the New conference page: the rows of the list, not the chips above."""
    for who in ("Ben", "Cleo"):
        rows = wait_for(f"{who}'s row", lambda who=who: a.all(
            lambda n: name_of(n) == who and role_of(n) in (Atspi.Role.LIST_ITEM, Atspi.Role.CHECK_BOX,
                                                           Atspi.Role.PUSH_BUTTON) and extents(n)[2] > 200))
        click(max(rows, key=lambda n: extents(n)[1]))
        time.sleep(1)


def new_conference(a):
    a.tab("callNotificationChannel")
    time.sleep(1)
    conf.press(a, text("callsTabNewConference"), lambda: (320, 111), "the Calls tab's New conference action")
    # The page's texts (its hint, the Assistants heading and its line) are not in the tree:
    # its Call button tells that it is up, and the pictures show the rest.
    a.named(text("callsTabAudio"), role=Atspi.Role.PUSH_BUTTON, seconds=30)
    time.sleep(1.5)


def step_assistants(a):
    new_conference(a)
    shot("01-new-conference-a", a)
    say(f"item 2: the New conference page says {words(a)}")
    pick_people(a)
    shot("02-new-conference-picked-a", a)
    hint = [x for x in words(a) if "ssistant" in x or "secretary" in x.lower() or "bot" in x.lower()]
    chips = [name_of(n) for n in a.all(lambda n: role_of(n) in (Atspi.Role.CHECK_BOX, Atspi.Role.TOGGLE_BUTTON,
                                                                 Atspi.Role.PUSH_BUTTON) and extents(n)[2] > 0)]
    say(f"item 2: with Ben and Cleo picked, the assistants block says {hint}; the page's "
        f"buttons and chips {chips}")
    section = a.find(lambda n: name_of(n) == text("meetingAssistants"))
    audio = a.find(lambda n: name_of(n) == text("callsTabAudio") and role_of(n) == Atspi.Role.PUSH_BUTTON)
    if section and audio:
        sx, sy, sw, sh = extents(section)
        say(f"item 2: the 'Assistants' heading is at y={sy}, the Audio button's top at y={extents(audio)[1]}")


def choose_wheel(a, column, target):
    """One wheel (0 hours, 1 minutes of the two rightmost lists) to the target row, by a click
    on the row and the arrow keys, as a person with a keyboard would."""
    def lists():
        found = a.all(lambda n: role_of(n) == Atspi.Role.LIST and extents(n)[2] > 0
                      and extents(n)[1] > 60)
        return sorted(found, key=lambda n: extents(n)[0])[-2:]
    for _ in range(40):
        wheel = lists()[column]
        rows = [n for n in rpc.nodes(wheel) if role_of(n) == Atspi.Role.LIST_ITEM and extents(n)[2] > 0]
        chosen = [name_of(r) for r in rows if rpc.has_state(r, Atspi.StateType.SELECTED)]
        if chosen and chosen[0] == target:
            return
        hit = [r for r in rows if name_of(r) == target]
        wx, wy, ww, wh = extents(wheel)
        inside = [r for r in rows if wy <= extents(r)[1] + extents(r)[3] // 2 <= wy + wh]
        if hit and hit[0] in inside:
            click(hit[0])
        elif chosen:
            sel = next(r for r in rows if name_of(r) == chosen[0])
            click(sel)
            rpc.Atspi.generate_keyboard_event(0xff54 if int(target) > int(chosen[0]) else 0xff52, None,
                                              Atspi.KeySynthType.SYM)
        else:
            click(inside[len(inside) // 2])
        time.sleep(0.5)
    raise Failure(f"the wheel did not come to {target}")


def step_schedule(a):
    """A conference a few minutes ahead, on the 5-minute grid of the wheels."""
    conf.press(a, text("callsTabAudio"), lambda: None, "Audio")
    a.named(text("callsTabSchedule"), seconds=30)
    conf.press(a, text("callsTabSchedule"), lambda: None, "Schedule")
    type_into(a.field(text("meetingTopic")), TOPIC)
    now = datetime.datetime.now()
    start = (now + datetime.timedelta(minutes=6)).replace(second=0, microsecond=0)
    start += datetime.timedelta(minutes=(5 - start.minute % 5) % 5)
    if start.date() != now.date():
        raise Failure("the conference would fall on the next day; walk again after midnight")
    choose_wheel(a, 0, f"{start.hour:02d}")
    choose_wheel(a, 1, f"{start.minute:02d}")
    time.sleep(0.5)
    shot("03-conference-time-a", a)
    click(a.button(text("conferenceSave")))
    time.sleep(1.5)
    shot("04-conference-scheduled-a", a)
    say(f"item 3: conference '{TOPIC}' scheduled for {start:%H:%M}; Ada's window says "
        f"{[x for x in words(a) if 'onference' in x]}")
    return start


def in_call(win):
    return win.find(lambda n: name_of(n) == text("groupCallLeave") and role_of(n) == Atspi.Role.PUSH_BUTTON
                    and extents(n)[2] > 0)


def leave_to_banner(win):
    """Leave pressed; the group's chat, where the banner offers the call to join again."""
    click(in_call(win))
    wait_for(f"{win.label} out of the call", lambda: not in_call(win), 20)
    time.sleep(1)
    if not banner(win):
        say(f"item 1: after the Leave {win.label} shows its chat list; the group's chat is opened")
        click(wait_for("the group's row", lambda: win.find(
            lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) == "Ben, Cleo"), 20))
    return wait_for(f"the group's banner in {win.label}", lambda: banner(win), 30)


def start_now(a):
    """Ada calls Ben and Cleo "Now" from Calls → New conference; the time of her Start."""
    new_conference(a)
    pick_people(a)
    conf.press(a, text("callsTabAudio"), lambda: None, "Audio")
    a.named(text("conferenceNow"), seconds=30)
    conf.press(a, text("conferenceNow"), lambda: None, "Now")
    click(a.button(text("conferenceStart")))
    return time.monotonic()


def step_call(run, a, b, c, start):
    t0 = start_now(a)
    for w in (b, c):
        click(w.button(text("callAccept")))
        say(f"item 1: {w.label} answered {time.monotonic() - t0:.1f} s after Ada's Start")
    wait_for("three tiles on each roster", lambda: all(len(tiles(w)) >= 3 for w in (a, b, c)), 60)
    time.sleep(3)
    shot("05-three-in-call")
    for w in (a, b, c):
        say(f"item 1: {w.label}'s roster {tiles(w)}")
    # (The organiser's own Leave ends the call for everyone: Ben steps out instead and
    # watches the group's banner from its chat.)
    leave_to_banner(b)
    time.sleep(1)
    shot("06-ben-left-banner")
    say(f"item 1: Ben left; his banner reads '{banner(b)}'; Ada's roster {tiles(a)}")

    # Cleo's app is killed: Ada's roster (in the call) and Ben's banner (outside it) watched
    # at once; the banner's count is not in the tree, so its band is watched for a change.
    band = strip(b, 64, 60)
    # What Cleo's tile said before (a false "Weak connection" may be on it already).
    before = [t for t in tiles(a) if "Cleo" in t]
    os.kill(app_pid(run, "pair-c"), signal.SIGKILL)
    say("item 1: Cleo's app killed (SIGKILL)")
    k0 = time.monotonic()
    marked = dropped = changed = None
    last = None
    # Past the drop the banner is given ten seconds more: Ada, alone in the call then, would
    # be ended by the call's own rule for a lone member a minute later.
    while time.monotonic() - k0 < 120 and (dropped is None or changed is None) and (
            dropped is None or time.monotonic() - k0 < dropped + 10):
        v = tiles(a)
        at = time.monotonic() - k0
        if v != last:
            say(f"  Ada's roster at {at:.2f} s: {v}")
            last = v
        cleo = [t for t in v if "Cleo" in t]
        if marked is None and cleo and cleo != before:
            marked = at
            shot("07-cleo-killed-marked-a", a)
        if dropped is None and not cleo:
            dropped = at
            shot("07b-cleo-killed-dropped-a", a)
        if changed is None and strip(b, 64, 60) != band:
            changed = time.monotonic() - k0
            say(f"  Ben's banner redrawn at {changed:.2f} s")
            shot("07c-cleo-killed-ben-banner-changed-b", b)
        time.sleep(0.1)
    def took(t):
        return "not within 120 s" if t is None else f"{t:.2f} s"
    say(f"item 1, kill: Cleo marked on Ada's roster {took(marked)}, dropped {took(dropped)}; "
        f"Ben's banner redrawn {took(changed)} after SIGKILL (what it reads is in the pictures)")
    shot("07d-after-cleo-kill")
    shot("07e-after-cleo-kill-ben-banner-b", b)

    # Ben joins again from the banner: is a tile of Cleo back as a ghost?
    join = wait_for("the banner's Join", lambda: b.find(
        lambda n: name_of(n) == text("groupCallJoin") and role_of(n) == Atspi.Role.PUSH_BUTTON
        and extents(n)[2] > 0), 20)
    click(join)
    wait_for("Ada's tile in Ben's call", lambda: any("Ada" in t for t in tiles(b)), 30)
    watch("Ben's roster after his second join", lambda: tiles(b), lambda v: False, 6)
    shot("08-ben-joined-again")

    # Ben quits normally.
    os.kill(app_pid(run, "pair-b"), signal.SIGTERM)
    say("item 1: Ben's app sent SIGTERM (a normal quit)")
    q0 = time.monotonic()
    _, gone = watch("Ada's roster", lambda: tiles(a), lambda v: not any("Ben" in t for t in v), 60)
    shot("09-after-ben-quit-a", a)
    say(f"item 1, quit: Ben gone from Ada's roster "
        f"{'not within 60 s' if gone is None else f'{gone:.2f} s'} after SIGTERM")
    time.sleep(2)
    shot("09b-after-ben-quit-a-2s", a)

    # Ada, alone, leaves: is a call still offered to her?
    if in_call(a):
        click(in_call(a))
    l0 = time.monotonic()
    wait_for("Ada out of the call", lambda: not in_call(a), 20)
    _, no_banner = watch("Ada's banner after the last leave", lambda: banner(a), lambda v: v is None, 60)
    # A banner that comes back (a member still counted) would show within a few seconds.
    watch("Ada's banner, the ten seconds after", lambda: banner(a), lambda v: False, 10)
    shot("10-after-last-leave-a", a)
    say(f"item 1: after Ada, the last, left, her chat shows "
        f"{'the banner still after 60 s' if no_banner is None else f'no banner ({no_banner:.2f} s after the Leave)'}")
    catch_reminder(a, start)
    conf.back_to_list(a)


SEEN_REMINDERS = []


def reminder_node(a):
    return a.find(lambda n: role_of(n) == Atspi.Role.ALERT and TOPIC in name_of(n) and extents(n)[2] > 0)


def catch_reminder(a, start):
    """A reminder that came while the walk was elsewhere: written down and pictured, then
    closed by its Close (it stands over the page's header, its back arrow among it)."""
    node = reminder_node(a)
    if node is None:
        return
    said = name_of(node)
    if said not in SEEN_REMINDERS:
        SEEN_REMINDERS.append(said)
        say(f"item 3: Ada's window shows the reminder '{said}' "
            f"({(start - datetime.datetime.now()).total_seconds():.0f} s before the start)")
        shot(f"12-reminder-{len(SEEN_REMINDERS)}-a", a)
    close = a.find(lambda n: name_of(n) == text("meetingClose") and role_of(n) == Atspi.Role.PUSH_BUTTON
                   and extents(n)[1] < extents(a.frame)[1] + 120)
    if close:
        click(close)
        time.sleep(0.8)
        say("item 3: the reminder closed by its Close")


def press_and_watch(a, point, picture, seconds):
    """Clicks the microphone at point; when the press was, and how long after it the composer's
    field part was first drawn otherwise (None past the bound), pictured then."""
    # The pointer rests on the microphone first, so that its hover colour is not taken for
    # the bar; the field's part of the composer is watched, away from the button.
    Atspi.generate_mouse_event(*point, "abs")
    time.sleep(0.8)
    band = strip(a, 700, 56, 60, 400)
    Atspi.generate_mouse_event(*point, "b1c")
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds:
        if strip(a, 700, 56, 60, 400) != band:
            drawn = time.monotonic() - t0
            shot(picture, a)
            return t0, drawn
        time.sleep(0.05)
    return t0, None


def step_microphone(a, start):
    catch_reminder(a, start)
    click(a.named("Ben", role=Atspi.Role.LIST_ITEM))
    mic = wait_for("the microphone", lambda: a.find(
        lambda n: name_of(n) == text("recordVoice") and extents(n)[2] > 0), 20)
    bar = lambda: a.find(lambda n: name_of(n) in (text("dictateText"), text("delete"))
                         and role_of(n) == Atspi.Role.PUSH_BUTTON and extents(n)[1] > 650)
    mx, my = rpc.centre(mic)
    for attempt in (1, 2):
        t0, drawn = press_and_watch(a, (mx, my), f"11a-microphone-drawn-{attempt}-a", 5)
        say(f"item 4, press {attempt}: the composer was redrawn "
            f"{'not within 5 s' if drawn is None else f'{drawn:.2f} s'} after the press")
        try:
            wait_for("the recording bar", bar, 5)
            say(f"item 4, press {attempt}: the recording bar's buttons are in the tree "
                f"{time.monotonic() - t0:.2f} s after the press (a read of the tree takes a while)")
        except Failure:
            say(f"item 4, press {attempt}: no recording bar within 5 s; the window says "
                f"{words(a)[-10:]}")
        shot(f"11-microphone-press-{attempt}-a", a)
        time.sleep(2)
        say(f"item 4, press {attempt}: 2 s later the bar says "
            f"{[x for x in words(a, lambda n: extents(n)[1] > 650)]}")
        shot(f"11b-microphone-2s-{attempt}-a", a)
        delete = bar()
        if delete and name_of(delete) == text("delete"):
            click(delete)
        else:
            found = a.find(lambda n: name_of(n) == text("delete") and extents(n)[1] > 650)
            if found:
                click(found)
        time.sleep(1.5)
        say(f"item 4, press {attempt}: after Delete the composer shows the microphone again: "
            f"{bool(a.find(lambda n: name_of(n) == text('recordVoice') and extents(n)[2] > 0))}")


def step_reminder(a, start, output):
    left = (start - datetime.datetime.now()).total_seconds()
    say(f"item 3: waiting for the reminders of '{TOPIC}' ({left:.0f} s to its start)")
    now_word = text("meetingReminderNow")["text"].split("{")[0]
    deadline = time.monotonic() + left + 90
    while time.monotonic() < deadline:
        node = reminder_node(a)
        if node is not None and name_of(node) not in SEEN_REMINDERS:
            SEEN_REMINDERS.append(name_of(node))
            say(f"item 3: Ada's window shows the reminder '{name_of(node)}' "
                f"({(start - datetime.datetime.now()).total_seconds():.0f} s before the start)")
            shot(f"12-reminder-{len(SEEN_REMINDERS)}-a", a)
            shot(f"12-reminder-{len(SEEN_REMINDERS)}-screen")
        if any(now_word in r for r in SEEN_REMINDERS):
            break
        time.sleep(0.5)
    if not SEEN_REMINDERS:
        say("item 3: no reminder showed in Ada's window")
        shot("12-no-reminder-a", a)
    notes = [l for l in output.lines if "notification" in l]
    say(f"item 3: the script's lines on notifications: {notes}")
    return notes


def main():
    global OUT, LOG, DISPLAY
    args = ww.walk_args()
    OUT = args.out
    LOG = OUT / "walk.txt"
    script = args.script
    home = Path(tempfile.mkdtemp(prefix="orlind-walk-128."))
    run = launcher = xvfb = pulse = None
    started = time.monotonic()
    try:
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=rpc.end_with_this_process)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            DISPLAY = ":" + r.readline().strip()
        (home / "run").mkdir(mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ORLIND_", "VEXON_", "DBUS_", "QT_", "LC_", "XDG_"))
               and k not in ("LANGUAGE", "WAYLAND_DISPLAY", "DESKTOP_SESSION", "AT_SPI_BUS_ADDRESS")}
        env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_RUNTIME_DIR=str(home / "run"), DISPLAY=DISPLAY, LANG="en_US.UTF-8",
                   ORLIND_RUN_APP=args.app, ORLIND_RUN_SERVICE=args.service, ORLIND_LOCAL_PORT="0")
        # A sound server of the walk's own: a sine tone as the microphone, a speaker into nothing.
        pulse_dir = home / "run" / "pulse"
        pulse_dir.mkdir(parents=True)
        pulse = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-level=error",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={pulse_dir}/native",
             "-L", "module-sine-source source_name=microphone frequency=440",
             "-L", "module-null-sink sink_name=speaker"], env=env,
            stdout=subprocess.DEVNULL, stderr=open(OUT / "pulse.txt", "w"),
            preexec_fn=rpc.end_with_this_process)
        wait_for("the sound server's socket", lambda: (pulse_dir / "native").exists(), 20)
        run, launcher, output = ww.start_windows(script, 3, env, OUT)
        a, b, c = (Win(f"{p[2]}'s window ({p[0]})", f) for p, f in zip(PEOPLE, conf.frames(3)))
        WINS.update(a=a, b=b, c=c)
        say(f"three windows up {time.monotonic() - started:.1f} s after the start")
        for w, (_, number, name) in zip((a, b, c), PEOPLE):
            rpc.register(w, number, name)
        conf.chat_to(a, PEOPLE[1][1], "Hello Ben")
        conf.back_to_list(a)
        conf.chat_to(a, PEOPLE[2][1], "Hello Cleo")
        conf.back_to_list(a)
        wait_for("Ada's message in Ben's list", lambda: b.has("Hello Ben"))
        wait_for("Ada's message in Cleo's list", lambda: c.has("Hello Cleo"))
        say("Ada, Ben and Cleo registered; Ada wrote to both")
        step_assistants(a)
        start = step_schedule(a)
        step_call(run, a, b, c, start)
        step_microphone(a, start)
        step_reminder(a, start, output)
        return 0
    except (Failure, GLib.Error) as e:
        say(f"walk failed: {e.message if isinstance(e, GLib.Error) else e}")
        if DISPLAY:
            shot("failure")
        return 1
    finally:
        rpc.stop(run, group=True)
        rpc.stop(launcher)
        rpc.stop(pulse)
        rpc.stop(xvfb)
        for logfile in (home / ".local/share").rglob("*.log"):
            shutil.copy(logfile, OUT / f"{logfile.parent.name}-{logfile.name}")
            if logfile.parent.name.startswith("profile-"):
                lines = [l for l in logfile.read_text("utf-8", "replace").splitlines() if "notifications" in l]
                say(f"{logfile.parent.name}/{logfile.name}: {len(lines)} lines on notifications"
                    + (f", the first '{lines[0][:160]}'" if lines else ""))
        shutil.rmtree(home, ignore_errors=True)
        say(f"walk ended after {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
