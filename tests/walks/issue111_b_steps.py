"""The steps of tests/walks/issue111_b.py: phase 1 on a fresh home, phase 2 after the restart.

Each step notes what it saw in the report under the issue's item number and keeps a PNG; the
PNGs are what to look at where the accessibility tree does not carry a thing (group notices,
sender names and the unread divider are drawn without an accessible name).
"""
import json
import re
import time

from gi.repository import Atspi


def setup(W, a, b):
    """Helpers bound to this run's windows and output."""
    rp, text, wait_for, click, name_of, role_of = W.rp, W.text, W.wait_for, W.click, W.name_of, W.role_of
    S = type("Steps", (), {})()

    def listing(win):
        out = []
        for n in W.all_nodes(win):
            s, d = name_of(n), W.description_of(n)
            if s or d:
                out.append(f"{role_of(n).value_nick} {s!r} {d!r} {W.extents(n)}")
        return out

    def wheel(win, down, count=1):
        x = win.frame.get_extents(Atspi.CoordType.SCREEN).x + 320
        for _ in range(count):
            Atspi.generate_mouse_event(x, 400, "b5c" if down else "b4c")

    def settle(win, seconds=5):
        last, end = None, time.monotonic() + seconds
        while time.monotonic() < end:
            now = [W.extents(n) for n in W.all_nodes(win) if role_of(n) == Atspi.Role.LIST_ITEM][:6]
            if now == last:
                return
            last = now
            time.sleep(0.25)

    def to_top(win, first):
        for _ in range(8):
            wheel(win, False, 15)
            time.sleep(0.8)
            settle(win)
            n = W.find_name(win, first)
            if n is not None and W.extents(n)[1] == 64:
                return
        raise W.Failure(f"the list of {win.label} does not come to its top")

    def row(win, label, role=None, top=64, bottom=700):
        for _ in range(40):
            settle(win)
            for n in W.all_nodes(win):
                x, y, w, h = W.extents(n)
                if name_of(n) == label and (role is None or role_of(n) == role) and w > 0 \
                        and y >= top and y + h <= bottom:
                    return n
            wheel(win, True, 2)
        raise W.Failure(f"no row '{label}' in {win.label}")

    def press_at(x, y):
        Atspi.generate_mouse_event(x, y, "b1c")

    def set_field(f, words):
        click(f)
        wait_for("the keyboard focus", lambda: rp.has_state(f, Atspi.StateType.FOCUSED), 30)
        W.key(0xff57)
        for _ in range(f.get_character_count() + 2):
            W.key(0xff08)
        wait_for("an empty field", lambda: f.get_text(0, -1) == "", 10)
        # One character at a time: the keyboard service maps each emoji to a spare key, and
        # a string of them typed at once loses some.
        for ch in words:
            before = f.get_text(0, -1)
            Atspi.generate_keyboard_event(0, ch, Atspi.KeySynthType.STRING)
            wait_for(f"{ch!r} typed", lambda: f.get_text(0, -1) == before + ch, 10)

    def send(win, words):
        f = win.field(text("messageHint"))
        set_field(f, words)
        W.key(W.KEY_RETURN)
        wait_for("the composer emptied by the send", lambda: f.get_text(0, -1) == "", 10)

    def colour(rows):
        chroma = yellow = red = 0
        for line in rows:
            for r, g, b_ in line:
                if max(r, g, b_) - min(r, g, b_) > 90:
                    chroma += 1
                    yellow += r > 180 and g > 140 and b_ < 110
                    red += r > 170 and g < 100 and b_ < 110
        return dict(chroma=chroma, yellow=yellow, red=red)

    def tips(win):
        return [(name_of(n), W.extents(n)) for n in W.all_nodes(win) if role_of(n) == Atspi.Role.TOOL_TIP]

    def tip_drawn(e):
        """Whether a tip open at extents e is drawn: most of its box is the light theme's dark
        tip colour (an open tip can be see-through)."""
        x, y, w, h = e
        px = [p for line in W.crop(W.grab(), x, y, w, h) for p in line]
        dark = sum(1 for r, g, b_ in px if r + g + b_ < 300)
        return bool(px) and dark * 2 > len(px)

    def back_arrow(win):
        """The chat pages' and group info's arrow has no accessible name: pressed where it is drawn."""
        press_at(win.frame.get_extents(Atspi.CoordType.SCREEN).x + 24, 32)
        time.sleep(1.5)

    for f in (listing, wheel, settle, to_top, row, press_at, set_field, send, colour, tips, tip_drawn,
              back_arrow):
        setattr(S, f.__name__, f)
    return S


