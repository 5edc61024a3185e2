// dwg.h - the drawing reader's public face: its context, the records of
// open drawings, the calls and the error codes.
//
// One context serves any number of open drawings, each known by a small id.
// Failures follow one pattern (DwgError): the code is stored as the
// context's last error and the call returns what the error handler answers
// for it, or -1 without a handler.  The loaded queries answer 100 or -100;
// -100 is an answer, never stored.  The reader knows nothing of the program
// around it: every allocation goes through dwg_alloc.h, every file field is
// read one by one, little-endian.
#pragma once

#include <cstdint>
#include <cstdio>

// Codes, results and sizes.
enum : int {
    DWG_REFUSED = -1,         // no context, an error pending at open, or no error handler
    DWG_END = -3,             // end of the entities section: returned, never stored
    DWG_NOT_LOADED = -100,    // answer of the loaded queries: returned, never stored
    DWG_ERR_POSITION = -102,  // stream missing or cannot be positioned
    DWG_ERR_OPEN = -103,      // the file cannot be opened
    DWG_ERR_SHORT = -104,     // the file ends inside a field it must hold
    DWG_ERR_VERSION = -105,   // not a release the reader takes
    DWG_ERR_NOT_READ = -106,  // a pass needs the header (or the BLOCK table) first
    DWG_ERR_MEMORY = -107,
    DWG_ERR_ID = -110,           // no open drawing with that id
    DWG_ERR_TABLE_INDEX = -116,  // table index outside 0-9, or an entry index out of range
    DWG_ERR_TABLE_NOT_READ = -118,  // a lookup on a table that has not been read
    DWG_LOADED = 100,            // answer of the loaded queries
};

// The work buffer: every record and table entry is read into it, and their
// stated lengths are 16-bit, so any of them fits.
constexpr int DWG_WORK_BYTES = 65536;

// Loaded bits of a DwgFile: one per table (by table index, see
// DwgTableBit; the value 32 is not used) and the header's.
constexpr uint32_t DWG_HEADER_BIT = 4096;

// Tables by index, the order in which DwgFile keeps their descriptors.
enum : int {
    DWG_APPID = 0,
    DWG_BLOCK,
    DWG_DIMSTYLE,
    DWG_LAYER,
    DWG_LTYPE,
    DWG_STYLE,
    DWG_UCS,
    DWG_VIEW,
    DWG_VIEWPORT,
    DWG_VIEWPORTENT,
    DWG_TABLE_COUNT
};

// Version codes.
enum : int16_t { DWG_VERSION_OTHER = 0, DWG_VERSION_1004 = 1, DWG_VERSION_1006 = 2, DWG_VERSION_1009 = 3 };

struct DwgContext;
struct DwgFile;
// Defined with the entity and block passes.
struct DwgEntityEvent;
struct DwgReader;
// Defined with the line-segment output.
struct DwgSegmentPool;

// Answers 0 to go on; anything else ends the pass and becomes its result.
using DwgEntityHandler = int (*)(DwgEntityEvent* event);
// Writes a usable path for `name` (at most out_size bytes with the
// terminator) and answers 0, or answers non-zero to use the name as it
// stands.  `referring` is the path of the drawing that names the file;
// purpose 1 an external drawing reference, 2 a font file.
using DwgPathResolver = int (*)(char* out, size_t out_size, const char* name, const char* referring,
                                int purpose);
// Its answer is what the failing call returns.
using DwgErrorHandler = int (*)(DwgContext* context, int code);

enum : int { DWG_RESOLVE_XREF = 1, DWG_RESOLVE_FONT = 2 };

struct DwgContext {
    int32_t last_error;  // code of the latest failure; 0 when none is pending
    int16_t next_id;     // id the next open tries first; never negative
    DwgEntityHandler entity_handler;
    void* user_data;  // handed back with every entity
    DwgPathResolver path_resolver;
    DwgErrorHandler error_handler;
    DwgFile* files;       // open drawings, newest first
    unsigned char* work;  // DWG_WORK_BYTES, owned
};

// A table descriptor of the file header: where a table's entries lie.
struct DwgTableDesc {
    uint16_t entry_size;  // bytes of one entry in the file
    uint32_t count;       // entries
    uint32_t offset;      // file offset of the first entry
};

