// dwg_writer.cpp - the test drawing writer.  It shares nothing with the
// reader: its own field list, its own placement rules, its own encoding.
#include "support/dwg_writer.h"

#include <cstdio>
#include <cstring>

namespace dwgfixture {

namespace {

// One row of the header layout. The count is a length in bytes for Text and a number of values for
// the other kinds, so {32, Long, 3} fills 12 bytes and the next row starts at 44. The last member
// is the table's index for a Table row and -1 elsewhere.
struct RawField {
    int at;
    Kind kind;
    int count;
    int table;
};

// The header after the version text, offsets of the longest header.
constexpr RawField kRawFields[] = {
    {6, Kind::Text, 14, -1},    {20, Kind::Long, 1, -1},    {24, Kind::Long, 1, -1},
    {28, Kind::Long, 1, -1},    {32, Kind::Long, 3, -1},    {44, Kind::Table, 1, 1},
    {54, Kind::Table, 1, 3},    {64, Kind::Table, 1, 5},    {74, Kind::Table, 1, 4},
    {84, Kind::Table, 1, 7},    {94, Kind::Real, 3, -1},    {118, Kind::Short, 1, -1},
    {120, Kind::Real, 6, -1},   {168, Kind::Real, 2, -1},   {184, Kind::Real, 2, -1},
    {200, Kind::Real, 3, -1},   {224, Kind::Real, 1, -1},   {232, Kind::Short, 1, -1},
    {234, Kind::Real, 2, -1},   {250, Kind::Real, 2, -1},   {266, Kind::Real, 1, -1},
    {274, Kind::Short, 1, -1},  {276, Kind::Short, 1, -1},  {278, Kind::Short, 1, -1},
    {280, Kind::Real, 2, -1},   {296, Kind::Short, 5, -1},  {306, Kind::Real, 3, -1},
    {330, Kind::Short, 1, -1},  {332, Kind::Text, 10, -1},  {342, Kind::Short, 2, -1},
    {346, Kind::Text, 10, -1},  {356, Kind::Short, 3, -1},  {362, Kind::Real, 4, -1},
    {394, Kind::Short, 5, -1},  {404, Kind::Text, 15, -1},  {419, Kind::Real, 10, -1},
    {499, Kind::Byte, 7, -1},   {506, Kind::Short, 1, -1},  {508, Kind::Text, 45, -1},
    {553, Kind::Real, 2, -1},   {569, Kind::Real, 3, -1},   {593, Kind::Text, 146, -1},
    {739, Kind::Short, 1, -1},  {741, Kind::Byte, 1, -1},   {742, Kind::Real, 2, -1},
    {758, Kind::Text, 31, -1},  {789, Kind::Text, 4, -1},   {793, Kind::Short, 3, -1},
    {799, Kind::Long, 8, -1},   {831, Kind::Short, 1, -1},  {833, Kind::Short, 1, -1},
    {835, Kind::Short, 1, -1},  {837, Kind::Text, 14, -1},  {851, Kind::Real, 1, -1},
    {859, Kind::Short, 2, -1},  {863, Kind::Real, 2, -1},   {879, Kind::Short, 5, -1},
    {889, Kind::Real, 5, -1},   {929, Kind::Byte, 4, -1},   {933, Kind::Text, 16, -1},
    {949, Kind::Text, 16, -1},  {965, Kind::Real, 2, -1},   {981, Kind::Short, 4, -1},
    {989, Kind::Real, 2, -1},   {1005, Kind::Short, 1, -1}, {1007, Kind::Table, 1, 6},
    {1017, Kind::Text, 2, -1},  {1019, Kind::Real, 9, -1},  {1091, Kind::Real, 3, -1},
    {1115, Kind::Real, 1, -1},  {1123, Kind::Real, 1, -1},  {1131, Kind::Real, 1, -1},
    {1139, Kind::Real, 1, -1},  {1147, Kind::Short, 1, -1}, {1149, Kind::Byte, 1, -1},
    {1150, Kind::Text, 32, -1}, {1182, Kind::Text, 1, -1},  {1183, Kind::Text, 32, -1},
    {1215, Kind::Text, 1, -1},  {1216, Kind::Byte, 3, -1},  {1219, Kind::Real, 1, -1},
    {1227, Kind::Text, 32, -1}, {1259, Kind::Text, 1, -1},  {1260, Kind::Short, 1, -1},
    {1262, Kind::Text, 8, -1},  {1270, Kind::Short, 5, -1}, {1280, Kind::Table, 1, 8},
    {1290, Kind::Short, 2, -1}, {1294, Kind::Short, 1, -1}, {1296, Kind::Short, 1, -1},
    {1298, Kind::Table, 1, 0},  {1308, Kind::Short, 1, -1}, {1310, Kind::Short, 2, -1},
    {1314, Kind::Table, 1, 2},  {1324, Kind::Short, 1, -1}, {1326, Kind::Text, 3, -1},
    {1329, Kind::Short, 5, -1}, {1339, Kind::Text, 2, -1},  {1341, Kind::Short, 1, -1},
    {1343, Kind::Text, 160, -1}, {1503, Kind::Real, 10, -1}, {1583, Kind::Short, 4, -1},
    {1591, Kind::Real, 13, -1}, {1695, Kind::Table, 1, 9},  {1705, Kind::Short, 1, -1},
    {1707, Kind::Real, 2, -1},  {1723, Kind::Short, 1, -1}, {1725, Kind::Text, 2, -1},
};

// The optional fields of the longest header and the longest header's end.
constexpr int kAtFormat81 = 1005;  // present from format number 81 on
constexpr int kAtAppid = 1298;     // above 159, "AC1009"; 12 bytes in "AC1006"
// 1298 plus the ten bytes of a table descriptor: two for the entry size, four for the count, four
// for the offset.
constexpr int kAtAfterAppid = 1308;  // above 159
constexpr int kAtFormat205 = 1723;   // above 204
// The last row starts at 1725 and is two bytes long, so the longest header ends at 1727.
constexpr int kLongestEnd = 1727;

// Compares the first six characters, so a longer text that begins with "AC1009" counts too, and a
// shorter one does not.
bool IsRelease11(const std::string& version)
{
    return version.compare(0, 6, "AC1009") == 0 && version.size() >= 6;
}

// How far a place of the longest header moves in the variant.
int Shift(int at, const std::string& version, int format)
{
    // The comparisons are strict: a missing field moves what comes after it, not its own place. In
    // an "AC1009" header of format 150, the row at 1314 loses ten bytes for the descriptor and two
    // for the field after it and lands at 1302; in "AC1006" with format 160 it moves the other
    // way, to 1316.
    int shift = 0;
    if (at > kAtFormat81 && format < 81) shift -= 2;
    if (at > kAtAppid) shift += format <= 159 ? -10 : IsRelease11(version) ? 0 : 2;
    if (at > kAtAfterAppid && format <= 159) shift -= 2;
    if (at > kAtFormat205 && format <= 204) shift -= 2;
    return shift;
}

// Overwrites bytes in place, lowest first, whatever the host's byte order; the buffer must already
// reach at + bytes. A negative value arrives sign-extended, so its low bytes are its two's
// complement form.
void PutLe(std::vector<unsigned char>& out, int at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

// Numbers the rows per kind, so that each value in the header can be worked out again from its
// field alone. The list is built on the first call and then kept, so pointers and references into
// it stay valid.
const std::vector<Field>& HeaderFields()
{
    static const std::vector<Field> fields = [] {
        std::vector<Field> v;
        // One running number for each Kind, indexed by the enum's value; a new kind needs a larger
        // array.
        int next[6] = {};
        for (const RawField& r : kRawFields) {
            int& ord = next[static_cast<int>(r.kind)];
            v.push_back({r.at, r.kind, r.count, r.table, ord});
            // A text takes one number however long it is, while the other kinds take one per
            // value: a Short row with count 5 moves the Short counter on by five.
            ord += r.kind == Kind::Text ? 1 : r.count;
        }
        return v;
    }();
    return fields;
}

// Looks a field up by its place in the longest header, not by its place in a variant; FieldOffset
// turns the one into the other. Null when no row starts exactly there.
const Field* FieldAt(int at)
{
    for (const Field& f : HeaderFields())
        if (f.at == at) return &f;
    return nullptr;
}

// The field's place in the given variant, or -1 when the variant lacks it. Callers must test for
// -1 before they index a buffer with the result.
int FieldOffset(const Field& field, const std::string& version, int format)
{
    if (field.at == kAtFormat81 && format < 81) return -1;
    if (field.at == kAtAppid && (format <= 159 || !IsRelease11(version))) return -1;
    if (field.at == kAtAfterAppid && format <= 159) return -1;
    if (field.at == kAtFormat205 && format <= 204) return -1;
    return field.at + Shift(field.at, version, format);
}

// The end of the header moves like any field behind the optional ones. "AC1009" with format 205
// gives 1727; with format 80 it loses 2, 10, 2 and 2 bytes and gives 1711.
int HeaderLength(const std::string& version, int format)
{
    return kLongestEnd + Shift(kLongestEnd, version, format);
}

// The value the header holds for element i of an integer field. Signs alternate with the running
// number, so Shorts begin 258, -515, 772. Bytes stay positive, and a field of another kind gives
// 0.
int64_t IntValue(const Field& field, int i)
{
    const int64_t ord = field.first + i;
    const int64_t sign = ord % 2 ? -1 : 1;
    switch (field.kind) {
    case Kind::Byte: return 0x80 + ord;  // high bit set: widened unsigned
    case Kind::Short: return sign * (0x0102 + ord * 0x0101);
    case Kind::Long: return sign * (0x01020304 + ord * 0x01010101);
    default: return 0;
    }
}

// The steps are multiples of a quarter, which a double holds exactly, so a reader's result can be
// compared with ==. Numbers 0 and 1 give 1000.5 and -1003.75.
double RealValue(const Field& field, int i)
{
    const int ord = field.first + i;
    return (ord % 2 ? -1.0 : 1.0) * (1000.5 + ord * 3.25);
}

// The first letter tells the fields apart: 'A' for the first text, 'B' for the second, and so on
// down the table.
std::string TextValue(const Field& field)
{
    std::string text(field.count, '\0');
    text[0] = static_cast<char>('A' + field.first);
    // Longer texts end in zero padding, as the format pads them.
    for (int i = 1; i < field.count - 1; ++i) text[i] = static_cast<char>('a' + (field.first + i) % 26);
    // The loop above leaves a two-byte text's second byte at zero; this fills it, so such a text
    // uses its whole width without a terminator.
    if (field.count == 2) text[1] = '#';
    return text;
}

// Made-up descriptors, different for each table. Table 3 gets entry size 0x0133, count 0x00040023
// and offset 0x02003034; count and offset need more than 16 bits, so a reader that kept just the
// low half would show it. Drawing clears them, as no such entries exist.
Descriptor TableValue(int table)
{
    return {static_cast<uint16_t>(0x0100 + table * 0x11), 0x00010000u * (table + 1) + 0x20u + table,
            0x02000000u + table * 0x1000u + 0x34u};
}

// Builds a header in which each field present in the variant holds its own computed value. Bytes
// that no field covers stay zero, apart from the version text and the two writes after the loop.
std::vector<unsigned char> Header(const std::string& version, int format)
{
    std::vector<unsigned char> out(HeaderLength(version, format), 0);
    for (size_t i = 0; i < 6 && i < version.size(); ++i) out[i] = static_cast<unsigned char>(version[i]);
    for (const Field& f : HeaderFields()) {
        const int at = FieldOffset(f, version, format);
        if (at < 0) continue;
        switch (f.kind) {
        case Kind::Text: std::memcpy(&out[at], TextValue(f).data(), f.count); break;
        case Kind::Byte:
            for (int i = 0; i < f.count; ++i) PutLe(out, at + i, IntValue(f, i), 1);
            break;
        case Kind::Short:
            for (int i = 0; i < f.count; ++i) PutLe(out, at + 2 * i, IntValue(f, i), 2);
            break;
        case Kind::Long:
            for (int i = 0; i < f.count; ++i) PutLe(out, at + 4 * i, IntValue(f, i), 4);
            break;
        case Kind::Real:
            for (int i = 0; i < f.count; ++i) {
                const double d = RealValue(f, i);
                uint64_t bits;
                // Copying the bits into an integer first lets PutLe fix the byte order,
                // independent of the host's.
                std::memcpy(&bits, &d, 8);
                PutLe(out, at + 8 * i, bits, 8);
            }
            break;
        case Kind::Table: {
            const Descriptor d = TableValue(f.table);
            PutLe(out, at, d.entry_size, 2);
            PutLe(out, at + 2, d.count, 4);
            PutLe(out, at + 6, d.offset, 4);
            break;
        }
        }
    }
    // In this variant twelve bytes stand where release 11 has the Appid descriptor. FieldOffset
    // reports no field there, so they get a filler that is easy to recognise. No shift applies at
    // this place, because the format is above 159.
    if (format > 159 && !IsRelease11(version)) std::memset(&out[kAtAppid], 0xEE, 12);
    // The format number lies inside the first text field, which covers bytes 6 to 19, so it must
    // be written after the loop or that text would overwrite it.
    PutLe(out, 17, static_cast<uint16_t>(format), 2);
    return out;
}

namespace {

// The fields after an entry's head, table by table, from the format's
// description of each entry.
std::vector<EntryField> RawEntryFields(int table)
{
    // The initialisers give kind, count and role. A role other than Plain makes Entry replace the
    // running value with one that has to fit the rest of the entry. The case numbers follow the
    // order of kWriterTableNames.
    const Role P = Role::Plain;
    switch (table) {
    case 1: return {{Kind::Long, 1, Role::BlockOffset}};
    case 2:
        return {{Kind::Real, 15, P}, {Kind::Byte, 14, P}, {Kind::Text, 16, P}, {Kind::Text, 16, P},
                {Kind::Text, 33, P}, {Kind::Text, 33, P}, {Kind::Text, 33, P}, {Kind::Short, 3, P},
                {Kind::Real, 2, P}};
    case 3: return {{Kind::Short, 1, P}, {Kind::Short, 1, P}};
    case 4:
        // The dash count is written before the dashes it announces. The 0 for the dashes is a
        // placeholder: Entry asks DashCountOf for the real number.
        return {{Kind::Text, 48, P}, {Kind::Byte, 1, P}, {Kind::Byte, 1, Role::DashCount}, {Kind::Real, 1, P},
                {Kind::Real, 0, Role::Dashes}};
    case 5:
        return {{Kind::Real, 3, P}, {Kind::Byte, 1, Role::Mode}, {Kind::Real, 1, P}, {Kind::Text, 64, P},
                {Kind::Text, 64, P}};
    case 6: return {{Kind::Real, 9, P}};
    case 7:
        return {{Kind::Real, 1, P}, {Kind::Real, 2, P}, {Kind::Real, 1, P}, {Kind::Real, 3, P},
                {Kind::Short, 1, P}, {Kind::Real, 3, P}, {Kind::Real, 4, P}, {Kind::Short, 1, P}};
    case 8:
        return {{Kind::Real, 4, P}, {Kind::Real, 3, P}, {Kind::Real, 3, P}, {Kind::Real, 1, P},
                {Kind::Real, 1, P}, {Kind::Real, 2, P}, {Kind::Real, 4, P}, {Kind::Short, 8, P},
                {Kind::Real, 1, P}, {Kind::Real, 2, P}, {Kind::Real, 2, P}, {Kind::Real, 2, P}};
    default: return {};  // APPID, VIEWPORTENT: the head only
    }
}

const char* const kWriterTableNames[10] = {"Appid", "Block", "Dimstyle", "Layer", "Ltype",
                                           "Style", "Ucs", "View", "Vport", "Vportent"};

// Between 1 and 15, so there is at least one dash. For table 4, the entries 0, 1 and 2 get 5, 10
// and 15 dashes and entry 3 starts again at 5, which makes the entries of one table differ in
// natural length.
int DashCountOf(int table, int index)
{
    return 1 + (index * 5 + table) % 15;
}

// Goes round seven values, so index 7 gives the same as index 0. Two of them have the byte's high
// bit set, and a reader that widened it as signed would return a negative number.
int ModeOf(int index)
{
    static const int modes[] = {0, 1, 4, 128, 5, 129, 2};
    return modes[index % 7];
}

// The appending counterpart of PutLe: the buffer grows by the given number of bytes.
void PushLe(std::vector<unsigned char>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

// Fields of a table's entries after the head. An index outside 0 to 9 throws std::out_of_range.
const std::vector<EntryField>& EntryFields(int table)
{
    static const std::vector<std::vector<EntryField>> all = [] {
        std::vector<std::vector<EntryField>> v;
        for (int t = 0; t < 10; ++t) v.push_back(RawEntryFields(t));
        return v;
    }();
    return all.at(table);
}

// Writes one table entry and keeps beside the bytes each value it wrote, sorted into ints, reals
// and texts in field order. The layout is the flag byte, 32 bytes of name, two more bytes in
// release 11, then the fields; PutName, PutFlags and PutBlockOffset rely on these places. A
// negative size leaves the entry at its natural length.
WrittenEntry Entry(int table, const std::string& version, int index, int size)
{
    WrittenEntry e;
    std::vector<unsigned char>& out = e.bytes;
    // Bit 7 is set for each entry, so the flags read as 128 or more when taken as unsigned. Entry
    // 1 of table 3 gets 0x86.
    e.flags = 0x80 | ((index * 3 + table) & 0x7F);
    e.name = std::string(kWriterTableNames[table]) + "_Ent" + std::to_string(index);
    // Recorded for both versions, though the bytes carry it in release 11 alone.
    e.extra = static_cast<int16_t>(-(0x0203 + index * 0x0101 + table));
    out.push_back(static_cast<unsigned char>(e.flags));
    std::string field = e.name;
    field.resize(32, '\0');
    out.insert(out.end(), field.begin(), field.end());
    if (IsRelease11(version)) PushLe(out, static_cast<uint16_t>(e.extra), 2);
    // The start differs by 131 from entry to entry and by 17 from table to table, so equal fields
    // of neighbouring entries hold different values.
    int ord = index * 131 + table * 17;
    for (const EntryField& f : EntryFields(table)) {
        const int count = f.role == Role::Dashes ? DashCountOf(table, index) : f.count;
        if (f.kind == Kind::Text) {
            std::string text(count, '\0');
            // Characters run from '!' to 'z' over the full width, with no zero at the end.
            for (int i = 0; i < count; ++i) text[i] = static_cast<char>('!' + (ord + i * 7) % 90);
            ++ord;
            out.insert(out.end(), text.begin(), text.end());
            e.texts.push_back(text);
            continue;
        }
        for (int i = 0; i < count; ++i, ++ord) {
            const int64_t sign = ord % 2 ? -1 : 1;
            switch (f.kind) {
            case Kind::Byte: {
                // Stays within 0x80 and 0xFE, so it fits one byte with the high bit set.
                int v = 0x80 + ord % 0x7F;
                if (f.role == Role::DashCount) v = DashCountOf(table, index);
                if (f.role == Role::Mode) v = ModeOf(index);
                PushLe(out, static_cast<uint64_t>(v), 1);
                e.ints.push_back(v);
                break;
            }
            case Kind::Short: {
                // Larger numbers do not fit 16 bits, and the cast keeps the low ones. For entry 1
                // of the layer table the number is 182, and 47032 becomes -18504. The cast value
                // is the one recorded, so the bytes and ints agree.
                const auto v = static_cast<int16_t>(sign * (0x0102 + ord * 0x0101));
                PushLe(out, static_cast<uint16_t>(v), 2);
                e.ints.push_back(v);
                break;
            }
            case Kind::Long: {
                uint32_t v = 0x01020304u + static_cast<uint32_t>(ord) * 0x01010101u;
                // Puts the top bits under control: odd entries have bit 31 set, even ones bit 30.
                // Entry 0 of table 1 gets 0x42131415 and entry 1 gets 0x85969798, kept in ints as
                // a positive number.
                if (f.role == Role::BlockOffset) v = (v & 0x0FFFFFFFu) | (index % 2 ? 0x80000000u : 0x40000000u);
                PushLe(out, v, 4);
                e.ints.push_back(v);
                break;
            }
            default: {
                const double d = static_cast<double>(sign) * (2000.25 + ord * 1.125);
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                PushLe(out, bits, 8);
                e.reals.push_back(d);
                break;
            }
            }
        }
    }
    // Brings entries of different length to one size. A larger size adds zeros; a smaller one cuts
    // off the last fields, which stay in the recorded values.
    if (size >= 0) out.resize(static_cast<size_t>(size), 0);
    return e;
}

// The natural length, found by writing the entry and measuring it. A layer takes 39 bytes in
// release 11 and 37 before. For table 4 it depends on the index, so a common size has to cover the
// longest entry used.
int EntryLength(int table, const std::string& version, int index)
{
    return static_cast<int>(Entry(table, version, index, -1).bytes.size());
}

// The bytes hold at most 32 characters, and a name of exactly 32 has no zero after it. The
// recorded name keeps the full text, so the two differ for a longer one.
void PutName(WrittenEntry& entry, const std::string& name)
{
    std::string field = name;
    field.resize(32, '\0');
    for (size_t i = 0; i < 32 && 1 + i < entry.bytes.size(); ++i) entry.bytes[1 + i] = static_cast<unsigned char>(field[i]);
    entry.name = name;
}

// The byte takes the low eight bits; the recorded flags keep the whole number.
void PutFlags(WrittenEntry& entry, int flags)
{
    if (!entry.bytes.empty()) entry.bytes[0] = static_cast<unsigned char>(flags);
    entry.flags = flags;
}

// Joins the entries as they are and does not check their length. Each must already have entry_size
// bytes, or the entries behind it will not lie where the descriptor says.
TableBlob Table(int table, const std::vector<WrittenEntry>& entries, int entry_size)
{
    TableBlob blob{table, entry_size, static_cast<uint32_t>(entries.size()), {}};
    for (const WrittenEntry& e : entries) blob.bytes.insert(blob.bytes.end(), e.bytes.begin(), e.bytes.end());
    return blob;
}

// Overwrites a table's descriptor in a finished header. Version and format must be those the
// header was built with, because they decide the place. A variant without that descriptor is left
// unchanged.
void SetDescriptor(std::vector<unsigned char>& drawing, const std::string& version, int format, int table,
                   const Descriptor& d)
{
    for (const Field& f : HeaderFields()) {
        if (f.kind != Kind::Table || f.table != table) continue;
        const int at = FieldOffset(f, version, format);
        if (at < 0) return;
        PutLe(drawing, at, d.entry_size, 2);
        PutLe(drawing, at + 2, d.count, 4);
        PutLe(drawing, at + 6, d.offset, 4);
    }
}

std::vector<unsigned char> Drawing(const std::string& version, int format, const std::vector<TableBlob>& tables)
{
    std::vector<unsigned char> out = Header(version, format);
    // Header filled the descriptors with made-up values; a table that is not passed in must read
    // as empty instead.
    for (int t = 0; t < 10; ++t) SetDescriptor(out, version, format, t, {0, 0, 0});
    for (const TableBlob& b : tables) {
        // The offset counts from the start of the file and is taken before the table is appended.
        // After a 1727-byte header, a table of one 39-byte entry gets 1727 and the next table
        // 1766.
        SetDescriptor(out, version, format, b.table,
                      {static_cast<uint16_t>(b.entry_size), b.count, static_cast<uint32_t>(out.size())});
        out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    }
    return out;
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty drawing skips the write and still leaves an empty file.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write. Closing flushes what is buffered and can fail
    // itself, so its result counts too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace dwgfixture

namespace dwgfixture {

namespace {

// The body of each entity type in the order it is written. The members are the kind, the bit of
// the field flags that announces the field (0: no bit needed), whether it needs release 11, and
// the value recorded when it is absent.
std::vector<EntityField> RawEntityFields(int type)
{
    using K = EKind;
    const EntityField pte{K::Point2Elev, 0, false, 0};
    const EntityField real{K::Real, 0, false, 0};
    switch (type) {
    case 1: return {{K::PointTest, 0, false, 0}, {K::PointTest, 0, false, 0}, {K::Extrusion, 1, false, 0}};
    case 2: return {{K::PointTest, 0, false, 0}, {K::Extrusion, 1, false, 0}, {K::Real, 1, false, 0}};
    case 3: return {pte, real, {K::Extrusion, 1, false, 0}};
    case 7:
        return {pte,
                real,
                {K::Text, 0, false, 0},
                {K::Real, 1, false, 0},
                {K::Real, 2, false, 1},
                {K::Real, 4, false, 0},
                {K::Byte, 8, false, 0},
                {K::Byte, 16, false, 0},
                {K::Byte, 32, false, 0},
                {K::Point2Elev, 64, false, 0},
                {K::Extrusion, 128, false, 0},
                {K::Byte, 256, true, 0}};
    case 8: return {pte, real, real, real, {K::Extrusion, 1, false, 0}};
    case 9:
    case 11: return {pte, pte, pte, pte, {K::Extrusion, 1, false, 0}};
    case 12:
        return {{K::BlockEntry, 0, false, 0},
                {K::PointOpt3, 1, false, 0},
                {K::Text, 2, true, 0},
                {K::Text, 4, true, 0}};
    case 13: return {{K::BlockStart, 0, false, 0}};
    case 14:
        return {{K::Short, 0, false, 0},     pte,
                {K::HasAttributes, 0, false, 0}, {K::Real, 1, false, 1},
                {K::Real, 2, false, 1},      {K::Real, 4, false, 0},
                {K::Real, 8, false, 1},      {K::Short, 16, false, 1},
                {K::Short, 32, false, 1},    {K::Real, 64, false, 0},
                {K::Real, 128, false, 0},    {K::Extrusion, 256, false, 0}};
    case 15:
    case 16: {
        std::vector<EntityField> v = {pte, real, {K::Text, 0, false, 0}, {K::Text, 0, false, 0}};
        // Type 15 has one text more than type 16, in front of the fields they share.
        if (type == 15) v.push_back({K::Text, 0, false, 0});
        const std::vector<EntityField> rest = {{K::Byte, 0, false, 0},      {K::Byte, 1, false, 0},
                                               {K::Real, 2, false, 0},      {K::Real, 4, false, 1},
                                               {K::Real, 8, false, 0},      {K::Byte, 16, false, 0},
                                               {K::Byte, 32, false, 0},     {K::Byte, 64, false, 0},
                                               {K::Point2Elev, 128, false, 0}, {K::Extrusion, 256, false, 0},
                                               {K::Byte, 512, true, 0}};
        v.insert(v.end(), rest.begin(), rest.end());
        return v;
    }
    case 17: return {{K::SeqendReset, 0, false, 0}};
    case 19:
        return {{K::Byte, 1, false, 0},   {K::Real, 2, false, 0},   {K::Real, 4, false, 0},
                {K::PolyExtrusion, 8, false, 0}, {K::Short, 16, false, 0}, {K::Short, 32, false, 0},
                {K::Short, 64, false, 0}, {K::Short, 128, false, 0}, {K::Short, 256, false, 0}};
    case 20:
        return {{K::VertexPoint, 0, false, 0}, {K::Real, 1, false, 0}, {K::Real, 2, false, 0},
                {K::Real, 4, false, 0},        {K::Byte, 8, false, 0}, {K::Real, 16, false, 0},
                {K::VertexExtrusion, 0, false, 0}, {K::FaceIndices, 0, true, 0}};
    case 22:
        return {{K::PointTest, 0, false, 0},
                {K::PointTest, 0, false, 0},
                {K::PointTest, 0, false, 0},
                {K::PointTest, 0, false, 0},
                {K::Short, 1, true, 0}};
    case 23: {
        std::vector<EntityField> v = {{K::Short, 0, false, 0},      {K::Point3, 0, false, 0},
                                      {K::Point2Zero, 0, false, 0}, {K::Point2Zero, 1, false, 0},
                                      {K::Byte, 2, false, 0},       {K::Text, 4, false, 0},
                                      {K::Point3, 8, false, 0},     {K::Point3, 16, false, 0},
                                      {K::Point3, 32, false, 0},    {K::Point2Elev, 64, false, 0}};
        for (int bit : {128, 256, 512, 1024, 8192}) v.push_back({K::Real, bit, false, 0});
        v.push_back({K::Extrusion, 16384, false, 0});
        // The absent value here is -1, not 0, and it is also what is recorded before release 11,
        // whatever the flag says.
        v.push_back({K::Short, 32768, true, -1});
        return v;
    }
    case 24: return {{K::Point3, 0, false, 0}, real, real, {K::Short, 0, false, 0}};
    default: return {};  // SHAPE, LINE3D: the head only
    }
}

void PushReal(std::vector<unsigned char>& out, double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    PushLe(out, bits, 8);
}

// A value of its own for every field of every record.
struct EntityValues {
    // Each method steps this number first, so signs alternate from value to value. Seed 0 starts
    // with number 1, whose real is -3001.375. Absent fields take no number, so a changed flag
    // alters the values after it.
    int ord;
    double Real()
    {
        ++ord;
        return (ord % 2 ? -1.0 : 1.0) * (3000.75 + ord * 0.625);
    }
    int Byte()
    {
        ++ord;
        return 0x80 + (ord * 7) % 0x7F;
    }
    int16_t Short()
    {
        ++ord;
        // The remainder keeps the size at 29186 or less, so the cast loses nothing.
        return static_cast<int16_t>((ord % 2 ? -1 : 1) * (0x0203 + (ord * 0x0105) % 0x7000));
    }
    int32_t Long()
    {
        ++ord;
        return static_cast<int32_t>(0x81020304u + static_cast<uint32_t>(ord) * 0x01010101u);
    }
    std::string Text()
    {
        ++ord;
        // Length 1 to 23, so a text that was written can't be mistaken for an absent one, which is
        // recorded as empty.
        const int n = 1 + (ord * 5) % 23;
        std::string t(n, ' ');
        for (int i = 0; i < n; ++i) t[i] = static_cast<char>('!' + (ord * 3 + i * 11) % 90);
        return t;
    }
};

// For these types head flag 4 says that the points leave out their z; no elevation is stored in
// the head.
bool FlatEntityType(int type)
{
    return type == 1 || type == 2 || type == 21 || type == 22;
}

}  // namespace

// The types 0 to 24 have a list, which may be empty; other numbers throw std::out_of_range.
const std::vector<EntityField>& EntityFields(int type)
{
    static const std::vector<std::vector<EntityField>> all = [] {
        std::vector<std::vector<EntityField>> v;
        for (int t = 0; t <= 24; ++t) v.push_back(RawEntityFields(t));
        return v;
    }();
    return all.at(type);
}

// Writes one entity record and returns the values a reader should find in it. Each listed field
// adds to ints, reals or texts even when its flag is off, so absent fields do not move the others.
// The state links records: a polyline, its vertices and the closing record have to pass through
// the same one, in drawing order.
WrittenEntity EntityRecord(const EntityHeadSpec& head, EntityState& state)
{
    WrittenEntity w{};
    std::vector<unsigned char>& out = w.bytes;
    const bool r11 = IsRelease11(state.version);
    const int hf = head.head_flags, opt = head.field_flags;
    // Neighbouring seeds start 101 numbers apart, so records with different seeds carry different
    // values.
    EntityValues val{head.seed * 101};
    out.push_back(static_cast<unsigned char>((head.type & 0x7F) | (head.erased ? 0x80 : 0)));
    out.push_back(static_cast<unsigned char>(hf));
    PushLe(out, 0, 2);  // the length, set at the end
    PushLe(out, static_cast<uint16_t>(head.layer), 2);
    PushLe(out, static_cast<uint16_t>(opt), 2);
    // The optional head fields in their order.
    if (hf & 64) {
        out.push_back(static_cast<unsigned char>(head.extra_flags));
        if (head.extra_flags & 2) {
            PushLe(out, head.xdata.size(), 2);
            out.insert(out.end(), head.xdata.begin(), head.xdata.end());
            w.xdata = head.xdata;
        }
    }
    // What is recorded when the head carries no colour and no linetype of its own.
    w.colour = 256;
    w.linetype = -1;
    if (hf & 1) {
        w.colour = val.Byte();
        out.push_back(static_cast<unsigned char>(w.colour));
    }
    if (hf & 2) {
        w.linetype = val.Short();
        PushLe(out, static_cast<uint16_t>(w.linetype), 2);
    }
    const bool flat = FlatEntityType(head.type);
    // Must come before the fields, since the points below take their z from this elevation.
    if ((hf & 4) && !flat) {
        w.elevation = val.Real();
        PushReal(out, w.elevation);
    }
    if (hf & 8) {
        w.thickness = val.Real();
        PushReal(out, w.thickness);
    }
    // Before release 11 the handle is written at depth 0 alone, even if the flag is set deeper
    // down.
    if ((hf & 32) && (r11 || state.depth == 0)) {
        out.push_back(static_cast<unsigned char>(head.handle.size()));
        out.insert(out.end(), head.handle.begin(), head.handle.end());
        w.handle_length = static_cast<int>(head.handle.size());
        // The recorded handle is right-aligned in eight bytes: a two-byte handle fills places 6
        // and 7.
        for (size_t i = 0; i < head.handle.size() && i < 8; ++i)
            w.handle[8 - head.handle.size() + i] = head.handle[i];
    }
    if (r11 && (hf & 64) && (head.extra_flags & 4)) {
        w.extra = val.Short();
        PushLe(out, static_cast<uint16_t>(w.extra), 2);
    }
    // Also the result for types that have no extrusion in their list.
    w.extrusion[2] = 1.0;
    // A vertex with this flag carries indices in place of a point, and bit 32 then announces an
    // index, not an extrusion.
    const bool face = r11 && (opt & 16384);
    // Records three coordinates in any case, but writes just the first ones; z stands in for those
    // left out.
    auto point = [&](int doubles, double z) {
        for (int i = 0; i < 3; ++i) {
            const double d = i < doubles ? val.Real() : z;
            if (i < doubles) PushReal(out, d);
            w.reals.push_back(d);
        }
    };
    auto zeros = [&](int n, double fallback) {
        for (int i = 0; i < n; ++i) w.reals.push_back(fallback);
    };
    auto extrusion = [&](bool present) {
        for (int i = 0; i < 3; ++i) {
            w.extrusion[i] = present ? val.Real() : (i == 2 ? 1.0 : 0.0);
            if (present) PushReal(out, w.extrusion[i]);
        }
    };
    for (const EntityField& f : EntityFields(head.type)) {
        // A field that needs release 11 stays out of an older record even when its flag is set.
        const bool allowed = !f.release11 || r11;
        const bool present = allowed && (f.opt == 0 || (opt & f.opt));
        switch (f.kind) {
        case EKind::Byte: {
            const int v = present ? val.Byte() : static_cast<int>(f.fallback);
            if (present) out.push_back(static_cast<unsigned char>(v));
            w.ints.push_back(v);
            break;
        }
        case EKind::Short: {
            const int v = present ? val.Short() : static_cast<int>(f.fallback);
            if (present) PushLe(out, static_cast<uint16_t>(v), 2);
            w.ints.push_back(v);
            break;
        }
        case EKind::Long:
        case EKind::SeqendReset: {
            const int32_t v = val.Long();
            PushLe(out, static_cast<uint32_t>(v), 4);
            w.ints.push_back(v);
            // The end of a sequence puts the shared extrusion back to (0, 0, 1), so that later
            // vertices do not inherit it.
            if (f.kind == EKind::SeqendReset) {
                state.extrusion[0] = state.extrusion[1] = 0.0;
                state.extrusion[2] = 1.0;
            }
            break;
        }
        case EKind::Real: {
            const double v = present ? val.Real() : f.fallback;
            if (present) PushReal(out, v);
            w.reals.push_back(v);
            break;
        }
        case EKind::Text: {
            std::string t;
            if (present) {
                t = val.Text();
                PushLe(out, t.size(), 2);
                out.insert(out.end(), t.begin(), t.end());
            }
            w.texts.push_back(t);
            break;
        }
        case EKind::Point3:
            if (present)
                point(3, 0);
            else
                zeros(3, 0);
            break;
        case EKind::Point2Elev:
            if (present)
                point(2, w.elevation);
            else
                zeros(3, 0);
            break;
        case EKind::Point2Zero:
            if (present)
                point(2, 0);
            else
                zeros(3, 0);
            break;
        // Without head flag 4 the point has its own z; with it, two doubles are written.
        case EKind::PointTest: point((hf & 4) ? 2 : 3, w.elevation); break;
        // The first two coordinates are written whatever the flag says; the bit decides whether a
        // z follows.
        case EKind::PointOpt3: point((opt & f.opt) ? 3 : 2, w.elevation); break;
        case EKind::Extrusion: extrusion(present); break;
        case EKind::PolyExtrusion:
            extrusion(present);
            // Kept for the vertices that follow, including the default (0, 0, 1) when the polyline
            // has no extrusion of its own.
            std::memcpy(state.extrusion, w.extrusion, sizeof w.extrusion);
            break;
        case EKind::VertexPoint:
            if (face)
                zeros(3, 0);
            else
                point(2, w.elevation);
            break;
        case EKind::VertexExtrusion:
            if ((opt & 32) && !face)
                extrusion(true);
            else
                std::memcpy(w.extrusion, state.extrusion, sizeof w.extrusion);
            break;
        case EKind::FaceIndices: {
            int n = 0;
            // The number of indices comes from the flags, and no count is written to the bytes.
            // With 32, 64 and 256 set, release 11 gets three Shorts, and ints records 3 followed
            // by the three values. Before release 11 a 0 is recorded and nothing is written.
            for (int bit : {32, 64, 128, 256}) n += allowed && (opt & bit) ? 1 : 0;
            w.ints.push_back(n);
            for (int i = 0; i < n; ++i) {
                const int v = val.Short();
                PushLe(out, static_cast<uint16_t>(v), 2);
                w.ints.push_back(v);
            }
            break;
        }
        // Takes no bytes: the answer comes from head flag 128. The two block kinds below write
        // nothing either and record what the state holds.
        case EKind::HasAttributes: w.ints.push_back((hf & 128) ? 1 : 0); break;
        case EKind::BlockEntry:
            w.ints.push_back(state.block_flags);
            w.ints.push_back(state.block_index);
            break;
        case EKind::BlockStart: w.ints.push_back(static_cast<int64_t>(state.block_start)); break;
        }
    }
    // Filler after the last field, counted in the record's length; a reader has to go by that
    // length to find the next record.
    out.insert(out.end(), static_cast<size_t>(head.pad), 0x5A);
    const size_t length = out.size();
    // The length covers the whole record with its eight fixed head bytes. A type 2 record with no
    // flags and no padding has 8 + 24 = 32 bytes.
    out[2] = static_cast<unsigned char>(length);
    out[3] = static_cast<unsigned char>(length >> 8);
    return w;
}

// Appends the entities and then the blocks behind the tables, and enters their places in the
// header. One number serves as the end of the entities and the start of the blocks, so nothing may
// come between them. With no entities, start and end are equal.
std::vector<unsigned char> Drawing(const std::string& version, int format, const std::vector<TableBlob>& tables,
                                   const std::vector<unsigned char>& entities,
                                   const std::vector<unsigned char>& blocks)
{
    std::vector<unsigned char> out = Drawing(version, format, tables);
    const auto start = static_cast<uint32_t>(out.size());
    out.insert(out.end(), entities.begin(), entities.end());
    const auto end = static_cast<uint32_t>(out.size());
    out.insert(out.end(), blocks.begin(), blocks.end());
    PutLe(out, kEntitiesStartAt, start, 4);
    PutLe(out, kEntitiesEndAt, end, 4);
    PutLe(out, kBlocksStartAt, end, 4);
    return out;
}

void PutBlockOffset(WrittenEntry& entry, const std::string& version, uint32_t offset)
{
    // Behind the flag byte and the name, and in release 11 the two extra bytes: place 33 or 35, as
    // Entry lays it out.
    const size_t at = 1 + 32 + (IsRelease11(version) ? 2 : 0);
    if (entry.bytes.size() < at + 4) entry.bytes.resize(at + 4, 0);
    PutLe(entry.bytes, static_cast<int>(at), offset, 4);
    // Keeps the recorded value in step with the bytes. It expects an entry of the block table,
    // whose first integer is this offset; an entry without integers throws.
    entry.ints.at(0) = offset;
}

}  // namespace dwgfixture
