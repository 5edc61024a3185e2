// exportcount.h - what each writer puts in its file and what it leaves out,
// counted by kind before SaveAs or Export writes, so that the command can
// say what a file lacks and write none that would hold nothing.
#pragma once

struct HEADER;
struct RENDERMESH;

// Why an object stays out of a file.
enum ExportLeftOut : int {
    kLeftCurve,      // a curve or trimmed edge, where the format takes none
    kLeftPoint,      // a point object
    kLeftMesh,       // a mesh object
    kLeftLight,      // a spotlight
    kLeftUnmeshed,   // a face or shell that gave no render mesh
    kLeftOpen,       // a face or shell that is not closed (STL)
    kLeftTooLarge,   // a mesh past the format's indexes (3DS)
    kLeftOther,      // anything else, or a kernel object holding nothing
    kLeftKinds
};

struct EXPORTCOUNT {
    int written;           // objects the writer takes
    int left[kLeftKinds];  // objects it leaves out, by reason
};

// The render mesh the mesh formats (DXF, 3DS, raw) write an object by:
// true with its points and triangles in m.
bool ExportRenderMesh(HEADER* h, RENDERMESH* m);
// Whether the 3DS writer's 16-bit indexes hold the mesh.
bool Fits3dsIndexes(const RENDERMESH& m);
// Whether the STL writer takes the object: a face that closes on itself or
// a shell flagged closed.
bool IsStlSolid(HEADER* h);

// The objects the writer of the file type (the codes of GetFileType) would
// go through (every object; with selected_only the selected ones), sorted
// into written and left out.  false for a type no writer takes.
bool CountExport(int type, int selected_only, EXPORTCOUNT* count);
// Whether a file of the type is written whatever it holds (the native
// model file keeps layers and views even without objects).
bool ExportWritesEmptyFiles(int type);
// "Left out of %s: ..." with the counts by reason and what the format
// holds; nothing when nothing was left out.
void ReportLeftOut(const char* path, int type, const EXPORTCOUNT& count);
// "Nothing was written to %s: ..." for a file that would hold nothing.
void ReportNothingWritten(const char* path, int type, const EXPORTCOUNT& count);
