// igesr.h - the IGES reader: the fixed-column ASCII file read from a stream
// the caller opened.  GK_IGESR_Begin reads the Start and Global sections and
// the whole directory; GK_IGESR_GetEntity then reads single entities on
// demand into entity records (iges_ent.h), applying the chain of
// transformation matrices their directory entries name.  Every record read
// stays attached to its directory entry until GK_IGESR_End, so an entity
// named by many others is read once.
//
// Life cycle: zeroed record, caller fills file_name, pFile and pLogFile ->
// GK_IGESR_Begin (success) -> any GK_IGESR_GetDE / GK_IGESR_GetEntity ->
// GK_IGESR_End.  A failed Begin leaves nothing allocated and DE null.
// Single-threaded: one record, one caller at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gk/gk_types.h"

struct GK_IGES_ENTITY;

// One directory entry (two D records).  Integer fields are the fixed
// 8-column fields as read: a field counts only when its eighth column is a
// digit, else it is 0.
struct GK_IGES_DE {
    int reserved;  // 0 between calls (the transformation walk borrows it)
    int type;
    int pdata;  // sequence number of the entity's first P record
    int structure;
    int line_font;
    int level;
    int view;
    int xform;  // DE pointer of the transformation matrix, or 0
    int label_display;
    // Bits 0-3 blank status, 4-7 subordinate switch, 8-11 entity use flag,
    // 12-15 hierarchy (each two-column field, low four bits).
    int status;
    int sequence_number;  // the DE pointer of this entry: 2i+1 for entry i
    int line_weight;
    int color;  // 1..8, or minus the DE pointer of a colour definition
    int pline_count;
    int form;
    char label[9];  // columns 57-64 of the second record as they stand
    int subscript;
    GK_IGES_ENTITY* entity;  // the record read for this entry, or null
    int named;  // 1 once the parameters of an entity read name this entry
};

// The status digits of an entry.
inline int GK_IGES_BlankStatus(const GK_IGES_DE* pDE) { return pDE->status & 15; }
inline int GK_IGES_SubordinateSwitch(const GK_IGES_DE* pDE) { return (pDE->status >> 4) & 15; }
inline int GK_IGES_EntityUse(const GK_IGES_DE* pDE) { return (pDE->status >> 8) & 15; }
inline int GK_IGES_Hierarchy(const GK_IGES_DE* pDE) { return (pDE->status >> 12) & 15; }

// The reader record.  The caller zeroes it and fills file_name, pFile
// (opened for binary reading; read and repositioned, never closed) and
// pLogFile (text log of the Global section's warnings, or null); the reader
// owns the rest.
struct GK_IGESR_FILE {
    char reserved[96];
    char file_name[1024];
    FILE* pFile;
    FILE* pLogFile;

    char start_line[32][73];  // first 32 Start lines, columns 1-72
    char param_delimiter;
    char record_delimiter;
    char sender_product_id[256];
    char sender_file_name[1024];
    char system_id[256];
    char preprocessor_version[256];
    int integer_bits;
    int single_max_power;
    int single_digits;
    int double_max_power;
    int double_digits;
    char receiver_product_id[256];
    double scale;
    int unit_flag;
    char unit_name[32];
    int line_weight_count;
    double max_line_width;
    int creation_date[6];  // year (four digits), month, day, hour, minute, second
    double resolution;
    double max_coordinate;
    char author[256];
    char organization[256];
    int iges_version;
    int drafting_standard;
    int modified_date[6];

    int DE_count;
    GK_IGES_DE* DE;  // entry i has DE pointer 2i+1

    // The cursor over the current record.
    int record_length;  // 81..84: 80 columns and the line end
    int data_columns;   // 72, or 64 on a P record
    char section;       // letter of the current record
    char line[87];      // the current record, terminated after column 80
    int column;         // index into line of the next character to read
    int64_t p_start;    // file offset of the first P record
    int p_de_pointer;   // columns 66-72 of the current P record

    // The reader's own state.
    int line_number;        // of the current record, from 1 over the file
    int entity_pointer;     // DE pointer the P records read must name, or 0
    int64_t file_start;     // where Begin found the stream
    int64_t file_end;       // the stream's size
    int64_t next_record;    // file offset of the record after line
    unsigned char* window;  // bytes [window_start, window_start + window_length)
    int64_t window_start;
    int window_length;
    int s_records, g_records;  // Start and Global records Begin met

