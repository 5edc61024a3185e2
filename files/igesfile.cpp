// igesfile.cpp - IGES files from the file menu.
#include "files/igesfile.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/interrupt.h"
#include "core/settings.h"
#include "document/kvfile.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/layer.h"
#include "document/object.h"
#include "document/point.h"
#include "gk/error.h"
#include "gk/gki.h"
#include "gk/igesw.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "kv/construct/bridge/gk_kvigesw.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/object/base/kv_ob.h"
#include "kv/topology/kv_face_param.h"
#include "platform/sysfile.h"
#include "platform/win.h"
#include "view/viewport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Moves IGES geometry in and out of the document through the gk reader, writer and kernel bridge.
// On reading, StageIgesFile opens a reader record, checks the whole file, lets IgesImportEntries
// choose the directory entries, and has the bridge pass each converted object to AddIgesObject,
// which tidies and stages it. A refusal discards the stage, so ReadIgesFile commits only a good
// one. On writing, WriteIgesFile fills a zeroed writer record from the settings, then walks the
// document's header list between the writer's Begin and End.
constexpr char kIgesBuildDate[] = "Dec 22 1996";
constexpr char kIgesSection[] = "IGES";
const char* const kJournalRule =
    "==============================================================================\n";

// Travels through the bridge as an untyped pointer, so StageIgesFile and AddIgesObject must agree
// on this type. The count is of the kernel objects handed over, not of the directory entries read.
struct IgesStageRun {
    IMPORTSTAGE* stage;
    int count;
};

// The face's surface cut down to its loops' parameter box (moved onto
// knots where that is near), then face and loops re-parametrised.
void TidyFace(KV_FACE* face)
{
    KV_BOUNDARY* b = face->ob;
    if (!face->srf || !b) return;
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    bool any = false;
    // The loop list may be a ring or end in null: both stop the walk, and the first loop is
    // visited before either test.
    do {
        if (b->box) {
            for (int i = 0; i < 2; ++i) {
                // The first box found sets the limits and later ones widen them: u ranges 1 to 2
                // and 0 to 5 give 0 to 5. Starting from the zeros instead would pull the origin
                // into every window.
                lo[i] = any ? std::fmin(lo[i], b->box->min[i]) : b->box->min[i];
                hi[i] = any ? std::fmax(hi[i], b->box->max[i]) : b->box->max[i];
            }
            any = true;
        }
        b = b->next;
    } while (b && b != face->ob);
    // The limits go in by address because the call may move them, and the surface is cut only when
    // it answers 0. Without any loop box the surface keeps its full extent.
    if (any && kv_srf_adjust_window(face->srf, &lo[0], &hi[0], &lo[1], &hi[1]) == 0)
        kv_srf_sub(lo, hi, face->srf);
    // Must come last: the boxes gathered above are in the old parameters, which this call
    // replaces.
    kv_face_param_by_length(face);
}

// The journal of an import: title, file, time, the start and global
// sections and the sorted directory.
void WriteJournal(FILE* log, const char* path, GK_IGESR_FILE* rec)
{
    std::fprintf(log, "Bront IGES import journal (build date: %s)\n", kIgesBuildDate);
    std::fputs(kJournalRule, log);
    std::fprintf(log, "IGES File: %s\n", path);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    GK_GetCurrentTime(&y, &mo, &d, &h, &mi, &s);
    char when[64] = "";
    GK_GetTimeString(y, mo, d, h, mi, s, when);
    std::fprintf(log, "Time: %s\n", when);
    std::fputs(kJournalRule, log);
    std::fputs("Start Section:\n", log);
    GK_IGESR_PrintStartSection(rec, log, IgesLogLine);
    std::fputs(kJournalRule, log);
    std::fputs("Global Section:\n", log);
    GK_IGESR_PrintGlobalSection(rec, log, IgesLogLine);
    std::fputs(kJournalRule, log);
    std::fputs("Directory Entries (sorted):\n", log);
    // The closing 0 ends the key list; a new key belongs ahead of it.
    const int keys[] = {
        GK_IGES_SORT_BLANK, GK_IGES_SORT_USE,  GK_IGES_SORT_SUBORDINATE, GK_IGES_SORT_LEVEL,
        GK_IGES_SORT_COLOR, GK_IGES_SORT_TYPE, GK_IGES_SORT_SEQUENCE,    0};
    IgesWriteSortedEntries(log, rec, keys);
}

