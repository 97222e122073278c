// The letter codec and the pair decoder.
//
//   def encryption(s, key=90) -> str
//       each UTF-8 byte of str(s.strip()), XOR key, as two letters 'A'..'P',
//       low four bits first
//   def decryption(s, key=90) -> str | None
//       the inverse; None for an odd length or bytes that are not UTF-8
//
//       The key is whatever `byte ^ key` takes, mixed in by the
//       interpreter's operators as the def mixes it.
//   def decryption_usb(s, /) -> str | None
//       pairs of bytes, each carrying four bits above a fixed offset (0x41
//       for the first byte, 0x61 for the second), high half first; decoded
//       zero bytes and line feeds are dropped
#include "cipherkit.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace cipherkit {

namespace {

constexpr int first_offset = 0x41;   // 'A'
constexpr int second_offset = 0x61;  // 'a'

[[noreturn]] void byte_out_of_range()
{
    throw pyrt::ValueError("byte must be in range(0, 256)");
}

// out[i] = value, as a bytearray takes an item: operator.index(value), which
// must lie in range(0, 256).
char byte_value(pyrt::Handle value)
{
    std::optional<long long> v = pyrt::fits_long(pyrt::to_index(value));
    if (!v || *v < 0 || *v > 255)
        byte_out_of_range();
    return char(*v);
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

// The key is mixed in by the interpreter's operators, so any key (an int of
// any size, a NumPy integer, an int subclass, a class with __rxor__) gives
// the results and errors of the def. An exact int's ^, % and // are pure:
// with one, each byte value (or pair value) is mixed once and its answer
// reused, which a loop over a long text needs.
bool mixes_purely(pyrt::Handle key)
{
    return pyrt::is_exact_int(key);
}

// The two letters of one byte, as the def computes and stores them:
//   v = byte ^ key
//   out[2 * i] = 65 + v % 16
//   out[2 * i + 1] = 65 + v // 16
std::array<char, 2> letters_of(unsigned char byte, pyrt::Handle key)
{
    pyrt::Ref v = int(byte) ^ key;
    char low = byte_value(65 + v % 16);
    char high = byte_value(65 + pyrt::floordiv(v, 16));
    return {low, high};
}

// The letters of the n bytes at `bytes`, which lie in a str that the caller
// holds and neither the key's own code nor a signal handler can change.
std::string letters(const unsigned char* bytes, Py_ssize_t n, pyrt::Handle key)
{
    std::string out(size_t(2 * n), '\0');
    bool pure = mixes_purely(key);
    std::array<std::optional<std::array<char, 2>>, 256> mixed;
    // A key that is not pure runs interpreter operations at every byte: its
    // loop checks for signals as often as a for loop's rounds do.
    pyrt::in_slices(
        size_t(n),
        [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; i++) {
                std::optional<std::array<char, 2>>& known = mixed[bytes[i]];
                std::array<char, 2> pair = pure && known ? *known : letters_of(bytes[i], key);
                if (pure)
                    known = pair;
                out[2 * i] = pair[0];
                out[2 * i + 1] = pair[1];
            }
        },
        pure ? pyrt::signal_interval : pyrt::step_interval);
    return out;
}

pyrt::Ref encryption(PYRT_ARG(s), PYRT_ARG(key))
{
    Letters in(s);
    if (!in.text || in.n == 0)
        return pyrt::object("");
    return pyrt::object(letters(in.bytes, in.n, key));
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
// in, must be a byte. Bytes are 0..255, so the value lies in
// [lowest_pair, highest_pair].
constexpr int lowest_pair = (0 - 65) * 16 + (0 - 65);
constexpr int highest_pair = (255 - 65) * 16 + (255 - 65);
constexpr int pair_values = highest_pair - lowest_pair + 1;

int pair_value(const unsigned char* bytes, Py_ssize_t k)
{
    int low = bytes[2 * k] - 65;
    int high = bytes[2 * k + 1] - 65;
    return high * 16 + low;
}

pyrt::Ref decryption(PYRT_ARG(s), PYRT_ARG(key))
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
    // out[k] = pair ^ key, mixed by the interpreter as in encryption().
    bool pure = mixes_purely(key);
    std::vector<std::optional<char>> mixed(pure ? size_t(pair_values) : 0);
    pyrt::in_slices(
        size_t(n / 2),
        [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; k++) {
                int pair = pair_value(bytes, Py_ssize_t(k));
                if (!pure) {
                    out[k] = byte_value(pair ^ key);
                    continue;
                }
                std::optional<char>& byte = mixed[size_t(pair - lowest_pair)];
                if (!byte)
                    byte = byte_value(pair ^ key);
                out[k] = *byte;
            }
        },
        pure ? pyrt::signal_interval : pyrt::step_interval);
    return utf8_or_none(out);
}

pyrt::Ref decryption_usb(pyrt::Frame& f, PYRT_ARG(s))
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
    pyrt::def<"encryption", "s, key=90", encryption>(
        "Write a text as capital letters A..P, two per UTF-8 byte mixed with key."),
    pyrt::def<"decryption", "s, key=90", decryption>(
        "Read a text written by encryption(); None when it does not decode."),
    pyrt::def<"decryption_usb", "s, /", decryption_usb>(
        "Decode a buffer of offset byte pairs; None when it does not decode."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> lettercodec_functions = functions;

}  // namespace cipherkit
