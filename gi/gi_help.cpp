// gi_help.cpp - the help table of the kernel command family and its
// listing.
#include "gi/gi_help.h"

#include "core/console.h"
#include "gi/gi_util.h"
#include "gk/array.h"
#include "view/giobjects.h"

#include <cstring>

namespace {

// A row: name, help text, category.
using HELPROW = const char* [3];

}  // namespace

// In registration order.
const char* GI_HelpTable[] = {
    "bu", "Boolean union.", "CREATE SHELL",
    "bi", "Boolean intersection.", "CREATE SHELL",
    "bd", "Boolean difference.", "CREATE SHELL",
    "bt", "Boolean trim.", "MODIFY SHELL",
    "help", "Lists Geometry Interface functions.", "HELP",
    "writehelp", "Write the list of Geometry Interface functions to a text file.", "HELP",
    "vrbmode", "Set VRB shape mode.", "",
    "vrbdebug", "Set VRB debugging options.", "DEBUG",
    "fltf", "Rolling ball fillet between faces.  When selecting faces, choose points on faces so segment connecting the points lies in region to be filleted.", "CREATE FACE BLEND",
    "flte", "Rolling ball fillet along a mated edge.", "CREATE FACE BLEND",
    "vrbe", "Variable radius blend along a mated edge.  When selecting faces, choose points on faces so segment connecting the points lies in region to be blended.", "CREATE FACE BLEND",
    "vrbf", "Variable radius blend between intersecting faces", "CREATE FACE BLEND",
    "vrbfs", "Variable radius sweep between intersecting faces", "CREATE FACE BLEND",
    "blndf", "Blend between faces.", "CREATE FACE BLEND",
    "cap", "Cap planar holes in a shell.", "CREATE FACE",
    "mesh", "Mesh (triangle mesh) object(s).", "MESH",
    "unmesh", "Remove any mesh associated with object(s).", "MESH",
    "writestl", "Write a stereolithography triangle mesh (STL) file.", "STEREOLITHOGRAPHY STL",
    "dir", "Interactively examine (and possibly flip) the orientation of a curve, face or shell.", "DIAGNOSTIC",
    "split", "Split an object by cutting it with other objects.", "MODIFY",
    "trim", "Trim an object by cutting it with other objects.", "MODIFY",
    "untrim", "Remove a face's inner or outer boundaries.", "MODIFY FACE",
    "helix", "Create a (tapered) helix or spiral.", "CREATE CURVE",
    "torhelix", "Create a toridal helix.", "CREATE CURVE",
    "blndc", "Blend between points on curves.", "CREATE CURVE BLEND",
    "tan", "Create a line segment tangent to a curve or face.", "CREATE CURVE",
    "perp", "Create a line segment perpendicular to a curve or face.", "CREATE CURVE",
    "ellipse", "Create an ellipse or elliptical arc.", "CREATE CURVE",
    "conic", "Create a conic (parabola, hyperbola or ellipse).", "CREATE CURVE",
    "beaut", "Make a group of curves compatible.", "DEBUG MODIFY CURVE",
    "improve", "Make changes so an object is easier to intersect and tessellate.  Does NOT change the shape of an object.", "MODIFY",
    "smooth", "Remove kinks or wiggles from an curve.", "MODIFY CURVE",
    "ctan", "Find all the tangent lines to a curve that pass through a given point.", "CREATE CURVE",
    "clspt", "Find the point on a curve or face that is closest to a given point.", "CREATE POINT",
    "align", "Stretch a curve so that it starts and ends at specified points.", "CREATE CURVE",
    "flatten", "Replace a portion of a curve with a straight line.", "MODIFY CURVE",
    "cxtnd", "Extend an curve by adding onto its end(s).", "MODIFY CURVE",
    "xtndb", "Extend a curve's end(s) so that the curve begins/ends on the boundary of a face.", "MODIFY CURVE",
    "cof", "Make a curve that lies on a face and passes through specified points.", "CREATE CURVE",
    "updeg", "Raise the degree of a curve's B-spline(s).", "MODIFY CURVE",
    "flowline", "Get the flow lines that pass through a specified point on a face.", "CREATE CURVE",
    "bez", "Create a Bezier that passes through picked points.", "CREATE CURVE",
    "cbf", "Create a curve that connects two face points and that is tangent to the face(s).", "CREATE CURVE",
    "c2view", "Create a 3 dimension curve from two planar views.", "CREATE CURVE",
    "cxfillet", "Create a circular fillet between coplanar curves. (Use \"cblend\" for curves that are not coplanar.)", "CREATE CURVE BLEND",
    "cofoff", "Create an offset of a curve that lies on a face.", "CREATE CURVE",
    "explode", "Explode an object into its constituent parts.", "MODIFY",
    "print", "Print diagnostic information about an object.", "DIAGNOSTIC",
    "check", "Determine if an object if valid.", "DIAGNOSTIC",
    "testfilter", "Test FilterKVObject()", "DEBUG",
    "ejoin", "Join two naked edges to make a seam.  This tool should be used as a last resort to join out of tolerance edges that the \"join\" function refuses to join.", "MODIFY EDGE",
    "emerge", "Merge two successive edges that belong to a boundary into a single edge.  The edges must be naked and have the same tangent at their common end.", "MODIFY EDGE",
    "esplit", "Split a single edge into two successive edges.", "MODIFY EDGE",
    "enaked", "Highlight all of the naked edges in a face or shell.  An edge is \"naked\" if it is not mated to another edge.", "DIAGNOSTIC EDGE",
    "eshow", "Highlight all of an object's edges.", "DIAGNOSTIC EDGE",
    "ebroken", "Highlight all of an object's edges that the check function fails.", "DIAGNOSTIC EDGE",
    "showpoints", "Toggle the display of sampled points.", "DEBUG PATCH",
    "autotrim", "Toggle automatic trimming.", "DEBUG PATCH",
    "expoints", "Toggle the use of exact points.", "DEBUG PATCH",
    "exnormals", "Toggle the use of exact normals.", "DEBUG PATCH",
    "patch", "Create a face that passes through an arbitrary collection of points and/or curves.", "CREATE FACE",
    "corner", "Automatically fill in a rounded corner where three faces abut.", "CREATE FACE",
    "srfcloud", "Create a face that passes through an arbitrary cloud of points.", "DEBUG CREATE FACE",
    "join", "Join curves to make a single curve or join faces and shells to make a single shell.", "MODIFY",
    "flip", "Reverse the orientation of a curve, face or shell.", "MODIFY",
    "pull", "Create a curve on a face by pulling a curve back.  This is similar to but different from projecting a curve to a surface.", "CREATE CURVE",
    "int", "Intersect two objects.  This is NOT a boolean intersection.", "CREATE",
    "sxtrd", "Extrude a planar curve to make a closed solid.", "CREATE SHELL",
    "scale", "Nonuniform scaling.", "MODIFY",
    "volume", "Determine the volume and centroid of a closed shell.", "MASS PROPERTY",
    "polyvolume", "Determine the volume and centroid of a set of faces that could form a closed shell.", "MASS PROPERTY",
    "area", "Determine the surface area of a face or shell.", "MASS PROPERTY",
    "length", "Determine the length of a curve", "MASS PROPERTY",
    "readiges", "Import geometry from an IGES (IGS) file.", "IGES IMPORT",
    "ffc", "Create a face by specifying its boundary curve(s).", "CREATE FACE",
    "xtrdc", "Create a face by extruding a curve in a specified direction or along another curve.  Similar to but different from a 1-rail sweep.", "CREATE FACE",
    "rev", "Create a face by (partially) revolving a curve around an axis.", "CREATE FACE",
    "ssx", "Test untrimmed surface intersection.", "DEBUG",
    "ffx", "Test trimmed surface intersection.", "DEBUG",
    "offset", "Offset a curve, face or shell.", "CREATE",
    "ffp", "Create a face by specifying three or four corner points.", "CREATE FACE",
    "fcone", "Create a face as a (partially) cone from a curve to a point.", "CREATE FACE",
    "srfmerge", "Merge two abutting surfaces into a single surface.", "MODIFY FACE",
    "xtndf", "Extend surface", "MODIFY FACE",
    "sweep1", "Create a face by sweeping a sequence of shapes along a single rail curve.", "CREATE FACE",
    "sweep2", "Create a face by sweeping a sequence of shapes that connect two rail curves.", "CREATE FACE",
    "testcp", "test cls pt.", "DEBUG",
    "testaddkn", "test knot instert.", "DEBUG",
    "xtra", "Extract a face from a shell", "MODIFY",
    "dup", "Copy an object or a sub-part of an object.", "CREATE",
    "writeslc", "Write a stereolithography contour information (SLC) file for a closed shell.", "STEREOLITHOGRAPHY SLC",
    "contour", "Generate evenly spaced contour curves of a face or shell.", "CREATE CURVE",
    "sect", "Create a section cut curve through a face or shell.", "CREATE CURVE",
    "refl", "Create the reflection curves on a face or shell.", "CREATE CURVE",
    "horizon", "Create the horizon (also called silhouette or mold line) curve(s) of a face or shell.", "CREATE CURVE",
    "cob", "Create a curve or curves that are on the border of a face or shell.", "CREATE CURVE",
    "measure", "Create points on a curve that are a specified distance apart.", "CREATE POINT",
    "divide", "Create a specified number of evenly spaced points on a curve.", "CREATE POINT",
    "proj", "Project a curve to a face along a the construction plane normal.", "CREATE CURVE",
    "fltc", "Create a circular fillet between coplanar curves and trim the curves to the fillet", "CREATE CURVE",
    "rule", "Ruled surface through a sequence of shape curves.", "CREATE FACE",
    "loft", "Lofted surface through a sequence of shape curves.", "CREATE FACE",
    "cloft", "Lofted curve through a sequence of points.", "CREATE CURVE",
    "cintrp", "Create a B-spline curve that passes through a list of points and has specified end directions.", "CREATE CURVE",
    "flatsrf", "Draw a planar unrolled profile of a ruled surface", "FLATTEN SURFACE",
    "writeOBJFile", "Write an Alias / Wavefront .OBJ file", "",
    "rb", "", "",
    "ffblend", "", "",
    "ffb", "", "",
    "ss", "", "",
    nullptr,
};

