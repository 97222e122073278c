// The letter codec and the pair decoder.
//
//   def encryption(s, key=90) -> str
//       each UTF-8 byte of str(s.strip()), XOR key, as two letters 'A'..'P',
//       low four bits first
//   def decryption(s, key=90) -> str | None
//       the inverse; None for an odd length or bytes that are not UTF-8
//
//       The key is whatever `byte ^ key` takes: an exact int is mixed in
//       C++, any other key (a NumPy integer, an int subclass, a class with
//       __rxor__) step by step as the interpreter runs the def.
//   def decryption_usb(s, /) -> str | None
//       pairs of bytes, each carrying four bits above a fixed offset (0x41
//       for the first byte, 0x61 for the second), high half first; decoded
//       zero bytes and line feeds are dropped
#include "cipherkit.h"

#include <optional>
#include <string>

namespace cipherkit {

namespace {

constexpr int first_offset = 0x41;   // 'A'
constexpr int second_offset = 0x61;  // 'a'

[[noreturn]] void byte_out_of_range()
{
    throw pyrt::ValueError("byte must be in range(0, 256)");
}

// An exact int key (the usual one) as a C++ integer, for the byte loops; an
// int too large for any byte value makes every mixed value leave the byte
// range. Any other key is mixed in by the interpreter (encode_as_python,
// and the same loop in decryption()).
struct Key {
    long long value = 0;
    bool huge = false;

    static Key of(pyrt::Handle exact_int)
    {
        Key k;
        std::optional<long long> v = pyrt::fits_long(exact_int);
        k.value = v.value_or(0);
        k.huge = !v || k.value > (1LL << 40) || k.value < -(1LL << 40);
        return k;
    }
};

// out[i] = value, as a bytearray takes an item: operator.index(value), which
// must lie in range(0, 256).
char byte_value(pyrt::Handle value)
{
    std::optional<long long> v = pyrt::fits_long(pyrt::to_index(value));
    if (!v || *v < 0 || *v > 255)
        byte_out_of_range();
    return char(*v);
}

long long floor_div(long long a, long long b)
{
    long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The input of both directions of the letter codec: the UTF-8 bytes of
// str(s.strip()), or none at all for a false s.
struct Letters {
    pyrt::Ref text;  // empty for a false s; holds the bytes below
    const unsigned char* bytes = nullptr;
    Py_ssize_t n = 0;

    explicit Letters(pyrt::Handle s)
    {
        if (!s.truth())
            return;
        text = pyrt::str(s.method("strip"));
        std::string_view utf8 = pyrt::utf8(text);
        bytes = reinterpret_cast<const unsigned char*>(utf8.data());
        n = Py_ssize_t(utf8.size());
    }
};

// The loop of encryption() for a key that is not an exact int (a NumPy
// integer, a bool, an int subclass, a class with __rxor__): each step as
// the interpreter runs it, so results and errors are those of a def.
//
//   v = byte ^ key
//   out[2 * i] = 65 + v % 16
//   out[2 * i + 1] = 65 + v // 16
//
// `bytes` lies in a str that the caller holds, which the key's own code
// cannot change.
void encode_as_python(const unsigned char* bytes, Py_ssize_t n, pyrt::Handle key, std::string& out)
{
    pyrt::in_slices(
        size_t(n),
        [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; i++) {
                pyrt::Ref v = int(bytes[i]) ^ key;
                out[2 * i] = byte_value(65 + v % 16);
                out[2 * i + 1] = byte_value(65 + pyrt::floordiv(v, 16));
            }
        },
        pyrt::step_interval);
}

pyrt::Ref encryption(pyrt::Handle s, pyrt::Handle key)
{
    Letters in(s);
    if (!in.text)
        return pyrt::object("");
    const unsigned char* bytes = in.bytes;
    Py_ssize_t n = in.n;
    if (n == 0)
        return pyrt::object("");
    std::string out(size_t(2 * n), '\0');
    if (!pyrt::is_exact_int(key)) {
        encode_as_python(bytes, n, key, out);
        return pyrt::object(out);
    }
    Key exact = Key::of(key);
    if (exact.huge)
        byte_out_of_range();
    pyrt::in_slices(size_t(n), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++) {
            long long v = bytes[i] ^ exact.value;
            long long low = 65 + (v - 16 * floor_div(v, 16));
            long long high = 65 + floor_div(v, 16);
            if (low < 0 || low > 255 || high < 0 || high > 255)
                byte_out_of_range();
            out[2 * i] = char(low);
            out[2 * i + 1] = char(high);
        }
    });
    return pyrt::object(out);
}

