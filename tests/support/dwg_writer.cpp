// dwg_writer.cpp - the test drawing writer.  It shares nothing with the
// reader: its own field list, its own placement rules, its own encoding.
#include "support/dwg_writer.h"

#include <cstdio>
#include <cstring>

namespace dwgfixture {

namespace {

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
constexpr int kAtAfterAppid = 1308;  // above 159
constexpr int kAtFormat205 = 1723;   // above 204
constexpr int kLongestEnd = 1727;

bool IsRelease11(const std::string& version)
{
    return version.compare(0, 6, "AC1009") == 0 && version.size() >= 6;
}

// How far a place of the longest header moves in the variant.
int Shift(int at, const std::string& version, int format)
{
    int shift = 0;
    if (at > kAtFormat81 && format < 81) shift -= 2;
    if (at > kAtAppid) shift += format <= 159 ? -10 : IsRelease11(version) ? 0 : 2;
    if (at > kAtAfterAppid && format <= 159) shift -= 2;
    if (at > kAtFormat205 && format <= 204) shift -= 2;
    return shift;
}

void PutLe(std::vector<unsigned char>& out, int at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

const std::vector<Field>& HeaderFields()
{
    static const std::vector<Field> fields = [] {
        std::vector<Field> v;
        int next[6] = {};
        for (const RawField& r : kRawFields) {
            int& ord = next[static_cast<int>(r.kind)];
            v.push_back({r.at, r.kind, r.count, r.table, ord});
            ord += r.kind == Kind::Text ? 1 : r.count;
        }
        return v;
    }();
    return fields;
}

const Field* FieldAt(int at)
{
    for (const Field& f : HeaderFields())
        if (f.at == at) return &f;
    return nullptr;
}

int FieldOffset(const Field& field, const std::string& version, int format)
{
    if (field.at == kAtFormat81 && format < 81) return -1;
    if (field.at == kAtAppid && (format <= 159 || !IsRelease11(version))) return -1;
    if (field.at == kAtAfterAppid && format <= 159) return -1;
    if (field.at == kAtFormat205 && format <= 204) return -1;
    return field.at + Shift(field.at, version, format);
}

int HeaderLength(const std::string& version, int format)
{
    return kLongestEnd + Shift(kLongestEnd, version, format);
}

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

double RealValue(const Field& field, int i)
{
    const int ord = field.first + i;
    return (ord % 2 ? -1.0 : 1.0) * (1000.5 + ord * 3.25);
}

std::string TextValue(const Field& field)
{
    std::string text(field.count, '\0');
    text[0] = static_cast<char>('A' + field.first);
    // Longer texts end in zero padding, as the format pads them.
    for (int i = 1; i < field.count - 1; ++i) text[i] = static_cast<char>('a' + (field.first + i) % 26);
    if (field.count == 2) text[1] = '#';
    return text;
}

Descriptor TableValue(int table)
{
    return {static_cast<uint16_t>(0x0100 + table * 0x11), 0x00010000u * (table + 1) + 0x20u + table,
            0x02000000u + table * 0x1000u + 0x34u};
}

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
    if (format > 159 && !IsRelease11(version)) std::memset(&out[kAtAppid], 0xEE, 12);
    PutLe(out, 17, static_cast<uint16_t>(format), 2);
    return out;
}

namespace {

// The fields after an entry's head, table by table, from the format's
// description of each entry.
std::vector<EntryField> RawEntryFields(int table)
{
    const Role P = Role::Plain;
    switch (table) {
    case 1: return {{Kind::Long, 1, Role::BlockOffset}};
    case 2:
        return {{Kind::Real, 15, P}, {Kind::Byte, 14, P}, {Kind::Text, 16, P}, {Kind::Text, 16, P},
                {Kind::Text, 33, P}, {Kind::Text, 33, P}, {Kind::Text, 33, P}, {Kind::Short, 3, P},
                {Kind::Real, 2, P}};
    case 3: return {{Kind::Short, 1, P}, {Kind::Short, 1, P}};
    case 4:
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

int DashCountOf(int table, int index)
{
    return 1 + (index * 5 + table) % 15;
}

int ModeOf(int index)
{
    static const int modes[] = {0, 1, 4, 128, 5, 129, 2};
    return modes[index % 7];
}

void PushLe(std::vector<unsigned char>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

const std::vector<EntryField>& EntryFields(int table)
{
    static const std::vector<std::vector<EntryField>> all = [] {
        std::vector<std::vector<EntryField>> v;
        for (int t = 0; t < 10; ++t) v.push_back(RawEntryFields(t));
        return v;
    }();
    return all.at(table);
}

WrittenEntry Entry(int table, const std::string& version, int index, int size)
{
    WrittenEntry e;
    std::vector<unsigned char>& out = e.bytes;
    e.flags = 0x80 | ((index * 3 + table) & 0x7F);
    e.name = std::string(kWriterTableNames[table]) + "_Ent" + std::to_string(index);
    e.extra = static_cast<int16_t>(-(0x0203 + index * 0x0101 + table));
    out.push_back(static_cast<unsigned char>(e.flags));
    std::string field = e.name;
    field.resize(32, '\0');
    out.insert(out.end(), field.begin(), field.end());
    if (IsRelease11(version)) PushLe(out, static_cast<uint16_t>(e.extra), 2);
    int ord = index * 131 + table * 17;
    for (const EntryField& f : EntryFields(table)) {
        const int count = f.role == Role::Dashes ? DashCountOf(table, index) : f.count;
        if (f.kind == Kind::Text) {
            std::string text(count, '\0');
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
                int v = 0x80 + ord % 0x7F;
                if (f.role == Role::DashCount) v = DashCountOf(table, index);
                if (f.role == Role::Mode) v = ModeOf(index);
                PushLe(out, static_cast<uint64_t>(v), 1);
                e.ints.push_back(v);
                break;
            }
            case Kind::Short: {
                const auto v = static_cast<int16_t>(sign * (0x0102 + ord * 0x0101));
                PushLe(out, static_cast<uint16_t>(v), 2);
                e.ints.push_back(v);
                break;
            }
            case Kind::Long: {
                uint32_t v = 0x01020304u + static_cast<uint32_t>(ord) * 0x01010101u;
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
    if (size >= 0) out.resize(static_cast<size_t>(size), 0);
    return e;
}

int EntryLength(int table, const std::string& version, int index)
{
    return static_cast<int>(Entry(table, version, index, -1).bytes.size());
}

void PutName(WrittenEntry& entry, const std::string& name)
{
    std::string field = name;
    field.resize(32, '\0');
    for (size_t i = 0; i < 32 && 1 + i < entry.bytes.size(); ++i) entry.bytes[1 + i] = static_cast<unsigned char>(field[i]);
    entry.name = name;
}

void PutFlags(WrittenEntry& entry, int flags)
{
    if (!entry.bytes.empty()) entry.bytes[0] = static_cast<unsigned char>(flags);
    entry.flags = flags;
}

TableBlob Table(int table, const std::vector<WrittenEntry>& entries, int entry_size)
{
    TableBlob blob{table, entry_size, static_cast<uint32_t>(entries.size()), {}};
    for (const WrittenEntry& e : entries) blob.bytes.insert(blob.bytes.end(), e.bytes.begin(), e.bytes.end());
    return blob;
}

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
    for (int t = 0; t < 10; ++t) SetDescriptor(out, version, format, t, {0, 0, 0});
    for (const TableBlob& b : tables) {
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
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace dwgfixture