namespace {

// Set to 1 by the first listing and not reset afterwards. It serves both as the guard against
// sorting again and as the value GI_HelpSortCount returns.
int Sorted = 0;

// Order of the listing: category first, then name, then help text. Having equal categories side by
// side is what lets GI_ListHelp print each heading just once.
int CompareRows(const void* a, const void* b)
{
    // The sort hands over the address of a whole row, which is the address of its first text
    // pointer. Index 0 is then the name, 1 the help text and 2 the category.
    const char* const* x = static_cast<const char* const*>(a);
    const char* const* y = static_cast<const char* const*>(b);
    // Plain character order, so a category that begins another one comes before it: "CREATE CURVE"
    // is listed ahead of "CREATE CURVE BLEND".
    int c = std::strcmp(x[2], y[2]);
    if (c == 0) c = std::strcmp(x[0], y[0]);
    // A heap sort does not keep equal elements in their old order. With the text as last key, only
    // rows that are identical in all three texts can compare equal, so the result doesn't depend
    // on how the sort moves them.
    if (c == 0) c = std::strcmp(x[1], y[1]);
    return c;
}

// Sorts the table in place on the first call and returns at once on later ones. Only the pointers
// move, the texts stay where they are. A row's position from before the first listing may
// therefore hold another command afterwards.
void SortOnce()
{
    if (Sorted) return;
    // Counts single pointers, not rows, up to the null that ends the table. The null is not
    // counted, so the sort leaves it in last place, where the loop in GI_ListHelp needs it.
    int pointers = 0;
    while (GI_HelpTable[pointers]) ++pointers;
    // Three pointers make one row, so 6 pointers are 2 rows. A count that is not a multiple of 3
    // means that some row is incomplete; sorting in steps of three would then mix the texts of
    // neighbouring rows, so the table keeps its order.
    if (pointers % 3 == 0) GK_HeapSort(GI_HelpTable, pointers / 3, (int)sizeof(HELPROW), CompareRows);
    // Set whether or not the rows were sorted, so the table is counted and tested only once.
    Sorted = 1;
}

// Sends one piece of text to the file, or to the console when file is null, so the listing code
// needs no separate branches. The format must hold exactly one %s, because text is the only
// argument that goes with it. Write errors are not returned; writehelp asks the stream for them at
// the end.
void Emit(FILE* file, const char* format, const char* text)
{
    if (file)
        std::fprintf(file, format, text);
    else
        ConsolePrintf(format, text);
}

}  // namespace

