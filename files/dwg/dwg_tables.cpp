// dwg_tables.cpp - the table pass and the lookups.
//
// An entry is read whole into the work buffer and decoded from there; every
// field is checked against the entry's end, so an entry shorter than its
// fields is refused instead of decoded from the previous entry's bytes.
#include "files/dwg/dwg_tables.h"

#include "files/dwg/dwg_alloc.h"
#include "files/dwg/dwg_bytes.h"

#include <cmath>
#include <cstring>

namespace {

using DwgEntryIn = DwgBytesIn;

// Decoders call the Take functions without testing each result. They look at short_read once at
// the end, so the flag has to stay set after a field runs past the entry.
void TableReals(DwgEntryIn* in, double* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = DwgTakeReal(in);
}

// A text field of n bytes, keeping at most n - 1 characters and a terminator.
void TableText(DwgEntryIn* in, char* out, size_t n)
{
    // The cursor is asked for all n bytes though only n - 1 are copied, so the next field starts
    // at the right place even when the last byte is dropped. With n = 32 that is 32 bytes taken,
    // 31 kept and out[31] zero.
    const unsigned char* p = DwgTakeBytes(in, n);
    if (p) std::memcpy(out, p, n - 1);
    out[n - 1] = '\0';
}

// Unlike TableText this keeps all n bytes and adds no terminator, so the result must be handled by
// its size and not as a C string.
void TableRaw(DwgEntryIn* in, unsigned char* out, size_t n)
{
    const unsigned char* p = DwgTakeBytes(in, n);
    if (p) std::memcpy(out, p, n);
}

// Every decoder that reads fields begins here, because flags, name and the optional extra value
// lead the entry. Passing the wrong release11 shifts all later fields by two bytes.
void TableHead(DwgEntryIn* in, bool release11, DwgEntryHead* head)
{
    head->flags = DwgTakeU8(in);
    // The file's field is 32 bytes; the name keeps 31 and a terminator.
    TableText(in, head->name, sizeof head->name);
    // Only the release 11 layout stores this 16-bit value. For other files nothing is consumed and
    // 0 stands in for it.
    head->extra = release11 ? DwgTakeI16(in) : 0;
}

// The decoders share one signature so that DwgReadTable can call them through kDwgTableInfo. The
// out pointer must address a slot of the matching entry type, since the cast is unchecked.
bool DecodeDwgAppid(const unsigned char* at, const unsigned char* end, bool release11, void* out)
{
    DwgEntryIn in{at, end, false};
    TableHead(&in, release11, &static_cast<DwgAppidEntry*>(out)->head);
    return !in.short_read;
}

bool DecodeDwgBlock(const unsigned char* at, const unsigned char* end, bool release11, void* out)
{
    DwgEntryIn in{at, end, false};
    auto* e = static_cast<DwgBlockEntry*>(out);
    TableHead(&in, release11, &e->head);
    // The top two bits are masked off and the low 30 kept, so 0x40001234 becomes 0x1234. The
    // result also fits a signed 32-bit value, which DwgListBlocks relies on when it converts the
    // offset.
    e->offset = DwgTakeU32(&in) & 0x3FFFFFFFu;
    return !in.short_read;
}

// The statements follow the order of the fields in the file. Moving one changes what every later
// field is decoded from, and the length check would not notice because the total stays the same.
bool DecodeDwgDimstyle(const unsigned char* at, const unsigned char* end, bool release11, void* out)
{
    DwgEntryIn in{at, end, false};
    auto* e = static_cast<DwgDimstyleEntry*>(out);
    TableHead(&in, release11, &e->head);
    TableReals(&in, e->reals, 15);
    // Each value takes one byte in the file but is held in 16 bits, so the loop must use the
    // one-byte read whatever the element type suggests.
    for (uint16_t& b : e->bytes) b = DwgTakeU8(&in);
    for (auto& t : e->texts16) TableRaw(&in, t, sizeof t);
    for (auto& t : e->texts33) TableRaw(&in, t, sizeof t);
    for (int16_t& s : e->shorts) s = DwgTakeI16(&in);
    TableReals(&in, e->reals2, 2);
    return !in.short_read;
}

bool DecodeDwgLayer(const unsigned char* at, const unsigned char* end, bool release11, void* out)
{
    DwgEntryIn in{at, end, false};
    auto* e = static_cast<DwgLayerEntry*>(out);
    TableHead(&in, release11, &e->head);
    e->colour = DwgTakeI16(&in);
    e->l = DwgTakeI16(&in);
    return !in.short_read;
}

bool DecodeDwgLtype(const unsigned char* at, const unsigned char* end, bool release11, void* out)
{
    DwgEntryIn in{at, end, false};
    auto* e = static_cast<DwgLtypeEntry*>(out);
    TableHead(&in, release11, &e->head);
    TableText(&in, e->description, sizeof e->description);
    e->a = DwgTakeU8(&in);
    // The count is clamped before it controls the loop over dashes, which keeps the writes inside
    // the array. A stored count of 20 gives a dash_count of 15, and a count of 3 fills three slots
    // only, so readers must stop at dash_count.
    const uint16_t dashes = DwgTakeU8(&in);
    // The entry has room for 15 lengths; later ones are not kept.
    e->dash_count = dashes > DWG_MAX_DASHES ? DWG_MAX_DASHES : dashes;
    e->p = DwgTakeReal(&in);
    TableReals(&in, e->dashes, e->dash_count);
    return !in.short_read;
}

bool DecodeDwgStyle(const unsigned char* at, const unsigned char* end, bool release11, void* out)
{
    DwgEntryIn in{at, end, false};
    auto* e = static_cast<DwgStyleEntry*>(out);
    TableHead(&in, release11, &e->head);
    e->s1 = DwgTakeReal(&in);
    e->s2 = DwgTakeReal(&in);
    e->s3 = DwgTakeReal(&in);
    e->mode = DwgTakeU8(&in);
    e->s4 = DwgTakeReal(&in);
    TableText(&in, e->font, sizeof e->font);
    // With bit 1 set the big font field is not read at all, so an entry that ends right after font
    // is still accepted. Without the bit the field must be present in full.
    if (e->mode & 1)
        e->big_font[0] = '\0';
    else
        TableText(&in, e->big_font, sizeof e->big_font);
    return !in.short_read;
}

bool DecodeDwgUcs(const unsigned char* at, const unsigned char* end, bool release11, void* out)
{
    DwgEntryIn in{at, end, false};
    auto* e = static_cast<DwgUcsEntry*>(out);
    TableHead(&in, release11, &e->head);
    TableReals(&in, e->u1, 3);
    TableReals(&in, e->u2, 3);
    TableReals(&in, e->u3, 3);
    return !in.short_read;
}

bool DecodeDwgView(const unsigned char* at, const unsigned char* end, bool release11, void* out)
{
    DwgEntryIn in{at, end, false};
    auto* e = static_cast<DwgViewEntry*>(out);
    TableHead(&in, release11, &e->head);
    e->p = DwgTakeReal(&in);
    TableReals(&in, e->q, 2);
    // The file stores two reals here while the array has three, so the third is set to 0 without
    // moving the cursor. The same is done for f and j in DecodeDwgVport.
    e->q[2] = 0.0;
    e->r = DwgTakeReal(&in);
    TableReals(&in, e->s, 3);
    e->m = DwgTakeI16(&in);
    TableReals(&in, e->t, 3);
    e->u = DwgTakeReal(&in);
    e->w = DwgTakeReal(&in);
    e->x = DwgTakeReal(&in);
    e->y = DwgTakeReal(&in);
    e->n = DwgTakeI16(&in);
    return !in.short_read;
}

bool DecodeDwgVport(const unsigned char* at, const unsigned char* end, bool release11, void* out)
{
    DwgEntryIn in{at, end, false};
    auto* e = static_cast<DwgVportEntry*>(out);
    TableHead(&in, release11, &e->head);
    TableReals(&in, e->a, 4);
    TableReals(&in, e->b, 3);
    TableReals(&in, e->c, 3);
    e->d = DwgTakeReal(&in);
    e->e = DwgTakeReal(&in);
    TableReals(&in, e->f, 2);
    e->f[2] = 0.0;
    TableReals(&in, e->g, 4);
    for (int16_t& h : e->h) h = DwgTakeI16(&in);
    e->i = DwgTakeReal(&in);
    TableReals(&in, e->j, 2);
    e->j[2] = 0.0;
    TableReals(&in, e->k, 2);
    TableReals(&in, e->l, 2);
    return !in.short_read;
}

// The entries of this table are read for their length only.
bool DecodeDwgVportent(const unsigned char*, const unsigned char*, bool, void*)
{
    // No field is examined, so an entry of this table can fail only when the file read itself
    // comes up short. The slot is left unwritten.
    return true;
}

// Rows are indexed directly by table number, so their order must match the DWG_ table constants.
// The size is the stride of the array in memory, not the entry size in the file, and the bit is
// the table's flag in DwgFile::loaded.
const DwgTableInfo kDwgTableInfo[DWG_TABLE_COUNT] = {
    {"APPID", 1, sizeof(DwgAppidEntry), DecodeDwgAppid},
    {"BLOCK", 2, sizeof(DwgBlockEntry), DecodeDwgBlock},
    {"DIMSTYLE", 4, sizeof(DwgDimstyleEntry), DecodeDwgDimstyle},
    {"LAYER", 8, sizeof(DwgLayerEntry), DecodeDwgLayer},
    {"LTYPE", 16, sizeof(DwgLtypeEntry), DecodeDwgLtype},
    {"STYLE", 64, sizeof(DwgStyleEntry), DecodeDwgStyle},
    {"UCS", 128, sizeof(DwgUcsEntry), DecodeDwgUcs},
    {"VIEW", 256, sizeof(DwgViewEntry), DecodeDwgView},
    {"VIEWPORT", 512, sizeof(DwgVportEntry), DecodeDwgVport},
    {"VIEWPORTENT", 1024, sizeof(DwgVportentEntry), DecodeDwgVportent},
};

// This has to pass before a table number indexes kDwgTableInfo or the per-table arrays of DwgFile,
// since none of those accesses checks its own range.
bool ValidDwgTable(int table)
{
    return table >= 0 && table < DWG_TABLE_COUNT;
}

// Pointer, held count and loaded bit are reset together, so no lookup can reach the freed array.
// Entry pointers handed out earlier, such as those from DwgGetActiveVport, are invalid afterwards.
void DropDwgTable(DwgFile* file, int table)
{
    DwgFree(file->entries[table]);
    file->entries[table] = nullptr;
    file->held[table] = 0;
    file->loaded &= ~kDwgTableInfo[table].bit;
}

// (a - b) / c truncated toward zero into 16 bits; 0 when c is zero or the
// quotient is not finite.
int16_t DwgActiveH2(double a, double b, double c)
{
    if (c == 0.0) return 0;
    const double q = (a - b) / c;
    if (!std::isfinite(q)) return 0;
    // Values outside 16 bits are clamped before the cast, because converting an out-of-range
    // double to an integer is undefined. For a = 10, b = 2, c = 3 the result is 2, and with a and
    // b swapped it is -2.
    if (q >= 32767.0) return 32767;
    if (q <= -32768.0) return -32768;
    return static_cast<int16_t>(std::trunc(q));
}

// The viewport a drawing without VIEWPORT entries is seen through, from the
// header's view fields.
void FillDwgActiveVport(const DwgHeader& h, DwgVportEntry* v)
{
    v->head.flags = 64;
    std::strcpy(v->head.name, "*ACTIVE");
    v->head.extra = -1;
    v->a[0] = 0.0;
    v->a[1] = 0.0;
    v->a[2] = 1.0;
    v->a[3] = 1.0;
    // The copy sizes come from the destination arrays, so the header fields used as sources must
    // be at least as large.
    std::memcpy(v->b, h.r1091, sizeof v->b);
    std::memcpy(v->c, h.r569, sizeof v->c);
    v->d = h.r1123;
    v->e = h.r224;
    std::memcpy(v->f, h.r200, sizeof v->f);
    v->g[0] = 1.5;
    v->g[1] = h.r1115;
    v->g[2] = h.r1131;
    v->g[3] = h.r1139;
    v->h[0] = h.s1147;
    v->h[1] = DwgActiveH2(h.r184[1], h.r168[1], h.r224);
    v->h[2] = h.s833;
    v->h[3] = h.s1294;
    v->h[4] = v->h[5] = v->h[6] = 0;
    v->h[7] = h.s276;
    v->i = h.r266;
    v->j[0] = h.r250[0];
    v->j[1] = h.r250[1];
    v->j[2] = 0.0;
    v->k[0] = h.r234[0];
    v->k[1] = h.r234[1];
    v->l[0] = h.r280[0];
    v->l[1] = h.r280[1];
}

// The stream position is put back before returning, because DwgReadTable has already moved to the
// first entry and reads on from there. A failure of any step gives -1.
int64_t DwgFileLength(FILE* stream)
{
    const long at = std::ftell(stream);
    if (at < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(stream);
    if (std::fseek(stream, at, SEEK_SET) != 0) return -1;
    return length;
}

// The lookups' common checks; the file, or null with *result set.
DwgFile* DwgLookupTable(DwgContext* context, int id, int table, int* result)
{
    // Without a context there is nothing to report an error through, so the plain refusal code is
    // returned. The later checks go through DwgError. On success *result is left alone, so callers
    // start it at 0.
    if (!context) {
        *result = DWG_REFUSED;
        return nullptr;
    }
    if (!ValidDwgTable(table)) {
        *result = DwgError(context, DWG_ERR_TABLE_INDEX);
        return nullptr;
    }
    DwgFile* file = DwgFindFile(context, id);
    if (!file) {
        *result = DwgError(context, DWG_ERR_ID);
        return nullptr;
    }
    // The bit decides, not the array: after DwgClearTableLoaded the entries are still in memory
    // but lookups stop here.
    if (!(file->loaded & kDwgTableInfo[table].bit)) {
        *result = DwgError(context, DWG_ERR_TABLE_NOT_READ);
        return nullptr;
    }
    return file;
}

// The entry at index, only among the entries held and within the file's
// count; null with *result set.
void* DwgLookupEntry(DwgContext* context, int id, int table, int index, int* result)
{
    DwgFile* file = DwgLookupTable(context, id, table, result);
    if (!file) return nullptr;
    const uint32_t count = file->tables[table].count & 0xFFFFu;
    // Both limits are needed. The viewport made up for an empty table has held = 1 but a count of
    // 0, so index 0 is refused here. The null test covers a table that DwgMarkTableLoaded flagged
    // without any array.
    if (index < 0 || static_cast<uint32_t>(index) >= count || index >= file->held[table] ||
        !file->entries[table]) {
        *result = DwgError(context, DWG_ERR_TABLE_INDEX);
        return nullptr;
    }
    return static_cast<unsigned char*>(file->entries[table]) + kDwgTableInfo[table].size * index;
}

// Works for any table because the head is read through the start of the entry, so it must stay the
// first member of each entry type. The whole name array is copied, so out needs its full size even
// for a short name.
int DwgEntryName(DwgContext* context, int id, int table, int index, char* out)
{
    int result = 0;
    const auto* head =
        static_cast<const DwgEntryHead*>(DwgLookupEntry(context, id, table, index, &result));
    if (!head) return result;
    std::memcpy(out, head->name, sizeof head->name);
    return 0;
}

// Only ASCII letters are folded, independent of locale, and other bytes must match exactly. The
// terminator is tested after the comparison, so "AB" and "ABC" differ at the third character while
// "Layer1" equals "LAYER1".
bool SameDwgName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        const int la = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
        const int lb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
        if (la != lb) return false;
        if (ca == 0) return true;
    }
}

