#!/usr/bin/python3
"""Two roads walked in running windows against the local service: a chat left while its video
note's camera is still opening, and the Settings card of the local coding agent on this computer.

    issue129_camera_agent.py --script scripts/run --app APP --service SERVICE --out FOLDER
                             [--open-ms 8000]

The app finds its webcams through GStreamer's device monitor (the "Video/Source" devices), and
this machine has none, so the walk gives it one: slow_camera.c beside this file, built here into
a plugin folder of the walk's own and named in GST_PLUGIN_PATH for the windows. Its device is a
moving test picture that takes --open-ms to open, as a slow USB camera's driver can; the app is
not told anything else and runs as it is.

1. Ada and Ben register in the two windows of `scripts/run --pair`, and Ada writes to Ben. In
   the chat Ada presses "Record a video message"; while the camera is still opening she closes
   the recorder (Escape, its back action) and presses the chat's Back. The walk times the press
   to the chat list on the screen (its entries read from the window's tree, which the window
   answers only when its interface thread is free) and a press on the Calls tab right after, and
   keeps the chat list's PNG taken at once. The plugin's own lines (in run-output.txt) say when
   the camera began and ended opening.
2. Ada opens Settings: the card of the coding agent says it is not available on this computer,
   with no sessions, Start or setup (PNG of Settings and of the card's page).

The windows are driven through their accessibility trees with the helpers of run_pair_chat.py.
"""
import argparse
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import walk_windows as ww  # noqa: E402

Atspi, Failure, text, wait_for, click = ww.Atspi, ww.Failure, ww.text, ww.wait_for, ww.click
name_of, role_of, extents, say = ww.name_of, ww.role_of, ww.extents, ww.say
SEEN = []


def result(step, ok, seen):
    SEEN.append((step, ok))
    say(f"[{'seen' if ok else 'NOT SEEN'}] {step}: {seen}")


def build_camera(folder):
    folder.mkdir(parents=True, exist_ok=True)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gstreamer-1.0"],
                           capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", str(folder / "libwalkslowcam.so"),
                    str(Path(__file__).resolve().parent / "slow_camera.c")] + flags, check=True)
    return folder


def listed(win):
    """The chat list drawn: its Chats tab and Ben's chat shown."""
    return (win.all(lambda n: name_of(n) == text("chats") and role_of(n) == Atspi.Role.PUSH_BUTTON
                    and extents(n)[2] > 0)
            and win.all(lambda n: name_of(n) == ww.pair.NAME_B and role_of(n) == Atspi.Role.LIST_ITEM
                        and extents(n)[2] > 0))


def camera_lines(out):
    path = out / "run-output.txt"
    return [l for l in path.read_text("utf-8", "replace").splitlines() if l.startswith("walkslowcam")]


def leave_while_opening(s, a, open_ms):
    try:
        record = wait_for(f"'{text('videoNoteRecord')}' in the chat", lambda: a.find(
            lambda n: name_of(n) == text("videoNoteRecord") and extents(n)[2] > 0), 30)
    except Failure:
        s.shot("01_chat_without_video_button.png", a)
        a.dump(s.out / "01_chat-tree-a.txt")
        listed_by = [l for l in camera_lines(s.out) if l.endswith(" listed")]
        result("a chat left while its camera opens", False,
               f"the chat shows no '{text('videoNoteRecord')}' (01_chat_without_video_button.png; "
               f"the tree holds it hidden) although the app's device monitor listed the camera "
               f"{len(listed_by)} times")
        return
    s.shot("01_chat_with_video_button.png", a)
    a.dump(s.out / "01_chat-tree-a.txt")
    click(record)
    pressed = time.monotonic()
    wait_for("the camera opening", lambda: any("opening" in l for l in camera_lines(s.out)), 30)
    s.shot("02_recorder_camera_opening.png", a)
    a.dump(s.out / "02_recorder-tree-a.txt")
    # The recorder's back action closes it; then the chat's own Back.
    Atspi.generate_keyboard_event(0xff1b, None, Atspi.KeySynthType.SYM)
    back = wait_for("the chat's Back once the recorder is closed", lambda: [
        n for n in a.all(lambda n: name_of(n) == text("back") and role_of(n) == Atspi.Role.PUSH_BUTTON
                         and extents(n)[2] > 0)], 30)[0]
    closed = time.monotonic()
    x, y = ww.pair.centre(back)
    Atspi.generate_mouse_event(x, y, "b1c")
    t0 = time.monotonic()
    wait_for("the chat list", lambda: listed(a), 30)
    drawn = time.monotonic() - t0
    s.shot("03_chat_list_right_after_leaving.png", a)
    a.dump(s.out / "03_chat_list-tree-a.txt")
    opening = not any(l.endswith(" open") or " open " in l for l in camera_lines(s.out))
    t1 = time.monotonic()
    click(a.named(text("callNotificationChannel"), lowest=True, role=Atspi.Role.PUSH_BUTTON))
    wait_for("the Calls tab", lambda: a.all(lambda n: name_of(n) == text("callNotificationChannel")
                                            and ww.pair.has_state(n, Atspi.StateType.SELECTED)), 30)
    calls = time.monotonic() - t1
    s.shot("04_calls_tab_while_camera_opens.png", a)
    still = not any(l.endswith(" open") for l in camera_lines(s.out))
    result("a chat left while its camera opens", opening and drawn < open_ms / 1000 / 4,
           f"Back pressed {closed - pressed:.1f} s after 'Record a video message', with the camera "
           f"{'still opening' if opening else 'already open'}; the chat list was on the screen "
           f"{drawn:.2f} s after the press (03_chat_list_right_after_leaving.png); a press on Calls "
           f"right after was answered in {calls:.2f} s, the camera {'still opening' if still else 'open by then'}")
    wait_for("the camera's end of opening", lambda: any(l.endswith(" open") for l in camera_lines(s.out)),
             open_ms / 1000 + 30)
    time.sleep(2)
    s.shot("05_after_the_camera_opened.png", a)
    say("the camera's own lines: " + " | ".join(camera_lines(s.out)))
    a.tab("chats")