void GI_WriteWrapped(FILE* file, const char* text)
{
    // Counts the text only. The four blanks in front and the line break come from the format, so a
    // full line in the file is 64 characters long.
    const int width = 60;
    // One more than the width, for the closing zero of a line cut at exactly 60.
    char line[width + 1];
    // An empty text writes no line at all. Each pass moves on by at least one character, so the
    // loop always ends.
    while (*text) {
        const int left = (int)std::strlen(text);
        // The rest fits and goes out uncopied, so a text of exactly 60 characters stays on one
        // line.
        if (left <= width) {
            Emit(file, "    %s\n", text);
            return;
        }
        // The search starts at index 60, the 61st character, which exists because more than 60 are
        // left. A blank there means that the first 60 characters end with a whole word and can all
        // be used. "Create a face that passes through an arbitrary cloud of points." has 63
        // characters: the search goes back from 60 to the blank at 55, the first line ends with
        // "of", and "points." follows on the second.
        int cut = width;
        while (cut >= 1 && text[cut] != ' ') --cut;
        // Has to be worked out before cut is reset below. At a blank, that one character is
        // dropped from the output; when a long word is cut, nothing may be skipped or a letter
        // would be lost.
        const int skip = cut >= 1 ? 1 : 0;
        // No blank was found from index 1 on. A blank at index 0 doesn't count, since cutting
        // there would give an empty line.
        if (cut < 1) cut = width;
        // The table's texts are string literals and can't be cut in place, so each partial line is
        // copied. The copy brings no closing zero, which the next line adds at index 60 or below.
        std::memcpy(line, text, (size_t)cut);
        line[cut] = 0;
        Emit(file, "    %s\n", line);
        // In the 63 character example this moves on by 55 + 1, past the blank, and leaves the 7
        // characters of "points." for the next pass.
        text += cut + skip;
    }
}