// The journal's path: the IGES file's with its extension replaced by ".log".
std::string JournalPath(const char* path)
{
    std::string p = path;
    const size_t slash = p.find_last_of("/\\");
    const size_t dot = p.find_last_of('.');
    // The dot counts only inside the last path component and not as its first character.
    // "/a/b.igs" has its slash at 2 and dot at 4, giving "/a/b.log"; "/a.b/part" and "/a/.igs"
    // keep their whole text and gain ".log".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) p.erase(dot);
    return p + ".log";
}

// A profile key compared ignoring case against a list of accepted texts:
// the value of the one met, else keep.
int ProfileChoice(const char* profile, const char* key, const char* fallback,
                  const char* const* texts, const int* values, int n, int keep)
{
    char value[64] = "";
    // The fallback text stands in for a missing key and is then looked up like any other; keep
    // answers only a text that is not in the list. The two arrays run in parallel and must both
    // hold n items.
    GetPrivateProfileString(profile, key, fallback, value, sizeof value, SettingsPath);
    for (int i = 0; i < n; ++i)
        if (strcasecmp(value, texts[i]) == 0) return values[i];
    return keep;
}

// The export profile named by [IGES] "Current" (none: "None").
void ReadExportProfile(GK_IGESW_FILE* w)
{
    char profile[128] = "";
    GetPrivateProfileString(kIgesSection, "Current", "None", profile, sizeof profile, SettingsPath);
    // Set ahead of the early return, so an export without a profile has it too; the other choices
    // then stay at the zeros of the caller's calloc.
    w->eol = 1;
    if (strcasecmp(profile, "None") == 0 || !profile[0]) return;
    static const char* const eols[] = {"LF", "CRLF", "CR"};
    static const int eol_values[] = {0, 1, 2};
    // A profile without this key gets "LF" and so 0, while an unlisted text gives 1, the same as
    // no profile at all.
    w->eol = ProfileChoice(profile, "EOL", "LF", eols, eol_values, 3, 1);
    static const char* const shells[] = {"0", "184", "186", "410"};
    static const int shell_values[] = {0, 184, 186, 410};
    w->shell_type = ProfileChoice(profile, "Shell", "0", shells, shell_values, 4, 0);
    static const char* const faces[] = {"128", "143", "144", "510"};
    static const int face_values[] = {128, 143, 144, 510};
    w->face_type = ProfileChoice(profile, "Face", "143", faces, face_values, 4, 0);
    ReadBoolSetting(profile, "FitRationals", &w->fit_rationals);
    ReadBoolSetting(profile, "FitHighDegree", &w->fit_high_degree);
    ReadBoolSetting(profile, "ClampEndKnots", &w->clamp_end_knots);
    // Copied only after the three reads above, otherwise these fields would keep their initial
    // zeros.
    w->option4 = w->fit_rationals;
    w->option5 = w->fit_high_degree;
    w->option6 = w->clamp_end_knots;
}

}  // namespace

bool IgesTakesEntry(const GK_IGES_DE* de)
{
    // 124 is the IGES transformation matrix, which places other entities and is no geometry
    // itself. The range test includes both ends, so 299 and 400 pass it.
    if (de->type == 0 || de->type == 124 || (de->type >= 300 && de->type <= 399)) return false;
    const int use = GK_IGES_EntityUse(de);
    return (use == 0 || use == 3) && GK_IGES_SubordinateSwitch(de) == 0;
}

