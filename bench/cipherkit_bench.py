"""cipherkit against plain Python doing the same work, in one run.

- call overhead: a cipherkit function that returns at once on false input
  (decryption_usb(b"")) against a Python def of the same shape;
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
from common import best, report  # noqa: E402
from test_cipherkit_rc4 import reference_rc4  # noqa: E402  (the tests' plain-Python RC4)

import cipherkit  # noqa: E402


def py_decryption_usb(s):
    if not s:
        return ""
    return None


def py_encryption(s, key=90):
    if not s:
        return ""
    return None


def per_call(fn, *args, n=500_000):
    # Both sides are called through a local name, so only the call differs.
    def loop():
        f = fn
        for _ in range(n):
            f(*args)
    return best(loop) / n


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
    print("cipherkit")
    ours = per_call(cipherkit.decryption_usb, b"")
    base = per_call(py_decryption_usb, b"")
    report("call overhead, all arguments given: decryption_usb(b'')", ours, base)
    ours = per_call(cipherkit.encryption, b"")
    base = per_call(py_encryption, b"")
    report("call overhead, one default filled: encryption(b'')", ours, base)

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
    ours = best(lambda: cipherkit.xjDecrypt(sealed, token), number=200)
    base = best(lambda: py_xjDecrypt(sealed, token), number=20)
    report("xjDecrypt, 1 KiB vs plain-Python RC4", ours, base)


if __name__ == "__main__":
    main()
