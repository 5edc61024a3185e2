// gi_readiges.cpp - the IGES import command.
#include "gi/gi_readiges.h"

#include "core/console.h"
#include "core/remembered.h"
#include "files/igesfile.h"
#include "gi/gi_util.h"
#include "gk/error.h"
#include "gk/gk_acad.h"
#include "gk/gki.h"
#include "gk/iges/iges_ent.h"
#include "kv/construct/bridge/gk_kviges.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/object/base/kv_ob.h"
#include "kv/topology/kv_face_param.h"
#include "view/giobjects.h"
#include "view/giprompts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Kept for the program's run: each the default of the next import.
char g_iges_folder[1024] = "";
// Entries follow the order of kIgesQuestions, 1 for Yes and 0 for No. GI_IgesResetRemembered
// repeats these initial values, so change both together.
int g_iges_answers[4] = {1, 0, 0, 0};
const RememberedAnswers kIgesRemembered(g_iges_folder, g_iges_answers);

const char* const kIgesQuestions[4] = {
    "Write log file",
    "Read blanked (invisible) entities",
    "Map IGES level N to AutoCAD layer IGES_N",
    "Use IGES file's colors",
};

const char* const kIgesRule =
    "==============================================================================\n";

// Owns the converted objects until they are handed to the document. An entry set to null has been
// passed on; the destructor deletes the rest, which is how a cancelled or refused import drops its
// work.
struct IgesRun {
    int count = 0;
    std::vector<KV_OB*> staged;
    ~IgesRun()
    {
        for (KV_OB*& ob : staged)
            if (ob) kv_delete(&ob);
    }
};

void close_iges(FILE** file)
{
    if (*file) std::fclose(*file);
    *file = nullptr;
}

// The journal: header, sections and the sorted directory.
void write_journal_iges(FILE* log, const char* path)
{
    std::fprintf(log, "Title: Bront (build %s) IGES import journal.\n", __DATE__);
    std::fputs(kIgesRule, log);
    std::fprintf(log, "File: %s\n", path);
    int y, mo, d, h, mi, s;
    GK_GetCurrentTime(&y, &mo, &d, &h, &mi, &s);
    char when[32] = "";
    GK_GetTimeString(y, mo, d, h, mi, s, when);
    std::fprintf(log, "Time: %s\n", when);
    std::fputs(kIgesRule, log);
}

void write_sections_iges(FILE* log, GK_IGESR_FILE* rec)
{
    std::fputs("Start Section:\n", log);
    GK_IGESR_PrintStartSection(rec, log, GI_IgesLogLine);
    std::fputs(kIgesRule, log);
    std::fputs("Global Section:\n", log);
    GK_IGESR_PrintGlobalSection(rec, log, GI_IgesLogLine);
    std::fputs(kIgesRule, log);
    std::fprintf(log, "%d Directory Entries (sorted):\n", rec->DE_count);
    if (rec->DE_count <= 0) return;
    // The array is passed without a length, so the closing 0 has to stay last.
    const int keys[] = {
        GK_IGES_SORT_SUBORDINATE, GK_IGES_SORT_BLANK, GK_IGES_SORT_USE,      GK_IGES_SORT_LEVEL,
        GK_IGES_SORT_COLOR,       GK_IGES_SORT_TYPE,  GK_IGES_SORT_SEQUENCE, 0};
    IgesWriteSortedEntries(log, rec, keys);
}

}  // namespace

// Has the signature the section printers take as their callback, hence the untyped log.
void GI_IgesLogLine(void* log, const char* text)
{
    IgesLogLine(log, text);
}