    // The first damage met (a whole-file check that failed, an entity whose
    // parameters could not be read, memory that ran out): its code and what
    // it was; 0 while the file reads clean.  Callers refuse a damaged file
    // whole.
    int damage;
    char damage_text[160];
    // Faces a converter could not trim by every loop they hold: how many,
    // and the DE pointers of the first 32.  The reader only clears them.
    int untrimmed_count;
    int untrimmed[32];
};

// Reads the record length, the Start, Global and Directory sections.
// GK_SUCCESS; GK_ILLEGAL_INPUT (null record or stream), GK_UNABLE_TO_READ,
// GK_UNABLE_TO_SEEK, GK_NOT_ASCII_FILE, GK_UNEXPECTED_VALUE (any format
// violation), GK_OUT_OF_MEMORY, GK_CANCEL.  Leaves the stream anywhere.
int GK_IGESR_Begin(GK_IGESR_FILE* pIGESRfile);

// *ppDE = the entry of DE_Pointer (odd, 1 .. 2*DE_count-1).  GK_SUCCESS or
// GK_ILLEGAL_INPUT (*ppDE null).
int GK_IGESR_GetDE(GK_IGESR_FILE* pIGESRfile, int DE_Pointer, GK_IGES_DE** ppDE);

// Reads the entity of pDE (once: a record already attached is returned
// with GK_SUCCESS) and composes the transformation chain of its entry into
// the record's xform.  *ppEntity is the record or null.  Returns the
// reader's result: GK_SUCCESS, GK_NOT_SUPPORTED (type or form without a
// reader; type 0 too), GK_UNEXPECTED_VALUE, GK_OUT_OF_MEMORY, a read
// failure, -1 (P type differs from the entry's), -2 (P record of another
// entry), 1 (a transformation matrix whose list ended early: record made).
// A failed transformation leaves the identity and does not change the
// result.  Every failure but GK_NOT_SUPPORTED is noted as the record's
// damage.
int GK_IGESR_GetEntity(GK_IGESR_FILE* pIGESRfile, GK_IGES_DE* pDE, GK_IGES_ENTITY** ppEntity);

// The whole-file check of a begun file: every record complete up to a last
// Terminate record whose section counts the file holds; every entry's
// parameter pointer and line count within the P section, and its pointer
// fields (matrix, view, label display; structure, line font, level and
// colour when negative) naming entries.  GK_SUCCESS, or
// GK_UNEXPECTED_VALUE with the damage noted on the record; GK_UNABLE_TO_READ
// or GK_UNABLE_TO_SEEK when the stream fails.
int GK_IGESR_CheckFile(GK_IGESR_FILE* pIGESRfile);

// The roots of a file: the entries no entity names, by their parameters or
// their directory pointer fields.  Every entity is read for it (a damaged
// one is noted on the record).  roots (room for DE_count ints) gets their
// DE pointers in order, *count how many.  GK_SUCCESS, GK_ILLEGAL_INPUT, or
// GK_OUT_OF_MEMORY.
int GK_IGESR_FindRoots(GK_IGESR_FILE* pIGESRfile, int* roots, int* count);

// Frees the entry's record and sets entity to null.  GK_SUCCESS or
// GK_ILLEGAL_INPUT.
int GK_IGESR_FreeEntity(GK_IGES_DE* pDE);

// Frees every entry's record, the directory and the reader's window; pFile
// and pLogFile stay open.  GK_SUCCESS or GK_ILLEGAL_INPUT.
int GK_IGESR_End(GK_IGESR_FILE* pIGESRfile);

// Sort keys of GK_IGESR_SortDE.
constexpr int GK_IGES_SORT_TYPE = 1;  // type, then form
constexpr int GK_IGES_SORT_LEVEL = 2;
constexpr int GK_IGES_SORT_COLOR = 3;
constexpr int GK_IGES_SORT_USE = 4;
constexpr int GK_IGES_SORT_BLANK = 5;
constexpr int GK_IGES_SORT_SUBORDINATE = 6;
constexpr int GK_IGES_SORT_LABEL = 7;  // label (8 characters), then subscript
constexpr int GK_IGES_SORT_SEQUENCE = 8;

// index (room for DE_count ints) = the DE pointers of all entries sorted
// ascending by keys (a list ended by 0; later keys break ties; entries
// equal on every key come in no fixed order).  GK_SUCCESS or
// GK_ILLEGAL_INPUT.
int GK_IGESR_SortDE(const GK_IGESR_FILE* pIGESRfile, const int* keys, int* index);
