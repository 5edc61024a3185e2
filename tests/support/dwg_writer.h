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

// Writes the bytes to the path; false when it cannot.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace dwgfixture