// The dot is looked for only in the last component: "a.b/gear.igs" gives "a.b/gear.log" and
// "a.b/gear" gives "a.b/gear.log". A name that merely starts with a dot keeps it, so ".igs"
// becomes ".igs.log".
void GI_IgesLogName(const char* path, char* out, int size)
{
    if (!out || size < 1) return;
    out[0] = '\0';
    if (!path) return;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    // Measured from the start of path, not of name, so the folder stays in the result.
    const int stem =
        dot && dot != name ? static_cast<int>(dot - path) : static_cast<int>(std::strlen(path));
    std::snprintf(out, static_cast<size_t>(size), "%.*s.log", stem, path);
}

// Points at the live buffer, whose text changes with the next import or reset.
const char* GI_IgesFolder()
{
    return g_iges_folder;
}

// The caller's array must have room for four ints.
void GI_IgesAnswers(int* answers)
{
    for (int i = 0; i < 4; ++i) answers[i] = g_iges_answers[i];
}

void GI_IgesResetRemembered()
{
    g_iges_folder[0] = '\0';
    g_iges_answers[0] = 1;
    g_iges_answers[1] = g_iges_answers[2] = g_iges_answers[3] = 0;
}

int GI_IgesAddObject(GK_IGESR_FILE*, void* value, GK_IGES_DE*, GK_IGES_DE*, int level,
                     const float* rgb, KV_OB* ob)
{
    // Must be the IgesRun that GI_ReadIges hands to the converter, as the cast is unchecked.
    auto* run = static_cast<IgesRun*>(value);
    if (!ob) return 0;
    ++run->count;
    // Layer and colour index are worked out and kept to the entity; the
    // document takes neither.
    char layer[32] = "";
    if (level > 0) std::snprintf(layer, sizeof layer, "IGES_%d", level);
    int color_index = 0;
    // The components are scaled from 0..1 and truncated, so 0.5 becomes 127.
    GK_ACAD_GetColorIndex(static_cast<int>(rgb[0] * 255), static_cast<int>(rgb[1] * 255),
                          static_cast<int>(rgb[2] * 255), &color_index);
    IgesTidyObject(ob);
    // From here the run owns the object.
    run->staged.push_back(ob);
    return 0;
}

