#pragma once

#include <cstddef>
#include <span>

namespace dorv::platform {

// Fills `buffer` from the system's cryptographic random generator. It does not
// fail: a system without one is a broken assumption and ends the process.
void fill_random(std::span<std::byte> buffer);

}  // namespace dorv::platform
