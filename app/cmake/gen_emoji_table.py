#!/usr/bin/env python3
"""Writes the emoji panel's table from the Unicode emoji list and the CLDR annotations.

Usage: gen_emoji_table.py EMOJI_TEST CLDR_COMMON OUT

EMOJI_TEST is Unicode's emoji-test.txt (the order, groups and names of every emoji);
CLDR_COMMON is CLDR's "common" folder, whose annotations and annotationsDerived hold the
names and search words in English and Russian. The table holds every fully-qualified emoji
outside the "Component" group, in the list's order, with its words in both languages and
its five single skin-tone forms when it has them.
"""

import re
import sys
import xml.etree.ElementTree as ET

# The category bar's icon for each group, in the list's order.
GROUP_ICONS = {
    "Smileys & Emotion": "\U0001F600",
    "People & Body": "\U0001F44B",
    "Animals & Nature": "\U0001F436",
    "Food & Drink": "\U0001F34E",
    "Travel & Places": "\U0001F697",
    "Activities": "\u26BD",
    "Objects": "\U0001F4A1",
    "Symbols": "\U0001F523",
    "Flags": "\U0001F3F3\uFE0F",
}
TONES = [0x1F3FB, 0x1F3FC, 0x1F3FD, 0x1F3FE, 0x1F3FF]
LINE = re.compile(r"^([0-9A-F ]+?)\s*;\s*fully-qualified\s*#\s*\S+\s+E\d+\.\d+\s+(.*)$")


def read_list(path):
    groups = []  # [(name, [(points, name)])]
    group = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("# group:"):
                name = line.split(":", 1)[1].strip()
                group = None if name == "Component" else (name, [])
                if group:
                    groups.append(group)
                continue
            m = LINE.match(line)
            if m and group:
                points = tuple(int(p, 16) for p in m.group(1).split())
                group[1].append((points, m.group(2)))
    return groups


def read_words(common, language):
    """The names and keywords by emoji (without presentation selectors)."""
    words = {}
    for folder in ("annotations", "annotationsDerived"):
        try:
            root = ET.parse(f"{common}/{folder}/{language}.xml").getroot()
        except (OSError, ET.ParseError):
            continue
        for a in root.iter("annotation"):
            cp = a.get("cp", "").replace("\uFE0F", "")
            text = (a.text or "").strip()
            if not cp or not text or text == "↑↑↑":
                continue
            words.setdefault(cp, []).extend(part.strip() for part in text.split("|"))
    return words


def plain(points):
    return "".join(chr(p) for p in points if p != 0xFE0F)


def c_string(text):
    # UTF-8 as it is; only the quote, the backslash and controls need escapes.
    out = []
    for c in text:
        if c in '"\\' or ord(c) < 0x20:
            out.append(f"\\{ord(c):03o}")
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def search_words(texts):
    """The distinct words of the texts, folded as the search folds a query."""
    seen = []
    for text in texts:
        folded = "".join(c if c.isalnum() else " " for c in text.lower().replace("ё", "е"))
        for word in folded.split():
            if word not in seen:
                seen.append(word)
    return " ".join(seen)


def main():
    emoji_test, common, out_path = sys.argv[1:4]
    groups = read_list(emoji_test)
    en = read_words(common, "en")
    ru = read_words(common, "ru")

    lines = ["// Written by gen_emoji_table.py from the Unicode emoji list and CLDR; do not edit.", ""]
    group_rows = []
    for index, (name, items) in enumerate(groups):
        # The single-tone forms of each emoji: its points with one tone, the same tone throughout.
        forms = {}
        for points, _ in items:
            used = {p for p in points if p in TONES}
            if len(used) == 1:
                base = tuple(p for p in points if p not in TONES and p != 0xFE0F)
                forms.setdefault(base, {})[used.pop()] = points
        rows = []
        for points, label in items:
            if any(p in TONES for p in points):
                continue  # offered through its base
            key = tuple(p for p in points if p != 0xFE0F)
            tone_forms = forms.get(key, {})
            tones = ""
            if len(tone_forms) == 5:
                tones = " ".join("".join(chr(p) for p in tone_forms[t]) for t in TONES)
            text = "".join(chr(p) for p in points)
            english = search_words([label] + en.get(plain(points), []))
            russian = search_words(ru.get(plain(points), []))
            rows.append(f"    {{{c_string(text)}, {c_string(english)}, {c_string(russian)}, {c_string(tones)}}},")
        lines.append(f"const EmojiRow kGroup{index}[] = {{")
        lines.extend(rows)
        lines.append("};")
        icon = GROUP_ICONS.get(name, "".join(chr(p) for p in items[0][0]))
        group_rows.append(f"    {{{c_string(icon)}, kGroup{index}, {len(rows)}}},")
    lines.append("const EmojiGroup kGroups[] = {")
    lines.extend(group_rows)
    lines.append("};")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
