"""Helpers of the stand-in host that the extension modules import by name.

Each helper group has its own section; keep additions in their section."""

import datetime
import os

from django.conf import settings

# ---------------------------------------------------------------------------
# Device helpers: the command store and what the device hub is told.

# Notices given to the host, in call order (a real host would act on them).
has_cmd_notices = []  # device ids told by deviceHasCmd
left_devices = []  # (pin, serial) pairs told by delEmpInDevice


def _terminal_for(key):
    from mysite.devhub.models import Terminal

    if isinstance(key, str):
        return Terminal.objects.filter(sn=key).first()
    if isinstance(key, int) and not isinstance(key, bool):
        return Terminal.objects.filter(pk=key).first()
    return None


def _command_time(value):
    if isinstance(value, datetime.datetime):
        return value
    if isinstance(value, str) and value:
        return datetime.datetime.strptime(value, "%Y-%m-%d %H:%M:%S")
    return None


def _store(key, text, cmdTime):
    from mysite.devhub.models import TerminalCommand

    TerminalCommand.objects.create(
        terminal=_terminal_for(key),
        device_key=str(key),
        content=str(text),
        commit_time=datetime.datetime.now(),
        cmd_time=_command_time(cmdTime),
    )


def saveCmd(key, text, cmdTime=None, immediate=False, active_async=False, notify=True,
            batch_cmds=None):
    """Stores `text` as one command for the device that `key` names (its
    `pk`, or its serial number when the key is a text). A hand-over of
    `batch_cmds` stores each [key, text] pair in list order; its own empty
    text is no command."""
    if batch_cmds is not None:
        for pair_key, pair_text in batch_cmds:
            _store(pair_key, pair_text, cmdTime)
        if not text:
            return
    _store(key, text, cmdTime)


def deviceHasCmd(dev_id):
    """Notice that the device with this id has new commands waiting."""
    has_cmd_notices.append(dev_id)


def _version(text):
    parts = []
    for piece in str(text).split("."):
        digits = "".join(ch for ch in piece if ch.isdigit())
        parts.append(int(digits) if digits else 0)
    return tuple(parts)


def DevIdentity_ex(push_ver, min_ver):
    """True when a device of push protocol version `push_ver` is at least
    `min_ver` and so takes the newer command forms."""
    if not push_ver:
        return False
    return _version(push_ver) >= _version(min_ver)


def delEmpInDevice(pin, sn):
    """Records that the user with this PIN left the device `sn`."""
    left_devices.append((pin, sn))


def store_path(kind):
    """The folder where files of one kind ("biophoto", ...) are kept."""
    return os.path.join(settings.ADDITION_FILE_ROOT, kind)


def tempFile(name):
    """A path for a scratch file under the host's file root."""
    folder = os.path.join(settings.ADDITION_FILE_ROOT, "tmp")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, os.path.basename(name))


# ---------------------------------------------------------------------------
# Web helpers of the sign-in views: JSON answers, form-like texts, cookies.


def getJSResponse(data):
    """The JSON response of the web views: `data` as a JSON object."""
    from django.http import JsonResponse

    return JsonResponse(data)


def lineToDict(line, splitfmt="&"):
    """A dictionary of the name=value pairs in `line`, pairs separated by
    `splitfmt`. A value runs from the first "=" on and is left as it is; a
    pair without "=" has the empty value; empty pairs are skipped."""
    result = {}
    for pair in line.split(splitfmt):
        if not pair:
            continue
        name, _, value = pair.partition("=")
        result[name] = value
    return result


def set_cookie(response, key, value, max_age=365 * 24 * 3600):
    """Puts a site-wide cookie on `response` (for a year by default)."""
    response.set_cookie(
        key,
        value,
        max_age=max_age,
        path="/",
        secure=settings.SESSION_COOKIE_SECURE,
        samesite="Lax",
    )


# ---------------------------------------------------------------------------
# Personnel sync: how push devices take card numbers.


def getNormalCard(card):
    """A card number as push devices take it: a card of decimal digits
    without its leading zeros; "" (no card) for a zero card or anything that
    is not a plain number."""
    card = str(card).strip()
    if not (card.isascii() and card.isdigit()):
        return ""
    value = int(card)
    return str(value) if value else ""
