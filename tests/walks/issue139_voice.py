#!/usr/bin/python3
"""A walk of three running apps against one local service: the microphone after a voice note,
the voice note's start with a microphone that gives sound and with one that gives nothing, and
what an idle chat costs.

    issue139_voice.py --app APP --service SERVICE --out FOLDER [--script scripts/run]

`scripts/run --windows 3` starts Ada (pair-a), Ben (pair-b) and Cleo (pair-c) side by side on an
Xvfb display of the walk's own, as tests/walks/issue128_three_apps.py does (its helpers are used
here). A sound server of the walk's own has a microphone fed from a pipe with a tone, in real
time; a speaker plays into nothing.

1. Idle: the CPU time of Ada's app over 30 s on the chat list, then with her chat with Ben open
   and its composer clicked (the window focused): over the first 10 s and the 30 s after.
2. The start: four presses of the microphone in Ada's chat with Ben. For each, the time until
   the composer is drawn otherwise and until the bar's buttons are in the tree, what the bar says
   2 s later, and, after Delete, the time until the sound server lists no record stream.
3. The microphone after a note: a take of 3 s sent, and one deleted: the record streams the
   sound server lists at once after, until none, and again 10 s later.
4. A microphone that gives nothing (the sound server suspends it): the time until the bar is
   drawn and until it says that no sound comes, what it says, whether the words go once the
   microphone gives sound again, and the record streams after Delete.

WALK_STEPS=dead,note (say) walks only those steps, in that order.

Every screen goes to FOLDER as a PNG (NN-name.png), walk.txt holds what was seen and the times,
run-output.txt the script's output, and the apps' logs are copied at the end.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent

sys.path.insert(0, str(HERE))
import issue128_three_apps as w  # noqa: E402

ww, rpc, conf = w.ww, w.rpc, w.conf
Atspi, GLib, Gio = w.Atspi, w.GLib, w.Gio
Failure, text, wait_for, click = w.Failure, w.text, w.wait_for, w.click
name_of, role_of, extents = w.name_of, w.role_of, w.extents
say, shot, strip, words, app_pid = w.say, w.shot, w.strip, w.words, w.app_pid

PEOPLE = [("pair-a", "+1 555 000 9301", "Ada"), ("pair-b", "+1 555 000 9302", "Ben"),
          ("pair-c", "+1 555 000 9303", "Cleo")]
PULSE = None


def pactl(*args):
    return subprocess.run(["pactl", "-s", f"unix:{PULSE}/native", *args], capture_output=True,
                          text=True, timeout=20).stdout


def record_streams():
    return len([l for l in pactl("list", "short", "source-outputs").splitlines() if l.strip()])


def feed_tone(fifo, stop):
    """A 440 Hz tone at 16 kHz, 16-bit mono, written in real time, 20 ms at a time."""
    import math
    import struct
    block = b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * 440 * i / 16000)))
                     for i in range(16000))
    fd = os.open(fifo, os.O_WRONLY)
    t0, sent = time.monotonic(), 0
    while not stop.is_set():
        at = (sent * 320) % 16000
        try:
            os.write(fd, block[at * 2:(at + 320) * 2])
        except BrokenPipeError:  # the sound server has gone
            break
        sent += 1
        ahead = t0 + sent * 0.02 - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)
    os.close(fd)


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_over(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def active(win):
    return rpc.has_state(win.frame, Atspi.StateType.ACTIVE)


def streams_gone(what, seconds=30):
    t0 = time.monotonic()
    first = record_streams()
    while time.monotonic() - t0 < seconds:
        n = record_streams()
        if n == 0:
            at = time.monotonic() - t0
            say(f"  {what}: {first} record streams at once, none {at:.2f} s later")
            return at
        time.sleep(0.1)
    say(f"  {what}: still {record_streams()} record streams {seconds} s later")
    return None


def bar_button(a, key):
    return a.find(lambda n: name_of(n) == text(key) and role_of(n) == Atspi.Role.PUSH_BUTTON
                  and extents(n)[1] > 650 and extents(n)[2] > 0)


def mic(a):
    return wait_for("the microphone", lambda: a.find(
        lambda n: name_of(n) == text("recordVoice") and extents(n)[2] > 0), 20)


def press_mic(a, what, name):
    """Presses the microphone; the times until the composer is drawn otherwise and until the
    bar's buttons are in the tree."""
    t0, drawn = w.press_and_watch(a, rpc.centre(mic(a)), f"{name}-drawn-a", 10)
    try:
        wait_for("the recording bar", lambda: bar_button(a, "delete"), 10)
        in_tree = time.monotonic() - t0
    except Failure:
        in_tree = None
    say(f"{what}: the composer was redrawn {'not within 10 s' if drawn is None else f'{drawn:.2f} s'} "
        f"after the press; the bar's Delete in the tree "
        f"{'not within 10 s' if in_tree is None else f'{in_tree:.2f} s'} after it")
    return t0


