"""Long calls answer signals: a handler that raises while a codec or digest
works through a large input ends the call with its exception, as it ends the
same loop in Python, instead of running once the whole input is done
(signal_support.py)."""

import pytest

from signal_support import run_interrupted

MIB = 1 << 20

SETUP = """
import cipherkit

class Int(int):
    # A key the interpreter mixes in step by step (not an exact int).
    pass

data = {data}
"""

# The module's base64 replaced by the C functions of binascii (its names may
# be rebound), so that no Python code runs inside auth_code once its cipher
# loop is done: such code would run the handler itself.
C_BASE64 = """
import binascii
cipherkit.base64 = SimpleNamespace(urlsafe_b64encode=binascii.b2a_base64,
                                   urlsafe_b64decode=binascii.a2b_base64)
"""


# Each input keeps the call busy for a tenth of a second or more, many times
# the timer's delay.
@pytest.mark.parametrize("data, call, function", [
    (f"'a' * {64 * MIB}", "cipherkit.xj_encrypt(data, 'key')", "xj_encrypt"),
    (f"bytes({64 * MIB})", "cipherkit.xj_encrypt(data, 'key')", "xj_encrypt"),
    (f"'a' * {64 * MIB}", "cipherkit.encryption(data)", "encryption"),
    (f"'a' * {4 * MIB}", "cipherkit.encryption(data, Int(90))", "encryption"),
    (f"'AB' * {64 * MIB}", "cipherkit.decryption(data)", "decryption"),
    (f"'AB' * {16 * MIB}", "cipherkit.decryption(data, Int(90))", "decryption"),
    (f"b'Bc' * {64 * MIB}", "cipherkit.decryption_usb(data)", "decryption_usb"),
    (f"'a' * {32 * MIB}", "cipherkit.auth_code(data, 'ENCODE', 'key')", "auth_code"),
    (f"'abcd' + 'a' * {64 * MIB}", "cipherkit.auth_code(data, 'DECODE', 'key')", "auth_code"),
], ids=["xj_encrypt-text", "xj_encrypt-bytes", "encryption", "encryption-int-subclass-key",
        "decryption", "decryption-int-subclass-key", "decryption_usb", "auth_code-encode",
        "auth_code-decode"])
def test_handler_exception_ends_a_long_call(data, call, function):
    setup = SETUP.format(data=data) + C_BASE64 * (function == "auth_code")
    assert run_interrupted(setup, call) == [f"raised in {function}"]


def test_handler_exception_ends_a_large_files_digest(tmp_path):
    # A sparse file: large to read, nothing on disk. The bytes the process
    # read (its I/O account) show how far the digest got.
    big = tmp_path / "big"
    size = 4 << 30
    with open(big, "wb") as f:
        f.truncate(size)
    read = "int(open('/proc/self/io').read().split('rchar: ')[1].split()[0])"
    raised, done = run_interrupted(
        f"import cipherkit\nbefore = {read}", f"cipherkit.Get_Md5_Of_File({str(big)!r})",
        after=f"print('read', {read} - before)")
    assert raised == "raised in Get_Md5_Of_File"
    assert int(done.split()[1]) < size // 16