// A linear search in which the first of several equal names wins. A name that is not found gives
// DWG_REFUSED without calling DwgError and leaves *index untouched. A null index is allowed and
// turns the call into an existence test.
int DwgFindName(DwgContext* context, int id, int table, const char* name, int16_t* index)
{
    int result = 0;
    DwgFile* file = DwgLookupTable(context, id, table, &result);
    if (!file) return result;
    if (!name || !file->entries[table]) return DWG_REFUSED;
    const auto* base = static_cast<const unsigned char*>(file->entries[table]);
    for (int i = 0; i < file->held[table]; ++i) {
        const auto* head =
            reinterpret_cast<const DwgEntryHead*>(base + kDwgTableInfo[table].size * i);
        if (SameDwgName(head->name, name)) {
            if (index) *index = static_cast<int16_t>(i);
            return 0;
        }
    }
    return DWG_REFUSED;
}

}  // namespace

const DwgTableInfo* DwgGetTableInfo(int table)
{
    return ValidDwgTable(table) ? &kDwgTableInfo[table] : nullptr;
}

// Replaces the table's array with freshly decoded entries. Failures up to the seek leave the
// earlier array in place. Once DropDwgTable has run, a failure leaves the table empty and not
// loaded.
int DwgReadTable(DwgContext* context, int id, int table)
{
    if (!context) return DWG_REFUSED;
    if (!ValidDwgTable(table)) return DwgError(context, DWG_ERR_TABLE_INDEX);
    DwgFile* file = DwgFindFile(context, id);
    if (!file) return DwgError(context, DWG_ERR_ID);
    // An error still recorded in the context blocks the read and is reported again, so it must be
    // cleared before tables can be read.
    if (context->last_error != 0) return DwgError(context, context->last_error);
    if (!(file->loaded & DWG_HEADER_BIT)) return DwgError(context, DWG_ERR_NOT_READ);
    if (!file->stream) return DwgError(context, DWG_ERR_POSITION);
    const DwgTableInfo& info = kDwgTableInfo[table];
    const DwgTableDesc desc = file->tables[table];
    if (desc.count < 1) {
        // An empty table counts as success but its loaded bit is not set here, so a later lookup
        // can still answer DWG_ERR_TABLE_NOT_READ. Only the viewport table gets a substitute
        // entry, built from the header.
        if (table != DWG_VIEWPORT) return 0;
        DropDwgTable(file, table);
        auto* active = static_cast<DwgVportEntry*>(DwgAlloc(sizeof(DwgVportEntry)));
        if (!active) return DwgError(context, DWG_ERR_MEMORY);
        FillDwgActiveVport(file->header, active);
        file->entries[table] = active;
        file->held[table] = 1;
        file->loaded |= info.bit;
        return 0;
    }
    if (std::fseek(file->stream, static_cast<long>(desc.offset), SEEK_SET) != 0)
        return DwgError(context, DWG_ERR_POSITION);
    DropDwgTable(file, table);
    // Lookups index 16 bits, and every entry must lie in the file: refused
    // before the count can size an allocation.
    const int64_t length = DwgFileLength(file->stream);
    if (length < 0) return DwgError(context, DWG_ERR_POSITION);
    // The sum is done in 64 bits so that a large count cannot wrap past the test. With offset
    // 1000, 10 entries and an entry size of 37, the file must be at least 1370 bytes long.
    if (desc.count > 65535u ||
        static_cast<int64_t>(desc.offset) + static_cast<int64_t>(desc.count) * desc.entry_size >
            length)
        return DwgError(context, DWG_ERR_SHORT);
    auto* entries = static_cast<unsigned char*>(DwgAlloc(info.size * desc.count));
    if (!entries) return DwgError(context, DWG_ERR_MEMORY);
    const bool release11 = file->version_code == DWG_VERSION_1009;
    // Entries are read one after another without seeking. The file advances by desc.entry_size and
    // the array by info.size, so bytes beyond the fields a decoder knows are skipped.
    for (uint32_t i = 0; i < desc.count; ++i) {
        unsigned char* slot = entries + info.size * i;
        const bool read =
            std::fread(context->work, 1, desc.entry_size, file->stream) == desc.entry_size;
        if (!read ||
            !info.decode(context->work, context->work + desc.entry_size, release11, slot)) {
            // The array does not belong to the file yet, so it has to be freed here. One bad entry
            // discards the whole table.
            DwgFree(entries);
            return DwgError(context, DWG_ERR_SHORT);
        }
        // The block's own position is not a field of the entry, so it is filled in after decoding.
        if (table == DWG_BLOCK)
            reinterpret_cast<DwgBlockEntry*>(slot)->index = static_cast<int16_t>(i);
    }
    // The array is attached only once every entry has decoded, so lookups never see a partly
    // filled table. The cast of the count is exact because larger counts were refused above.
    file->entries[table] = entries;
    file->held[table] = static_cast<uint16_t>(desc.count);
    file->loaded |= info.bit;
    return 0;
}

