// RC4 and its Base64 wrappers.
//
//   def xj_encrypt(data, key) -> bytes          RC4 of a text or byte string
//   def xjEncrypt(buffer, key) -> bytes         base64.b64encode(xj_encrypt(buffer, key))
//   def xjDecrypt(buffer, key) -> bytes         xj_encrypt(base64.b64decode(buffer), key)
//   def xjURLDecrypt(buffer, key) -> bytes      the same with base64.urlsafe_b64decode
//   def bufferDecrypt(EncryData, SN) -> bytes   xjDecrypt under md5(SN).hexdigest()
//
// Key characters enter the schedule as their code points modulo 256; text
// data enters as code points and each output byte is written as Latin-1,
// so a character above U+00FF cannot be enciphered.
#include "cipherkit.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

namespace cipherkit {

Rc4::Rc4(std::span<const uint8_t> key) noexcept
{
    std::iota(s_.begin(), s_.end(), uint8_t(0));
    unsigned j = 0;
    for (unsigned i = 0; i < 256; i++) {
        j = (j + s_[i] + key[i % key.size()]) & 0xFF;
        std::swap(s_[i], s_[j]);
    }
}

void Rc4::apply(const uint8_t* in, size_t n, uint8_t* out) noexcept
{
    // The indices in locals, so the loop keeps them in registers.
    unsigned a = i_;
    unsigned j = j_;
    for (size_t k = 0; k < n; k++) {
        a = (a + 1) & 0xFF;
        j = (j + s_[a]) & 0xFF;
        std::swap(s_[a], s_[j]);
        out[k] = in[k] ^ s_[(s_[a] + s_[j]) & 0xFF];
    }
    i_ = a;
    j_ = j;
}

void rc4(std::span<const uint8_t> key, std::span<const uint8_t> in, uint8_t* out)
{
    Rc4 cipher(key);
    pyrt::in_slices(in.size(), [&](size_t begin, size_t end) {
        cipher.apply(in.data() + begin, end - begin, out + begin);
    });
}

namespace {

// The key as the schedule reads it: ord(key[i % len(key)]) for i in
// range(256), so only the first min(len(key), 256) positions count. len() is
// the key's own answer, which a text subclass may make larger than the text:
// a position past the characters held raises IndexError, as indexing the text
// would, and is never read. Errors as the schedule meets them: a key without
// a length, an empty one (the index is taken modulo its length), then one
// whose elements are not characters.
std::vector<uint8_t> key_bytes(pyrt::Handle key)
{
    Py_ssize_t n = key.len();
    if (n == 0)
        throw pyrt::ZeroDivisionError("integer modulo by zero");
    if (!pyrt::Str::is(key)) {
        pyrt::Ref first = key.item(Py_ssize_t(0));
        throw pyrt::TypeError("ord() expected string of length 1, but %.200s found",
                              pyrt::type_name(first));
    }
    pyrt::Str text = pyrt::Str::of(key, "key");
    Py_ssize_t used = n < 256 ? n : 256;
    std::vector<uint8_t> out(static_cast<size_t>(used));
    for (Py_ssize_t i = 0; i < used; i++) {
        if (i >= text.size())
            throw pyrt::IndexError("string index out of range");
        out[size_t(i)] = uint8_t(text[i] & 0xFF);
    }
    return out;
}

}  // namespace

// The same for auth_code's key; xj_encrypt keeps the schedule's reading
// local to this source, where it is inlined into the cipher's call.
std::vector<uint8_t> rc4_key(pyrt::Handle key)
{
    return key_bytes(key);
}

namespace {

// The Latin-1 encoding of the one character `ch` (above U+00FF), the step
// that writes an output byte, taken for its error alone: the codec's own
// UnicodeEncodeError.
[[noreturn]] void encode_latin1(const pyrt::Str& ch)
{
    ch.get().method("encode", "latin-1");
    throw pyrt::SystemError("unreachable");
}

// len(data), the loop over the data's elements taking their count, for its
// error alone: the TypeError of an object without a length.
void count_elements(pyrt::Handle data)
{
    (void)data.len();
}

// The output is written straight into a new bytes object of the input's
// length (a buffer), as is a byte-string input read: through its buffer.
pyrt::Ref xj_encrypt(PYRT_ARG(data), PYRT_ARG(key))
{
    std::vector<uint8_t> k = key_bytes(key);

    if (pyrt::Str::is(data)) {
        // The characters (of a str, which no handler can change) are taken
        // a slice at a time into `in`, each slice enciphered before the
        // next is read.
        pyrt::Str text = pyrt::Str::of(data, "data");
        size_t n = size_t(text.size());
        pyrt::NewBytes out{n};
        Rc4 cipher(k);
        std::vector<uint8_t> in(std::min(n, pyrt::signal_interval));
        pyrt::in_slices(n, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; i++) {
                Py_UCS4 ch = text[Py_ssize_t(i)];
                if (ch > 0xFF) {
                    // The output byte of that character would exceed 255:
                    // the Latin-1 codec refuses it.
                    encode_latin1(text.slice(Py_ssize_t(i), Py_ssize_t(i) + 1));
                }
                in[i - begin] = uint8_t(ch);
            }
            cipher.apply(in.data(), end - begin, out.data() + begin);
        });
        return std::move(out).take();
    }

    if (pyrt::Buffer::supports(data)) {
        pyrt::Buffer view(data);
        pyrt::NewBytes out(view.size());
        rc4(k, {view.bytes(), view.size()}, out.data());
        return std::move(out).take();
    }

    count_elements(data);
    throw pyrt::TypeError("data must be a text or a byte string, not %.200s",
                          pyrt::type_name(data));
}

pyrt::Ref xjEncrypt(pyrt::Frame& f, PYRT_ARG(buffer), PYRT_ARG(key))
{
    pyrt::Ref enciphered = f.call("xj_encrypt", buffer, key);
    return f.global("base64").method("b64encode", enciphered);
}

pyrt::Ref xjDecrypt(pyrt::Frame& f, PYRT_ARG(buffer), PYRT_ARG(key))
{
    pyrt::Ref raw = f.global("base64").method("b64decode", buffer);
    return f.call("xj_encrypt", raw, key);
}

pyrt::Ref xjURLDecrypt(pyrt::Frame& f, PYRT_ARG(buffer), PYRT_ARG(key))
{
    pyrt::Ref raw = f.global("base64").method("urlsafe_b64decode", buffer);
    return f.call("xj_encrypt", raw, key);
}

pyrt::Ref bufferDecrypt(pyrt::Frame& f, PYRT_ARG(EncryData), PYRT_ARG(SN))
{
    pyrt::Ref key = f.global("hashlib").method("md5", SN).method("hexdigest");
    pyrt::Ref raw = f.global("base64").method("b64decode", EncryData);
    return f.call("xj_encrypt", raw, key);
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"xj_encrypt", "data, key", xj_encrypt>("RC4 encryption and decryption method."),
    pyrt::def<"xjEncrypt", "buffer, key", xjEncrypt>(
        "RC4 of buffer under key, as standard Base64 (ASCII bytes)."),
    pyrt::def<"xjDecrypt", "buffer, key", xjDecrypt>(
        "Standard Base64 decoding, then RC4 under key."),
    pyrt::def<"xjURLDecrypt", "buffer, key", xjURLDecrypt>(
        "URL-safe Base64 decoding, then RC4 under key."),
    pyrt::def<"bufferDecrypt", "EncryData, SN", bufferDecrypt>(
        "Standard Base64 decoding, then RC4 under the hex MD5 digest of the serial SN."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> rc4_functions = functions;

}  // namespace cipherkit