def bar_words(a):
    return [x for x in words(a, lambda n: extents(n)[1] > 600)]


def step_idle(a):
    pid = app_pid(RUN, PEOPLE[0][0])
    say(f"item 7: Ada's window active: {active(a)}; on the chat list for 30 s")
    time.sleep(3)
    listed = cpu_over(pid, 30)
    say(f"item 7: on the chat list: {listed:.2f}% of a core")
    click(a.named("Ben", role=Atspi.Role.LIST_ITEM))
    composer = wait_for("the composer", lambda: a.find(
        lambda n: name_of(n) == text("messageHint") and rpc.editable(n) and extents(n)[2] > 0), 20)
    click(composer)
    time.sleep(0.5)
    say(f"item 7: the chat with Ben open, its composer clicked; window active: {active(a)}, "
        f"composer focused: {rpc.has_state(composer, Atspi.StateType.FOCUSED)}")
    shot("01-idle-chat-a", a)
    first = cpu_over(pid, 10)
    after = cpu_over(pid, 30)
    say(f"item 7: the chat open and focused: {first:.2f}% of a core over its first 10 s, "
        f"{after:.2f}% over the 30 s after")
    return listed, first, after


def step_starts(a):
    for attempt in range(1, 5):
        press_mic(a, f"item 5, press {attempt}", f"02-press-{attempt}")
        time.sleep(2)
        say(f"item 5, press {attempt}: 2 s later the bar says {bar_words(a)}; "
            f"{record_streams()} record streams")
        shot(f"02-press-{attempt}-2s-a", a)
        delete = bar_button(a, "delete")
        if not delete:
            raise Failure("no Delete on the bar")
        click(delete)
        streams_gone(f"item 3, press {attempt} deleted")
        time.sleep(1)


def step_after_note(a):
    for send in (True, False):
        press_mic(a, f"item 3, a take to {'send' if send else 'delete'}",
                  f"03-{'send' if send else 'delete'}")
        time.sleep(3)
        shot(f"03-{'send' if send else 'delete'}-3s-a", a)
        say(f"item 3: after 3 s the bar says {bar_words(a)}; {record_streams()} record streams")
        click(bar_button(a, "send" if send else "delete"))
        streams_gone(f"item 3, the take {'sent' if send else 'deleted'}")
        time.sleep(10)
        say(f"item 3: 10 s later {record_streams()} record streams")
        shot(f"03-{'send' if send else 'delete'}-after-a", a)


