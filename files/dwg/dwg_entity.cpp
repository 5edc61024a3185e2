// dwg_entity.cpp - decoding one entity record: its head, its body, the
// state a POLYLINE leaves for its VERTEX entities, and the type table.
//
// A record is read whole into the work buffer (its 8-byte head, then the
// rest of its length) and decoded from there.  Every field is checked
// against the record's end: a record shorter than its flags announce is
// refused rather than decoded from the previous record's bytes.
#include "files/dwg/dwg_entity.h"

#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_bytes.h"

#include <cstring>

// The cursor over one record in the work buffer.
struct DwgEntityIn : DwgBytesIn {
    bool release11;  // "AC1009"
    int head_flags;
    // The two flag bytes at offsets 6 and 7 of the record. What a bit announces depends on the
    // type: bit 1 is the extrusion of a LINE but the rotation of a TEXT.
    int opt;   // the field flags
    int code;  // a failure other than a short record (-107, -1)
};

namespace {

bool Opt(const DwgEntityIn* in, int bit)
{
    return (in->opt & bit) != 0;
}

void EntPoint3(DwgEntityIn* in, double* p)
{
    for (int i = 0; i < 3; ++i) p[i] = DwgTakeReal(in);
}

// Two doubles and the given z.
void EntPoint2(DwgEntityIn* in, double* p, double z)
{
    p[0] = DwgTakeReal(in);
    p[1] = DwgTakeReal(in);
    p[2] = z;
}

// Three doubles unless head-flags bit 4 makes the point 2-D (z given).
void EntPointByTest(DwgEntityIn* in, double* p, double z)
{
    // The z passed in for a LINE or POINT is the elevation, which is still 0 here: for these types
    // the head decoder takes bit 4 as "2-D points" and reads no elevation.
    if (in->head_flags & 4)
        EntPoint2(in, p, z);
    else
        EntPoint3(in, p);
}

// Three doubles on the bit, else (0, 0, 1); the record was cleared, so only
// the default's z needs setting.
void EntExtrusion(DwgEntityIn* in, DwgEntity* e, bool present)
{
    if (present)
        EntPoint3(in, e->extrusion);
    else
        e->extrusion[2] = 1.0;
}

void EntText(DwgEntityIn* in, DwgText* t)
{
    // The length is unsigned, 0 to 65535; the cast keeps a stored 0xFFFF from becoming -1 and then
    // a huge size_t.
    const uint16_t length = static_cast<uint16_t>(DwgTakeI16(in));
    const unsigned char* p = DwgTakeBytes(in, length);
    if (!p || length == 0) return;
    // DwgAlloc clears the block, so the extra byte is already the terminator.
    t->text = static_cast<char*>(DwgAlloc(length + 1u));
    if (!t->text) {
        // Only noted, not returned: the cursor is past the text by now, so the caller goes on with
        // its remaining fields and EntResult reports the failure at the end.
        in->code = DWG_ERR_MEMORY;
        return;
    }
    std::memcpy(t->text, p, length);
    t->length = length;
}

// The decoder's result: a short record first, then any other failure.
int EntResult(const DwgEntityIn* in)
{
    // After a short read the remaining fields are just zeros, so this is the more telling of the
    // two failures when both occurred.
    if (in->short_read) return DWG_ERR_SHORT;
    return in->code;
}

int DecodeDwgLine(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    EntPointByTest(in, e->body.line.start, e->elevation);
    EntPointByTest(in, e->body.line.end, e->elevation);
    EntExtrusion(in, e, Opt(in, 1));
    return EntResult(in);
}

int DecodeDwgPoint(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    EntPointByTest(in, e->body.point.point, e->elevation);
    EntExtrusion(in, e, Opt(in, 1));
    if (Opt(in, 1)) e->body.point.angle = DwgTakeReal(in);
    return EntResult(in);
}

int DecodeDwgCircle(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    EntPoint2(in, e->body.circle.centre, e->elevation);
    e->body.circle.radius = DwgTakeReal(in);
    EntExtrusion(in, e, Opt(in, 1));
    return EntResult(in);
}

int DecodeDwgArc(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    DwgArcBody& b = e->body.arc;
    EntPoint2(in, b.centre, e->elevation);
    b.radius = DwgTakeReal(in);
    b.start_angle = DwgTakeReal(in);
    b.end_angle = DwgTakeReal(in);
    EntExtrusion(in, e, Opt(in, 1));
    return EntResult(in);
}

// Used for SHAPE and LINE3D. Body bytes the record may hold are left unread, which does no harm:
// the next record is found by the length in the head, not by where the cursor stopped.
int DecodeDwgHeadOnly(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    EntExtrusion(in, e, false);
    return EntResult(in);
}

int DecodeDwgCorners(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    for (auto& c : e->body.corners.corners) EntPoint2(in, c, e->elevation);
    EntExtrusion(in, e, Opt(in, 1));
    return EntResult(in);
}

int DecodeDwg3dFace(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    for (auto& c : e->body.corners.corners) EntPointByTest(in, c, 0.0);
    // In a 3DFACE bit 1 announces the edge flags, so it must not be tested for an extrusion; the
    // default direction is set instead.
    EntExtrusion(in, e, false);
    if (in->release11 && Opt(in, 1)) e->body.corners.edge_flags = DwgTakeI16(in);
    return EntResult(in);
}

int DecodeDwgText(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    // Fields carry no tags, so the order of the reads is the order in the file, and moving one
    // shifts all that follow. With flags 5 the rotation and the oblique angle are read back to
    // back and the width between them keeps its default.
    DwgTextBody& b = e->body.text;
    EntPoint2(in, b.insertion, e->elevation);
    b.height = DwgTakeReal(in);
    EntText(in, &b.text);
    if (Opt(in, 1)) b.rotation = DwgTakeReal(in);
    // Absent fields stay 0 from the cleared record; the width is a factor whose neutral value is
    // 1, so it needs a default of its own.
    b.width = Opt(in, 2) ? DwgTakeReal(in) : 1.0;
    if (Opt(in, 4)) b.oblique = DwgTakeReal(in);
    if (Opt(in, 8)) b.style = DwgTakeU8(in);
    if (Opt(in, 16)) b.generation = DwgTakeU8(in);
    if (Opt(in, 32)) b.horizontal = DwgTakeU8(in);
    if (Opt(in, 64)) EntPoint2(in, b.alignment, e->elevation);
    EntExtrusion(in, e, Opt(in, 128));
    if (in->release11 && Opt(in, 256)) b.vertical = DwgTakeU8(in);
    return EntResult(in);
}

// ATTDEF has three texts, ATTRIB two; the optional fields are the same.
int DecodeDwgAttribute(DwgEntityIn* in, DwgEntity* e, int texts)
{
    DwgAttributeBody& b = e->body.attribute;
    EntPoint2(in, b.insertion, e->elevation);
    b.height = DwgTakeReal(in);
    // A failed allocation does not end the loop. Texts already copied stay in the entity and are
    // freed by DwgDecodeEntity when it sees the failure. For an ATTRIB the third text stays null.
    for (int i = 0; i < texts; ++i) EntText(in, &b.texts[i]);
    b.attribute_flags = DwgTakeU8(in);
    if (Opt(in, 1)) b.f = DwgTakeU8(in);
    if (Opt(in, 2)) b.rotation = DwgTakeReal(in);
    b.width = Opt(in, 4) ? DwgTakeReal(in) : 1.0;
    if (Opt(in, 8)) b.oblique = DwgTakeReal(in);
    if (Opt(in, 16)) b.style = DwgTakeU8(in);
    if (Opt(in, 32)) b.generation = DwgTakeU8(in);
    if (Opt(in, 64)) b.horizontal = DwgTakeU8(in);
    if (Opt(in, 128)) EntPoint2(in, b.alignment, e->elevation);
    EntExtrusion(in, e, Opt(in, 256));
    if (in->release11 && Opt(in, 512)) b.vertical = DwgTakeU8(in);
    return EntResult(in);
}

int DecodeDwgAttdef(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    return DecodeDwgAttribute(in, e, 3);
}

int DecodeDwgAttrib(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    return DecodeDwgAttribute(in, e, 2);
}

int DecodeDwgBlockStart(DwgEntityIn* in, DwgReader* reader, DwgEntity* e)
{
    DwgBlockBody& b = e->body.block;
    // Outside a block pass there is no BLOCK entry to take them from.
    b.flags = reader->block ? reader->block->head.flags : 0;
    b.index = reader->block ? reader->block->index : -1;
    EntExtrusion(in, e, false);
    if (Opt(in, 1))
        EntPoint3(in, b.base);
    else
        EntPoint2(in, b.base, e->elevation);
    if (in->release11 && Opt(in, 2)) EntText(in, &b.path);
    if (in->release11 && Opt(in, 4)) EntText(in, &b.name);
    // Running out of memory for a text is reported as a refusal here, which DwgReadEntity hands on
    // without passing it to DwgError. A short record still takes precedence.
    if (!in->short_read && in->code == DWG_ERR_MEMORY) return DWG_REFUSED;
    return EntResult(in);
}

int DecodeDwgEndblk(DwgEntityIn* in, DwgReader* reader, DwgEntity* e)
{
    // Nothing is read from the record for this; the offset comes from the reader whose pass is
    // under way.
    e->body.endblk.block_start = reader->block_start;
    EntExtrusion(in, e, false);
    return EntResult(in);
}

int DecodeDwgInsert(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    DwgInsertBody& b = e->body.insert;
    b.block = DwgTakeI16(in);
    EntPoint2(in, b.insertion, e->elevation);
    // This one is a bit of the head flags, not of the field flags; bit 128 of those announces the
    // second spacing below.
    b.has_attributes = (in->head_flags & 128) ? 1 : 0;
    b.scale[0] = Opt(in, 1) ? DwgTakeReal(in) : 1.0;
    b.scale[1] = Opt(in, 2) ? DwgTakeReal(in) : 1.0;
    if (Opt(in, 4)) b.rotation = DwgTakeReal(in);
    // The z scale comes after the rotation in the record, not beside x and y. Flags 9 give x and z
    // from the file and leave y at 1.0.
    b.scale[2] = Opt(in, 8) ? DwgTakeReal(in) : 1.0;
    // An insert without counts is one row and one column, so the default is 1 and not the 0 of the
    // cleared record.
    b.counts[0] = Opt(in, 16) ? DwgTakeI16(in) : int16_t{1};
    b.counts[1] = Opt(in, 32) ? DwgTakeI16(in) : int16_t{1};
    if (Opt(in, 64)) b.spacing[0] = DwgTakeReal(in);
    if (Opt(in, 128)) b.spacing[1] = DwgTakeReal(in);
    EntExtrusion(in, e, Opt(in, 256));
    return EntResult(in);
}

int DecodeDwgSeqend(DwgEntityIn* in, DwgReader* reader, DwgEntity* e)
{
    e->body.seqend.value = static_cast<int32_t>(DwgTakeU32(in));
    EntExtrusion(in, e, false);
    // Ends the vertex sequence: the POLYLINE's direction is dropped for the default one, so that
    // it does not reach later vertices. This happens even when the value above was cut short.
    reader->extrusion[0] = reader->extrusion[1] = 0.0;
    reader->extrusion[2] = 1.0;
    return EntResult(in);
}

int DecodeDwgPolyline(DwgEntityIn* in, DwgReader* reader, DwgEntity* e)
{
    DwgPolylineBody& b = e->body.polyline;
    if (Opt(in, 1)) b.flags = DwgTakeU8(in);
    if (Opt(in, 2)) b.start_width = DwgTakeReal(in);
    if (Opt(in, 4)) b.end_width = DwgTakeReal(in);
    // The extrusion sits in the middle of the optional fields here, before the counts, unlike in
    // most other bodies.
    EntExtrusion(in, e, Opt(in, 8));
    if (Opt(in, 16)) b.m_count = DwgTakeI16(in);
    if (Opt(in, 32)) b.n_count = DwgTakeI16(in);
    if (Opt(in, 64)) b.m_density = DwgTakeI16(in);
    if (Opt(in, 128)) b.n_density = DwgTakeI16(in);
    if (Opt(in, 256)) b.surface_type = DwgTakeI16(in);
    const int result = EntResult(in);
    // A record refused leaves the vertices that follow with the state before.
    if (result == 0) std::memcpy(reader->extrusion, e->extrusion, sizeof reader->extrusion);
    return result;
}

int DecodeDwgVertex(DwgEntityIn* in, DwgReader* reader, DwgEntity* e)
{
    DwgVertexBody& b = e->body.vertex;
    // A face vertex has no point of its own, only indices, so its point stays at zero.
    const bool face = in->release11 && Opt(in, 16384);
    if (!face) EntPoint2(in, b.point, e->elevation);
    if (Opt(in, 1)) b.start_width = DwgTakeReal(in);
    if (Opt(in, 2)) b.end_width = DwgTakeReal(in);
    if (Opt(in, 4)) b.bulge = DwgTakeReal(in);
    if (Opt(in, 8)) b.flags = DwgTakeU8(in);
    if (Opt(in, 16)) b.t = DwgTakeReal(in);
    // For a face vertex bit 32 announces the first index below, so its direction comes from the
    // latest POLYLINE, as it does when the bit is clear.
    if (Opt(in, 32) && !face)
        EntPoint3(in, e->extrusion);
    else
        std::memcpy(e->extrusion, reader->extrusion, sizeof e->extrusion);
    if (in->release11) {
        // Tests bits 32, 64, 128 and 256, so at most four indices are stored, as many as the array
        // holds. They are packed: with bits 32 and 128 set, indices[0] and indices[1] are filled
        // and the count is 2; which bits they came from is not kept.
        for (int bit = 32; bit <= 256; bit <<= 1)
            if (Opt(in, bit)) b.indices[b.index_count++] = DwgTakeI16(in);
    }
    return EntResult(in);
}

int DecodeDwgDimension(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    DwgDimensionBody& b = e->body.dimension;
    b.block = DwgTakeI16(in);
    EntPoint3(in, b.p1);
    EntPoint2(in, b.p2, 0.0);
    if (Opt(in, 1)) EntPoint2(in, b.p3, 0.0);
    if (Opt(in, 2)) b.kind = DwgTakeU8(in);
    if (Opt(in, 4)) EntText(in, &b.text);
    if (Opt(in, 8)) EntPoint3(in, b.p4);
    if (Opt(in, 16)) EntPoint3(in, b.p5);
    if (Opt(in, 32)) EntPoint3(in, b.p6);
    if (Opt(in, 64)) EntPoint2(in, b.p7, e->elevation);
    // Bits 128, 256, 512 and 1024 announce r[0] to r[3]. The fifth value is not the next bit but
    // 8192, hence its own line.
    for (int i = 0; i < 4; ++i)
        if (Opt(in, 128 << i)) b.r[i] = DwgTakeReal(in);
    if (Opt(in, 8192)) b.r[4] = DwgTakeReal(in);
    EntExtrusion(in, e, Opt(in, 16384));
    // Bit 32768 can be tested because the flags are held in an int; in an int16_t it would be the
    // sign.
    b.s = in->release11 && Opt(in, 32768) ? DwgTakeI16(in) : int16_t{-1};
    return EntResult(in);
}

int DecodeDwgViewport(DwgEntityIn* in, DwgReader*, DwgEntity* e)
{
    DwgViewportBody& b = e->body.viewport;
    EntPoint3(in, b.point);
    b.a = DwgTakeReal(in);
    b.b = DwgTakeReal(in);
    b.value = DwgTakeI16(in);
    EntExtrusion(in, e, false);
    return EntResult(in);
}

// A record made for one type ends with that type's body, so it can be shorter than a DwgEntity.
// Copying or clearing such a record by sizeof(DwgEntity) would run past its end.
constexpr size_t kDwgEntityHead = offsetof(DwgEntity, body);

// Indexed by the type code, so the order of the rows is fixed. Row 0 only fills the place of the
// unused code 0. A row with size 0 and no decoder gives a type that has a name but can be neither
// allocated nor decoded.
const DwgEntityTypeInfo kDwgEntityTypes[25] = {
    {nullptr, 0, nullptr},
    {"LINE", kDwgEntityHead + sizeof(DwgLineBody), DecodeDwgLine},
    {"POINT", kDwgEntityHead + sizeof(DwgPointBody), DecodeDwgPoint},
    {"CIRCLE", kDwgEntityHead + sizeof(DwgCircleBody), DecodeDwgCircle},
    {"SHAPE", kDwgEntityHead, DecodeDwgHeadOnly},
    {"REPEAT", 0, nullptr},
    {"ENDREP", 0, nullptr},
    {"TEXT", kDwgEntityHead + sizeof(DwgTextBody), DecodeDwgText},
    {"ARC", kDwgEntityHead + sizeof(DwgArcBody), DecodeDwgArc},
    {"TRACE", kDwgEntityHead + sizeof(DwgCornersBody), DecodeDwgCorners},
    {"ENT10", 0, nullptr},
    {"SOLID", kDwgEntityHead + sizeof(DwgCornersBody), DecodeDwgCorners},
    {"BLOCK", kDwgEntityHead + sizeof(DwgBlockBody), DecodeDwgBlockStart},
    {"ENDBLK", kDwgEntityHead + sizeof(DwgEndblkBody), DecodeDwgEndblk},
    {"INSERT", kDwgEntityHead + sizeof(DwgInsertBody), DecodeDwgInsert},
    {"ATTDEF", kDwgEntityHead + sizeof(DwgAttributeBody), DecodeDwgAttdef},
    {"ATTRIB", kDwgEntityHead + sizeof(DwgAttributeBody), DecodeDwgAttrib},
    {"SEQEND", kDwgEntityHead + sizeof(DwgSeqendBody), DecodeDwgSeqend},
    {"ENT18", 0, nullptr},
    {"POLYLINE", kDwgEntityHead + sizeof(DwgPolylineBody), DecodeDwgPolyline},
    {"VERTEX", kDwgEntityHead + sizeof(DwgVertexBody), DecodeDwgVertex},
    {"LINE3D", kDwgEntityHead, DecodeDwgHeadOnly},
    {"3DFACE", kDwgEntityHead + sizeof(DwgCornersBody), DecodeDwg3dFace},
    {"DIMENSION", kDwgEntityHead + sizeof(DwgDimensionBody), DecodeDwgDimension},
    {"VIEWPORT", kDwgEntityHead + sizeof(DwgViewportBody), DecodeDwgViewport},
};

// LINE, POINT, LINE3D and 3DFACE take head-flags bit 4 as "2-D points".
bool DwgFlatType(int type)
{
    return type == DWG_LINE || type == DWG_POINT || type == DWG_LINE3D || type == DWG_3DFACE;
}

// The optional head fields; 0 or a failure.
int DecodeDwgEntityHead(DwgEntityIn* in, const DwgReader* reader, DwgEntity* e)
{
    const int flags = in->head_flags;
    int extra_flags = 0;
    if (flags & 64) {
        extra_flags = DwgTakeU8(in);
        if (extra_flags & 2) {
            const uint16_t length = static_cast<uint16_t>(DwgTakeI16(in));
            const unsigned char* p = DwgTakeBytes(in, length);
            // A length reaching past the record gives null here; the short mark is sticky, so the
            // reads below yield zeros and the last line reports it.
            if (p && length > 0) {
                e->xdata = static_cast<unsigned char*>(DwgAlloc(length));
                if (!e->xdata) return DWG_ERR_MEMORY;
                std::memcpy(e->xdata, p, length);
                e->xdata_length = length;
            }
        }
    }
    // A stored colour is one byte, 0 to 255, so 256 cannot be mistaken for one.
    e->colour = (flags & 1) ? static_cast<int16_t>(DwgTakeU8(in)) : int16_t{256};
    e->linetype = (flags & 2) ? DwgTakeI16(in) : int16_t{-1};
    if ((flags & 4) && !DwgFlatType(e->type)) e->elevation = DwgTakeReal(in);
    if (flags & 8) e->thickness = DwgTakeReal(in);
    // In versions other than "AC1009" the bit counts only in the entities section; inside a block
    // no handle bytes are consumed for it.
    if ((flags & 32) && (in->release11 || reader->depth == 0)) {
        const int length = DwgTakeU8(in);
        // Only eight bytes fit: a cut handle would name another object.
        if (length > 8) return DWG_ERR_SHORT;
        const unsigned char* p = DwgTakeBytes(in, static_cast<size_t>(length));
        if (p) {
            // Right-aligned: a handle of 3 bytes goes to handle[5] to handle[7], with zeros before
            // it.
            std::memcpy(e->handle + 8 - length, p, static_cast<size_t>(length));
            e->handle_length = static_cast<uint16_t>(length);
        }
    }
    if (in->release11 && (flags & 64) && (extra_flags & 4)) e->extra = DwgTakeI16(in);
    return in->short_read ? DWG_ERR_SHORT : 0;
}

}  // namespace

