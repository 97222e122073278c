// Declarations shared by the sources of the cipher module.
#pragma once

#include "pyrt/pyrt.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cipherkit {

// RC4 (the published key schedule and keystream, nothing discarded), fresh
// state per call. `key` must not be empty.
void rc4(std::span<const uint8_t> key, std::span<const uint8_t> in, uint8_t* out);

// One function table per source, created in this order by the module.
extern const std::span<const pyrt::FunctionDef> rc4_functions;
extern const std::span<const pyrt::FunctionDef> digest_functions;
extern const std::span<const pyrt::FunctionDef> authcode_functions;
extern const std::span<const pyrt::FunctionDef> lettercodec_functions;

}  // namespace cipherkit