bool IgesRefuses(int rc)
{
    // Any other failing code, such as GK_NOT_SUPPORTED, costs only the entity concerned, and the
    // import goes on with the next one. GK_CANCEL is not listed because StageIgesFile tests for it
    // first.
    return rc == GK_UNABLE_TO_READ || rc == GK_END_OF_FILE || rc == GK_UNEXPECTED_VALUE ||
           rc == GK_OUT_OF_MEMORY;
}

void IgesTidyObject(KV_OB* ob)
{
    // The object is changed in place and stays the caller's. Types without a case pass through
    // untouched.
    switch (kv_type(ob)) {
    case KV_SPLINE_ID: kv_bs_improve(static_cast<KV_SPLINE*>(ob), 1, 1, 0, 0.01); break;
    case KV_CURVE_ID: kv_crv_improve(static_cast<KV_CURVE*>(ob), 1, 1, 0, 0.01); break;
    case KV_SURFACE_ID: kv_srf_param_by_length(static_cast<KV_SURFACE*>(ob)); break;
    case KV_FACE_ID: TidyFace(static_cast<KV_FACE*>(ob)); break;
    default: break;
    }
}

void IgesWriteSortedEntries(FILE* log, GK_IGESR_FILE* rec, const int* keys)
{
    std::fputs("Ent. Name  Blank Ent. use Subordinate Level Color  Type Form Hierarchy DEptr Xfrm "
               "Label   Subscr\n",
               log);
    if (rec->DE_count <= 0) return;
    int* index =
        static_cast<int*>(std::calloc(static_cast<size_t>(rec->DE_count) + 1, sizeof(int)));
    // Without memory the listing ends after its column titles; the import itself is not affected.
    if (!index) return;
    GK_IGESR_SortDE(rec, keys, index);
    for (int i = 0; i < rec->DE_count; ++i) {
        GK_IGES_DE* de = nullptr;
        char line[256] = "";
        // An entry that cannot be fetched leaves the text empty and still prints a line, so the
        // listing has one line per directory entry.
        if (GK_IGESR_GetDE(rec, index[i], &de) == GK_SUCCESS)
            GK_IGESR_FormatDE(de, "%n %b %u %s %v %c %t %f %h %d %x %l %_", line, sizeof line);
        std::fprintf(log, "%s\n", line);
    }
    std::free(index);
}

void IgesLogLine(void* log, const char* text)
{
    // The untyped parameter fits the reader's print functions, which take this as their line
    // callback. A null text still prints an empty line.
    if (!log) return;
    std::fprintf(static_cast<FILE*>(log), "%s\n", text ? text : "");
}

int IgesImportEntries(GK_IGESR_FILE* rec, std::vector<int>* pointers, bool* from_roots)
{
    pointers->clear();
    *from_roots = false;
    bool held_back = false;
    for (int i = 0; i < rec->DE_count; ++i) {
        // Directory index i has the pointer 2 * i + 1, since an entry fills two lines of the file:
        // indexes 0, 1 and 4 are pointers 1, 3 and 9. Halving a pointer as an integer gives the
        // index back.
        const GK_IGES_DE* de = &rec->DE[i];
        if (IgesTakesEntry(de))
            pointers->push_back(2 * i + 1);
        else if (GK_IGES_SubordinateSwitch(de) != 0) {
            // A copy with its subordinate digit cleared shows whether that switch alone kept the
            // entry out. The directory itself must keep the real status for the conversion.
            GK_IGES_DE independent = *de;
            independent.status &= ~0xF0;
            held_back = held_back || IgesTakesEntry(&independent);
        }
    }
    // One independent entry is enough to rule out the fallback. A file with nothing to import at
    // all also leaves here, with an empty list and success.
    if (!pointers->empty() || !held_back) return GK_SUCCESS;
    // Only subordinate geometry: what no other entity names is what the
    // file holds.
    std::vector<int> roots(static_cast<size_t>(rec->DE_count));
    int count = 0;
    const int rc = GK_IGESR_FindRoots(rec, roots.data(), &count);
    if (rc != GK_SUCCESS) return rc;
    for (int k = 0; k < count; ++k) {
        GK_IGES_DE independent = rec->DE[roots[static_cast<size_t>(k)] / 2];
        independent.status &= ~0xF0;
        // Being a root is not enough: matrices and entries of another use are named by no one
        // either, and are filtered out here.
        if (IgesTakesEntry(&independent)) pointers->push_back(roots[static_cast<size_t>(k)]);
    }
    *from_roots = true;
    return GK_SUCCESS;
}