def agent_card(s, a):
    if not listed(a):
        ww.conf.back_to_list(a)
    a.tab("settings")
    title = a.named(text("settingsClaudeShort"), role=Atspi.Role.LIST_ITEM, seconds=30)
    time.sleep(1)
    says = a.has(text("claudeNotAvailableHere"))
    offered = [w for w in ("claudeStart", "claudeRunning", "claudeStopped", "claudeInstall")
               if a.has(text(w), exact=True)]
    s.shot("06_settings_agent_card.png", a)
    a.dump(s.out / "06_settings-tree-a.txt")
    # The card's words are drawn (the PNG shows them) but are not on the accessibility tree.
    result("the agent card in Settings", not offered,
           f"the card '{name_of(title)}': its text '{text('claudeNotAvailableHere')}' is "
           f"{'read from the tree' if says else 'drawn (06_settings_agent_card.png) but not on the accessibility tree'}; "
           f"sessions, Start or setup shown: {offered or 'none'}; the card's other row: "
           f"'{text('newBot')}' {'shown' if a.has(text('newBot'), exact=True) else 'not shown'}")
    click(title)
    time.sleep(2)
    says = a.has(text("claudeNotAvailableHere"))
    offered = [w for w in ("claudeStart", "claudeInstall", "claudeUninstall", "claudeStartIn")
               if a.has(text(w), exact=True)]
    s.shot("07_agent_page.png", a)
    a.dump(s.out / "07_agent_page-tree-a.txt")
    result("the agent's page", not offered,
           f"the page's '{text('claudeNotAvailableHere')}' is {'read from the tree' if says else 'not on the tree (see the PNG)'}; Start, setup or "
           f"Remove shown: {offered or 'none'} (07_agent_page.png)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--app", required=True)
    ap.add_argument("--service", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--open-ms", type=int, default=8000)
    ap.add_argument("--serve", help="after the chat is open, run the Python files dropped here instead")
    args = ap.parse_args()
    out = Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    ww.LOG.append(out / "walk.txt")
    started = time.monotonic()
    try:
        plugins = build_camera(out / "camera-plugin")
        extra = {"GST_PLUGIN_PATH": str(plugins), "WALK_CAMERA_OPEN_MS": str(args.open_ms)}
        with ww.Session(args.script, args.app, args.service, out, extra_env=extra,
                        prefix="orlind-walk-129.") as s:
            a, b = s.a, s.b
            ww.pair.register(a, ww.pair.NUMBER_A, ww.pair.NAME_A)
            ww.pair.register(b, ww.pair.NUMBER_B, ww.pair.NAME_B)
            ww.pair.chat(a, b)
            say("Ada and Ben registered; Ada's chat with Ben is open in her window")
            if args.serve:
                ww.serve(args.serve, dict(globals(), s=s, a=a, b=b))
                return 0
            leave_while_opening(s, a, args.open_ms)
            agent_card(s, a)
    except (Failure, ww.GLib.Error, subprocess.CalledProcessError) as e:
        say(f"walk: {e.message if isinstance(e, ww.GLib.Error) else e}")
        return 1
    finally:
        say(f"ended after {time.monotonic() - started:.0f} s")
    return 0 if SEEN and all(ok for _, ok in SEEN) else 1


if __name__ == "__main__":
    sys.exit(main())
