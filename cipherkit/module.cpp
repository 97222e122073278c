// cipherkit: ciphers and digests for the host application.
//
//   from hashlib import md5
//   import base64
//   from time import time
//   import datetime, binascii, os, sys, hashlib, platform
//
//   _auth_key = <CIPHERKIT_AUTH_KEY, 23 ASCII letters and digits, else None>
//
//   # then the functions of each source's table, in the order fill hands
//   # the tables over:
//   #   authcode.cpp      the keyed text cipher with an expiry stamp
//   #   rc4.cpp           RC4 and its Base64 wrappers
//   #   digest.cpp        MD5 digests of byte strings and files
//   #   lettercodec.cpp   the letter codec and the pair decoder
//   #   module.cpp        the credentials callback
//
// The parameter lists are those of stubs/cipherkit.pyi. The module has no
// __all__: a star import passes on every name but _auth_key. Functions read
// the names above from the module namespace when they run, so a host that
// reassigns one changes the next call.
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
pyrt::Ref get_login(pyrt::Frame& f, pyrt::Arg<"realm">, pyrt::Arg<"username">,
                    pyrt::Arg<"may_save">)
{
    pyrt::Ref environ = f.global("os").attr("environ");
    pyrt::Ref user = environ.method("get", "CIPHERKIT_VCS_USERNAME");
    pyrt::Ref password = environ.method("get", "CIPHERKIT_VCS_PASSWORD");
    if (user.is_none() || password.is_none())
        return pyrt::tuple({false, "", "", false});
    return pyrt::tuple({true, user, password, false});
}

constinit const pyrt::FunctionDef login_functions[] = {
    pyrt::def<"get_login", "realm, username, may_save", get_login>(
        "Credentials callback: (True, user name, password, False) from the environment."),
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
