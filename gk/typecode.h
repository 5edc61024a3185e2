// typecode.h - the typecodes of the native geometry file: one table shared
// by the model file's writer and reader, the document classes' chunk slots,
// the kernel-object bridge and the tests.
//
// Bits of a typecode: 31 set marks a value chunk (the 32-bit field after the
// typecode is the value); 16..30 the category; 0..15 the number within it.
// Reading dispatch: a chunk whose category is TCODE_KV at the top level is a
// kernel object (a kernel container of at least 10 bytes: an inner chunk
// header and the CRC); any typecode a reader does not know, at any level, is
// skipped by GK_IO_SkipChunk, which needs no knowledge of it.
#pragma once

#include "gk/gk_io.h"

constexpr unsigned int TYPECODE_CATEGORY(unsigned int typecode)
{
    return typecode & 0x7FFF0000u;
}

// Categories.
constexpr unsigned int TCODE_KV = 0x00010000u;
constexpr unsigned int TCODE_GEOMETRY_CATEGORY = 0x00100000u;
constexpr unsigned int TCODE_LAYER_CATEGORY = 0x00400000u;
constexpr unsigned int TCODE_LIGHT_CATEGORY = 0x00800000u;
constexpr unsigned int TCODE_VIEW_CATEGORY = 0x02000000u;
constexpr unsigned int TCODE_LAYER_INDEX_CATEGORY = 0x20000000u;
constexpr unsigned int TCODE_USER_DATA_CATEGORY = 0x40000000u;
// A kernel object's body chunk is its container's typecode plus this.
constexpr unsigned int TCODE_KV_DATA_OFFSET = 0x100u;

constexpr unsigned int TCODE_COMMENT = 0x00000001u;
constexpr unsigned int TCODE_KV_SHELL = 0x00010003u;
constexpr unsigned int TCODE_KV_FACE = 0x00010004u;
constexpr unsigned int TCODE_KV_BOUNDARY = 0x00010005u;
constexpr unsigned int TCODE_KV_TEDGE = 0x00010006u;
constexpr unsigned int TCODE_KV_SURFACE = 0x00010007u;
constexpr unsigned int TCODE_KV_CURVE = 0x00010008u;
constexpr unsigned int TCODE_KV_SPLINE = 0x00010009u;
constexpr unsigned int TCODE_KV_SHELL_DATA = 0x00010103u;
constexpr unsigned int TCODE_KV_FACE_DATA = 0x00010104u;
constexpr unsigned int TCODE_KV_BOUNDARY_DATA = 0x00010105u;
constexpr unsigned int TCODE_KV_TEDGE_DATA = 0x00010106u;
constexpr unsigned int TCODE_KV_SURFACE_DATA = 0x00010107u;
constexpr unsigned int TCODE_KV_CURVE_DATA = 0x00010108u;
constexpr unsigned int TCODE_KV_SPLINE_DATA = 0x00010109u;
constexpr unsigned int TCODE_POINT = 0x00100001u;
constexpr unsigned int TCODE_MESH = 0x00100011u;
constexpr unsigned int TCODE_MESH_NORMALS = 0x00100012u;
constexpr unsigned int TCODE_MESH_UV = 0x00100013u;
constexpr unsigned int TCODE_RENDER_MESH = 0x00100014u;
constexpr unsigned int TCODE_OBJECT_NAME = 0x00400002u;
constexpr unsigned int TCODE_OBJECT_TEXT = 0x00400003u;
constexpr unsigned int TCODE_LAYER = 0x00400010u;
constexpr unsigned int TCODE_LAYER_NAME = 0x00400011u;
constexpr unsigned int TCODE_LIGHT = 0x00800001u;
constexpr unsigned int TCODE_VIEW_NAME = 0x02000001u;
constexpr unsigned int TCODE_VIEW = 0x02000002u;
constexpr unsigned int TCODE_CPLANE = 0x02000003u;
constexpr unsigned int TCODE_NAMED_CPLANE = 0x02000004u;
constexpr unsigned int TCODE_NAMED_VIEW = 0x02000005u;
constexpr unsigned int TCODE_VIEWPORT = 0x02000006u;
constexpr unsigned int TCODE_VIEWPORT_4D = 0x0200000Au;
constexpr unsigned int TCODE_VIEWPORT_BITMAP = 0x0200000Bu;
constexpr unsigned int TCODE_VIEWPORT_D1 = 0x0200000Cu;
constexpr unsigned int TCODE_VIEWPORT_D2 = 0x0200000Du;
constexpr unsigned int TCODE_USER_DATA = 0x40000001u;
constexpr unsigned int TCODE_RGB = 0x80400001u;
constexpr unsigned int TCODE_OBJECT_MODE = 0x80400004u;
constexpr unsigned int TCODE_LAYER_VISIBLE = 0x80400012u;
constexpr unsigned int TCODE_LAYER_RESERVED_1 = 0x80400016u;
constexpr unsigned int TCODE_LAYER_RESERVED_2 = 0x80400017u;
constexpr unsigned int TCODE_LAYER_RESERVED_3 = 0x80400018u;
constexpr unsigned int TCODE_CURRENT_LAYER = 0x80400025u;
constexpr unsigned int TCODE_LAYER_PICKABLE = 0x80400030u;
constexpr unsigned int TCODE_LAYER_FLAG_3 = 0x80400031u;
constexpr unsigned int TCODE_LAYER_FLAG_4 = 0x80400032u;
constexpr unsigned int TCODE_VIEW_VALUE_1 = 0x82000007u;
constexpr unsigned int TCODE_VIEW_VALUE_2 = 0x82000008u;
constexpr unsigned int TCODE_VIEW_VALUE_3 = 0x82000009u;
constexpr unsigned int TCODE_LAYER_INDEX = 0xA0000001u;
constexpr unsigned int TCODE_END = 0xFFFFFFFFu;
// The model file's names for codes the table above lists under others.
constexpr unsigned int TCODE_TEXTURE_NAME = TCODE_OBJECT_NAME;
constexpr unsigned int TCODE_BUMP_NAME = TCODE_OBJECT_TEXT;
constexpr unsigned int TCODE_CPLANE_ENTRY = TCODE_NAMED_CPLANE;
constexpr unsigned int TCODE_VIEW_ENTRY = TCODE_NAMED_VIEW;
constexpr unsigned int TCODE_VIEW_CAMERA = TCODE_VIEW;
constexpr unsigned int TCODE_CPLANE_GRID = TCODE_CPLANE;