int GI_ReadIges()
{
    char path[1024] = "";
    FILE* file = nullptr;
    int rc = GI_OpenFileDialog("IGES import file name", g_iges_folder[0] ? g_iges_folder : nullptr,
                               "igs", 1, path, sizeof path, &file);
    if (rc != 0) return rc;
    std::snprintf(g_iges_folder, sizeof g_iges_folder, "%s", path);
    char* cut = nullptr;
    // Cuts the copied path just behind its last separator: "/parts/gear.igs" leaves "/parts/".
    for (char* p = g_iges_folder; *p; ++p)
        if (*p == '/' || *p == '\\') cut = p;
    if (cut) cut[1] = '\0';

    FILE* log = nullptr;
    for (int q = 0; q < 4; ++q) {
        // Asked on a local copy, so cancelling a question keeps its old default, while the answers
        // already given stay remembered.
        int answer = g_iges_answers[q];
        rc = GI_AskYesNo(kIgesQuestions[q], 1, &answer);
        if (rc != 0) {
            close_iges(&log);
            close_iges(&file);
            return rc;
        }
        g_iges_answers[q] = answer;
        // The log is opened before the remaining questions, so a cancel at one of those has to
        // close it as well.
        if (q == 0 && answer) {
            char name[1024];
            GI_IgesLogName(path, name, sizeof name);
            rc = GI_SaveFileDialog("IGES log file name", name, "log", 0, nullptr, 0, &log);
            if (rc != 0) {
                close_iges(&file);
                return rc;
            }
        }
    }
    if (log) write_journal_iges(log, path);

    auto* rec = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
    if (!rec) {
        close_iges(&log);
        close_iges(&file);
        return GK_OUT_OF_MEMORY;
    }
    std::snprintf(rec->file_name, sizeof rec->file_name, "%s", path);
    rec->pFile = file;
    rc = GK_IGESR_Begin(rec);
    // The reader never started, so this path frees the record without calling GK_IGESR_End.
    if (rc < 0) {
        close_iges(&log);
        close_iges(&file);
        GI_Printf("GK_IGESR_Begin() return code = \"%s\"  ", GK_GetReturnCodeName(rc));
        ConsolePrintf("\n");
        IgesReportRefused(nullptr, path, rc, nullptr);
        std::free(rec);
        return -1;
    }
    if (log) write_sections_iges(log, rec);
    ConsolePrintf("\n");

    // A file that cannot be read whole is refused whole: nothing is added.
    std::vector<int> entries;
    bool from_roots = false;
    int last = GK_IGESR_CheckFile(rec);
    if (last == GK_SUCCESS) last = IgesImportEntries(rec, &entries, &from_roots);
    // Damage is noted in the record apart from the return codes, so a file can be refused even
    // though the calls succeeded.
    bool refused = last != GK_SUCCESS || rec->damage != 0;
    // One flag per directory entry. Entry pointers are odd, so halving them gives the index: 1, 3,
    // 5 become 0, 1, 2.
    std::vector<char> taken(static_cast<size_t>(rec->DE_count), 0);
    for (int pointer : entries) taken[static_cast<size_t>(pointer / 2)] = 1;
    GK_IGES_DE failed_at{};  // a copy: the directory goes with End
    IgesRun run;
    // With three entries the pointers run 1, 3, 5; with none the bound is -1 and nothing is read.
    for (int pointer = 1; pointer <= 2 * rec->DE_count - 1 && !refused; pointer += 2) {
        GK_IGES_DE* de = nullptr;
        last = GK_IGESR_GetDE(rec, pointer, &de);
        if (last != GK_SUCCESS) continue;
        if (GK_CheckCancel() == GK_CANCEL) {
            last = GK_CANCEL;
            break;
        }
        ConsolePrintf("\rReading IGES entity %d of %d ... ", (pointer + 1) / 2, rec->DE_count);
        if (!taken[static_cast<size_t>(pointer / 2)]) continue;
        last = GK_ConvertIGESEntityToKV(rec, de, &run, GI_IgesAddObject);
        // Leaves before the refusal test, so a cancel is not reported as a refused file.
        if (last == GK_CANCEL) break;
        // IgesRefuses picks the codes that stop the import; after any other failure the loop goes
        // on to the next entry.
        refused = IgesRefuses(last) || rec->damage != 0;
        if (refused) failed_at = *de;
    }
    // Damage can refuse a file while the last call succeeded; the caller still needs a failure
    // code.
    if (refused && last == GK_SUCCESS) last = rec->damage ? rec->damage : GK_UNEXPECTED_VALUE;
    int added = 0;
    if (last != GK_CANCEL && !refused) {
        IgesReportRead(rec, path, from_roots, static_cast<int>(entries.size()));
        for (KV_OB*& ob : run.staged) {
            if (GI_AddObjectAndDraw(&ob) == 0) ++added;
            // Cleared whatever the add returned, so the run's destructor leaves the object alone;
            // only successful adds are counted.
            ob = nullptr;
        }
    }
    GK_IGESR_End(rec);
    if (refused) {
        ConsolePrintf("\n");
        // The sequence number is still 0 when the refusal came before any entity was converted,
        // and then no entity is named.
        IgesReportRefused(rec, path, last, failed_at.sequence_number ? &failed_at : nullptr);
    } else {
        ConsolePrintf("\nImported %d objects.  ", added);
    }
    std::free(rec);
    close_iges(&file);
    close_iges(&log);
    // last may still hold a code that did not refuse the file, so it is returned only for a cancel
    // or a refusal.
    if (last == GK_CANCEL || refused) return last;
    return 0;
}

int readiges()
{
    GI_BeginAction();
    const int rc = GI_ReadIges();
    // Refusals get this text too, after their own report.
    if (rc != 0) GI_Printf("*Cancel*");
    GI_EndAction();
    return rc != 0 ? 0 : 1;
}