void IgesReportRead(const GK_IGESR_FILE* rec, const char* path, bool from_roots, int roots)
{
    if (rec->unit_flag != kIgesModelUnit) {
        char unit[32] = "";
        GK_GetUnitName(0, 0, rec->unit_flag, unit);
        std::string name = unit;
        // Unit flag 3 means the file names its own unit, so that name is added in parentheses.
        if (rec->unit_flag == 3 && rec->unit_name[0]) name += std::string(" (") + rec->unit_name + ")";
        ConsolePrintf("IGES file %s is in %s, not the model's centimeters: its sizes are kept as they "
                      "stand.\n",
                      path, name.c_str());
    }
    if (from_roots)
        ConsolePrintf("Every geometry entity of IGES file %s is flagged subordinate: reading its %d "
                      "roots, the entities no other names.\n",
                      path, roots);
    const int n = rec->untrimmed_count;
    if (n > 0) {
        std::string list;
        for (int i = 0; i < n && i < 32; ++i) {
            // Three entities read "D5, D9 and D11". With more than 32, i + 1 never reaches n here,
            // so the " and " is left for the closing count: 40 entities end in "and 8 more".
            if (i) list += i + 1 == n ? " and " : ", ";
            list += 'D';
            list += std::to_string(rec->untrimmed[i]);
        }
        if (n > 32) {
            list += " and ";
            list += std::to_string(n - 32);
            list += " more";
        }
        if (n == 1)
            ConsolePrintf("1 face of IGES file %s could not be trimmed and came in untrimmed, its loop "
                          "as a loose curve: entity %s.\n",
                          path, list.c_str());
        else
            ConsolePrintf("%d faces of IGES file %s could not be trimmed and came in untrimmed, their "
                          "loops as loose curves: entities %s.\n",
                          n, path, list.c_str());
    }
}

void IgesReportRefused(const GK_IGESR_FILE* rec, const char* path, int rc, const GK_IGES_DE* at)
{
    // The order runs from the most exact reason to the least. The record may be null, when its own
    // allocation failed, and the reader's damage text wins over the entity, which wins over the
    // bare code.
    if (rec && rec->damage)
        ConsolePrintf("Unable to read IGES file %s: %s.\n", path, rec->damage_text);
    else if (at)
        ConsolePrintf("Unable to read IGES file %s: entity D%d (type %d) cannot be converted (%s).\n",
                      path, at->sequence_number, at->type, GK_GetReturnCodeName(rc));
    else if (rc == GK_OUT_OF_MEMORY)
        ConsolePrintf("Unable to read IGES file %s: memory ran out.\n", path);
    else
        ConsolePrintf("Unable to read IGES file %s: its start, global or directory section is "
                      "damaged (%s).\n",
                      path, GK_GetReturnCodeName(rc));
}

