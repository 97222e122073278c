"""Time stamps of the old device protocol and per-type support texts."""

import datetime


def OldEncodeTime(t):
    """Seconds since 2000-01-01 in the old protocol's calendar (31-day
    months, 12-month years). Takes a datetime or "YYYY-MM-DD HH:MM:SS"."""
    if isinstance(t, str):
        t = datetime.datetime.strptime(t, "%Y-%m-%d %H:%M:%S")
    days = ((t.year - 2000) * 12 + (t.month - 1)) * 31 + (t.day - 1)
    return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second


def getTypeSupport(support, bio_type):
    """A device's per-type support text holds one flag per biometric type
    number, separated by ":" ("0:1:0:0:0:0:0:0:1:1" supports types 1, 8, 9);
    true when the flag of `bio_type` is "1"."""
    flags = str(support).split(":")
    index = int(bio_type)
    return 0 <= index < len(flags) and flags[index].strip() == "1"
