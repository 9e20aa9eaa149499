#include "platform/random.h"

// windows.h before every other system header.
#include "common/fatal.h"
#include "platform/windows/win32.h"

#include <bcrypt.h>

namespace dorv::platform {
namespace {

// The process-wide generator: ProcessPrng, which cannot fail, from
// bcryptprimitives.dll. Systems without it (older Windows, Wine 8) have
// BCryptGenRandom with the system's preferred generator.
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

ProcessPrngFunction find_process_prng() {
  HMODULE library = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<ProcessPrngFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, "ProcessPrng")));
}

}  // namespace

void fill_random(std::span<std::byte> buffer) {
  static const ProcessPrngFunction process_prng = find_process_prng();
  auto* bytes = reinterpret_cast<PBYTE>(buffer.data());
  if (process_prng != nullptr && process_prng(bytes, buffer.size())) return;
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(buffer.size() - filled, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes + filled, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      broken_assumption("BCryptGenRandom failed: the system has no usable random generator");
    }
    filled += part;
  }
}

}  // namespace dorv::platform
