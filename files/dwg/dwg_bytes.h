// dwg_bytes.h - the bounded cursor the table and entity decoders share: one
// entry or record read whole into the work buffer, every field checked
// against its end.  A read past the end marks the cursor short (sticky) and
// yields zero, so a record shorter than its fields is refused rather than
// decoded from the previous record's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct DwgBytesIn {
    const unsigned char* at;
    const unsigned char* end;
    bool short_read;  // sticky
};

inline const unsigned char* DwgTakeBytes(DwgBytesIn* in, size_t n)
{
    if (in->short_read || static_cast<size_t>(in->end - in->at) < n) {
        in->short_read = true;
        return nullptr;
    }
    const unsigned char* p = in->at;
    in->at += n;
    return p;
}

inline uint16_t DwgTakeU8(DwgBytesIn* in)
{
    const unsigned char* p = DwgTakeBytes(in, 1);
    return p ? p[0] : 0;
}

inline int16_t DwgTakeI16(DwgBytesIn* in)
{
    const unsigned char* p = DwgTakeBytes(in, 2);
    return p ? static_cast<int16_t>(p[0] | (p[1] << 8)) : 0;
}

inline uint32_t DwgTakeU32(DwgBytesIn* in)
{
    const unsigned char* p = DwgTakeBytes(in, 4);
    if (!p) return 0;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline double DwgTakeReal(DwgBytesIn* in)
{
    const unsigned char* p = DwgTakeBytes(in, 8);
    if (!p) return 0.0;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
