// Declarations shared by the sources of the cipher module.
#pragma once

#include "pyrt/pyrt.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cipherkit {

// RC4 (the published key schedule and keystream, nothing discarded), fresh
// state per call. `key` must not be empty.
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
