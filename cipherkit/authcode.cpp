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
pyrt::Ref checked(pyrt::Ref value, bool (*is)(pyrt::Handle), const char* what, const char* type)
{
    if (!is(value))
        throw pyrt::TypeError("%s returned %.200s, not %s", what, pyrt::type_name(value), type);
    return value;
}

struct Hasher {
    pyrt::Ref md5;  // the module's md5 constructor

    // md5(data).hexdigest(), a str
    pyrt::Ref hex(pyrt::Handle data) const
    {
        return checked(md5(data).method("hexdigest"), pyrt::is_str, "hexdigest()", "str");
    }
    // md5(text.encode("gb18030")).hexdigest()
    pyrt::Ref hex_text(pyrt::Handle text) const { return hex(text.method("encode", "gb18030")); }
};

// RC4 of `in` under cryptkey, written straight into a new bytes object (a
// buffer). The key is read as the schedule reads it: character codes taken
// modulo its length, which is 64 for the digests of hashlib's md5 but
// whatever a replaced md5 answers makes it (an empty key is the
// ZeroDivisionError of that modulo, before any byte is enciphered).
pyrt::Ref keystream(pyrt::Handle cryptkey, const uint8_t* in, Py_ssize_t n)
{
    std::vector<uint8_t> key = rc4_key(cryptkey);
    pyrt::NewBytes out{size_t(n)};
    rc4(key, {in, size_t(n)}, out.data());
    return std::move(out).take();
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
    pyrt::Ref now_text = pyrt::str(clock());
    // The digest's last four characters, however long a replaced md5 makes it.
    pyrt::Ref salt = h.hex_text(now_text).item(pyrt::slice(-salt_length, nullptr));
    pyrt::Ref cryptkey = keya + h.hex_text(keya + salt);

    // "%010d" of the expiry instant, or of the false value itself.
    pyrt::Ref instant = expiry.truth() ? expiry + clock() : pyrt::object(expiry);
    pyrt::Ref stamp = "%010d" % instant;

    // data + keyb: the interpreter's own TypeError for data that is not a text.
    pyrt::Ref check_hex = h.hex((data + keyb).method("encode", "utf-8"));
    pyrt::Ref check = check_hex.item(pyrt::slice(0, check_length));

    std::string_view stamp_utf8 = pyrt::utf8(stamp);
    std::string_view check_utf8 = pyrt::utf8(check);
    std::string_view data_utf8 = pyrt::utf8(data);
    std::string frame;
    frame.reserve(stamp_utf8.size() + check_utf8.size() + data_utf8.size());
    frame.append(stamp_utf8).append(check_utf8).append(data_utf8);

    pyrt::Ref cipher = keystream(cryptkey, reinterpret_cast<const uint8_t*>(frame.data()),
                                 Py_ssize_t(frame.size()));
    pyrt::Ref body = checked(f.global("base64").method("urlsafe_b64encode", cipher), pyrt::is_bytes,
                             "urlsafe_b64encode()", "bytes");
    return salt + body.method("decode", "utf-8");
}

pyrt::Ref decode(pyrt::Frame& f, const Hasher& h, pyrt::Handle string, pyrt::Handle keya,
                 pyrt::Handle keyb)
{
    pyrt::Ref encoded =
        pyrt::Str::is(string) ? string.method("encode", "gb18030") : pyrt::object(string);
    pyrt::Ref salt = encoded.item(pyrt::slice(0, salt_length)).method("decode", "utf-8");
    pyrt::Ref cryptkey = keya + h.hex_text(keya + salt);

    pyrt::Ref rest = encoded.item(pyrt::slice(salt_length, PY_SSIZE_T_MAX));
    pyrt::Ref cipher = checked(f.global("base64").method("urlsafe_b64decode", rest), pyrt::is_bytes,
                               "urlsafe_b64decode()", "bytes");
    // The deciphered frame is read where it lies (a buffer).
    pyrt::BytesView ciphered(cipher);
    pyrt::Ref frame = keystream(cryptkey, ciphered.bytes(), Py_ssize_t(ciphered.size()));
    pyrt::BytesView deciphered(frame);
    const char* bytes = deciphered.data();
    Py_ssize_t n = Py_ssize_t(deciphered.size());

    // The check field is read as UTF-8 first: a frame deciphered under the
    // wrong key fails here with UnicodeDecodeError.
    Py_ssize_t check_end = n < data_offset ? n : data_offset;
    Py_ssize_t check_start = n < stamp_length ? n : stamp_length;
    pyrt::Ref check =
        pyrt::object(std::string_view(bytes + check_start, size_t(check_end - check_start)));

    Py_ssize_t data_start = n < data_offset ? n : data_offset;
    std::string checked(bytes + data_start, size_t(n - data_start));
    checked.append(pyrt::utf8(keyb));
    // The digest's first 16 characters; the check field's text equals them
    // exactly when their UTF-8 forms are its 16 bytes (a shorter digest, or
    // one of characters outside ASCII from a replaced md5, matches no check).
    pyrt::Ref expected_hex = h.hex(pyrt::bytes(checked)).item(pyrt::slice(0, check_length));
    std::string_view expected = pyrt::utf8(expected_hex);
    if (check_end - check_start != check_length || expected.size() != size_t(check_length) ||
        !equal_in_constant_time(bytes + check_start, expected.data(), check_length))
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
        if (instant <= f.call("time"))
            return pyrt::object("");
    }
    return pyrt::object(std::string_view(bytes + data_offset, size_t(n - data_offset)));
}

pyrt::Ref auth_code(pyrt::Frame& f, PYRT_ARG(string), PYRT_ARG(operation), PYRT_ARG(key),
                    PYRT_ARG(expiry))
{
    pyrt::Ref key_text;
    if (key.truth()) {
        key_text = pyrt::object(key);
    }
    else {
        key_text = f.global("_auth_key");
        if (key_text.is_none())
            throw pyrt::RuntimeError(
                "auth_code() needs a key: set CIPHERKIT_AUTH_KEY (23 ASCII letters and "
                "digits) or pass key");
    }
    Hasher h{f.global("md5")};
    // key.encode('gb18030'): AttributeError for a key that is not a text.
    pyrt::Ref key_bytes = key_text.method("encode", "gb18030");
    pyrt::Ref digest = h.hex(key_bytes);
    pyrt::Ref keya = h.hex(digest.item(pyrt::slice(0, 16)).method("encode", "ascii"));
    pyrt::Ref keyb = h.hex(digest.item(pyrt::slice(16, 32)).method("encode", "ascii"));

    if (operation == "DECODE")
        return decode(f, h, string, keya, keyb);
    return encode(f, h, string, expiry, keya, keyb);
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"auth_code", "string='', operation='DECODE', key='', expiry=0", auth_code>(
        "Encode a text under a key (operation other than 'DECODE'), or decode one."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> authcode_functions = functions;

}  // namespace cipherkit