// The count comes from the table's descriptor, so the table need not be loaded. It stays 0 for a
// drawing whose only viewport was made up by DwgReadTable.
int64_t DwgTableCount(DwgContext* context, int id, int table)
{
    if (!context) return DWG_REFUSED;
    if (!ValidDwgTable(table)) return DwgError(context, DWG_ERR_TABLE_INDEX);
    const DwgFile* file = DwgFindFile(context, id);
    if (!file) return DwgError(context, DWG_ERR_ID);
    return file->tables[table].count;
}

// Sets the bit without looking for an array, so code behind DwgLookupTable must still test entries
// for null. After DwgClearTableLoaded it makes the kept array reachable again without a new read.
// An unknown id is refused without calling DwgError.
int DwgMarkTableLoaded(DwgContext* context, int id, int table)
{
    if (!context) return DWG_REFUSED;
    if (!ValidDwgTable(table)) return DwgError(context, DWG_ERR_TABLE_INDEX);
    DwgFile* file = DwgFindFile(context, id);
    if (!file) return DWG_REFUSED;
    file->loaded |= kDwgTableInfo[table].bit;
    return 0;
}

int DwgClearTableLoaded(DwgContext* context, int id, int table)
{
    if (!context) return DWG_REFUSED;
    if (!ValidDwgTable(table)) return DwgError(context, DWG_ERR_TABLE_INDEX);
    DwgFile* file = DwgFindFile(context, id);
    if (!file) return DWG_REFUSED;
    // The array stays until the table is read again or the drawing closed.
    file->loaded &= ~kDwgTableInfo[table].bit;
    return 0;
}