const DwgEntityTypeInfo* DwgGetEntityTypeInfo(int code)
{
    return code >= 1 && code <= 24 ? &kDwgEntityTypes[code] : nullptr;
}

const char* DwgEntityTypeName(int code)
{
    const DwgEntityTypeInfo* info = DwgGetEntityTypeInfo(code);
    return info ? info->name : nullptr;
}

size_t DwgEntityTypeSize(int code)
{
    const DwgEntityTypeInfo* info = DwgGetEntityTypeInfo(code);
    return info ? info->size : 0;
}

int DwgEntityTypeByName(const char* name)
{
    if (!name) return 0;
    // Starts at 1 because row 0 has a null name, which strcmp must not be given. All other rows
    // need a name for the same reason.
    for (int code = 1; code <= 24; ++code)
        if (std::strcmp(kDwgEntityTypes[code].name, name) == 0) return code;
    return 0;
}

// The type field of the new record is 0. Whoever fills in texts has to set it as well, or
// DwgFreeEntity will not know which texts to free.
DwgEntity* DwgNewEntityRecord(int code)
{
    const size_t size = DwgEntityTypeSize(code);
    return size ? static_cast<DwgEntity*>(DwgAlloc(size)) : nullptr;
}

// The record itself is not freed, only what it owns. The type picks the union member to look into,
// so it must not be changed while texts are held. Pointers are nulled, so a second call finds
// nothing to free.
void DwgFreeEntity(DwgEntity* entity)
{
    if (!entity) return;
    auto drop = [](DwgText& t) {
        DwgFree(t.text);
        t.text = nullptr;
        t.length = 0;
    };
    switch (entity->type) {
    case DWG_TEXT: drop(entity->body.text.text); break;
    case DWG_BLOCK_START:
        drop(entity->body.block.path);
        drop(entity->body.block.name);
        break;
    case DWG_ATTDEF:
    case DWG_ATTRIB:
        for (DwgText& t : entity->body.attribute.texts) drop(t);
        break;
    case DWG_DIMENSION: drop(entity->body.dimension.text); break;
    default: break;
    }
    DwgFree(entity->xdata);
    entity->xdata = nullptr;
    entity->xdata_length = 0;
}