static_assert(TCODE_COMMENT == GK_IO_COMMENT_TYPECODE && TCODE_END == GK_IO_END_TYPECODE);

// What a chunk holds, as far as a reader must know to walk it.
enum GK_TCODE_KIND {
    GK_TCODE_UNKNOWN = 0,      // not in the table: skipped
    GK_TCODE_VALUE,            // 8-byte value chunk
    GK_TCODE_DATA,             // raw bytes
    GK_TCODE_CRC_DATA,         // raw body, then its CRC (two bytes, high first)
    GK_TCODE_STRING,           // one string: 32-bit count and characters
    GK_TCODE_CONTAINER,        // chunks, closed by TCODE_END
    GK_TCODE_MIXED,            // raw bytes, then chunks closed by TCODE_END
    GK_TCODE_KERNEL_CONTAINER  // attribute chunks, last the CRC-checked body; no TCODE_END
};

// The raw part of a mixed chunk, ahead of its chunks.
constexpr int GK_TCODE_MESH_PREFIX = -1;  // two counts, the points and the faces

struct GK_TCODE_INFO {
    const char* name;
    unsigned int typecode;
    GK_TCODE_KIND kind;
    int prefix;  // mixed: raw bytes before the chunks, or GK_TCODE_MESH_PREFIX
};

extern const GK_TCODE_INFO GK_TCODE_TABLE[];
extern const int GK_TCODE_TABLE_COUNT;

// The table entry of typecode, or null when it is not in the table.
const GK_TCODE_INFO* GK_GetTypecodeInfo(unsigned int typecode);
// The kind of typecode; an unknown value chunk (bit 31) is still a value.
GK_TCODE_KIND GK_GetTypecodeKind(unsigned int typecode);
// 1 for the seven kernel-object containers, else 0.
int GK_IsKvContainerTypecode(unsigned int typecode);