// The name is a constant of the table kind, yet the id must still be a known drawing. The longest
// name, VIEWPORTENT, needs 12 bytes in out with its terminator.
int DwgGetTableName(DwgContext* context, int id, int table, char* out)
{
    if (!context) return DWG_REFUSED;
    if (!ValidDwgTable(table)) return DwgError(context, DWG_ERR_TABLE_INDEX);
    if (!DwgFindFile(context, id)) return DwgError(context, DWG_ERR_ID);
    std::strcpy(out, kDwgTableInfo[table].name);
    return 0;
}

int DwgGetTableEntryName(DwgContext* context, int id, int table, int index, char* out)
{
    return DwgEntryName(context, id, table, index, out);
}

int DwgGetAppidName(DwgContext* context, int id, int index, char* out)
{
    return DwgEntryName(context, id, DWG_APPID, index, out);
}

int DwgGetBlockName(DwgContext* context, int id, int index, char* out)
{
    return DwgEntryName(context, id, DWG_BLOCK, index, out);
}

int DwgGetDimstyleName(DwgContext* context, int id, int index, char* out)
{
    return DwgEntryName(context, id, DWG_DIMSTYLE, index, out);
}

int DwgGetLayerName(DwgContext* context, int id, int index, char* out)
{
    return DwgEntryName(context, id, DWG_LAYER, index, out);
}