int DwgReadEntity(DwgFile* file)
{
    const int code = DwgDecodeEntity(file);
    // Without a file there is no context to report to; the code is then the refusal from
    // DwgDecodeEntity.
    if (!file) return code;
    return code == 0 || code == DWG_END || code == DWG_REFUSED ? code
                                                               : DwgError(file->context, code);
}

int DwgDecodeEntity(DwgFile* file)
{
    if (!file || !file->readers) return DWG_REFUSED;
    DwgReader* reader = file->readers;
    DwgContext* context = file->context;
    DwgEntity* e = reader->entity;
    // Clears the whole union, so the reader's entity must be a full DwgEntity and not a shorter
    // record of one type. Texts and extended data of the previous entity must have been freed by
    // now, since their pointers are overwritten here.
    std::memset(e, 0, sizeof *e);
    // Only the entities section has an end offset to test; in a block the caller has to stop at
    // the ENDBLK.
    if (reader->depth == 0 && reader->next >= file->entities_end) return DWG_END;
    const long at = std::ftell(reader->stream);
    if (at < 0) return DWG_ERR_POSITION;
    // In a plain sequential read the stream already stands at the next record and the seek, which
    // may discard the stdio buffer, is skipped.
    if (static_cast<uint64_t>(at) != reader->next &&
        std::fseek(reader->stream, static_cast<long>(reader->next), SEEK_SET) != 0)
        return DWG_ERR_NEXT;
    e->offset = reader->next;
    // The buffer belongs to the context and is overwritten by the next record, which is why texts
    // and extended data are copied out of it. It has to hold 65535 bytes, the largest length two
    // bytes can give.
    unsigned char* work = context->work;
    if (std::fread(work, 1, 8, reader->stream) != 8) return DWG_ERR_SHORT;
    // The top bit marks an erased entity: 0x93 is type 19, a POLYLINE, that has been erased.
    const int type = work[0] & 0x7F;
    const int length = work[2] | (work[3] << 8);
    // A length of 0 would read the same record forever and one below 8 a
    // negative rest; in the entities section a record must end inside it.
    if (length < 8 ||
        (reader->depth == 0 &&
         static_cast<uint64_t>(e->offset) + static_cast<uint64_t>(length) > file->entities_end))
        return DWG_ERR_SHORT;
    const size_t rest = static_cast<size_t>(length) - 8;
    if (std::fread(work + 8, 1, rest, reader->stream) != rest) return DWG_ERR_SHORT;
    // Moved on before decoding, so a record that is refused or fails below is stepped over by the
    // next call: offset 1000 and length 60 give 1060. The failures above leave the position where
    // it was.
    reader->next = e->offset + static_cast<uint32_t>(length);
    // Has to be set before the decoders run: the head decoder tests it, and DwgFreeEntity needs it
    // to find the texts when decoding fails.
    e->type = static_cast<int16_t>(type);
    e->erased = (work[0] & 0x80) ? 1 : 0;
    e->layer = static_cast<int16_t>(work[4] | (work[5] << 8));
    // The inner braces set up the base cursor, which starts behind the 8-byte head and ends with
    // this record, though the buffer may hold older bytes after it.
    DwgEntityIn in{{work + 8, work + length, false},
                   file->version_code == DWG_VERSION_1009,
                   work[1],
                   work[6] | (work[7] << 8),
                   0};
    // Seven bits allow types up to 127, so the table has to be guarded. An unknown type still has
    // its head decoded and is then refused.
    const DwgEntityTypeInfo* info = type >= 1 && type <= 24 ? &kDwgEntityTypes[type] : nullptr;
    int result = DecodeDwgEntityHead(&in, reader, e);
    if (result == 0) result = info && info->decode ? info->decode(&in, reader, e) : DWG_REFUSED;
    if (result == 0) return 0;
    // Decoding can stop with some texts or extended data already allocated; freeing them here
    // means a caller has nothing to release after a failure.
    DwgFreeEntity(e);
    return result;
}
