#!/usr/bin/python3
"""A conference with the secretary, walked in three running windows against the local service.

    issue114_conference.py --script scripts/run --app APP --service SERVICE --out FOLDER

Three profiles (Ada, Ben and Cleo) register their numbers. Ben's `scripts/run` starts the
local service and the windows' bus and keychain; Ada's and Cleo's run against them, so that
Ada's window can be closed and opened again. Ada's own bot (a stand-in for the agent program of
her computer, which is not part of this project) is made on the service with Ada's device
token, as that program is made with its own, and runs in a fourth window, where it writes to
Ada. Its messages do not say that they come from a bot, so Ada's app learns of it from the
service's bot list when it starts again; then her chat list holds the bot chat and the New
conference page offers the secretary.

From Ada's New conference page a conference with Ben and Cleo and the secretary is scheduled a
few minutes ahead; each of the three sees it in the Calls tab. Ada's join from the card while
she is in a one-to-one call is refused; then all three join from their cards, and whether the
secretary is on is read from the call screens. After the conference's end Ada archives it
from the Calls tab and presses Undo.

The windows are driven through their accessibility trees, as run_pair_chat.py does (its
helpers are used here). Screens (PNG), the windows' trees at each step's end, and the
scripts' output are kept in FOLDER; each step's result is printed.
"""
import argparse
import ctypes
import datetime
import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
_loader = importlib.machinery.SourceFileLoader("run_pair_chat", str(HERE.parent / "run_pair_chat.py"))
_spec = importlib.util.spec_from_loader("run_pair_chat", _loader)
pair = importlib.util.module_from_spec(_spec)
_loader.exec_module(pair)

Atspi, GLib, Gio = pair.Atspi, pair.GLib, pair.Gio
Failure, text, wait_for, click, type_into = pair.Failure, pair.text, pair.wait_for, pair.click, pair.type_into
name_of, description_of, role_of = pair.name_of, pair.description_of, pair.role_of

WIDTH, HEIGHT = 2560, 1080  # four windows of 640 side by side, tall enough that the time page needs no scrolling
PEOPLE = [("pair-a", "+1 555 000 7301", "Ada"), ("pair-b", "+1 555 000 7302", "Ben"),
          ("pair-c", "+1 555 000 7303", "Cleo")]
BOT_PROFILE = "agent"
TOPIC = "Walk of the conference"
DURATION = 15
STEP = pair.STEP


def log(line):
    print(f"walk: {line}", flush=True)


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=pair.end_with_this_process)
    os.close(write_end)
    with os.fdopen(read_end) as r:
        number = r.readline().strip()
    if not number:
        raise Failure("Xvfb did not start")
    return xvfb, f":{number}"


def extents(node):
    e = pair.ask(lambda: node.get_extents(Atspi.CoordType.SCREEN), None)
    return (e.x, e.y, e.width, e.height) if e is not None else (0, 0, 0, 0)


class Win(pair.Window):
    def all(self, pick):
        return [n for n in pair.nodes(self.frame) if pick(n)]

    def named(self, label, exact=True, lowest=False, seconds=STEP, role=None):
        """A shown node whose name is (or holds) label; the lowest one on the screen when asked."""
        def probe():
            found = self.all(lambda n: (name_of(n) == label if exact else label in name_of(n))
                             and extents(n)[2] > 0 and (role is None or role_of(n) == role))
            if not found:
                return None
            return max(found, key=lambda n: extents(n)[1]) if lowest else found[0]
        return wait_for(f"'{label}' in {self.label}", probe, seconds)

    def has(self, label, exact=False):
        """Whether a shown node says label (in its name or its description)."""
        def says(n):
            words = (name_of(n), description_of(n))
            return label in words if exact else any(label in w for w in words)
        return bool(self.all(lambda n: says(n) and extents(n)[2] > 0))

    def tab(self, key):
        """A destination of the navigation bar."""
        click(self.named(text(key), lowest=True, role=Atspi.Role.PUSH_BUTTON))

    def nameless(self, corner):
        """The shown push button without a name nearest to a corner of the window ("tl" or
        "br"): such a button cannot be found by what it says."""
        fx, fy, fw, fh = extents(self.frame)
        cx, cy = (fx, fy) if corner == "tl" else (fx + fw, fy + fh)

        def probe():
            found = self.all(lambda n: role_of(n) == Atspi.Role.PUSH_BUTTON and not name_of(n)
                             and extents(n)[2] > 0 and pair.sensitive(n))
            if not found:
                return None
            return min(found, key=lambda n: abs(extents(n)[0] + extents(n)[2] / 2 - cx)
                       + abs(extents(n)[1] + extents(n)[3] / 2 - cy))
        return wait_for(f"a nameless button at {corner} in {self.label}", probe)