int DwgGetLtypeName(DwgContext* context, int id, int index, char* out)
{
    return DwgEntryName(context, id, DWG_LTYPE, index, out);
}

int DwgGetStyleName(DwgContext* context, int id, int index, char* out)
{
    return DwgEntryName(context, id, DWG_STYLE, index, out);
}

int DwgFindAppid(DwgContext* context, int id, const char* name, int16_t* index)
{
    return DwgFindName(context, id, DWG_APPID, name, index);
}

int DwgFindBlock(DwgContext* context, int id, const char* name, int16_t* index)
{
    return DwgFindName(context, id, DWG_BLOCK, name, index);
}

int DwgFindDimstyle(DwgContext* context, int id, const char* name, int16_t* index)
{
    return DwgFindName(context, id, DWG_DIMSTYLE, name, index);
}

int DwgFindLayer(DwgContext* context, int id, const char* name, int16_t* index)
{
    return DwgFindName(context, id, DWG_LAYER, name, index);
}

int DwgFindLtype(DwgContext* context, int id, const char* name, int16_t* index)
{
    return DwgFindName(context, id, DWG_LTYPE, name, index);
}

int DwgFindStyle(DwgContext* context, int id, const char* name, int16_t* index)
{
    return DwgFindName(context, id, DWG_STYLE, name, index);
}

