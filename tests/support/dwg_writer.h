// dwg_writer.h - writes test drawings of releases 10 to 12 from the file
// format's description, independently of the reader: the header's fields
// are listed with their offsets in the longest header ("AC1009", format
// number above 204) and placed for a variant by the format's shift rules,
// each holding a value of its own so that a field read from the wrong place
// or with the wrong width shows.
#pragma once

#include <cstdint>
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
