"""Plain-Python references: what the modules compute, written again apart
from them, for the tests to compare with, the benchmarks to time against and
the demo to play the login page with.

    rc4(data, key)                     the stream cipher under the Base64 wrappers
    letter_codec(data, key)            the letter codec's encoding of bytes
    usb_pairs(data)                    the pair form that decryption_usb reads
    auth_code_frame(encoded, key)      the enciphered frame of an auth_code text
    auth_code_steps(string, ...)       auth_code's steps under a given md5 and clock
    holiday_rows(holidayset)           decode_holiday's steps
    credential_text(username, ...)     the login page's credential text
    encrypt_field(token, text)         the login page's `encrypt_data` field
"""

import base64
import datetime
import hashlib
from urllib.parse import quote


def rc4(data: bytes, key: str) -> bytes:
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + ord(key[i % len(key)])) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for x in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(x ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def letter_codec(data: bytes, key: int) -> str:
    out = []
    for b in data:
        v = b ^ key
        out.append(chr(65 + v % 16) + chr(65 + v // 16))
    return "".join(out)


def usb_pairs(data: bytes) -> bytes:
    out = bytearray()
    for b in data:
        out += bytes([0x41 + (b >> 4), 0x61 + (b & 15)])
    return bytes(out)


def _md5_hex(data: bytes) -> str:
    return hashlib.md5(data).hexdigest()


def auth_code_frame(encoded: str, key: str) -> bytes:
    """An independent reading of an encoded text, for checking its frame."""
    digest = _md5_hex(key.encode("gb18030"))
    keya = _md5_hex(digest[:16].encode())
    cryptkey = keya + _md5_hex((keya + encoded[:4]).encode())
    return rc4(base64.urlsafe_b64decode(encoded[4:]), cryptkey)


def auth_code_steps(string, operation, key, md5, clock):
    """auth_code(string, operation, key) step by step, under the md5
    constructor `md5` and the clock `clock`, with no expiry: what a host that
    replaces the module's md5 or time gets."""
    def hexdigest(data):
        return md5(data).hexdigest()

    digest = hexdigest(key.encode("gb18030"))
    keya = hexdigest(digest[:16].encode("ascii"))
    keyb = hexdigest(digest[16:32].encode("ascii"))
    if operation == "DECODE":
        raw = string.encode("gb18030") if isinstance(string, str) else string
        keyc = raw[:4].decode("utf-8")
        cryptkey = keya + hexdigest((keya + keyc).encode("gb18030"))
        frame = rc4(base64.urlsafe_b64decode(raw[4:]), cryptkey)
        check = hexdigest(frame[26:] + keyb.encode("gb18030"))[:16]
        if frame[10:26].decode("utf-8") != check:
            return ""
        return frame[26:].decode("utf-8")
    keyc = hexdigest(str(clock()).encode("gb18030"))[-4:]
    cryptkey = keya + hexdigest((keya + keyc).encode("gb18030"))
    frame = "%010d" % 0 + hexdigest((string + keyb).encode("gb18030"))[:16] + string
    return keyc + base64.urlsafe_b64encode(rc4(frame.encode("latin-1"), cryptkey)).decode()


def holiday_rows(holidayset):
    rows, seen = "", []
    for entry in holidayset:
        start = entry.holiday.start_date
        for i in range(entry.holiday.duration_day):
            d = start + datetime.timedelta(i)
            key = d.year * 10000 + d.month * 100 + d.day
            if key in seen:
                continue
            seen.append(key)
            if rows:
                rows += "\r\n"
            rows += "Holiday=%d\tHolidayType=0\tLoop=2" % key
    return rows


def credential_text(username, password, login_user=None):
    """What the login page's script enciphers: the form's credentials."""
    text = f"username={quote(username, safe='')}&password={quote(password, safe='')}"
    if login_user is not None:
        text += f"&login_user={login_user}"
    return text


def encrypt_field(token, text):
    """The value of the posted field `encrypt_data` for the credential text
    `text` under the CSRF token `token`: RC4, standard Base64, quoted."""
    cipher = rc4(text.encode("utf-8"), token)
    return quote(base64.b64encode(cipher).decode("ascii"), safe="")