int AddIgesObject(GK_IGESR_FILE*, void* value, GK_IGES_DE*, GK_IGES_DE*, int, const float*,
                  KV_OB* ob)
{
    auto* run = static_cast<IgesStageRun*>(value);
    if (!ob) return 0;
    ++run->count;
    HEADER* h = nullptr;
    if (kv_type(ob) == KV_POINT_ID) {
        const KV_POINT* p = static_cast<KV_POINT*>(ob);
        double at[3] = {0, 0, 0};
        // Missing coordinates stay 0, so a 2-D point (4, 7) becomes (4, 7, 0).
        for (int i = 0; i < p->dim && i < 3; ++i) at[i] = p->array[i];
        h = NewPointObject(at);
        // The coordinates were copied out, so the kernel point is finished with here; in the other
        // branch the new document object takes over ob.
        kv_delete(&ob);
    } else {
        // Tidying has to come before the wrapping, because ob may already be gone once NewKvObject
        // returns.
        IgesTidyObject(ob);
        h = NewKvObject(ob);  // deletes ob when it fails
    }
    if (h) StageObject(run->stage, h);  // frees h when the stage cannot grow
    return 0;
}

int StageIgesFile(const char* path, IMPORTSTAGE* stage)
{
    FILE* file = plat::OpenFile(path, "rb");
    if (!file) return 0;
    ConsolePrintf("Reading IGES file %s\n", path);
    auto* rec = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
    int rc = GK_OUT_OF_MEMORY;
    // The record needs its name and stream before Begin. As rc starts as GK_OUT_OF_MEMORY, a
    // failed calloc, which skips the rest of the condition, is reported as such.
    if (!rec || (std::snprintf(rec->file_name, sizeof rec->file_name, "%s", path),
                 rec->pFile = file, (rc = GK_IGESR_Begin(rec)) < 0)) {
        IgesReportRefused(rec, path, rc, nullptr);
        std::free(rec);
        std::fclose(file);
        return 0;
    }
    FILE* log = nullptr;
    int want_log = 0;
    ReadBoolSetting(kIgesSection, "CreateImportLog", &want_log);
    if (want_log) {
        // A journal that cannot be opened is skipped without failing the import.
        log = plat::OpenFile(JournalPath(path).c_str(), "w");
        if (log) WriteJournal(log, path, rec);
    }
    IgesStageRun run{stage, 0};
    // A file that cannot be read whole is refused whole.
    std::vector<int> entries;
    bool from_roots = false;
    rc = GK_IGESR_CheckFile(rec);
    if (rc == GK_SUCCESS) rc = IgesImportEntries(rec, &entries, &from_roots);
    bool refused = rc != GK_SUCCESS || rec->damage != 0;
    std::vector<char> taken(static_cast<size_t>(rec->DE_count), 0);
    // One mark per directory entry lets the loop below step through the whole directory, for its
    // progress line, and look up each choice directly.
    for (int pointer : entries) taken[static_cast<size_t>(pointer / 2)] = 1;
    GK_IGES_DE failed_at{};  // a copy: the directory goes with End
    for (int pointer = 1; pointer <= 2 * rec->DE_count - 1 && !refused; pointer += 2) {
        GK_IGES_DE* de = nullptr;
        if (GK_IGESR_GetDE(rec, pointer, &de) != GK_SUCCESS) continue;
        // Leaves with refused still false, so the objects staged so far are kept and reported as
        // an import.
        if (EscapePressed()) {
            ConsolePrintf("\nImport interrupted.\n");
            break;
        }
        ClearConsoleInput();
        ConsolePrintf("Reading IGES entity %d of %d ...", (pointer + 1) / 2, rec->DE_count);
        if (!taken[static_cast<size_t>(pointer / 2)]) continue;
        rc = GK_ConvertIGESEntityToKV(rec, de, &run, AddIgesObject);
        if (rc == GK_CANCEL) break;
        // The reader's damage mark is tested beside the code, since a conversion can return a code
        // that refuses nothing and still have set it.
        refused = IgesRefuses(rc) || rec->damage != 0;
        if (refused) failed_at = *de;
    }
    GK_IGESR_End(rec);
    std::fclose(file);
    if (log) std::fclose(log);
    ClearConsoleInput();
    if (refused) {
        DiscardStage(stage);
        ConsolePrintf("\n");
        // A sequence number of 0 means no conversion failed: the refusal came from the whole-file
        // check or the choice of entries, and no entity is named.
        IgesReportRefused(rec, path, rc, failed_at.sequence_number ? &failed_at : nullptr);
        std::free(rec);
        return 0;
    }
    IgesReportRead(rec, path, from_roots, static_cast<int>(entries.size()));
    std::free(rec);
    ConsolePrintf("Imported %d entities from IGES file %s.\n", run.count, path);
    return 1;
}

