// The keyed text cipher with an expiry stamp.
//
//   def auth_code(string='', operation='DECODE', key='', expiry=0) -> str
//
// Encoded text: a four-digit hex salt in clear, then URL-safe Base64 of the
// RC4-enciphered frame  stamp (10 digits) | check (16 hex) | data (UTF-8).
// Keys (all hex MD5 texts, derived on every call from `key` or _auth_key):
//   digest = md5(key.encode('gb18030'))
//   keya = md5(digest[:16]), keyb = md5(digest[16:])
//   cryptkey = keya + md5(keya + salt)            (64 characters)
//   check = md5(data + keyb)[:16]
// Decoding returns the data only when the check matches and the stamp is
// either ten zeros or still in the future; otherwise the empty text.
#include "cipherkit.h"

#include <string>
#include <vector>

namespace cipherkit {

namespace {

constexpr Py_ssize_t salt_length = 4;
constexpr Py_ssize_t stamp_length = 10;
constexpr Py_ssize_t check_length = 16;
constexpr Py_ssize_t data_offset = stamp_length + check_length;

// What a host-replaceable service of the namespace (md5, base64) answered,
// checked before its characters or bytes are read directly.
pyrt::Ref checked(pyrt::Ref value, bool (*is)(PyObject*), const char* what, const char* type)
{
    if (!is(value.get()))
        pyrt::raise(PyExc_TypeError, "%s returned %.200s, not %s", what,
                    Py_TYPE(value.get())->tp_name, type);
    return value;
}

bool is_text(PyObject* o) { return PyUnicode_Check(o); }
bool is_bytes(PyObject* o) { return PyBytes_Check(o); }

struct Hasher {
    pyrt::Ref md5;  // the module's md5 constructor

