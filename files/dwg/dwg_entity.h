// dwg_entity.h - entity records, the readers of the entities and block
// passes, and the passes themselves.
//
// Every entity is decoded into its reader's one DwgEntity: a head shared by
// all types and a body chosen by the type code.  The record, its texts and
// its extended data belong to the reader and live only during the entity
// handler's call.
#pragma once

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_tables.h"

#include <cstddef>
#include <cstdint>

// Codes of this part.
enum : int {
    DWG_ERR_NEXT = -111,         // the stream cannot be positioned at the next entity
    DWG_ERR_BLOCK_INDEX = -114,  // block index out of range
};

// Entity type codes; 5, 6, 10 and 18 have a name but no decoder.
enum : int16_t {
    DWG_LINE = 1,
    DWG_POINT = 2,
    DWG_CIRCLE = 3,
    DWG_SHAPE = 4,
    DWG_REPEAT = 5,
    DWG_ENDREP = 6,
    DWG_TEXT = 7,
    DWG_ARC = 8,
    DWG_TRACE = 9,
    DWG_ENT10 = 10,
    DWG_SOLID = 11,
    DWG_BLOCK_START = 12,
    DWG_ENDBLK = 13,
    DWG_INSERT = 14,
    DWG_ATTDEF = 15,
    DWG_ATTRIB = 16,
    DWG_SEQEND = 17,
    DWG_ENT18 = 18,
    DWG_POLYLINE = 19,
    DWG_VERTEX = 20,
    DWG_LINE3D = 21,
    DWG_3DFACE = 22,
    DWG_DIMENSION = 23,
    DWG_VPORT_ENTITY = 24,
};

// A counted text: `length` characters and a terminator in an owned buffer
// (null when the length is 0).
struct DwgText {
    uint16_t length;
    char* text;
};

struct DwgLineBody {
    double start[3], end[3];
};
struct DwgPointBody {
    double point[3];
    double angle;
};
struct DwgCircleBody {
    double centre[3];
    double radius;
};
struct DwgArcBody {
    double centre[3];
    double radius, start_angle, end_angle;  // radians
};
// TRACE, SOLID and 3DFACE.
struct DwgCornersBody {
    double corners[4][3];
    int16_t edge_flags;  // 3DFACE in "AC1009" only
};
struct DwgTextBody {
    double insertion[3];
    double height;
    DwgText text;
    double rotation, width, oblique;
    uint16_t style, generation, horizontal;  // generation 2: mirrored in X, 4: in Y
    double alignment[3];
    uint16_t vertical;
};
// ATTDEF (texts: first, second, tag) and ATTRIB (texts: value, second; the
// third stays empty).
struct DwgAttributeBody {
    double insertion[3];
    double height;
    DwgText texts[3];
    uint16_t attribute_flags;
    uint16_t f;
    double rotation, width, oblique;
    uint16_t style, generation, horizontal;
    double alignment[3];
    uint16_t vertical;
};
struct DwgBlockBody {
    uint16_t flags;  // of the BLOCK table entry being read; 0 outside a block pass
    int32_t index;   // that entry's index; -1 outside a block pass
    double base[3];
    DwgText path;  // the external reference's drawing
    DwgText name;
};
struct DwgEndblkBody {
    uint32_t block_start;  // file offset of the block's first entity
};
struct DwgInsertBody {
    int16_t block;  // BLOCK table index
    double insertion[3];
    int16_t has_attributes;
    double scale[3];  // x, y, z
    double rotation;
    int16_t counts[2];
    double spacing[2];
};
struct DwgSeqendBody {
    int32_t value;
};
struct DwgPolylineBody {
    uint16_t flags;
    double start_width, end_width;
    int16_t m_count, n_count, m_density, n_density, surface_type;
};
struct DwgVertexBody {
    double point[3];
    double start_width, end_width, bulge;
    int32_t flags;
    double t;
    int16_t index_count;  // 0 to 4
    int16_t indices[4];
};
struct DwgDimensionBody {
    int16_t block;
    double p1[3], p2[3], p3[3];
    uint16_t kind;
    DwgText text;
    double p4[3], p5[3], p6[3], p7[3];
    double r[5];
    int16_t s;  // -1 when absent
};
struct DwgViewportBody {
    double point[3];
    double a, b;
    int16_t value;
};