// Bit 128 of mode makes the answer an empty string with result 0, so callers must test the text as
// well as the result. Otherwise the whole font array is copied and out must have room for it.
int DwgGetStyleFont(DwgContext* context, int id, int index, char* out)
{
    int result = 0;
    const auto* e =
        static_cast<const DwgStyleEntry*>(DwgLookupEntry(context, id, DWG_STYLE, index, &result));
    if (!e) return result;
    if (e->mode & 128)
        out[0] = '\0';
    else
        std::memcpy(out, e->font, sizeof e->font);
    return 0;
}

int DwgGetStyleBigFont(DwgContext* context, int id, int index, char* out)
{
    int result = 0;
    const auto* e =
        static_cast<const DwgStyleEntry*>(DwgLookupEntry(context, id, DWG_STYLE, index, &result));
    if (!e) return result;
    // Either bit empties the answer. Mode 1 still gives a font name from DwgGetStyleFont but no
    // big font, and mode 128 gives neither.
    if (e->mode & (1 | 128))
        out[0] = '\0';
    else
        std::memcpy(out, e->big_font, sizeof e->big_font);
    return 0;
}

// The pointer returned refers to the file's own array and is not a copy. It must not be freed, and
// it goes stale when the table is read again.
int DwgGetActiveVport(DwgContext* context, int id, const DwgVportEntry** out)
{
    int result = 0;
    DwgFile* file = DwgLookupTable(context, id, DWG_VIEWPORT, &result);
    if (!file) return result;
    const auto* entries = static_cast<const DwgVportEntry*>(file->entries[DWG_VIEWPORT]);
    if (!entries) return DWG_REFUSED;
    // With a count of 0 the array holds just the entry built from the header, so it is returned
    // without comparing names. Otherwise the first entry called *ACTIVE is taken.
    if (file->tables[DWG_VIEWPORT].count == 0) {
        *out = entries;
        return 0;
    }
    for (int i = 0; i < file->held[DWG_VIEWPORT]; ++i) {
        if (SameDwgName(entries[i].head.name, "*ACTIVE")) {
            *out = &entries[i];
            return 0;
        }
    }
    return DWG_REFUSED;
}