// bytes decoded as UTF-8, or None when they are not
pyrt::Ref utf8_or_none(const std::string& bytes)
{
    try {
        return pyrt::object(bytes);
    }
    catch (pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
        return pyrt::Ref::none();
    }
}

// The value of letter pair k, low half first: (g - 65) * 16 + (f - 65). The
// letters are not tested one by one; only this value, once the key is mixed
// in, must be a byte.
long long pair_value(const unsigned char* bytes, size_t k)
{
    long long low = bytes[2 * k] - 65;
    long long high = bytes[2 * k + 1] - 65;
    return high * 16 + low;
}

pyrt::Ref decryption(pyrt::Handle s, pyrt::Handle key)
{
    Letters in(s);
    if (!in.text)
        return pyrt::object("");
    const unsigned char* bytes = in.bytes;
    Py_ssize_t n = in.n;
    if (n % 2)
        return pyrt::Ref::none();
    if (n == 0)
        return pyrt::object("");
    std::string out(size_t(n / 2), '\0');
    if (!pyrt::is_exact_int(key)) {
        // out[k] = pair ^ key, mixed by the interpreter as in encryption()
        pyrt::in_slices(
            size_t(n / 2),
            [&](size_t begin, size_t end) {
                for (size_t k = begin; k < end; k++)
                    out[k] = byte_value(pair_value(bytes, k) ^ key);
            },
            pyrt::step_interval);
        return utf8_or_none(out);
    }
    Key exact = Key::of(key);
    if (exact.huge)
        byte_out_of_range();
    pyrt::in_slices(size_t(n / 2), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; k++) {
            long long v = pair_value(bytes, k) ^ exact.value;
            if (v < 0 || v > 255)
                byte_out_of_range();
            out[k] = char(v);
        }
    });
    return utf8_or_none(out);
}

pyrt::Ref decryption_usb(pyrt::Frame& f, pyrt::Handle s)
{
    if (!s.truth())
        return pyrt::object("");
    // bytearray(s), read in place (a buffer).
    pyrt::Ref copy = f.call("bytearray", s);
    pyrt::Buffer buffer(copy);
    const unsigned char* bytes = buffer.bytes();
    Py_ssize_t n = Py_ssize_t(buffer.size());
    if (n % 2)
        return pyrt::Ref::none();
    std::string out;
    out.reserve(size_t(n / 2));
    // The copy is ours alone: no handler can reach the bytes read here.
    pyrt::in_slices(size_t(n / 2), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; k++) {
            int high = bytes[2 * k] - first_offset;
            int low = bytes[2 * k + 1] - second_offset;
            int v = (high > 0 ? high : 0) * 16 + (low > 0 ? low : 0);
            if (v > 255)
                byte_out_of_range();
            if (v != 0 && v != 10)
                out.push_back(char(v));
        }
    });
    return utf8_or_none(out);
}

constinit const pyrt::FunctionDef functions[] = {
    {"encryption", "s, key=90", pyrt::body<encryption>,
     "Write a text as capital letters A..P, two per UTF-8 byte mixed with key."},
    {"decryption", "s, key=90", pyrt::body<decryption>,
     "Read a text written by encryption(); None when it does not decode."},
    {"decryption_usb", "s, /", pyrt::body<decryption_usb>,
     "Decode a buffer of offset byte pairs; None when it does not decode."},
};

}  // namespace

const std::span<const pyrt::FunctionDef> lettercodec_functions = functions;

}  // namespace cipherkit
