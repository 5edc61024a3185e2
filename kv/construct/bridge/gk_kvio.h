// gk_kvio.h: kernel objects in the native geometry file.
//
// Splines, curves, surfaces, trimmed edges, boundaries, faces and shells are
// stored as kernel-object chunks of the GK chunk container (gk/gk_io.h): an
// object chunk (typecode TCODE_KV_...) holding the chunks the application's
// write-begin hook puts there and then one CRC-checked data chunk (the object
// typecode plus TCODE_KV_DATA_OFFSET).  The data chunk holds the class's own
// fields, the complete object chunks of the objects it owns, and the CRC-16
// of its own fields only (nested chunks carry their own).  Integers and
// doubles are little-endian; the CRC is stored high byte first.
//
// Twins are stored as tables: a face lists its edges whose twin lies in the
// same face, a shell its edges whose twin lies in another of its faces; an
// entry is the position of the twin in the same list.
//
// Every function returns 0 or a negative GK code.  Writers refuse objects
// the file cannot hold with a reported "ILLEGAL INPUT: " message and
// GK_ILLEGAL_INPUT; readers trust nothing in the file: every read stays
// inside its own chunk, counts are checked against the bytes left before
// anything is allocated, and a failed read frees all it built and returns
// no object (GK_UNEXPECTED_VALUE for a field out of range or a nested chunk
// of the wrong class, container codes and GK_CRC_FAILED as they come).
#pragma once

#include <cstdio>

#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

// Called after an object chunk's header is written and before its data
// chunk; may write chunks of its own into the object chunk.  0 goes on, any
// other value aborts the write and is returned.
typedef int (*GK_KV_WRITE_BEGIN_HOOK)(KV_OB* ob, unsigned int typecode, FILE* file);
// Reads every chunk the write-begin hook wrote and then the header of the
// chunk whose typecode is data_typecode, leaving the file at its first
// field; may store an application record in *app (null at the call).
// nested is 0 for a top-level object, 1 for a member of another object.
typedef int (*GK_KV_READ_HOOK)(unsigned int typecode, unsigned int data_typecode, int nested,
                               void** app, FILE* file);
// Receives every object read (after its CRC); its result is the read's.
typedef int (*GK_KV_POST_READ_HOOK)(KV_OB* ob, int nested, void* app);

// Installs the three hooks (any may be null), replacing the previous ones.
// Without a read hook the reader skips the chunks ahead of the data chunk;
// without a post-read hook a read that succeeded returns 0.
void GK_SetKvIOHooks(GK_KV_WRITE_BEGIN_HOOK write_begin, GK_KV_READ_HOOK read,
                     GK_KV_POST_READ_HOOK post_read);

// Whether the data chunk of a spline or surface is read whole and decoded
// from memory (nonzero, the default) or field by field from the stream (0).
// Answers, objects and the places where reading stops are the same either
// way; the switch is there to compare the two.
void GK_SetKvReadWhole(int on);
// Whether a data chunk's own fields are gathered in memory and written in
// one call (nonzero, the default) or written field by field (0).  The bytes
// written and the answers are the same either way; the switch is there to
// compare the two.
void GK_SetKvWriteWhole(int on);
// The object typecode of a kernel type (KV_SPLINE_ID -> TCODE_KV_SPLINE,
// ...), 0 for a type not stored in the file.
unsigned int GK_KvTypeToTypecode(int type);

// Writes the object (and everything it owns) as one object chunk at the
// file's position.  The objects are not changed.  The first failure is
// returned; the chunk is then left unfinished.
int GK_WriteKvObject(KV_OB* ob, FILE* file);

// Reads the object chunk whose header the caller has just read
// (GK_IO_ReadChunkHeader or GK_IO_ReadInnerChunkHeader) into a new object
// in *ob_addr (when given; cleared first).  A typecode of the kernel
// category the bridge does not know is skipped: 0, no object.  A trimmed
// edge whose twin is not resolved by a face or shell read with it gets a
// null twin.  When the post-read hook fails its result is returned and the
// object stays in *ob_addr for the caller.
int GK_ReadKvObject(GK_IO_HEADER* header, int nested, KV_OB** ob_addr);
