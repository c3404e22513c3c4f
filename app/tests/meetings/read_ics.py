#!/usr/bin/env python3
"""Reads a calendar file with the icalendar library and prints, as JSON, the
fields of its one event and alarm, so a test can hold them against the card.
Usage: read_ics.py <file>     exit 1 when the file does not parse."""
import json
import sys

import icalendar


def text(component, name):
    value = component.get(name)
    return None if value is None else str(value)


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    cal = icalendar.Calendar.from_ical(data)
    events = list(cal.walk("VEVENT"))
    alarms = list(cal.walk("VALARM"))
    errors = [list(c.errors) for c in cal.walk() if getattr(c, "errors", None)]
    out = {
        "calendar": {k: text(cal, k) for k in ("VERSION", "PRODID", "CALSCALE", "METHOD")},
        "events": len(events),
        "alarms": len(alarms),
        "errors": errors,
    }
    if events:
        ev = events[0]
        out["event"] = {k: text(ev, k) for k in ("UID", "SUMMARY", "DESCRIPTION", "STATUS", "TRANSP")}
        out["event"]["SEQUENCE"] = int(ev.decoded("SEQUENCE"))
        for k in ("DTSTAMP", "DTSTART", "DTEND"):
            out["event"][k] = ev.decoded(k).strftime("%Y-%m-%dT%H:%M:%S%z")
    if alarms:
        al = alarms[0]
        out["alarm"] = {"ACTION": text(al, "ACTION"), "DESCRIPTION": text(al, "DESCRIPTION"),
                        "TRIGGER": int(al.decoded("TRIGGER").total_seconds())}
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
