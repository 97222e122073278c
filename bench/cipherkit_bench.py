"""cipherkit against plain Python doing the same work, in one run.

- call overhead: a cipherkit function that returns at once on false input
  (decryption_usb(b""), encryption("")) against a Python def of the same
  signature and shape, called the same way from the same loop: all
  arguments given, a default filled, a keyword argument, both by position;
- Get_Md5_Of_File on a 64 MiB file against hashlib.md5 over the same reads;
- xjDecrypt of 1 KiB against a plain-Python RC4 after base64 decoding.
"""

import base64
import hashlib
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from common import best, heading, report, side_by_side  # noqa: E402
from test_cipherkit_rc4 import reference_rc4  # noqa: E402  (the tests' plain-Python RC4)

import cipherkit  # noqa: E402

LEGEND = (
    ("call overhead", "a Python def with the same signature, called the same way from the same loop"),
    ("Get_Md5_Of_File", "hashlib.md5 over the same 8 KiB reads, in Python"),
    ("xjDecrypt", "base64 decoding and RC4 in plain Python"),
)

CALLS = 100_000


def py_decryption_usb(s):
    if not s:
        return ""
    return None


def py_encryption(s, key=90):
    if not s:
        return ""
    return None


def per_call(ours, baseline, *args):
    """Both sides are called through a local name from the same loop, so
    only the function called differs."""
    def loop(fn):
        def run():
            f = fn
            for _ in range(CALLS):
                f(*args)
        return run
    return [t / CALLS for t in side_by_side(loop(ours), loop(baseline), rounds=9)]


def per_call_written(ours, baseline):
    """The calls as written in source, with their argument in place, one
    loop per way of calling: a keyword argument, both by position."""
    def keyword(fn):
        def run():
            f = fn
            for _ in range(CALLS):
                f("", key=77)
        return run

    def positional(fn):
        def run():
            f = fn
            for _ in range(CALLS):
                f("", 77)
        return run

    for make in (keyword, positional):
        yield [t / CALLS for t in side_by_side(make(ours), make(baseline), rounds=9)]


def py_md5_file(filename):
    if not os.path.isfile(filename):
        return None
    m = hashlib.md5()
    with open(filename, "rb") as f:
        while True:
            data = f.read(8096)
            if not data:
                break
            m.update(data)
    return m.hexdigest()


def py_xjDecrypt(buffer, key):
    return reference_rc4(base64.b64decode(buffer), key)


def main():
    heading("cipherkit")
    report("call overhead, all arguments given: decryption_usb(b'')",
           *per_call(cipherkit.decryption_usb, py_decryption_usb, b""))
    report("call overhead, one default filled: encryption(b'')",
           *per_call(cipherkit.encryption, py_encryption, b""))
    assert cipherkit.encryption("", key=77) == py_encryption("", key=77)
    by_keyword, by_position = per_call_written(cipherkit.encryption, py_encryption)
    report("call overhead, with a keyword: encryption('', key=77)", *by_keyword, target=1.0)
    report("call overhead, by position: encryption('', 77)", *by_position, target=1.0)

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "big.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(64 * 1024 * 1024))
        ours = best(lambda: cipherkit.Get_Md5_Of_File(path), rounds=3)
        base = best(lambda: py_md5_file(path), rounds=3)
        assert cipherkit.Get_Md5_Of_File(path) == py_md5_file(path)
        report("Get_Md5_Of_File, 64 MiB vs hashlib.md5 in Python", ours, base)

    token = "a-csrf-token-of-some-length"
    sealed = base64.b64encode(os.urandom(1024)).decode()
    assert cipherkit.xjDecrypt(sealed, token) == py_xjDecrypt(sealed, token)
    ours, base = side_by_side(lambda: cipherkit.xjDecrypt(sealed, token),
                              lambda: py_xjDecrypt(sealed, token))
    report("xjDecrypt, 1 KiB vs plain-Python RC4", ours, base)


if __name__ == "__main__":
    main()
