#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads a programme.ics with the icalendar and dateutil readers and checks its week.

Usage: calendar_check.py FILE ZONE FIRST END MONDAY
Expands every weekly event over the seven days from MONDAY (YYYY-MM-DD), with the offsets of
the file's own VTIMEZONE, and checks that the occurrences are exactly FIRST:00 to END:00 local
time on each of those days, local meaning the system's ZONE. Exit status 0 when they are, 1
with the differences otherwise.
"""
import datetime
import io
import sys
import zoneinfo

import icalendar
from dateutil import rrule, tz


def file_zone(raw):
    """The tzinfo the file's VTIMEZONE describes, read by dateutil's own reader."""
    start = raw.index(b"BEGIN:VTIMEZONE")
    end = raw.index(b"END:VTIMEZONE") + len(b"END:VTIMEZONE")
    # tzical reads unfolded lines one by one; the component is whole lines ended by CRLF.
    text = raw[start:end].decode("utf-8").replace("\r\n", "\n") + "\n"
    return tz.tzical(io.StringIO(text)).get()


def occurrences(cal, zone, first_day, last_day):
    got = []
    window_start = datetime.datetime.combine(first_day, datetime.time(0), zone)
    window_end = datetime.datetime.combine(last_day, datetime.time(0), zone)
    for event in cal.walk("VEVENT"):
        start = event.decoded("DTSTART")
        end = event.decoded("DTEND")
        rule = event.get("RRULE")
        if rule is None or rule.to_ical() != b"FREQ=WEEKLY":
            sys.exit(f"FAIL: event {event.get('UID')} has RRULE {rule!r}, not FREQ=WEEKLY")
        # The reader's own zone for TZID may be the system's: the file's VTIMEZONE is applied to
        # the wall-clock times so that it is what the check measures.
        local_start = start.replace(tzinfo=None)
        length = end.replace(tzinfo=None) - local_start
        for wall in rrule.rrulestr("FREQ=WEEKLY", dtstart=local_start).between(
                window_start.replace(tzinfo=None) - datetime.timedelta(days=1),
                window_end.replace(tzinfo=None), inc=True):
            begin = wall.replace(tzinfo=zone)
            finish = (wall + length).replace(tzinfo=zone)
            if window_start <= begin < window_end:
                got.append((begin.astimezone(datetime.timezone.utc),
                            finish.astimezone(datetime.timezone.utc), str(event.get("SUMMARY"))))
    return sorted(got)


def main():
    path, zone_name, first, end, monday = sys.argv[1:6]
    raw = open(path, "rb").read()
    cal = icalendar.Calendar.from_ical(raw)
    zone = file_zone(raw)
    station = zoneinfo.ZoneInfo(zone_name)
    first_day = datetime.date.fromisoformat(monday)
    days = [first_day + datetime.timedelta(days=n) for n in range(7)]
    got = occurrences(cal, zone, days[0], days[-1] + datetime.timedelta(days=1))
    want = []
    for day in days:
        begin = datetime.datetime.combine(day, datetime.time(int(first)), station)
        # Wall-clock hours: the end is END:00 on that day whatever the offset did meanwhile.
        finish = datetime.datetime.combine(day, datetime.time(0)) + datetime.timedelta(hours=int(end))
        finish = finish.replace(tzinfo=station)
        want.append((begin.astimezone(datetime.timezone.utc),
                     finish.astimezone(datetime.timezone.utc)))
    got_times = [(b, f) for b, f, _ in got]
    if got_times != want:
        lines = [f"FAIL: {path} in {zone_name}, week of {monday}"]
        lines += ["  got  " + " - ".join(t.isoformat() for t in pair) for pair in got_times]
        lines += ["  want " + " - ".join(t.isoformat() for t in pair) for pair in want]
        sys.exit("\n".join(lines))
    print(f"ok: {len(got)} occurrences in {zone_name}, week of {monday}")


if __name__ == "__main__":
    main()
