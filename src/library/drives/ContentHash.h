#pragma once

#include <cstddef>
#include <cstdint>

/** A 64-bit fingerprint of a file's bytes, stored with its library row so that a file
    that comes back under another name is known by its content (together with its
    size). Stable across runs and builds; never 0, which stands for "unknown". */
class ContentHash
{
public:
    static int64_t of (const void* data, size_t size) noexcept;
};