    // hex MD5 of bytes, as a str
    pyrt::Ref hex(pyrt::Handle data) const
    {
        return checked(md5(data).method("hexdigest"), is_text, "hexdigest()", "str");
    }
    // hex MD5 of a text's GB18030 bytes
    pyrt::Ref hex_text(pyrt::Handle text) const
    {
        return hex(pyrt::Ref::steal(PyUnicode_AsEncodedString(text.get(), "gb18030", "strict")));
    }
};

pyrt::Ref ascii_bytes(pyrt::Handle str, Py_ssize_t start, Py_ssize_t end)
{
    pyrt::Ref part = pyrt::Ref::steal(PyUnicode_Substring(str.get(), start, end));
    return pyrt::Ref::steal(PyUnicode_AsASCIIString(part.get()));
}

// RC4 of `in` under the 64 ASCII characters of cryptkey.
pyrt::Ref keystream(pyrt::Handle cryptkey, const uint8_t* in, Py_ssize_t n)
{
    std::string_view key = pyrt::utf8(cryptkey.get());
    pyrt::Ref out = pyrt::Ref::steal(PyBytes_FromStringAndSize(nullptr, n));
    rc4({reinterpret_cast<const uint8_t*>(key.data()), key.size()},
        {in, size_t(n)}, reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(out.get())));
    return out;
}

bool equal_in_constant_time(const char* a, const char* b, size_t n)
{
    unsigned char diff = 0;
    for (size_t i = 0; i < n; i++)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

pyrt::Ref encode(pyrt::Frame& f, const Hasher& h, pyrt::Handle data, pyrt::Handle expiry,
                 pyrt::Handle keya, pyrt::Handle keyb)
{
    pyrt::Ref clock = f.global("time");
    pyrt::Ref now_text = pyrt::Ref::steal(PyObject_Str(clock().get()));
    pyrt::Ref salt_hex = h.hex_text(now_text);
    pyrt::Ref salt = pyrt::Ref::steal(PyUnicode_Substring(salt_hex.get(), 32 - salt_length, 32));
    pyrt::Ref cryptkey = pyrt::Ref::steal(
        PyUnicode_Concat(keya.get(), h.hex_text(pyrt::Ref::steal(
                                                    PyUnicode_Concat(keya.get(), salt.get())))
                                         .get()));

    // "%010d" of the expiry instant, or of the false value itself.
    pyrt::Ref instant = expiry.truth()
                            ? pyrt::Ref::steal(PyNumber_Add(expiry.get(), clock().get()))
                            : pyrt::Ref::borrow(expiry.get());
    pyrt::Ref stamp = pyrt::Ref::steal(PyNumber_Remainder(pyrt::object("%010d").get(), instant.get()));

    // data + keyb: the interpreter's own TypeError for data that is not a text.
    pyrt::Ref checked_text = pyrt::Ref::steal(PyNumber_Add(data.get(), keyb.get()));
    pyrt::Ref check =
        pyrt::Ref::steal(PyUnicode_Substring(h.hex(pyrt::Ref::steal(PyUnicode_AsUTF8String(
                                                 checked_text.get())))
                                                 .get(),
                                             0, check_length));

    std::string_view stamp_utf8 = pyrt::utf8(stamp.get());
    std::string_view check_utf8 = pyrt::utf8(check.get());
    std::string_view data_utf8 = pyrt::utf8(data.get());
    std::string frame;
    frame.reserve(stamp_utf8.size() + check_utf8.size() + data_utf8.size());
    frame.append(stamp_utf8).append(check_utf8).append(data_utf8);

    pyrt::Ref cipher = keystream(cryptkey, reinterpret_cast<const uint8_t*>(frame.data()),
                                 Py_ssize_t(frame.size()));
    pyrt::Ref body = checked(f.global("base64").method("urlsafe_b64encode", cipher), is_bytes,
                             "urlsafe_b64encode()", "bytes");
    pyrt::Ref body_text = pyrt::Ref::steal(
        PyUnicode_DecodeUTF8(PyBytes_AS_STRING(body.get()), PyBytes_GET_SIZE(body.get()), "strict"));
    return pyrt::Ref::steal(PyUnicode_Concat(salt.get(), body_text.get()));
}

pyrt::Ref decode(pyrt::Frame& f, const Hasher& h, pyrt::Handle string, pyrt::Handle keya,
                 pyrt::Handle keyb)
{
    pyrt::Ref encoded = PyUnicode_Check(string.get())
                            ? pyrt::Ref::steal(PyUnicode_AsEncodedString(string.get(), "gb18030",
                                                                         "strict"))
                            : pyrt::Ref::borrow(string.get());
    pyrt::Ref head = pyrt::Ref::steal(PySequence_GetSlice(encoded.get(), 0, salt_length));
    pyrt::Ref salt = head.method("decode", "utf-8");
    pyrt::Ref cryptkey = pyrt::Ref::steal(
        PyUnicode_Concat(keya.get(), h.hex_text(pyrt::Ref::steal(
                                                    PyUnicode_Concat(keya.get(), salt.get())))
                                         .get()));

    pyrt::Ref rest = pyrt::Ref::steal(PySequence_GetSlice(encoded.get(), salt_length, PY_SSIZE_T_MAX));
    pyrt::Ref cipher = checked(f.global("base64").method("urlsafe_b64decode", rest), is_bytes,
                               "urlsafe_b64decode()", "bytes");
    pyrt::Ref frame = keystream(cryptkey, reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(cipher.get())),
                                PyBytes_GET_SIZE(cipher.get()));
    const char* bytes = PyBytes_AS_STRING(frame.get());
    Py_ssize_t n = PyBytes_GET_SIZE(frame.get());

    // The check field is read as UTF-8 first: a frame deciphered under the
    // wrong key fails here with UnicodeDecodeError.
    Py_ssize_t check_end = n < data_offset ? n : data_offset;
    Py_ssize_t check_start = n < stamp_length ? n : stamp_length;
    pyrt::Ref check = pyrt::Ref::steal(
        PyUnicode_DecodeUTF8(bytes + check_start, check_end - check_start, "strict"));

    Py_ssize_t data_start = n < data_offset ? n : data_offset;
    std::string checked(bytes + data_start, size_t(n - data_start));
    checked.append(pyrt::utf8(keyb.get()));
    pyrt::Ref expected_hex = h.hex(pyrt::Ref::steal(
        PyBytes_FromStringAndSize(checked.data(), Py_ssize_t(checked.size()))));
    Py_ssize_t expected_length = 0;
    const char* expected = PyUnicode_AsUTF8AndSize(expected_hex.get(), &expected_length);
    if (!expected)
        pyrt::raise();
    // A digest shorter than the check field matches no check.
    if (check_end - check_start != check_length || expected_length < check_length ||
        !equal_in_constant_time(bytes + check_start, expected, check_length))
        return pyrt::object("");

    // A stamp other than ten zeros is an expiry instant: refuse the text
    // once it has passed.
    std::string_view stamp(bytes, stamp_length);
    if (stamp != "0000000000") {
        long long instant = 0;
        for (char c : stamp) {
            if (c < '0' || c > '9')
                return pyrt::object("");
            instant = instant * 10 + (c - '0');
        }
        double now = PyFloat_AsDouble(f.global("time")().get());
        if (now == -1.0 && PyErr_Occurred())
            pyrt::raise();
        if (double(instant) <= now)
            return pyrt::object("");
    }
    return pyrt::Ref::steal(PyUnicode_DecodeUTF8(bytes + data_offset, n - data_offset, "strict"));
}

pyrt::Ref auth_code(pyrt::Frame& f)
{
    pyrt::Handle string = f[0], operation = f[1], key = f[2], expiry = f[3];

    pyrt::Ref key_text;
    if (key.truth()) {
        key_text = pyrt::Ref::borrow(key.get());
    }
    else {
        key_text = f.global("_auth_key");
        if (key_text.is_none())
            pyrt::raise(PyExc_RuntimeError,
                        "auth_code() needs a key: set CIPHERKIT_AUTH_KEY (23 ASCII letters and "
                        "digits) or pass key");
    }
    Hasher h{f.global("md5")};
    // key.encode('gb18030'): AttributeError for a key that is not a text.
    pyrt::Ref key_bytes = key_text.method("encode", "gb18030");
    pyrt::Ref digest = h.hex(key_bytes);
    pyrt::Ref keya = h.hex(ascii_bytes(digest, 0, 16));
    pyrt::Ref keyb = h.hex(ascii_bytes(digest, 16, 32));

    bool decoding = operation.eq("DECODE");
    if (decoding)
        return decode(f, h, string, keya, keyb);
    return encode(f, h, string, expiry, keya, keyb);
}

const pyrt::FunctionDef functions[] = {
    {"auth_code", "string='', operation='DECODE', key='', expiry=0", auth_code,
     "Encode a text under a key (operation other than 'DECODE'), or decode one."},
};

}  // namespace

const std::span<const pyrt::FunctionDef> authcode_functions = functions;

}  // namespace cipherkit
