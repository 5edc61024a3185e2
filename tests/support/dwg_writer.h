// dwg_writer.h - writes test drawings of releases 10 to 12 from the file
// format's description, independently of the reader: the header's fields
// are listed with their offsets in the longest header ("AC1009", format
// number above 204) and placed for a variant by the format's shift rules,
// each holding a value of its own so that a field read from the wrong place
// or with the wrong width shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dwgfixture {

enum class Kind { Text, Byte, Short, Long, Real, Table };

// One header field (or a run of like fields).
struct Field {
    int at;      // offset in the longest header
    Kind kind;
    int count;   // bytes of a text, values otherwise (1 for a table descriptor)
    int table;   // table index of a descriptor (0 APPID ... 9 VIEWPORTENT), else -1
    int first;   // ordinal of its first value among the fields of its kind
};

// Every field after the version text, in file order.
const std::vector<Field>& HeaderFields();
// The field at that offset of the longest header, or null.
const Field* FieldAt(int at);

// Where the field lies in a header of that version text and format number,
// or -1 when the variant has no such field.
int FieldOffset(const Field& field, const std::string& version, int format);
// Bytes of the header of that variant.
int HeaderLength(const std::string& version, int format);

// The values the writer puts in a field: element i of a number field, the
// `count` bytes of a text (zero-padded), a table's descriptor.
int64_t IntValue(const Field& field, int i);  // Byte, Short, Long as their signed values
double RealValue(const Field& field, int i);
std::string TextValue(const Field& field);
struct Descriptor {
    uint16_t entry_size;
    uint32_t count;
    uint32_t offset;
};
Descriptor TableValue(int table);

// The header of a drawing: the version text (its first six characters,
// zero-padded), every field of the variant at its place, the format number
// at bytes 17-18.  Where an "AC1006" header of a late format holds 12
// bytes instead of the APPID descriptor, they are 0xEE.
std::vector<unsigned char> Header(const std::string& version, int format);

// Table entries.  Each table's fields after the head are listed as data
// (kind, count, role); the writer gives every field a value of its own.
enum class Role { Plain, DashCount, Dashes, Mode, BlockOffset };
struct EntryField {
    Kind kind;  // Byte, Short, Long, Real or Text
    int count;  // values, or the bytes of a text
    Role role;
};
const std::vector<EntryField>& EntryFields(int table);

// An entry as written, with its values in field order: the numbers of the
// Byte, Short and Long fields (as the file holds them: bytes unsigned,
// shorts signed, longs unsigned) in `ints`, the doubles in `reals`, the
// texts' whole fields in `texts`.  `bytes` is `size` long: zero-padded
// past the fields, cut short when `size` is smaller (-1: the fields' length).
struct WrittenEntry {
    std::vector<unsigned char> bytes;
    int flags;
    std::string name;
    int extra;  // written only in "AC1009"
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<std::string> texts;
};
// The fields' bytes of an entry of that table and version (the head
// included), before padding.
int EntryLength(int table, const std::string& version, int index);
WrittenEntry Entry(int table, const std::string& version, int index, int size);
// The entry's name field (32 bytes, zero-padded) and flags byte rewritten.
void PutName(WrittenEntry& entry, const std::string& name);
void PutFlags(WrittenEntry& entry, int flags);

// A table placed in a drawing: its entries follow each other; `count` is
// what the descriptor says (normally the number of entries).
struct TableBlob {
    int table;
    int entry_size;
    uint32_t count;
    std::vector<unsigned char> bytes;
};
TableBlob Table(int table, const std::vector<WrittenEntry>& entries, int entry_size);
// The header of the variant, then each table's bytes with its descriptor
// pointing at them; the other tables' descriptors say 0 entries at 0.
std::vector<unsigned char> Drawing(const std::string& version, int format, const std::vector<TableBlob>& tables);
// Rewrites a table's descriptor in a drawing's header.
void SetDescriptor(std::vector<unsigned char>& drawing, const std::string& version, int format, int table,
                   const Descriptor& d);

// Writes the bytes to the path; false when it cannot.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace dwgfixture