// Builds a separate array for the caller, allocated with DwgAlloc, so it outlives a new read of
// the table. If the lookup fails, *list and *count are not written.
int DwgListBlocks(DwgContext* context, int id, DwgBlockListItem** list, int* count)
{
    if (!context) return DWG_REFUSED;
    if (!list) return DWG_REFUSED;
    int result = 0;
    DwgFile* file = DwgLookupTable(context, id, DWG_BLOCK, &result);
    if (!file) return result;
    const auto* blocks = static_cast<const DwgBlockEntry*>(file->entries[DWG_BLOCK]);
    const int held = blocks ? file->held[DWG_BLOCK] : 0;
    const auto ordinary = [](const DwgBlockEntry& b) {
        // A block is listed only when none of these four bits is set: flags of 64 pass, 65 do not.
        return (b.head.flags & (1 | 4 | 16 | 128)) == 0;
    };
    int n = 0;
    // The first pass only counts, to size the allocation. The second must apply the same test or
    // it would write past the array.
    for (int i = 0; i < held; ++i) n += ordinary(blocks[i]) ? 1 : 0;
    *list = nullptr;
    if (count) *count = 0;
    // Having no ordinary blocks is a success with a null list and a count of 0, so callers must
    // not take a null list for an error.
    if (n == 0) return 0;
    auto* items = static_cast<DwgBlockListItem*>(DwgAlloc(sizeof(DwgBlockListItem) * n));
    if (!items) return DwgError(context, DWG_ERR_MEMORY);
    int k = 0;
    for (int i = 0; i < held; ++i) {
        if (!ordinary(blocks[i])) continue;
        std::memcpy(items[k].name, blocks[i].head.name, sizeof items[k].name);
        items[k].offset = static_cast<int32_t>(blocks[i].offset);
        ++k;
    }
    *list = items;
    if (count) *count = n;
    return 0;
}