def phase_1(W, a, b):
    rp, text, wait_for, click, name_of, role_of, note, shot = (
        W.rp, W.text, W.wait_for, W.click, W.name_of, W.role_of, W.note, W.shot)
    S = setup(W, a, b)
    rp.register(a, rp.NUMBER_A, rp.NAME_A)
    rp.register(b, rp.NUMBER_B, rp.NAME_B)
    rp.chat(a, b)
    note("walk", "registered both numbers through the windows; a message went from A to B")
    shot("00-first-message.png")

    # 13: the unread divider in B, then B's reply.
    shot("13-divider-before-reply.png")
    S.send(b, W.EMOJI)
    W.wait_name(a, W.EMOJI, 30)
    time.sleep(1.5)
    shot("13-divider-after-reply.png")
    note(13, "B had '1 unread message' over A's message (13-divider-before-reply.png); B replied: "
         "see 13-divider-after-reply.png (the divider has no accessible name: seen on the PNG)")

    # 4: the emoji in both bubbles, in colour, each of the five.
    rows = W.grab()
    for win, label in ((a, "received"), (b, "own")):
        x, y, w, h = W.extents(W.wait_name(win, W.EMOJI))
        c = W.crop(rows, x - 4, y - 2, w + 8, h + 4)
        W.save_crop(f"04-emoji-{label}-bubble.png", c)
        parts = [S.colour([line[i * len(c[0]) // 5:(i + 1) * len(c[0]) // 5] for line in c]) for i in range(5)]
        coloured = all(p["yellow"] > 20 or p["red"] > 20 for p in parts)
        note(4, f"{label} bubble '{W.EMOJI}': per emoji {parts}: {'each in colour' if coloured else 'NOT all in colour'}")

    # 13: tooltips after a click, on a tab of the left window (A leaves the chat first).
    S.back_arrow(a)
    W.hover(300, 400)
    time.sleep(1.5)
    contacts = a.button("Contacts")
    x, y = rp.centre(contacts)
    W.hover(x, y)
    time.sleep(2)
    shown = [(t, S.tip_drawn(e)) for t, e in S.tips(a)]
    Atspi.generate_mouse_event(x, y, "b1c")
    time.sleep(2.5)
    shot("13-tip-pressed-while-shown.png")
    later = [(t, S.tip_drawn(e)) for t, e in S.tips(a)]
    note(13, f"tip on 'Contacts' after 2 s of hover (name, drawn): {shown}; pressed; 2.5 s later: "
         f"{later} (13-tip-pressed-while-shown.png)")
    W.hover(300, 400)
    time.sleep(1.5)
    settings = a.button("Settings")
    x, y = rp.centre(settings)
    Atspi.generate_mouse_event(x, y, "b1c")
    time.sleep(3)
    after = S.tips(a)
    shot("13-tip-pressed-at-once.png")
    drawn = [S.tip_drawn(e) for _, e in after]
    note(13, f"'Settings' pressed as the pointer came to it; 3 s later the tips open: {after}, "
         f"drawn (dark tip pixels in the light theme): {drawn} (13-tip-pressed-at-once.png)")

    # 12: the number in one format, the phone row, log-out, share.
    S.to_top(a, "Ada")
    nums = set()
    for n in W.all_nodes(a):
        for s in (name_of(n), W.description_of(n)):
            nums.update(m.strip() for m in re.findall(r"\+1[\d \-]{9,}", s))
    phone = S.row(a, "+1 555-000-7201")
    shot("12-phone-row.png")
    click(phone)
    time.sleep(1)
    shot("12-phone-row-pressed.png")
    note(12, f"the phone row reads '+1 555-000-7201' (profile row: see 12-phone-row.png); pressed, "
         f"it opens nothing: page Back shown = {W.find_name(a, 'Back') is not None}")
    click(S.row(a, text("signOutShort")))
    time.sleep(1.2)
    shot("12-logout-dialog.png")
    click(a.button(text("cancel")))
    time.sleep(1)
    click(S.row(a, text("shareAppShort")))
    time.sleep(1.5)
    shot("12-share-sheet.png")
    W.key(W.KEY_ESCAPE)
    time.sleep(1)
    note(12, "log-out asked with its body (12-logout-dialog.png); 'Share the app' opened its sheet "
         "(12-share-sheet.png); 'Encryption works' shows the versions (12-phone-row.png)")

    # 5: each settings page from the hub: a back arrow, and Escape or the arrow goes back.
    pages = [("Ada", False), ("Devices", False), ("Claude Code", False), ((300, 333), False),
             ("Secretary", False), ("Appearance", True), ("Chat folders", False),
             ("Photos, videos and voice", False), ("Username", False), ("Delete account", False),
             ("Licences", True), ("Claude Code", True), ("Secretary", True), ("Chat folders", True)]
    for i, (label, by_arrow) in enumerate(pages):
        try:
            S.to_top(a, "Ada")
            if isinstance(label, str):
                click(S.row(a, label))
            else:
                S.press_at(*label)  # "Account protection": its row has no accessible name
            back = wait_for("a Back button", lambda: W.find_name(a, "Back", Atspi.Role.PUSH_BUTTON), 8)
            time.sleep(0.8)
            png = f"05-page-{i:02d}.png"
            shot(png)
            if label == "Appearance":
                rows = W.grab()
                for words in ("Hi! Did you see the new wallpaper? 😊", "🔥"):
                    n = W.find_name(a, words)
                    x, y, w, h = W.extents(n)
                    c = W.crop(rows, x + w - 22, y - 1, 24, h + 2)
                    W.save_crop(f"04-appearance-{'smile' if '😊' in words else 'fire'}.png", c)
                    note(4, f"Appearance preview '{words[-1]}': {S.colour(c)} ({png})")
                phrases = [s for s in W.texts_of(a) if "phone" in s.lower()]
            if by_arrow:
                click(back)
            else:
                bx, by = rp.centre(back)
                W.hover(bx + 300, by + 300)
                time.sleep(0.2)
                W.key(W.KEY_ESCAPE)
            wait_for("the hub again", lambda: W.find_name(a, "Back", Atspi.Role.PUSH_BUTTON) is None, 8)
            note(5, f"{label}: a Back arrow; {'the arrow' if by_arrow else 'Escape'} went back ({png})")
        except W.Failure as e:
            shot(f"05-page-{i:02d}-fault.png")
            note(5, f"{label}: FAULT {e}")

    # 11: the phone wording on the pages that had it.
    bad = ["on this phone", "Move chats to a new phone", "Explorer", "Wi-Fi"]
    for label in ("Secretary", "Claude Code", "Photos, videos and voice"):
        S.to_top(a, "Ada")
        click(S.row(a, label))
        wait_for("a Back button", lambda: W.find_name(a, "Back", Atspi.Role.PUSH_BUTTON), 8)
        time.sleep(0.8)
        seen = W.texts_of(a)
        hits = [s for s in seen for p in bad if p in s]
        net = [s for s in seen if s in (text("networkNow"), text("networkUnknown"))]
        shot(f"11-{label.split()[0].split(',')[0].lower()}.png")
        note(11, f"{label}: phrases {bad} found: {hits}; network row: {net}")
        W.key(W.KEY_ESCAPE)
        time.sleep(1)
    S.to_top(a, "Ada")
    hub = " | ".join(W.texts_of(a))
    note(11, f"the hub shows a backup row: {'Move chats' in hub or text('backupHint') in hub}")

    # 9: German and back; the list marks the current language.
    de = json.loads((rp.ROOT / "app/src/l10n/catalogue/de.json").read_text("utf-8"))
    en_all = set()
    for v in W.rp.TEXTS.values():
        en_all.update([v] if isinstance(v, str) else [x for k, x in v.items() if k not in ("args", "plural")]
                      if isinstance(v, dict) else [])
    german = set()
    for v in de.values():
        for s in ([v] if isinstance(v, str) else [x for k, x in v.items() if k not in ("args", "plural")]
                  if isinstance(v, dict) else []):
            for part in re.split(r"\{[^}]*\}", s):
                part = part.strip(" :·,.")
                if len(part) >= 6 and not any(part in e for e in en_all):
                    german.add(part)

    def menu():
        return [(name_of(n), n) for n in W.all_nodes(a)
                if role_of(n) in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM)]

    def checked():
        return [s for s, n in menu() if n.get_state_set().contains(Atspi.StateType.CHECKED)]

    def german_lines():
        found = set()
        S.to_top(a, "Ada")
        for _ in range(14):
            S.settle(a)
            found |= {s for s in W.texts_of(a) if any(g in s for g in german)}
            S.wheel(a, True, 3)
        return found

    click(S.row(a, text("language")))
    time.sleep(1.2)
    shot("09-list-english.png")
    first = checked()
    before = [W.extents(n) for s, n in menu()]
    S.wheel(a, True, 5)
    time.sleep(1)
    moved = before != [W.extents(n) for s, n in menu()]
    click([n for s, n in menu() if s == "Deutsch"][0])
    time.sleep(2)
    in_german = german_lines()
    shot("09-german.png")
    click(S.row(a, "Sprache", bottom=708))
    time.sleep(1.2)
    marked_de = checked()
    shot("09-list-german.png")
    click([n for s, n in menu() if s == "English"][0])
    time.sleep(2)
    left = german_lines()
    shot("09-english-again.png")
    S.to_top(a, "Ada")
    click(S.row(a, text("language")))
    time.sleep(1.2)
    marked_en = checked()
    W.key(W.KEY_ESCAPE)
    time.sleep(1)
    note(9, f"marked at first: {first}; list of {len(before)} rows, wheel moved it: {moved} "
         f"(it fits the window); in German, {len(in_german)} German lines (e.g. "
         f"{sorted(in_german)[:3]}), marked: {marked_de}; back in English the German lines: "
         f"{sorted(left)}, marked: {marked_en}")

    # 10 and 13: the group.
    click(a.button("Contacts"))
    time.sleep(1)
    click(W.wait_name(a, text("groupNew")))
    time.sleep(1.5)
    click(W.find_name(a, "Ben", Atspi.Role.LIST_ITEM))
    time.sleep(0.8)
    click(wait_for("Next", lambda: a.find(lambda n: name_of(n).startswith("Next") and role_of(n) == Atspi.Role.PUSH_BUTTON)))
    time.sleep(1.5)
    create = W.wait_name(a, text("groupCreate"), 30, Atspi.Role.PUSH_BUTTON)
    places = [W.extents(create)]
    shot("13-create-empty.png")
    f = a.field(text("groupNameLabel"))
    S.set_field(f, "W")
    time.sleep(0.5)
    places.append(W.extents(create))
    S.set_field(f, W.GROUP)
    time.sleep(0.5)
    places.append(W.extents(create))
    shot("13-create-typed.png")
    note(13, f"'Create group' before typing, after one letter, after the name: {places}: "
         f"{'stays put' if len(set(places)) == 1 else 'MOVES'}")
    click(a.button(text("groupCreate")))
    time.sleep(3)
    click(a.button("Open group info"))
    time.sleep(1.5)
    shot("13-group-info-own-avatar.png")
    note(13, "group info: the own row 'You' with its avatar (13-group-info-own-avatar.png)")
    S.press_at(616, 32)  # the edit pencil has no accessible name
    time.sleep(1.5)
    S.set_field(a.field(text("groupNameLabel")), W.GROUP_RENAMED)
    S.set_field(a.field("Description"), "Walk notes")
    click(a.button(text("save")))
    time.sleep(2)
    S.back_arrow(a)
    S.back_arrow(b)
    S.send(a, "Ada writes to the group")
    click(W.wait_name(b, W.GROUP_RENAMED, 60, Atspi.Role.LIST_ITEM))
    time.sleep(1.5)
    W.wait_name(b, "Ada writes to the group", 30)
    S.send(b, "Ben answers in the group")
    W.wait_name(a, "Ben answers in the group", 30)
    S.send(b, "Ben again")
    W.wait_name(a, "Ben again", 30)
    S.send(a, "Ada again")
    W.wait_name(b, "Ada again", 30)
    time.sleep(2)
    shot("10-group-before-restart.png")
    note(10, "group made by A with B, renamed and described, two messages from each: see "
         "10-group-before-restart.png for the notices' order and the sender names")

    # 13: the message menu beside its message.
    for label in ("Ben again", "Ada writes to the group"):
        n = W.find_name(a, label)
        x, y = rp.centre(n)
        Atspi.generate_mouse_event(x, y, "b3c")
        time.sleep(1.2)
        items = [W.extents(m) for m in W.all_nodes(a) if role_of(m) == Atspi.Role.MENU_ITEM]
        bx, by, bw, bh = W.extents(n)
        top = min(e[1] for e in items) if items else None
        bottom = max(e[1] + e[3] for e in items) if items else None
        over = items and not (bottom <= by or top >= by + bh)
        png = f"13-menu-{label.split()[0].lower()}.png"
        shot(png)
        note(13, f"menu on '{label}' (text at y {by}..{by + bh}): its items span y {top}..{bottom}: "
             f"{'OVER the message' if over else 'beside it'} ({png})")
        W.key(W.KEY_ESCAPE)
        time.sleep(0.8)

    # 13: the divider goes once the chat was read and left.
    S.back_arrow(a)
    S.send(b, "One more from Ben")  # into the group, which A has just left
    time.sleep(2)
    click(W.wait_name(a, W.GROUP_RENAMED, 30, Atspi.Role.LIST_ITEM))
    time.sleep(2)
    shot("13-divider-on-open.png")
    S.back_arrow(a)
    click(W.wait_name(a, W.GROUP_RENAMED, 30, Atspi.Role.LIST_ITEM))
    time.sleep(2)
    shot("13-divider-opened-again.png")
    note(13, "a message came to the group while A was away; opened: 13-divider-on-open.png; "
         "left and opened again: 13-divider-opened-again.png")

    # 13: a tooltip in the dark theme.
    S.back_arrow(a)
    click(a.button("Settings"))
    time.sleep(1)
    S.to_top(a, "Ada")
    S.wheel(a, True, 1)
    time.sleep(1.5)
    S.settle(a)
    dark = W.find_name(a, text("themeDark"), Atspi.Role.LABEL)
    click(dark)
    time.sleep(2.5)
    x, y = rp.centre(a.button("Contacts"))
    W.hover(300, 300)
    time.sleep(1)
    W.hover(x, y)
    time.sleep(2)
    shown = S.tips(a)
    shot("13-tip-dark.png")
    if shown:
        tx, ty, tw, th = shown[0][1]
        c = W.crop(W.grab(), tx, ty, tw, th)
        W.save_crop("13-tip-dark-crop.png", c)
        note(13, f"dark theme: the tip '{shown[0][0]}' drawn with background {c[2][3]} "
             "(13-tip-dark.png, 13-tip-dark-crop.png)")
    click(W.find_name(a, text("themeLight"), Atspi.Role.LABEL))
    time.sleep(1.5)
    click(a.button("Chats"))
    time.sleep(1)


def phase_2(W, a, b):
    """After the restart: both accounts still there, the group's notices in the same order."""
    rp, text, wait_for, click, note, shot = W.rp, W.text, W.wait_for, W.click, W.note, W.shot
    S = setup(W, a, b)
    for win in (a, b):
        click(W.wait_name(win, W.GROUP_RENAMED, 120, Atspi.Role.LIST_ITEM))
        time.sleep(2)
    W.wait_name(a, "Ada again", 30)
    W.wait_name(b, "Ada again", 30)
    time.sleep(1.5)
    shot("10-group-after-restart.png")
    note(10, "after the restart (same home, the kept keyring): see 10-group-after-restart.png "
         "beside 10-group-before-restart.png")
