// modelfile.h - the native model file (.3dm): the whole document (layers,
// named construction planes and views, viewports, objects with their render
// attributes) as typed chunks of the GK chunk container, kernel objects
// through the bridge with the application's chunks ahead of their bodies.
//
// Reading is staged: the file is read whole into a MODELSTAGE that the
// document does not see, and only a file read to its end is committed.  A
// damaged or cancelled file leaves the document exactly as it was.  Open
// stages first and empties the old document only when the stage is good.
//
// Objects and viewports are linked at the front of their lists as they are
// committed, and the writer walks both from the front, so a document saved
// and read again has them in the reverse order (a point's attributes too).
#pragma once

#include "core/view_types.h"
#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

#include <cstdio>

struct ATTRIBUTE;
struct HEADER;
struct MODELSTAGE;

// Writes the document; with selected_only, only the selected objects that do
// not show their points, but every layer, named entry and viewport.  1, or
// 0 with a console message when the file cannot be created or any write,
// the flush or the close fails (the file is then incomplete: the file
// commands write to a temporary file and rename it).
int WriteModelFile(const char* path, int selected_only);

// Reads the file into the document (merging: viewports skipped, MergingFile
// chooses how objects join).  1 when read and committed; 0 when the file
// cannot be opened (silently) or is damaged (a message naming the file);
// GK_CANCEL when the library's cancel poll stopped it.  On 0 and GK_CANCEL
// the document is unchanged.  A merge draws each object as it is added; a
// file read whole is drawn by regenerating every viewport once, as Open
// draws it.
int ReadModelFile(const char* path, int merging);

// The two halves of ReadModelFile.  StageModelFile answers as ReadModelFile
// and hands out the stage only with 1.  CommitModelStage adds the stage to
// the document (layer indices offset by the layers already there and
// mapped into range; the current layer taken only when the table was
// empty; viewports made, placed and shown unless merging) and frees it;
// DiscardModelStage frees it unused.  Each object added gets its display
// lists and is drawn in every viewport, unless draw is 0: a caller that
// regenerates every viewport next (Open) lets that pass make and draw them
// once.
int StageModelFile(const char* path, int merging, MODELSTAGE** stage);
void CommitModelStage(MODELSTAGE* stage, int draw = 1);
void DiscardModelStage(MODELSTAGE* stage);
// Test and benchmark hook: StageModelFile reads the kernel objects of a
// file on the worker threads when it holds at least n of them (4096 at
// start; n <= 0: never); the number before.
int SetStageThreadChunks(int n);

// The bridge's hooks, installed by both entry points (GK_SetKvIOHooks).
// Write-begin: the top-level object's layer, colour, mode, texture and bump
// names and render mesh.  Read: a header for a top-level object, its
// chunks up to the data chunk.  Post-read: display nodes for 3-D curves,
// trimmed edges, faces and shells.
int WriteKvObjectAttributes(KV_OB* ob, unsigned int typecode, FILE* file);
int ReadKvObjectAttributes(unsigned int typecode, unsigned int data_typecode, int nested,
                           void** app, FILE* file);
int WrapReadKvObject(KV_OB* ob, int nested, void* app);

// One TCODE_USER_DATA chunk per attribute of the header, in list order;
// chunk is scratch.  1, or 0 when a write failed.
int WriteUserData(HEADER* header, GK_IO_HEADER* chunk, FILE* file);
// The attribute of the TCODE_USER_DATA chunk whose header was just read,
// or null for a chunk whose counts do not fill it exactly (or no memory);
// the stream is then anywhere inside the chunk.
ATTRIBUTE* ReadUserData(GK_IO_HEADER* chunk);

// The checks a file's viewport records pass before a viewport takes them:
// a camera (projection 1 or 2, finite values, positive size and distance),
// a construction plane and grid (finite, axes not parallel, positive
// spacing, lines within reason) and a frame inside the client area.
bool ViewRecordUsable(const VIEWREC& v);
bool GridUsable(const CPLANE& plane, double spacing, int lines);
bool FrameUsable(const double* frame);
