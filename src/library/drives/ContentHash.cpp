#include "ContentHash.h"

int64_t ContentHash::of (const void* data, size_t size) noexcept
{
    // FNV-1a: the scanner hashes bytes it has already read for analysis, so this only
    // needs to be cheap and stable, not cryptographic.
    uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    hash ^= (uint64_t) size;
    const auto value = (int64_t) hash;
    return value == 0 ? 1 : value;
}
