// cipherkit: ciphers and digests for the host application.
//
//   from hashlib import md5
//   import base64
//   from time import time
//   import datetime, binascii, os, sys, hashlib, platform
//
//   _auth_key = <CIPHERKIT_AUTH_KEY, 23 ASCII letters and digits, else None>
//
//   def auth_code(string='', operation='DECODE', key='', expiry=0) -> str
//   def xj_encrypt(data, key) -> bytes
//   def xjEncrypt(buffer, key) -> bytes
//   def xjDecrypt(buffer, key) -> bytes
//   def xjURLDecrypt(buffer, key) -> bytes
//   def bufferDecrypt(EncryData, SN) -> bytes
//   def Get_Md5_Of_String(src, /) -> str
//   def Get_Md5_Of_File(filename, /) -> str | None
//   def encryption(s, key=DEFAULT_KEY) -> str
//   def decryption(s, key=DEFAULT_KEY) -> str | None
//   def decryption_usb(s, /) -> str | None
//   def get_login(realm, username, may_save) -> (True, user, password, False)
//
// The module has no __all__: a star import passes on every name above but
// _auth_key. Functions read the names above from the module namespace when
// they run, so a host that reassigns one changes the next call.
#include "cipherkit.h"

#include <cctype>

namespace {

constexpr const char auth_key_variable[] = "CIPHERKIT_AUTH_KEY";

// The default key of auth_code comes from the deployment, never from the
// code: 23 ASCII letters and digits, or None when unset or malformed.
pyrt::Ref read_auth_key()
{
    pyrt::Ref environ = pyrt::import_from("os", "environ");
    pyrt::Ref value = environ.method("get", auth_key_variable);
    if (!pyrt::Str::is(value))
        return pyrt::Ref::none();
    pyrt::Str key = pyrt::Str::of(value, auth_key_variable);
    if (key.size() != 23)
        return pyrt::Ref::none();
    for (Py_ssize_t i = 0; i < 23; i++) {
        char32_t c = key[i];
        if (c >= 0x80 || !std::isalnum(int(c)))
            return pyrt::Ref::none();
    }
    return value;
}

// Credentials of the version-control client, read from the environment at
// each call; never printed or kept.
pyrt::Ref get_login(pyrt::Frame& f, pyrt::Handle /*realm*/, pyrt::Handle /*username*/,
                    pyrt::Handle /*may_save*/)
{
    pyrt::Ref environ = f.global("os").attr("environ");
    pyrt::Ref user = environ.method("get", "CIPHERKIT_VCS_USERNAME");
    pyrt::Ref password = environ.method("get", "CIPHERKIT_VCS_PASSWORD");
    if (user.is_none() || password.is_none())
        return pyrt::tuple({false, "", "", false});
    return pyrt::tuple({true, user, password, false});
}

constinit const pyrt::FunctionDef login_functions[] = {
    {"get_login", "realm, username, may_save", pyrt::body<get_login>,
     "Credentials callback: (True, user name, password, False) from the environment."},
};

void fill(pyrt::ModuleBuilder& m)
{
    m.import_from("hashlib", "md5");
    m.import("base64");
    m.import_from("time", "time");
    m.import("datetime");
    m.import("binascii");
    m.import("os");
    m.import("sys");
    m.import("hashlib");
    m.import("platform");

    m.bind("_auth_key", read_auth_key());

    m.def(cipherkit::authcode_functions);
    m.def(cipherkit::rc4_functions);
    m.def(cipherkit::digest_functions);
    m.def(cipherkit::lettercodec_functions);
    m.def(login_functions);
}

}  // namespace

PYRT_MODULE(cipherkit, "Ciphers and digests of the host application.", fill)