int GI_HelpSortCount()
{
    return Sorted;
}

// Walks the sorted rows and prints a heading whenever the category changes, then the name and the
// wrapped text of each row. The same walk serves both commands, and file decides the target as
// well as which rows are shown.
void GI_ListHelp(FILE* file)
{
    // Must come before the walk: in registration order a category such as "MODIFY" turns up in
    // several places and its heading would be repeated.
    SortOnce();
    Emit(file, "%s", file ? "Geometry Interface Functions\n" : "\n\nGeometry Interface Functions\n");
    const char* last = nullptr;
    // Steps from name to name, three pointers at a time. It ends only when a name is null, so the
    // table must hold whole rows in front of its closing null.
    for (const char** r = GI_HelpTable; r[0]; r += 3) {
        const char* category = r[2];
        // Compares just the first five characters, so "DEBUG PATCH" and "DEBUG MODIFY CURVE" are
        // left out along with "DEBUG", while "DIAGNOSTIC" stays. The test comes before the
        // heading, so a skipped category leaves no empty heading on the console.
        if (!file && std::strncmp(category, "DEBUG", 5) == 0) continue;
        // Compares the characters and not the pointers, because two rows with the same category
        // need not share one string. The null test covers the first row, which has no predecessor.
        if (!last || std::strcmp(last, category) != 0) {
            Emit(file, "%s\n", category);
            last = category;
        }
        Emit(file, "  %s:\n", r[0]);
        GI_WriteWrapped(file, r[1]);
    }
    if (file) std::fputs("\n", file);
}

// Nothing in it can be cancelled, so it always returns 1.
int help()
{
    GI_BeginAction();
    GI_ListHelp(nullptr);
    GI_EndAction();
    return 1;
}

int writehelp()
{
    GI_BeginAction();
    FILE* file = nullptr;
    // The dialog both asks for the name and opens the file. On any nonzero result nothing is
    // listed; GI_ListHelp with a null file would write to the console instead.
    if (GI_SaveFileDialog(nullptr, nullptr, "txt", 0, nullptr, 0, &file) != 0) {
        GI_Printf("*Cancel*");
        GI_EndAction();
        return 0;
    }
    GI_ListHelp(file);
    // Emit ignores the results of its writes, so failures are collected here. The flush pushes out
    // what is still buffered, and the error flag remembers a write that failed earlier in the
    // listing. Both must be read while the file is still open.
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    // Kept in a statement of its own so that the file is closed even when writing failed. Closing
    // can fail too, and then the command also reports a cancel.
    const bool closed = GI_CloseFile(&file) == 0;
    if (!written || !closed) {
        GI_Printf("*Cancel*");
        GI_EndAction();
        return 0;
    }
    GI_EndAction();
    return 1;
}