struct DwgEntity {
    uint32_t offset;  // in the file
    int16_t type;
    int16_t erased;  // 0 or 1
    int16_t layer;
    int16_t colour;    // the colour byte, 256 when absent
    int16_t linetype;  // -1 when absent
    int16_t extra;
    double elevation, thickness;
    uint16_t handle_length;  // 0 when absent
    unsigned char handle[8];  // right-aligned
    uint16_t xdata_length;
    unsigned char* xdata;  // owned, null when absent
    double extrusion[3];
    union {
        DwgLineBody line;
        DwgPointBody point;
        DwgCircleBody circle;
        DwgArcBody arc;
        DwgCornersBody corners;
        DwgTextBody text;
        DwgAttributeBody attribute;
        DwgBlockBody block;
        DwgEndblkBody endblk;
        DwgInsertBody insert;
        DwgSeqendBody seqend;
        DwgPolylineBody polyline;
        DwgVertexBody vertex;
        DwgDimensionBody dimension;
        DwgViewportBody viewport;
    } body;
};

struct DwgReader;
// Decodes the body at the cursor; 0 or a failure code.
using DwgBodyDecoder = int (*)(struct DwgEntityIn* in, DwgReader* reader, DwgEntity* entity);

struct DwgEntityTypeInfo {
    const char* name;
    size_t size;  // of a record of that type: the head and its body
    DwgBodyDecoder decode;  // null: the type ends a pass with -1
};

// One per pass in progress; the top one is the file's current reader.
struct DwgReader {
    DwgReader* below;
    DwgFile* file;
    FILE* stream;
    uint32_t next;  // file offset of the next entity
    DwgEntity* entity;  // allocated with the reader, reused for every entity
    int16_t depth;      // 0 the entities section, 1 a block
    uint32_t block_start;
    int16_t layer;  // inherited from the caller of a block pass
    const DwgBlockEntry* block;  // the entry being read; null outside a block pass
    double extrusion[3];  // of the latest POLYLINE, for its VERTEX entities
};

struct DwgEntityEvent {
    DwgFile* file;
    DwgEntity* entity;
    int status;  // the last error in the entities pass, 0 in a block pass
    void* user_data;
};

// The type table, null outside 1-24; names outside 1-24 are null and sizes 0.
const DwgEntityTypeInfo* DwgGetEntityTypeInfo(int code);
const char* DwgEntityTypeName(int code);
size_t DwgEntityTypeSize(int code);
// The code whose name equals `name` exactly, or 0.
int DwgEntityTypeByName(const char* name);
// A zeroed record of that type's size (DwgFree frees it); null for a code
// without a record or when memory is short.
DwgEntity* DwgNewEntityRecord(int code);

// Decodes the next record of the file's current reader into its entity.
// 0, -3 at the end of the entities section (returned, not stored), -1 for a
// type without a decoder (nothing stored), or -102, -111, -104, -107.
int DwgReadEntity(DwgFile* file);
// The same without the error pattern: the code itself (-1 and -3 included),
// nothing stored.  The passes tell a failure from a handler's answer by it.
int DwgDecodeEntity(DwgFile* file);
// Frees the texts and the extended data and zeroes their lengths.
void DwgFreeEntity(DwgEntity* entity);

// The entities pass: every entity to the handler in file order.  -3 after
// the last one, a decoding failure, or the handler's non-zero answer; -1,
// -110, -106, -102, -107 before the first.  The last error is 0 after it.
int DwgReadEntities(DwgContext* context, int id);
// The block pass over one BLOCK table entry up to its ENDBLK: 0, or the
// handler's answer, a decoding failure, -1, -110, -106, -114, -102, -107.
int DwgReadBlock(DwgContext* context, int id, int block, int layer);

// Pops and frees the file's readers (the drawing is being closed).
void DwgFreeReaders(DwgFile* file);