def frames(count):
    def probe():
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()
        out = []
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            for j in range(app.get_child_count()):
                frame = app.get_child_at_index(j)
                if frame is not None and role_of(frame) == Atspi.Role.FRAME:
                    out.append(frame)
        if len(out) != count:
            return None
        out.sort(key=lambda f: f.get_extents(Atspi.CoordType.SCREEN).x)
        # Each window in its own quarter of the screen: a new one is placed at last.
        xs = [f.get_extents(Atspi.CoordType.SCREEN).x // 640 for f in out]
        return out if xs == list(range(count)) else None
    return wait_for(f"{count} windows on the accessibility bus", probe)


def chat_to(win, number, message):
    """From the chat list: a new chat with the number and a first message."""
    if win.has(text("startChat"), exact=True):
        click(win.button(text("startChat")))
    else:
        press(win, text("newChat"), lambda: win.nameless("br"), "the chat list's new-chat button")
    type_into(win.field(text("phoneLabel")), number)
    click(win.button(text("newChatOpen")))
    type_into(win.field(text("messageHint")), message)
    click(win.button(text("send")))
    wait_for(f"'{message}' shown in {win.label}", lambda: win.has(message, exact=True))


def back_to_list(win):
    """The chat page's back button; pressed again when a bar that came in moved it."""
    listed = lambda: win.all(lambda n: name_of(n) == text("chats") and role_of(n) == Atspi.Role.PUSH_BUTTON)
    for _ in range(3):
        press(win, text("back"), lambda: win.nameless("tl"), "the chat page's back button")
        try:
            wait_for(f"the chat list in {win.label}", listed, 10)
            return
        except Failure:
            pass
    raise Failure(f"the chat list did not come back in {win.label}")


# ---- the service's bot call, as the agent program makes it ----

def varint(n):
    out = b""
    while True:
        b = n & 0x7f
        n >>= 7
        out += bytes([b | (0x80 if n else 0)])
        if not n:
            return out


def read_varint(data, i):
    value, shift = 0, 0
    while True:
        byte = data[i]
        i += 1
        value |= (byte & 0x7f) << shift
        shift += 7
        if not byte & 0x80:
            return value, i


def fields(data):
    """The top-level fields of a protobuf message: number to value (bytes or int)."""
    out, i = {}, 0
    while i < len(data):
        key, i = read_varint(data, i)
        number, kind = key >> 3, key & 7
        if kind == 0:
            out[number], i = read_varint(data, i)
        elif kind == 2:
            n, i = read_varint(data, i)
            out[number] = data[i:i + n]
            i += n
        else:
            raise Failure(f"unexpected protobuf wire type {kind}")
    return out


def preferences(home):
    return home / ".config" / "orlind" / "preferences.conf"


def pref(home, profile, key):
    for line in preferences(home).read_text("utf-8").splitlines():
        if line.startswith(f"orlind.{profile}.{key}="):
            return line.split("=", 1)[1].strip().strip('"')
    return None


def secret_attributes(env, user):
    """The attributes of the keychain entry named user (never its secret)."""
    out = subprocess.run(["secret-tool", "search", "--all", "user", user], env=env,
                         capture_output=True, text=True)
    attrs = {}
    for line in out.stdout.splitlines() + out.stderr.splitlines():
        m = re.match(r"attribute\.(\S+) = (.*)$", line.strip())
        if m:
            attrs[m.group(1)] = m.group(2)
    return attrs


def make_bot(home, env, url, owner_profile, out):
    """Ada's bot on the service, made with her device token as her agent program would be
    with its own; its account goes into a profile of its own for the fourth window."""
    attrs = secret_attributes(env, f"device_token.{owner_profile}")
    (out / "keychain-attributes.txt").write_text(repr(attrs) + "\n")
    if not attrs:
        raise Failure("no keychain entry of the owner's device token")
    token = subprocess.run(["secret-tool", "lookup"] + [x for kv in attrs.items() for x in kv],
                           env=env, capture_output=True, text=True).stdout.strip()
    if not token:
        raise Failure("the owner's device token cannot be read from the keychain")
    name = b"Agent"
    req = urllib.request.Request(url.rstrip("/") + "/v1/bots", data=b"\x0a" + varint(len(name)) + name,
                                 headers={"Content-Type": "application/x-protobuf",
                                          "Authorization": "Bearer " + token}, method="POST")
    with urllib.request.urlopen(req, timeout=30) as answer:
        made = fields(answer.read())
    user, device, bot_token = made[1].decode(), made[2], made[3].decode()
    bot_attrs = dict(attrs, user=f"device_token.{BOT_PROFILE}")
    stored = subprocess.run(["secret-tool", "store", "--label", f"orlind device_token.{BOT_PROFILE}"] +
                            [x for kv in bot_attrs.items() for x in kv],
                            env=env, input=bot_token, capture_output=True, text=True)
    if stored.returncode != 0:
        raise Failure(f"the bot's token was not stored: {stored.stderr.strip()}")
    path = preferences(home)
    lines = path.read_text("utf-8").splitlines()
    at = lines.index("[General]") + 1 if "[General]" in lines else len(lines)
    lines[at:at] = [f"orlind.{BOT_PROFILE}.account_user_id={user}",
                    f"orlind.{BOT_PROFILE}.account_device_id={device}",
                    f"orlind.{BOT_PROFILE}.account_phone=",
                    f"orlind.{BOT_PROFILE}.onboarded=true"]
    tmp = path.with_suffix(".walk")
    tmp.write_text("\n".join(lines) + "\n", "utf-8")
    os.replace(tmp, path)
    return user


def nameless_buttons(win, pick):
    return sorted(win.all(lambda n: role_of(n) in (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON,
                                                    Atspi.Role.CHECK_BOX)
                          and not name_of(n) and extents(n)[2] > 0 and pick(extents(n))),
                  key=lambda n: (extents(n)[1], extents(n)[0]))


def press(win, label, fallback, what):
    """The control named label; where it has no name, fallback() gives the node or the point
    to click, and the walk says so."""
    found = win.all(lambda n: name_of(n) == label and extents(n)[2] > 0
                    and role_of(n) not in (Atspi.Role.LABEL, Atspi.Role.STATIC, Atspi.Role.TOOL_TIP))
    if found:
        click(found[0])
        return True
    target = fallback()
    log(f"no control named '{label}' ({what}) in {win.label}: clicked where it is drawn")
    NAMELESS.add(f"{what} ('{label}')")
    if isinstance(target, tuple):
        Atspi.generate_mouse_event(target[0], target[1], "b1c")
    else:
        click(target)
    return False


NAMELESS = set()


def default_start(now):
    t = now + datetime.timedelta(minutes=15)
    start = t.replace(minute=0, second=0, microsecond=0)
    if t.minute or t.second or t.microsecond:
        start += datetime.timedelta(hours=1)
    return start


class Pointer:
    """The pointer through the X test extension itself: a press, small moves and a release,
    as a hand drags (the accessibility service's own pointer events do not drag here)."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.display = ctypes.c_void_p(self.x11.XOpenDisplay(None))
        if not self.display:
            raise Failure("no X display for the pointer")

    def _flush(self):
        self.x11.XFlush(self.display)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self._flush()

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, bool(down), 0)
        self._flush()


POINTER = []


def drag_rows(x, y, rows):
    """Drags a wheel at (x, y) by rows, one row a drag: up brings later rows."""
    if not POINTER:
        POINTER.append(Pointer())
    p = POINTER[0]
    for _ in range(abs(rows)):
        up = rows > 0
        p.move(x, y)
        time.sleep(0.1)
        p.button(True)
        for i in range(1, 16):
            time.sleep(0.03)
            p.move(x, y + (-3 * i if up else 3 * i))
        time.sleep(0.5)
        p.button(False)
        time.sleep(0.8)


def set_time(walk, win, start, opened):
    """The hour and minute wheels to the start. With rows that have names, the row in the
    middle is read; without, the rows are counted from where the page opened."""
    hours = [f"{h:02d}" for h in range(24)]
    minutes = [f"{m * 5:02d}" for m in range(12)]
    rows = win.all(lambda n: role_of(n) == Atspi.Role.LIST_ITEM and name_of(n) in hours + minutes
                   and extents(n)[2] > 0)
    field = win.field(text("meetingTopic"))
    fx, fy, fw, fh = extents(field)
    mid = fy + fh + 12 + 18 + 12 + 90  # the wheels' middle row: 180 high, under the hint
    if rows:
        # The row drawn in the wheel's middle is what the person reads off it.
        columns = {}
        for r in rows:
            columns.setdefault(extents(r)[0] // 20, []).append(r)
        keys = sorted(columns)
        for key, labels, target in ((keys[-2], hours, f"{start.hour:02d}"),
                                    (keys[-1], minutes, f"{start.minute:02d}")):
            for _ in range(30):
                col = [r for r in win.all(lambda n: role_of(n) == Atspi.Role.LIST_ITEM
                                          and name_of(n) in labels and extents(n)[2] > 0)
                       if extents(r)[0] // 20 == key]
                middle = min(col, key=lambda r: abs(extents(r)[1] + extents(r)[3] // 2 - mid))
                now = name_of(middle)
                selected = [name_of(r) for r in col if pair.has_state(r, Atspi.StateType.SELECTED)]
                if selected and selected[0] != now:
                    log(f"the wheel shows {now} in its middle but tells {selected[0]} is selected")
                if now == target:
                    break
                x, y, w, h = extents(middle)
                drag_rows(x + w // 2, y + h // 2, 1 if labels.index(target) > labels.index(now) else -1)
            else:
                raise Failure(f"the wheel did not come to {target}")
        return True
    # The wheels, found from the topic field above them: the day wheel takes 3/5 of the
    # column, the hours and the minutes the rest, each 180 high.
    NAMELESS.add("the rows of the day, hour and minute wheels")
    top = mid - 90
    day_w = (fw - 12) * 3 / 5
    hour_x = int(fx + day_w + 12 + (fw - 12) * 2 / 5 / 4)
    minute_x = int(fx + day_w + 12 + (fw - 12) * 2 / 5 * 3 / 4)
    drag_rows(hour_x, mid, start.hour - opened.hour)
    drag_rows(minute_x, mid, start.minute // 5 - opened.minute // 5)
    return False


def schedule(walk, a, lead):
    def card_point():
        x, y, w, h = extents(a.frame)
        return (x + w // 2, y + 111)
    press(a, text("callsTabNewConference"), card_point, "the Calls tab's New conference action")
    click(a.named("Ben", role=Atspi.Role.LIST_ITEM))
    click(a.named("Cleo", role=Atspi.Role.LIST_ITEM))
    time.sleep(2)
    chips = lambda: nameless_buttons(a, lambda e: e[3] == 32)
    if not a.all(lambda n: name_of(n) == text("secretaryTitle")) and not chips():
        walk.shot("01_new_conference_no_secretary.png", a)
        a.dump(walk.out / "tree-a-new-conference.txt")
        raise Failure("the New conference page offers no assistants")
    press(a, text("secretaryTitle"), lambda: chips()[0], "the secretary chip")
    time.sleep(1)
    walk.shot("01_new_conference.png", a)
    a.dump(walk.out / "tree-a-new-conference.txt")
    click(a.button(text("callsTabAudio")))
    opened = default_start(datetime.datetime.now())
    time.sleep(1.5)
    cards = lambda: nameless_buttons(a, lambda e: e[3] >= 56 and e[2] > 300)
    press(a, text("callsTabSchedule"), lambda: cards()[1], "the Schedule choice")
    type_into(a.field(text("meetingTopic")), TOPIC)
    field_y = extents(a.field(text("meetingTopic")))[1]
    press(a, f"{DURATION} min", lambda: nameless_buttons(a, lambda e: e[3] == 32 and e[1] > field_y)[0],
          "the duration chip")
    now = datetime.datetime.now()
    start = (now + datetime.timedelta(minutes=lead)).replace(second=0, microsecond=0)
    start += datetime.timedelta(minutes=(5 - start.minute % 5) % 5)
    if start.date() != opened.date():
        raise Failure("the start falls on another day than the page opened on")
    read = set_time(walk, a, start, opened)
    time.sleep(1)
    walk.shot("02_conference_time.png", a)
    a.dump(walk.out / "tree-a-conference-time.txt")
    click(a.button(text("conferenceSave")))
    scheduled = text("callsTabScheduled")
    time.sleep(0.8)
    walk.shot("03_scheduled_notice.png", a)
    if a.has(scheduled):
        walk.result("scheduled notice", True, f"'{scheduled}' read from the window over the Calls tab")
    else:
        walk.result("scheduled notice", False, f"no node says '{scheduled}' (see 03_scheduled_notice.png)")
    walk.start = start
    log(f"conference set for {start:%H:%M}, {DURATION} min (wheel rows {'read' if read else 'counted'})")


def refused(walk, a, b):
    """Ada calls Ben, goes back to the Calls tab and presses Join on the card."""
    a.tab("chats")
    click(a.named("Ben", role=Atspi.Role.LIST_ITEM))
    def call_button():
        x, y, w, h = extents(a.frame)
        # The call button is the header's second action from the right in a narrow window.
        found = nameless_buttons(a, lambda e: e[1] < y + 60 and e[0] > x + w - 200)
        return found[-3] if len(found) >= 3 else found[0]
    press(a, text("callButton"), call_button, "the chat header's call button")
    # Ben answers, so that the call goes on while Ada is elsewhere.
    click(b.button(text("callAccept")))
    time.sleep(3)
    walk.shot("05a_one_to_one_call.png")
    a.dump(walk.out / "tree-a-call.txt")
    press(a, text("callMinimize"), lambda: nameless_buttons(a, lambda e: e[1] < extents(a.frame)[1] + 60)[0],
          "the call page's minimise button")
    time.sleep(2)
    back_to_list(a)
    a.tab("callNotificationChannel")
    join = a.named(text("meetingJoin"))
    click(join)
    busy = text("callBusyNow")
    time.sleep(0.8)
    walk.shot("05_refused_join.png", a)
    walk.shot("05_refused_join_screen.png")
    said = a.has(busy)
    walk.result("refused join", said, f"'{busy}' {'read' if said else 'not read'} from Ada's window"
                " (see 05_refused_join.png)")
    # Back to the call and end it.
    ret = a.all(lambda n: text("callReturn") in name_of(n) and extents(n)[2] > 0)
    if ret:
        click(ret[0])
        time.sleep(1)
    click(a.button(text("callEnd")))
    time.sleep(2)


def joined(walk, out, a, b, c):
    join = text("meetingJoin")
    a.tab("callNotificationChannel")
    click(a.named(join))
    time.sleep(5)
    for w in (b, c):
        w.tab("callNotificationChannel")
        time.sleep(1)
        # The card's Join, or the same word on the ringing call's card over it.
        buttons = wait_for(f"Join in {w.label}", lambda: w.all(
            lambda n: name_of(n) == join and role_of(n) == Atspi.Role.PUSH_BUTTON and extents(n)[2] > 0))
        click(buttons[-1])
        time.sleep(2)
    time.sleep(8)
    walk.shot("06_in_the_conference.png")
    for key, w in (("a", a), ("b", b), ("c", c)):
        w.dump(out / f"tree-{key}-in-call.txt")
    on = text("meetingSecretaryOn")
    consent = text("meetingConsentAgree")
    seen = {w.label: (w.has(on), w.has(consent)) for w in (a, b, c)}
    walk.result("secretary", a.has(on) or b.has(consent) or c.has(consent),
                f"'{on}' / the consent's '{consent}' per window: {seen}")
    for w in (b, c, a):
        leave = w.all(lambda n: name_of(n) == text("groupCallLeave") and extents(n)[2] > 0)
        if leave:
            click(leave[0])
            time.sleep(1)
    time.sleep(3)
    walk.shot("06b_after_leaving.png")


def archive(walk, out, a):
    a.tab("callNotificationChannel")
    ends = walk.start + datetime.timedelta(minutes=DURATION)
    log(f"waiting for the end at {ends:%H:%M}")
    wait = (ends - datetime.datetime.now()).total_seconds() + 5
    if wait > 0:
        time.sleep(wait)
    button = wait_for("the Archive button", lambda: a.all(
        lambda n: name_of(n) == text("conferenceArchiveNow") and extents(n)[2] > 0), 120)[0]
    walk.shot("07a_ended_before_archive.png", a)
    click(button)
    time.sleep(0.8)
    walk.shot("07b_archived_with_undo.png", a)
    a.dump(out / "tree-a-archived.txt")
    archived = a.has(text("chatArchived"))
    card = f"{text('meetingCardLabel')}: {TOPIC}"
    gone = not a.has(card, exact=True)
    undo = a.button(text("undo"))
    click(undo)
    back = wait_for("the card back", lambda: a.has(card, exact=True), 30)
    time.sleep(0.8)
    walk.shot("07c_after_undo.png", a)
    walk.result("archive and undo", gone and bool(back),
                f"after Archive the card was {'gone' if gone else 'still shown'}, the notice "
                f"'{text('chatArchived')}' {'read' if archived else 'not read'}; after Undo the card is back")


class Walk:
    def __init__(self, out, display):
        self.out, self.display = out, display
        self.results = []
        self.start = None

    def shot(self, name, window=None):
        """The screen, or one window's part of it, as a PNG."""
        path = self.out / name
        try:
            grab = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                                  capture_output=True)
            rows = pair.xshot.read_xwd(grab.stdout)
            if window is not None:
                x, y, w, h = extents(window.frame)
                rows = [r[max(0, x):x + w] for r in rows[max(0, y):y + h]]
            pair.xshot.write_png(str(path), rows)
        except (OSError, ValueError) as e:
            log(f"no screen capture {name}: {e}")
        return name

    def result(self, step, ok, seen):
        self.results.append((step, ok, seen))
        log(f"[{'seen' if ok else 'NOT SEEN'}] {step}: {seen}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--lead", type=int, default=4, help="minutes from now to the start, at least")
    args = ap.parse_args()
    out = Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    script = str(Path(args.script).resolve())

    home = Path(tempfile.mkdtemp(prefix="orlind-walk-114."))
    procs = []
    launcher = xvfb = None
    wins = {}
    started = time.monotonic()
    walk = None
    try:
        xvfb, display = start_xvfb()
        walk = Walk(out, display)
        (home / "run").mkdir(mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ORLIND_", "VEXON_", "DBUS_", "QT_", "LC_", "XDG_"))
               and k not in ("LANGUAGE", "WAYLAND_DISPLAY", "DESKTOP_SESSION")}
        env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_RUNTIME_DIR=str(home / "run"), DISPLAY=display, LANG="en_US.UTF-8",
                   ORLIND_RUN_APP=args.app, ORLIND_RUN_SERVICE=args.service,
                   ORLIND_LOCAL_PORT="0")

        def run(argv, extra, name):
            p = subprocess.Popen(argv, env=dict(env, **extra), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 start_new_session=True, preexec_fn=pair.end_with_this_process,
                                 cwd=str(Path(script).parent.parent))
            procs.append(p)
            output = pair.Output(p.stdout, out / f"run-output-{name}.txt")
            output.proc = p
            return output

        # Ben's window starts the local service and the windows' bus and keychain; the
        # others run against them, so that Ada's window can be closed and opened again.
        first = run([script, "-geometry", "640x1040+640+0"], {"ORLIND_PROFILE": "pair-b"}, "ben")
        line = first.wait_line("run: no Secret Service answers", STEP)
        bus = line.split("(", 1)[1].split(")", 1)[0]
        url = first.wait_line("run: local service on ", STEP).split()[4]
        log(f"local service {url}, windows' bus {bus}")
        env["DBUS_SESSION_BUS_ADDRESS"] = bus

        def window(profile, x, name):
            return run([script, "-geometry", f"640x1040+{x}+0"],
                       {"ORLIND_PROFILE": profile, "ORLIND_SERVER_URL": url}, name)
        ada_run = window("pair-a", 0, "ada")
        window("pair-c", 1280, "cleo")

        a11y_env = dict(env)
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                     "--a11y=1"], env=a11y_env, stdout=subprocess.DEVNULL,
                                    stderr=open(out / "a11y-bus.txt", "w"),
                                    preexec_fn=pair.end_with_this_process)
        connection = Gio.DBusConnection.new_for_address_sync(
            bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def launcher_up():
            reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "NameHasOwner",
                                         GLib.Variant("(s)", ("org.a11y.Bus",)),
                                         GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE,
                                         10000, None)
            return reply.unpack()[0]
        wait_for("the accessibility bus launcher", launcher_up, 30)
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=bus, DISPLAY=display)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        Atspi.init()

        fs = frames(3)
        a, b, c = (Win(f"{p[2]}'s window ({p[0]})", f) for p, f in zip(PEOPLE, fs))
        wins = {"a": a, "b": b, "c": c}

        # 1. Three numbers.
        for w, (_, number, name) in zip((a, b, c), PEOPLE):
            pair.register(w, number, name)
        walk.result("register", True, "Ada, Ben and Cleo registered; each window shows its empty chat list")

        # Ada writes to Ben and Cleo, so that they are her contacts.
        chat_to(a, PEOPLE[1][1], "Hello Ben")
        back_to_list(a)
        chat_to(a, PEOPLE[2][1], "Hello Cleo")
        back_to_list(a)
        wait_for("Ada's message in Ben's list", lambda: b.has("Hello Ben"))
        wait_for("Ada's message in Cleo's list", lambda: c.has("Hello Cleo"))

        # 2. Ada's bot, in a fourth window, writes to her.
        bot_user = make_bot(home, dict(env, DBUS_SESSION_BUS_ADDRESS=bus), url, "pair-a", out)
        log(f"bot account {bot_user} made for Ada")
        window(BOT_PROFILE, 1920, "bot")
        fs = frames(4)
        bot = Win("the bot's window (agent)", fs[3])
        wins["bot"] = bot
        chat_to(bot, PEOPLE[0][1], "Agent bot ready")
        wait_for("the bot's hello in Ada's list", lambda: a.has("Agent bot ready"))
        # The stand-in's messages do not say that they come from a bot (only the agent
        # program's own client does), so Ada's app learns its new bot from the service's
        # list at its next start, as the person who made the bot would restart it.
        procs.remove(ada_run.proc)
        pair.stop(ada_run.proc, group=True)
        ada_run = window("pair-a", 0, "ada-2")
        fs = frames(4)
        a = Win(f"Ada's window again (pair-a)", fs[0])
        wins["a"] = a
        wait_for("Ada's chat list again", lambda: a.has("Hello Ben"), STEP)
        time.sleep(25)  # the app's start-up look at the account's bots comes after 20 s
        type_into(bot.field(text("messageHint")), "Agent bot here")
        click(bot.button(text("send")))
        bot_name = wait_for("the bot's chat under its name in Ada's list", lambda: a.all(
            lambda n: role_of(n) == Atspi.Role.LIST_ITEM and "Agent bot here" in description_of(n)
            and name_of(n) == "Agent"), 90)
        walk.shot("00_bot_chat.png", a)
        walk.result("bot chat", True, "Ada's chat list shows her bot's chat, named 'Agent', with 'Agent bot here'")

        # 3. Ada schedules the conference.
        a.tab("callNotificationChannel")
        schedule(walk, a, args.lead)

        # 4. Each of the three sees it in the Calls tab.
        for w in (b, c):
            w.tab("callNotificationChannel")
        card = f"{text('meetingCardLabel')}: {TOPIC}"
        seen = []
        for w in (a, b, c):
            try:
                wait_for(f"the conference in {w.label}", lambda: w.has(card, exact=True), 60)
                seen.append(w.label)
            except Failure:
                pass
        time.sleep(1)
        walk.shot("04_calls_tab_conferences.png")
        for key, w in (("a", a), ("b", b), ("c", c)):
            walk.shot(f"04_calls_tab_conferences_{key}.png", w)
            w.dump(out / f"tree-{key}-calls-tab.txt")
        walk.result("calls tab", len(seen) == 3, f"the card '{card}' in the Calls tab of {seen}")

        # 5. A join refused: Ada is in a one-to-one call with Ben.
        join = text("meetingJoin")
        wait_for("Join on Ada's card", lambda: a.all(lambda n: name_of(n) == join), STEP)
        refused(walk, a, b)

        # 6. All three join from their cards.
        joined(walk, out, a, b, c)

        # 7. After the end: Ada archives the conference, then undoes it.
        archive(walk, out, a)
    except (Failure, GLib.Error) as e:
        print(f"walk: {e.message if isinstance(e, GLib.Error) else e}", file=sys.stderr)
        if walk:
            walk.shot("failure.png")
        for key, w in wins.items():
            w.dump(out / f"tree-{key}-failure.txt")
        return 1
    finally:
        if NAMELESS:
            log("controls without a name, clicked where they are drawn: " + "; ".join(sorted(NAMELESS)))
        for p in reversed(procs):
            pair.stop(p, group=True)
        pair.stop(launcher)
        pair.stop(xvfb)
        for logfile in (home / ".local/share").rglob("*.log"):
            shutil.copy(logfile, out / f"{logfile.parent.name}-{logfile.name}")
        shutil.rmtree(home, ignore_errors=True)
        log(f"ended after {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
