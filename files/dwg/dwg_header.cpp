// dwg_header.cpp - the header pass.
//
// The header is read field by field, in file order, straight from the
// stream.  Which optional fields exist depends on the format number; every
// field after an absent one simply starts earlier, so reading in order is
// all the layout needs.  The fields go to a scratch record first: a header
// cut short leaves the drawing's record as it was.
#include "files/dwg/dwg_header.h"

#include "files/dwg/dwg.h"

#include <cstring>

namespace {

// Pulls a drawing's header off its stream and hands it to the drawing's record in one step.
// DwgReadHeader checks the request, rewinds, reads the six version bytes and then lets
// ReadDwgHeaderFields fill a zeroed scratch DwgFile, which is copied over once the whole header
// has arrived. The typed readers all end in ReadDwgBytes and return no status; they share the
// short_read flag, which DwgReadHeader tests after the version text and again after the last
// field.
struct DwgHeaderIn {
    FILE* stream;
    bool short_read;  // sticky: once the file ended, the header is refused
};

// A short read zeroes all n bytes, even those that did arrive, so callers build their values from
// defined bytes and need no check of their own.
void ReadDwgBytes(DwgHeaderIn* in, unsigned char* out, size_t n)
{
    if (std::fread(out, 1, n, in->stream) != n) {
        in->short_read = true;
        std::memset(out, 0, n);
    }
}

// The buffer needs n + 1 bytes, as the terminator goes to out[n]. Zero bytes inside the text are
// kept, so it may end sooner as a C string.
void ReadDwgText(DwgHeaderIn* in, char* out, size_t n)
{
    ReadDwgBytes(in, reinterpret_cast<unsigned char*>(out), n);
    out[n] = '\0';
}

uint16_t ReadDwgU16(DwgHeaderIn* in)
{
    unsigned char b[2];
    ReadDwgBytes(in, b, 2);
    // Low byte first whatever the host's order: 0x34 0x12 gives 0x1234.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t ReadDwgU32(DwgHeaderIn* in)
{
    unsigned char b[4];
    ReadDwgBytes(in, b, 4);
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void ReadDwgI16s(DwgHeaderIn* in, int16_t* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(ReadDwgU16(in));
}

void ReadDwgI32s(DwgHeaderIn* in, int32_t* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = static_cast<int32_t>(ReadDwgU32(in));
}

// One file byte fills each 16-bit field: the seven values of b499 take 499 to 505, and s506
// follows.
void ReadDwgU8s(DwgHeaderIn* in, uint16_t* out, int n)
{
    for (int i = 0; i < n; ++i) {
        unsigned char b;
        ReadDwgBytes(in, &b, 1);
        out[i] = b;
    }
}

void ReadDwgReals(DwgHeaderIn* in, double* out, int n)
{
    for (int i = 0; i < n; ++i) {
        // The low word comes first in the file. Its own statement fixes the order, since two reads
        // within one expression could run either way round.
        const uint64_t lo = ReadDwgU32(in);
        const uint64_t bits = lo | (static_cast<uint64_t>(ReadDwgU32(in)) << 32);
        std::memcpy(&out[i], &bits, sizeof bits);
    }
}

void ReadDwgDesc(DwgHeaderIn* in, DwgTableDesc* out)
{
    out->entry_size = ReadDwgU16(in);
    out->count = ReadDwgU32(in);
    out->offset = ReadDwgU32(in);
}

// The buffer limits n to 16; the one caller passes 12. Reading instead of seeking lets a file that
// ends within the skipped bytes set short_read.
void SkipDwgBytes(DwgHeaderIn* in, size_t n)
{
    unsigned char b[16];
    ReadDwgBytes(in, b, n);
}

// Needs six readable bytes. DwgReadHeader refuses by comparing with <, so the codes for AC1004 and
// for unknown texts must stay below DWG_VERSION_1006.
int16_t DwgVersionCode(const char* text)
{
    if (std::memcmp(text, "AC1004", 6) == 0) return DWG_VERSION_1004;
    if (std::memcmp(text, "AC1006", 6) == 0) return DWG_VERSION_1006;
    if (std::memcmp(text, "AC1009", 6) == 0) return DWG_VERSION_1009;
    return DWG_VERSION_OTHER;
}

// Everything after the version text, offsets as in the longest header.
// The scratch file record takes what the drawing's record keeps.
void ReadDwgHeaderFields(DwgHeaderIn* in, DwgFile* f)
{
    DwgHeader* h = &f->header;
    ReadDwgText(in, h->t006, 14);
    // The format number is bytes 11 and 12 of this text, low byte first. The casts matter where
    // char is signed: 0xCD 0x00 must give 205, not a negative number.
    f->format = static_cast<int16_t>(static_cast<unsigned char>(h->t006[11]) |
                                     (static_cast<unsigned char>(h->t006[12]) << 8));
    const int format = f->format;
    f->entities_start = ReadDwgU32(in);
    f->entities_end = ReadDwgU32(in);
    f->blocks_start = ReadDwgU32(in);
    for (uint32_t& s : f->sections) s = ReadDwgU32(in);
    // A descriptor takes 10 bytes (2 + 4 + 4), so these five fill 44 to 93 and r094 follows. File
    // order is not index order: APPID, the first index, comes much later.
    ReadDwgDesc(in, &f->tables[DWG_BLOCK]);
    ReadDwgDesc(in, &f->tables[DWG_LAYER]);
    ReadDwgDesc(in, &f->tables[DWG_STYLE]);
    ReadDwgDesc(in, &f->tables[DWG_LTYPE]);
    ReadDwgDesc(in, &f->tables[DWG_VIEW]);
    ReadDwgReals(in, h->r094, 3);
    ReadDwgI16s(in, &h->s118, 1);
    ReadDwgReals(in, h->r120, 6);
    ReadDwgReals(in, h->r168, 2);
    ReadDwgReals(in, h->r184, 2);
    ReadDwgReals(in, h->r200, 3);
    ReadDwgReals(in, &h->r224, 1);
    ReadDwgI16s(in, &h->s232, 1);
    ReadDwgReals(in, h->r234, 2);
    ReadDwgReals(in, h->r250, 2);
    ReadDwgReals(in, &h->r266, 1);
    ReadDwgI16s(in, &h->s274, 1);
    ReadDwgI16s(in, &h->s276, 1);
    ReadDwgI16s(in, &h->s278, 1);
    ReadDwgReals(in, h->r280, 2);
    ReadDwgI16s(in, h->s296, 5);
    ReadDwgReals(in, h->r306, 3);
    ReadDwgI16s(in, &h->s330, 1);
    ReadDwgText(in, h->t332, 10);
    ReadDwgI16s(in, h->s342, 2);
    ReadDwgText(in, h->t346, 10);
    ReadDwgI16s(in, h->s356, 3);
    ReadDwgReals(in, h->r362, 4);
    ReadDwgI16s(in, h->s394, 5);
    ReadDwgText(in, h->t404, 15);
    ReadDwgReals(in, h->r419, 10);
    ReadDwgU8s(in, h->b499, 7);
    ReadDwgI16s(in, &h->s506, 1);
    ReadDwgText(in, h->t508, 45);
    ReadDwgReals(in, h->r553, 2);
    ReadDwgReals(in, h->r569, 3);
    ReadDwgText(in, h->t593, 146);
    ReadDwgI16s(in, &h->s739, 1);
    ReadDwgU8s(in, &h->b741, 1);
    ReadDwgReals(in, h->r742, 2);
    ReadDwgText(in, h->t758, 31);
    ReadDwgText(in, h->t789, 4);
    ReadDwgI16s(in, h->s793, 3);
    ReadDwgI32s(in, h->l799, 8);
    ReadDwgI16s(in, &h->s831, 1);
    ReadDwgI16s(in, &h->s833, 1);
    ReadDwgI16s(in, &h->s835, 1);
    ReadDwgText(in, h->t837, 14);
    ReadDwgReals(in, &h->r851, 1);
    ReadDwgI16s(in, h->s859, 2);
    ReadDwgReals(in, h->r863, 2);
    ReadDwgI16s(in, h->s879, 5);
    ReadDwgReals(in, h->r889, 5);
    ReadDwgU8s(in, h->b929, 4);
    ReadDwgText(in, h->t933, 16);
    ReadDwgText(in, h->t949, 16);
    ReadDwgReals(in, h->r965, 2);
    ReadDwgI16s(in, h->s981, 4);
    ReadDwgReals(in, h->r989, 2);
    // Below format 81 the field stays zero from the scratch record, and what follows moves up two
    // bytes: t1017 is then read at 1015.
    if (format >= 81) ReadDwgI16s(in, &h->s1005, 1);
    ReadDwgDesc(in, &f->tables[DWG_UCS]);
    ReadDwgText(in, h->t1017, 2);
    ReadDwgReals(in, h->r1019, 9);
    ReadDwgReals(in, h->r1091, 3);
    ReadDwgReals(in, &h->r1115, 1);
    ReadDwgReals(in, &h->r1123, 1);
    ReadDwgReals(in, &h->r1131, 1);
    ReadDwgReals(in, &h->r1139, 1);
    ReadDwgI16s(in, &h->s1147, 1);
    ReadDwgU8s(in, &h->b1149, 1);
    ReadDwgText(in, h->t1150, 32);
    ReadDwgText(in, h->t1182, 1);
    ReadDwgText(in, h->t1183, 32);
    ReadDwgText(in, h->t1215, 1);
    ReadDwgU8s(in, h->b1216, 3);
    ReadDwgReals(in, &h->r1219, 1);
    ReadDwgText(in, h->t1227, 32);
    ReadDwgText(in, h->t1259, 1);
    ReadDwgI16s(in, &h->s1260, 1);
    ReadDwgText(in, h->t1262, 8);
    ReadDwgI16s(in, h->s1270, 5);
    ReadDwgDesc(in, &f->tables[DWG_VIEWPORT]);
    ReadDwgI16s(in, h->s1290, 2);
    ReadDwgI16s(in, &h->s1294, 1);
    ReadDwgI16s(in, &h->s1296, 1);
    // Up to format 159 neither the descriptor nor s1308 exists, so s1310 is read 12 bytes sooner.
    // The skip is two bytes longer than a descriptor, which puts s1308 and later fields two bytes
    // further on.
    if (format > 159) {
        // Release 10 drawings of a late format hold 12 bytes where release
        // 11 keeps the APPID descriptor; their APPID table stays empty.
        if (f->version_code == DWG_VERSION_1009)
            ReadDwgDesc(in, &f->tables[DWG_APPID]);
        else
            SkipDwgBytes(in, 12);
        ReadDwgI16s(in, &h->s1308, 1);
    }
    ReadDwgI16s(in, h->s1310, 2);
    ReadDwgDesc(in, &f->tables[DWG_DIMSTYLE]);
    ReadDwgI16s(in, &h->s1324, 1);
    ReadDwgText(in, h->t1326, 3);
    ReadDwgI16s(in, h->s1329, 5);
    ReadDwgText(in, h->t1339, 2);
    ReadDwgI16s(in, &h->s1341, 1);
    ReadDwgText(in, h->t1343, 160);
    ReadDwgReals(in, h->r1503, 10);
    ReadDwgI16s(in, h->s1583, 4);
    ReadDwgReals(in, h->r1591, 13);
    ReadDwgDesc(in, &f->tables[DWG_VIEWPORTENT]);
    ReadDwgI16s(in, &h->s1705, 1);
    ReadDwgReals(in, h->r1707, 2);
    if (format > 204) ReadDwgI16s(in, &h->s1723, 1);
    ReadDwgText(in, h->t1725, 2);
}

}  // namespace

int DwgReadHeader(DwgContext* context, int id)
{
    if (!context) return DWG_REFUSED;
    DwgFile* file = DwgFindFile(context, id);
    if (!file) return DwgError(context, DWG_ERR_ID);
    if (context->last_error != 0) return DwgError(context, context->last_error);
    // The stream is shared with the entity and block passes, which leave it wherever they stopped.
    if (!file->stream || std::fseek(file->stream, 0, SEEK_SET) != 0)
        return DwgError(context, DWG_ERR_POSITION);

    DwgHeaderIn in = {file->stream, false};
    char version[7];
    ReadDwgText(&in, version, 6);
    if (in.short_read) return DwgError(context, DWG_ERR_SHORT);
    // Version text and code go straight into the drawing's record, so they change even when the
    // version is then refused or the header proves short.
    std::memcpy(file->version, version, sizeof version);
    file->version_code = DwgVersionCode(version);
    if (file->version_code < DWG_VERSION_1006) return DwgError(context, DWG_ERR_VERSION);

    // A few kilobytes on the stack; the pass never nests.
    DwgFile scratch;
    // Zeroes stand for fields the format lacks, and replace older values when a header is read
    // again.
    std::memset(&scratch, 0, sizeof scratch);
    // The field pass sees only the scratch record and needs this code to choose between the APPID
    // descriptor and the skip.
    scratch.version_code = file->version_code;
    ReadDwgHeaderFields(&in, &scratch);
    if (in.short_read) return DwgError(context, DWG_ERR_SHORT);

    // Copied member by member, because the scratch record's stream, readers and table entries are
    // null and would wipe the live ones.
    file->format = scratch.format;
    file->entities_start = scratch.entities_start;
    file->entities_end = scratch.entities_end;
    file->blocks_start = scratch.blocks_start;
    std::memcpy(file->sections, scratch.sections, sizeof file->sections);
    std::memcpy(file->tables, scratch.tables, sizeof file->tables);
    file->header = scratch.header;
    // Set last, as DwgReadEntities relies on it before using entities_start. The OR keeps the bits
    // of tables already loaded.
    file->loaded |= DWG_HEADER_BIT;
    return 0;
}