def step_dead(a):
    if not a.find(lambda n: name_of(n) == text("recordVoice") and extents(n)[2] > 0):
        click(a.named("Ben", role=Atspi.Role.LIST_ITEM))
    # The microphone stays the one the app knows; it gives nothing while the server holds it.
    pactl("suspend-source", "microphone", "1")
    say("item 5: the microphone is suspended on the sound server (it gives nothing)")
    time.sleep(1)
    t0 = press_mic(a, "item 5, a microphone that gives nothing", "04-dead")
    said = None
    while time.monotonic() - t0 < 10:
        if text("voiceGivesNothing") in words(a):
            said = time.monotonic() - t0
            break
        time.sleep(0.1)
    shot("04-dead-said-a", a)
    say(f"item 5: 'no sound' said {'not within 10 s' if said is None else f'{said:.2f} s'} after the "
        f"press (a read of the tree takes a while); the bar says {bar_words(a)}")
    pactl("suspend-source", "microphone", "0")
    t1 = time.monotonic()
    while time.monotonic() - t1 < 10 and text("voiceGivesNothing") in words(a):
        time.sleep(0.1)
    say(f"item 5: the microphone resumed; the words "
        f"{'are still there' if text('voiceGivesNothing') in words(a) else 'went'} "
        f"{time.monotonic() - t1:.2f} s later; {record_streams()} record streams")
    shot("04-dead-resumed-a", a)
    delete = bar_button(a, "delete")
    if delete:
        click(delete)
        streams_gone("item 3, the take deleted")
    time.sleep(1)
    shot("04-dead-after-a", a)


RUN = None


def main():
    global PULSE, RUN
    args = ww.walk_args()
    out, script = args.out, args.script
    w.OUT, w.LOG = out, out / "walk.txt"
    home = Path(tempfile.mkdtemp(prefix="orlind-walk-139."))
    run = launcher = xvfb = pulse = None
    stop_tone = threading.Event()
    started = time.monotonic()
    try:
        xvfb, w.DISPLAY = conf.start_xvfb()
        (home / "run").mkdir(mode=0o700)
        env = ww.clean_env(home, w.DISPLAY, args.app, args.service)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        PULSE = home / "run" / "pulse"
        PULSE.mkdir(parents=True)
        pipe = "format=s16le rate=16000 channels=1"
        pulse = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-level=error",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={PULSE}/native",
             "-L", f"module-pipe-source source_name=microphone file={PULSE}/microphone.fifo {pipe}",
             "-L", "module-null-sink sink_name=speaker"], env=env,
            stdout=subprocess.DEVNULL, stderr=open(out / "pulse.txt", "w"),
            preexec_fn=rpc.end_with_this_process)
        wait_for("the sound server's socket", lambda: (PULSE / "native").exists(), 20)
        pactl("set-default-source", "microphone")
        threading.Thread(target=feed_tone, args=(str(PULSE / "microphone.fifo"), stop_tone),
                         daemon=True).start()
        run, launcher, output = ww.start_windows(script, 3, env, out)
        RUN = run
        a, b, c = (w.Win(f"{p[2]}'s window ({p[0]})", f) for p, f in zip(PEOPLE, conf.frames(3)))
        w.WINS.update(a=a, b=b, c=c)
        say(f"three windows up {time.monotonic() - started:.1f} s after the start")
        for win, (_, number, name) in zip((a, b, c), PEOPLE):
            rpc.register(win, number, name)
        conf.chat_to(a, PEOPLE[1][1], "Hello Ben")
        conf.back_to_list(a)
        wait_for("Ada's message in Ben's list", lambda: b.has("Hello Ben"))
        say(f"Ada, Ben and Cleo registered; Ada wrote to Ben; {record_streams()} record streams")
        steps = {"idle": step_idle, "starts": step_starts, "note": step_after_note, "dead": step_dead}
        for name in os.environ.get("WALK_STEPS", "idle,starts,note,dead").split(","):
            steps[name](a)
        return 0
    except (Failure, GLib.Error) as e:
        say(f"walk failed: {e.message if isinstance(e, GLib.Error) else e}")
        traceback.print_exc()
        if w.DISPLAY:
            shot("failure")
        return 1
    finally:
        stop_tone.set()
        rpc.stop(run, group=True)
        rpc.stop(launcher)
        rpc.stop(pulse)
        rpc.stop(xvfb)
        for logfile in (home / ".local/share").rglob("*.log"):
            shutil.copy(logfile, out / f"{logfile.parent.name}-{logfile.name}")
        shutil.rmtree(home, ignore_errors=True)
        say(f"walk ended after {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
