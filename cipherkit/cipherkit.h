// Declarations shared by the sources of the cipher module.
#pragma once

#include "pyrt/pyrt.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cipherkit {

// RC4 (the published key schedule and keystream, nothing discarded): the
// schedule runs when it is made; each apply() goes on with the keystream
// where the last one ended. `key` must not be empty.
class Rc4 {
public:
    explicit Rc4(std::span<const uint8_t> key) noexcept;
    // out[k] = in[k] ^ the next keystream byte, for k < n.
    void apply(const uint8_t* in, size_t n, uint8_t* out) noexcept;

private:
    std::array<uint8_t, 256> s_;
    unsigned i_ = 0;
    unsigned j_ = 0;
};

// RC4 of `in` under `key` with fresh state, answering signals as it goes
// (pyrt::in_slices): a handler's exception ends it. `in` must stay where it
// is while a handler runs: a buffer the caller pins, or memory of its own.
void rc4(std::span<const uint8_t> key, std::span<const uint8_t> in, uint8_t* out);

// A key text as the schedule reads it, ord(key[i % len(key)]) for i in
// range(256): its code points modulo 256, never empty. A key whose length
// the host decides (a text subclass, a replaced md5's digest) gets the
// interpreter's errors: ZeroDivisionError for an empty one, TypeError for
// elements that are not characters, IndexError past the characters held.
std::vector<uint8_t> rc4_key(pyrt::Handle key);

// One function table per source, created in this order by the module.
extern const std::span<const pyrt::FunctionDef> rc4_functions;
extern const std::span<const pyrt::FunctionDef> digest_functions;
extern const std::span<const pyrt::FunctionDef> authcode_functions;
extern const std::span<const pyrt::FunctionDef> lettercodec_functions;

}  // namespace cipherkit