// The header fields no pass uses yet, kept as read.  Each is named by its
// kind and its offset in the longest header ("AC1009", format number above
// 204); texts keep their bytes and a terminator, 8-bit values are widened.
// r: doubles, s: 16-bit, l: 32-bit, b: 8-bit, t: texts.
struct DwgHeader {
    char t006[15];  // holds the format number in its bytes 11-12
    double r094[3];
    int16_t s118;
    double r120[6];
    double r168[2];
    double r184[2];
    double r200[3];
    double r224;
    int16_t s232;
    double r234[2];
    double r250[2];
    double r266;
    int16_t s274, s276, s278;
    double r280[2];
    int16_t s296[5];
    double r306[3];
    int16_t s330;
    char t332[11];
    int16_t s342[2];
    char t346[11];
    int16_t s356[3];
    double r362[4];
    int16_t s394[5];
    char t404[16];
    double r419[10];
    uint16_t b499[7];
    int16_t s506;
    char t508[46];
    double r553[2];
    double r569[3];
    char t593[147];
    int16_t s739;
    uint16_t b741;
    double r742[2];
    char t758[32];
    char t789[5];
    int16_t s793[3];
    int32_t l799[8];
    int16_t s831, s833, s835;
    char t837[15];
    double r851;
    int16_t s859[2];
    double r863[2];
    int16_t s879[5];
    double r889[5];
    uint16_t b929[4];
    char t933[17];
    char t949[17];
    double r965[2];
    int16_t s981[4];
    double r989[2];
    int16_t s1005;  // format number 81 or more
    char t1017[3];
    double r1019[9];
    double r1091[3];
    double r1115, r1123, r1131, r1139;
    int16_t s1147;
    uint16_t b1149;
    char t1150[33];
    char t1182[2];
    char t1183[33];
    char t1215[2];
    uint16_t b1216[3];
    double r1219;
    char t1227[33];
    char t1259[2];
    int16_t s1260;
    char t1262[9];
    int16_t s1270[5];
    int16_t s1290[2];
    int16_t s1294, s1296;
    int16_t s1308;  // format number above 159
    int16_t s1310[2];
    int16_t s1324;
    char t1326[4];
    int16_t s1329[5];
    char t1339[3];
    int16_t s1341;
    char t1343[161];
    double r1503[10];
    int16_t s1583[4];
    double r1591[13];
    int16_t s1705;
    double r1707[2];
    int16_t s1723;  // format number above 204
    char t1725[3];
};

struct DwgFile {
    DwgFile* next;
    DwgContext* context;
    int16_t id;
    FILE* stream;       // opened once for binary reading; every pass positions it
    DwgReader* readers;  // passes in progress, top first
    char* path;          // the name given to the open, whole
    uint32_t loaded;     // DWG_HEADER_BIT and the tables' bits
    char version[7];     // the first six bytes of the file
    int16_t version_code;
    int16_t format;  // the format number (bytes 17-18): which optional fields exist
    uint32_t entities_start, entities_end, blocks_start;
    uint32_t sections[3];  // the other section addresses, not used
    DwgTableDesc tables[DWG_TABLE_COUNT];  // by table index; an absent one all zero
    DwgHeader header;
    // Decoded entries by table index, present or not whatever the loaded bit
    // says (the bit can be set and cleared by hand), with the number held.
    void* entries[DWG_TABLE_COUNT];
    uint16_t held[DWG_TABLE_COUNT];
    double extents_min[3], extents_max[3];  // of the line-segment output
    DwgSegmentPool* segments;
};

// A zeroed context with its work buffer and the wireframe handler (it holds
// the shape-font cache with the other contexts); null when
// memory is short (nothing is kept then).
DwgContext* DwgNewContext();
// Closes every drawing still open (each stream once), frees the context and
// clears the pointer.  Nothing for a null pointer.
void DwgFreeContext(DwgContext** context);

// Opens the file for reading; nothing is read yet.  The id (>= 0), or -1 at
// once for a null context or a pending error (no handler call), -103 when
// the file cannot be opened, -107 when memory is short (the stream closed).
int DwgOpenFile(DwgContext* context, const char* path);
// 0, or -110 when the id is not open.
int DwgCloseFile(DwgContext* context, int id);

void DwgSetEntityHandler(DwgContext* context, DwgEntityHandler handler);
void DwgSetUserData(DwgContext* context, void* value);  // ignored for null
void* DwgGetUserData(DwgContext* context);              // null for null
void DwgSetPathResolver(DwgContext* context, DwgPathResolver resolver);
void DwgSetErrorHandler(DwgContext* context, DwgErrorHandler handler);

// 100 when the header has been read, else -100; -1 for a null context, -110
// for an unknown id, the pending code when an error is pending.
int DwgHeaderLoaded(DwgContext* context, int id);
// 100 when the table has been read, else -100; -116 for an index outside
// 0-9, -110 for an unknown id.
int DwgTableLoaded(DwgContext* context, int id, int table);

// The loaded bit of a table index; 0 outside 0-9.
uint32_t DwgTableBit(int table);

// The open drawing with that id, or null.
DwgFile* DwgFindFile(DwgContext* context, int id);

// The error pattern: stores `code` as the last error and returns what the
// error handler answers for it, else -1.
int DwgError(DwgContext* context, int code);
