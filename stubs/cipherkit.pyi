# Type stubs of the cipherkit extension module: RC4 with Base64 wrappers, the
# keyed text cipher, the letter codec and pair decoder, MD5 digests and the
# credentials callback.
#
# The standard modules that cipherkit binds at import (and that a star import
# of it therefore brings along) are listed as re-exports.

import base64 as base64
import binascii as binascii
import datetime as datetime
import hashlib as hashlib
import os as os
import platform as platform
import sys as sys
from hashlib import md5 as md5
from time import time as time

from _typeshed import ReadableBuffer, StrOrBytesPath

# The default key of auth_code, from CIPHERKIT_AUTH_KEY; None when unset or
# malformed.
_auth_key: str | None

# string: the text to encode, or the encoded text (a str, or bytes used as
# they are) to decode; key: any false value means the default key _auth_key;
# expiry: the lifetime in seconds (an int or a float), read by encoding only.
def auth_code(string: str | bytes = "", operation: str = "DECODE", key: str | None = "", expiry: float = 0) -> str: ...
# RC4 keys are texts: each character's code point (modulo 256) is a key byte.
def xj_encrypt(data: str | ReadableBuffer, key: str) -> bytes: ...
def xjEncrypt(buffer: str | ReadableBuffer, key: str) -> bytes: ...
def xjDecrypt(buffer: str | ReadableBuffer, key: str) -> bytes: ...
def xjURLDecrypt(buffer: str | ReadableBuffer, key: str) -> bytes: ...
def bufferDecrypt(EncryData: str | ReadableBuffer, SN: ReadableBuffer) -> bytes: ...
def Get_Md5_Of_String(src: ReadableBuffer, /) -> str: ...
def Get_Md5_Of_File(filename: StrOrBytesPath, /) -> str | None: ...
# The letter codec works on texts: bytes would be coded as their printed form
# (b'...').
def encryption(s: str | None, key: int = 90) -> str: ...
def decryption(s: str | None, key: int = 90) -> str | None: ...
def decryption_usb(s: ReadableBuffer | None, /) -> str | None: ...
def get_login(realm: object, username: object, may_save: object) -> tuple[bool, str, str, bool]: ...