int ReadIgesFile(const char* path)
{
    if (!ReadThroughStage(path, StageIgesFile)) return 0;
    UpdateViewports();
    return 1;
}

int WriteIgesFile(const char* path, int selected_only)
{
    auto* w = static_cast<GK_IGESW_FILE*>(std::calloc(1, sizeof(GK_IGESW_FILE)));
    if (!w) return 0;
    // A save writes a temporary file: the header names the file saved.
    const char* target = SavingFileName ? SavingFileName : path;
    std::snprintf(w->file_name, sizeof w->file_name, "%s", target);
    w->unit_system = kIgesModelUnit;
    w->scale = 1.0;
    w->tolerance = 1e-6;
    // The loop variable is a plain pointer, so sizeof cannot give the room: all four fields must
    // hold at least 256 characters.
    for (char* text : {w->sender_product_id, w->receiver_product_id, w->author, w->organization})
        std::snprintf(text, 256, "Not specified");
    std::snprintf(w->system_id, sizeof w->system_id, "Brontivane ( %s )", kIgesBuildDate);
    w->pFile = plat::OpenFile(path, "wb");
    if (!w->pFile) {
        ConsolePrintf("Cannot create file named %s - IGES file not created.\n", target);
        std::free(w);
        return 0;
    }
    // An anonymous temporary file: no name another program could take first.
    w->pTempFile = std::tmpfile();
    if (!w->pTempFile) {
        ConsolePrintf("Cannot create temporary file - IGES file not created.\n");
        std::fclose(w->pFile);
        std::free(w);
        return 0;
    }
    // Read before Begin, so that the profile's choices are in the record when the writer starts.
    ReadExportProfile(w);
    int rc = GK_IGESW_Begin(w);
    for (HEADER* h = FirstHeader; h && rc >= 0; h = h->next) {
        // The test for shown points applies to a selected-only export; a full one writes those
        // objects too.
        if (selected_only && (!(h->flags & kHeaderSelected) || ObjectPointsAreOn(h))) continue;
        KV_OB* ob = GetObjectKvObject(h);
        if (!ob) continue;
        const LAYER* layer = GetLayer(h->layer);
        // Stays 0 for an object whose layer is not found; otherwise the layer's 0 to 255
        // components are scaled to 0 to 1, 51 becoming 0.2.
        int colour = 0;
        if (layer)
            GK_IGESW_GetColorNumber(layer->red / 255.0f, layer->green / 255.0f,
                                    layer->blue / 255.0f, &colour);
        // An object the bridge does not write is left out; a failed write
        // (kept by the writer as its failure) ends the file.
        GK_ConvertKV_OBToIGES(ob, layer ? layer->name : "", 0, h->layer, colour, w);
        if (w->failure) rc = w->failure;
    }
    if (rc >= 0) rc = GK_IGESW_End(w);
    // End can leave a failure in the record while its own code looks good, so both are asked.
    if (rc >= 0 && w->failure) rc = w->failure;
    // The file commands write through a temporary file of their own, so a
    // failure here keeps the old file.
    const bool closed = std::fclose(w->pFile) == 0;
    std::fclose(w->pTempFile);
    std::free(w);
    // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
    // export.
    return rc >= 0 && closed ? 1 : 0;
}