namespace dwgfixture {

// Entity records.  Each type's body is listed as data from the format's
// description (kind, the field-flags bit that makes it present, "AC1009"
// only, its default); the writer encodes a record from a head and that list
// and says what a reader must decode from it: each body value, or the
// stated default, in list order.
enum class EKind {
    Byte,
    Short,
    Long,
    Real,
    Text,
    Point3,      // three doubles
    Point2Elev,  // two doubles, z the elevation
    Point2Zero,  // two doubles, z 0
    PointTest,   // three doubles, or two and z the elevation under head bit 4
    PointOpt3,   // three doubles on its bit, else two and z the elevation (BLOCK)
    Extrusion,   // three doubles on its bit, else (0, 0, 1)
    PolyExtrusion,    // the same, and the polyline state takes it
    VertexPoint,      // absent in a face record
    VertexExtrusion,  // three doubles or the polyline state
    FaceIndices,      // one short for each of the bits 32, 64, 128, 256
    HasAttributes,    // no bytes: head bit 128
    BlockEntry,       // no bytes: the BLOCK entry's flags and index
    BlockStart,       // no bytes: the block's first entity
    SeqendReset,      // a 32-bit value; the polyline state back to (0, 0, 1)
};
struct EntityField {
    EKind kind;
    int opt;        // 0: always present
    bool release11;  // "AC1009" only
    double fallback;  // the default of an absent number field
};
// The body of a type with a decoder (1-4, 7-9, 11-17, 19-24); empty for
// SHAPE and LINE3D.
const std::vector<EntityField>& EntityFields(int type);

// What the reader keeps between records and takes from its pass.
struct EntityState {
    std::string version;
    int depth = 0;
    double extrusion[3] = {0, 0, 1};
    int block_flags = 0;   // the BLOCK entry of a block pass
    int block_index = -1;  // -1 outside a block pass
    uint32_t block_start = 0;
};

struct EntityHeadSpec {
    int type = 1;
    bool erased = false;
    int head_flags = 0;
    int field_flags = 0;
    int layer = 0;
    int extra_flags = 0;  // written when head bit 64
    std::vector<unsigned char> xdata;  // written when extra-flags bit 2
    std::vector<unsigned char> handle;  // written when head bit 32 (and the version and depth allow)
    int pad = 0;     // bytes after the fields
    int seed = 0;    // makes the values
};

struct WrittenEntity {
    std::vector<unsigned char> bytes;
    // The head as a reader must decode it.
    int colour, linetype, extra;
    double elevation, thickness;
    int handle_length;
    unsigned char handle[8];
    std::vector<unsigned char> xdata;
    double extrusion[3];
    // The body, in list order: bytes unsigned, shorts signed, longs as their
    // 32 bits signed; points as three doubles; texts whole ("" absent).
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<std::string> texts;
};
// Encodes one record and advances the state as a reader would.
WrittenEntity EntityRecord(const EntityHeadSpec& head, EntityState& state);

// A drawing with entities and blocks sections after its tables; the
// header's section addresses point at them.  The BLOCK entries' offsets
// must already count from the blocks section start.
std::vector<unsigned char> Drawing(const std::string& version, int format, const std::vector<TableBlob>& tables,
                                   const std::vector<unsigned char>& entities,
                                   const std::vector<unsigned char>& blocks);
// The BLOCK entry's offset field rewritten.
void PutBlockOffset(WrittenEntry& entry, const std::string& version, uint32_t offset);
// Where the section addresses lie in every header.
constexpr int kEntitiesStartAt = 20, kEntitiesEndAt = 24, kBlocksStartAt = 28;

// Hand-written records, little-endian as the format stores them: the bytes
// as the format describes them, not the writer's.
struct Bytes {
    std::vector<unsigned char> b;
    Bytes& U8(int v)
    {
        b.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    Bytes& I16(int v)
    {
        U8(v & 0xFF);
        return U8((v >> 8) & 0xFF);
    }
    Bytes& I32(uint32_t v)
    {
        I16(static_cast<int>(v & 0xFFFF));
        return I16(static_cast<int>(v >> 16));
    }
    Bytes& D(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) U8(static_cast<int>((bits >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& P3(double x, double y, double z) { return D(x).D(y).D(z); }
    Bytes& Text(const std::string& t)
    {
        I16(static_cast<int>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
};

}  // namespace dwgfixture

namespace dwgfixture {

// POLYLINE sequences as the format describes them: the POLYLINE record with
// its head fields written when not their defaults, its VERTEX records (a
// face record carries indices instead of a point), the SEQEND.
struct PlineHead {
    int flags = 0;
    double start_width = 0, end_width = 0;
    double extrusion[3] = {0, 0, 1};
    int m_count = 0, n_count = 0, surface_type = 0;
    double thickness = 0;
    int layer = 0;
};
struct PlineVertex {
    double x = 0, y = 0, z = 0;  // z: the VERTEX's elevation
    double start_width = 0, end_width = 0, bulge = 0;
    int flags = 0;
    std::vector<int> indices;
};

// One record: type, head flags (elevation, thickness) and the body's opt bits.
inline std::vector<unsigned char> PlineRecord(int type, int layer, double elevation, double thickness, int opt,
                                              const Bytes& body)
{
    int flags = 0;
    Bytes head;
    if (elevation != 0) flags |= 4, head.D(elevation);
    if (thickness != 0) flags |= 8, head.D(thickness);
    Bytes r;
    r.U8(type).U8(flags).I16(8 + static_cast<int>(head.b.size() + body.b.size())).I16(layer).I16(opt);
    r.b.insert(r.b.end(), head.b.begin(), head.b.end());
    r.b.insert(r.b.end(), body.b.begin(), body.b.end());
    return r.b;
}

inline std::vector<unsigned char> PolylineSequence(const PlineHead& h, const std::vector<PlineVertex>& vertices,
                                                   bool seqend = true)
{
    enum { kPolyline = 19, kVertex = 20, kSeqend = 17 };
    Bytes b;
    int opt = 1;
    b.U8(h.flags);
    if (h.start_width != 0) opt |= 2, b.D(h.start_width);
    if (h.end_width != 0) opt |= 4, b.D(h.end_width);
    const bool tilted = h.extrusion[0] != 0 || h.extrusion[1] != 0 || h.extrusion[2] != 1;
    if (tilted) opt |= 8, b.P3(h.extrusion[0], h.extrusion[1], h.extrusion[2]);
    if (h.m_count) opt |= 16, b.I16(h.m_count);
    if (h.n_count) opt |= 32, b.I16(h.n_count);
    if (h.surface_type) opt |= 256, b.I16(h.surface_type);
    std::vector<unsigned char> out = PlineRecord(kPolyline, h.layer, 0, h.thickness, opt, b);
    for (const PlineVertex& v : vertices) {
        Bytes vb;
        int vopt = 8;
        if (v.indices.empty()) vb.D(v.x).D(v.y);
        if (v.start_width != 0) vopt |= 1, vb.D(v.start_width);
        if (v.end_width != 0) vopt |= 2, vb.D(v.end_width);
        if (v.bulge != 0 || v.bulge != v.bulge) vopt |= 4, vb.D(v.bulge);
        vb.U8(v.flags);
        if (!v.indices.empty()) {
            vopt |= 16384;
            for (size_t i = 0; i < v.indices.size() && i < 4; ++i) vopt |= 32 << i, vb.I16(v.indices[i]);
        }
        const std::vector<unsigned char> r =
            PlineRecord(kVertex, h.layer, v.indices.empty() ? v.z : 0, 0, vopt, vb);
        out.insert(out.end(), r.begin(), r.end());
    }
    if (seqend) {
        const std::vector<unsigned char> r = PlineRecord(kSeqend, h.layer, 0, 0, 0, Bytes().I32(0));
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

}  // namespace dwgfixture

namespace dwgfixture {

// Solid-modeling data as extended data: the application item naming the
// APPID entry, the control string that opens the group, the header items
// (a 1070, a 1071, the type, a 1070), then the primitive's own items.
struct AmeItems {
    Bytes b;
    AmeItems& Short(int v)
    {
        b.U8(70).I16(v);
        return *this;
    }
    AmeItems& Long(uint32_t v)
    {
        b.U8(71).I32(v);
        return *this;
    }
    AmeItems& Real(double v)
    {
        b.U8(40).D(v);
        return *this;
    }
    AmeItems& Point(double x, double y, double z)
    {
        b.U8(10).P3(x, y, z);
        return *this;
    }
    AmeItems& Handle(const unsigned char* h)
    {
        b.U8(5);
        for (int i = 0; i < 8; ++i) b.U8(h[i]);
        return *this;
    }
};

inline std::vector<unsigned char> AmeSolData(int appid, int type, const AmeItems& items)
{
    Bytes x;
    x.U8(1).I16(appid).U8(2).U8(0);
    x.U8(70).I16(1).U8(71).I32(7).U8(70).I16(type).U8(70).I16(0);
    x.b.insert(x.b.end(), items.b.b.begin(), items.b.b.end());
    return x.b;
}

}  // namespace dwgfixture
