// The reader's context: the error model over every call of the first
// passes, opening and closing, the ids, the setters.
#include <gtest/gtest.h>

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_header.h"
#include "files/dwg/dwg_wire.h"
#include "support/dwg_writer.h"

#include <dirent.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dwg_context_test {

namespace fx = dwgfixture;

// The process id in the name keeps test processes running side by side from overwriting each
// other's files. Within one process the caller's name has to tell the files apart.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() /
            ("dwg_context_test_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// A drawing file for the test's lifetime.
struct DrawingFile {
    // The file holds a header and nothing after it, which is enough for opening and for the header
    // pass. The write is checked with EXPECT because gtest's ASSERT macros cannot be used in a
    // constructor.
    explicit DrawingFile(const std::string& name, const char* version = "AC1009")
        : path(TempPath(name))
    {
        EXPECT_TRUE(fx::WriteFile(path, fx::Header(version, 205)));
    }
    ~DrawingFile() { std::filesystem::remove(path); }
    std::string path;
};

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so a single
// result means nothing. Callers compare two results: one opened stream raises the count by one.
int OpenDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        // Without this the count's own descriptor would stay open and raise the next result by
        // one.
        closedir(d);
    }
    return n;
}

// The error handler's calls and its answer.
std::vector<std::pair<DwgContext*, int>> g_calls;
// The handler is a plain function pointer and cannot carry state, so its answer and its record are
// globals. A test that looks at g_calls has to clear it first, as other tests add to it too.
int g_answer = 0;
int RecordingHandler(DwgContext* context, int code)
{
    g_calls.emplace_back(context, code);
    return g_answer;
}

// A context with drawing 0 open (a good header, not yet read).
struct Env {
    DwgContext* context;
    int id;
    const char* path;
};

// A row with a nonzero code is a failure and its answer column is not looked at. "table index 10"
// has code -116: last_error becomes -116, and the result is -1 without a handler or whatever the
// handler answers. With code 0 the result is the answer column, last_error keeps the pending value
// and the handler is not called.
struct Row {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture. What they need comes through
    // Env or from a constant such as kMissing.
    int (*act)(Env&);
    int pending;  // last error set before the call
    int code;     // the failure's code stored and handed to the handler; 0: an answer
    int answer;   // the result when the row is an answer
};

const char* const kMissing = "/nonexistent-folder/none.dwg";

// Calls with a null context answer -1 with code 0, as there is no context to store an error in or
// take a handler from. In rows of two steps, -999 stands for a failed first step. It matches no
// expected result, so the row fails instead of passing by chance.
const Row kRows[] = {
    {"open with a null context", [](Env& e) { return DwgOpenFile(nullptr, e.path); }, 0, 0, -1},
    {"header pass with a null context", [](Env&) { return DwgReadHeader(nullptr, 0); }, 0, 0, -1},
    {"header loaded with a null context", [](Env&) { return DwgHeaderLoaded(nullptr, 0); }, 0, 0, -1},
    {"table loaded with a null context", [](Env&) { return DwgTableLoaded(nullptr, 0, 0); }, 0, 0, -1},
    {"close with a null context", [](Env&) { return DwgCloseFile(nullptr, 0); }, 0, 0, -1},
    {"header pass of an unknown id", [](Env& e) { return DwgReadHeader(e.context, 5); }, 0, -110, 0},
    {"header loaded of an unknown id", [](Env& e) { return DwgHeaderLoaded(e.context, 1); }, 0, -110, 0},
    {"table loaded of an unknown id", [](Env& e) { return DwgTableLoaded(e.context, 1, 0); }, 0, -110, 0},
    {"close of an unknown id", [](Env& e) { return DwgCloseFile(e.context, -1); }, 0, -110, 0},
    {"table index 10", [](Env& e) { return DwgTableLoaded(e.context, e.id, 10); }, 0, -116, 0},
    {"table index -1", [](Env& e) { return DwgTableLoaded(e.context, e.id, -1); }, 0, -116, 0},
    {"open of a missing file", [](Env& e) { return DwgOpenFile(e.context, kMissing); }, 0, -103, 0},
    {"open of a null path", [](Env& e) { return DwgOpenFile(e.context, nullptr); }, 0, -103, 0},
    {"open while an error is pending", [](Env& e) { return DwgOpenFile(e.context, e.path); }, -104, 0, -1},
    {"header pass while an error is pending", [](Env& e) { return DwgReadHeader(e.context, e.id); }, -104,
     -104, 0},
    {"header loaded while an error is pending", [](Env& e) { return DwgHeaderLoaded(e.context, e.id); },
     -105, -105, 0},
    {"header loaded before the pass", [](Env& e) { return DwgHeaderLoaded(e.context, e.id); }, 0, 0, -100},
    {"header loaded after the pass",
     [](Env& e) { return DwgReadHeader(e.context, e.id) == 0 ? DwgHeaderLoaded(e.context, e.id) : -999; }, 0,
     0, 100},
    {"table loaded before any table pass", [](Env& e) { return DwgTableLoaded(e.context, e.id, 9); }, 0, 0,
     -100},
    {"closing twice", [](Env& e) { return DwgCloseFile(e.context, e.id) == 0 ? DwgCloseFile(e.context, e.id) : -999; },
     0, -110, 0},
};

TEST(DwgErrorModel, EveryRowWithoutAndWithAHandler)
{
    DrawingFile drawing("model.dwg");
    struct Mode {
        const char* name;
        bool handler;
        int answer;
    };
    // The answer 0 shows that a handler's result is passed on even when it looks like success. The
    // answer 42 cannot be confused with a result the calls give by themselves in these rows.
    const Mode modes[] = {{"no handler", false, 0}, {"handler answering 0", true, 0}, {"handler answering 42", true, 42}};
    for (const Mode& m : modes) {
        for (const Row& r : kRows) {
            SCOPED_TRACE(std::string(r.name) + ", " + m.name);
            // A new context for each row, because a failure leaves last_error set and the closing
            // rows take the drawing away.
            Env e{DwgNewContext(), -1, drawing.path.c_str()};
            ASSERT_NE(e.context, nullptr);
            // Opened before the pending error is set, since an open with an error pending answers
            // -1 and the row would have no drawing to work on.
            e.id = DwgOpenFile(e.context, e.path);
            ASSERT_EQ(e.id, 0);
            if (m.handler) DwgSetErrorHandler(e.context, RecordingHandler);
            g_answer = m.answer;
            g_calls.clear();
            e.context->last_error = r.pending;
            const int result = r.act(e);
            if (r.code) {
                EXPECT_EQ(result, m.handler ? m.answer : -1);
                EXPECT_EQ(e.context->last_error, r.code);
                if (m.handler) {
                    // Stops here unless there is exactly one call: an empty vector must not be
                    // indexed below, and a failure reported twice would be wrong as well.
                    ASSERT_EQ(g_calls.size(), 1u);
                    EXPECT_EQ(g_calls[0].first, e.context);
                    EXPECT_EQ(g_calls[0].second, r.code);
                } else {
                    EXPECT_TRUE(g_calls.empty());
                }
            } else {
                EXPECT_EQ(result, r.answer);
                EXPECT_EQ(e.context->last_error, r.pending);
                EXPECT_TRUE(g_calls.empty());
            }
            DwgFreeContext(&e.context);
            EXPECT_EQ(e.context, nullptr);
        }
    }
}

TEST(DwgContext, ANewContextIsEmpty)
{
    DwgContext* c = DwgNewContext();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->last_error, 0);
    EXPECT_EQ(c->next_id, 0);
    EXPECT_EQ(c->entity_handler, &DwgWireframeHandler);  // the wireframe output
    EXPECT_EQ(c->user_data, nullptr);
    EXPECT_EQ(c->path_resolver, nullptr);
    EXPECT_EQ(c->error_handler, nullptr);
    EXPECT_EQ(c->files, nullptr);
    ASSERT_NE(c->work, nullptr);
    // The whole buffer is there (the address checker sees a short one).
    c->work[0] = 1;
    c->work[DWG_WORK_BYTES - 1] = 1;
    DwgFreeContext(&c);
    EXPECT_EQ(c, nullptr);
    DwgFreeContext(&c);  // a cleared pointer: nothing
    DwgFreeContext(nullptr);
}

TEST(DwgContext, SettersAndTheUserData)
{
    DwgContext* c = DwgNewContext();
    int value = 0;
    // Neither lambda captures anything, so both convert to the function pointer types the setters
    // take. The casts further down repeat that conversion to get a pointer to compare with.
    auto entity = [](DwgEntityEvent*) { return 0; };
    auto resolver = [](char*, size_t, const char*, const char*, int) { return 1; };
    DwgSetEntityHandler(c, entity);
    DwgSetPathResolver(c, resolver);
    DwgSetErrorHandler(c, RecordingHandler);
    DwgSetUserData(c, &value);
    EXPECT_EQ(c->entity_handler, static_cast<DwgEntityHandler>(entity));
    EXPECT_EQ(c->path_resolver, static_cast<DwgPathResolver>(resolver));
    EXPECT_EQ(c->error_handler, &RecordingHandler);
    EXPECT_EQ(DwgGetUserData(c), &value);
    // Null is stored like any other value and replaces the earlier pointer.
    DwgSetUserData(c, nullptr);
    EXPECT_EQ(DwgGetUserData(c), nullptr);
    // A null context is ignored, and reads as no user data.
    DwgSetUserData(nullptr, &value);
    DwgSetEntityHandler(nullptr, entity);
    DwgSetPathResolver(nullptr, resolver);
    DwgSetErrorHandler(nullptr, RecordingHandler);
    EXPECT_EQ(DwgGetUserData(nullptr), nullptr);
    DwgFreeContext(&c);
}

TEST(DwgContext, AnOpenRefusedForAPendingErrorSucceedsOnceItIsCleared)
{
    DrawingFile drawing("pending.dwg");
    DwgContext* c = DwgNewContext();
    DwgSetErrorHandler(c, RecordingHandler);
    g_calls.clear();
    c->last_error = -106;
    EXPECT_EQ(DwgOpenFile(c, drawing.path.c_str()), -1);
    // The refusal keeps the earlier code instead of putting its own in place, so the caller still
    // sees what went wrong first.
    EXPECT_EQ(c->last_error, -106);
    EXPECT_EQ(c->files, nullptr);
    EXPECT_TRUE(g_calls.empty());
    // Clearing the error is left to the caller. The open that follows gets id 0, which shows that
    // the refused one used up no id.
    c->last_error = 0;
    EXPECT_EQ(DwgOpenFile(c, drawing.path.c_str()), 0);
    DwgFreeContext(&c);
}

TEST(DwgContext, OpenKeepsThePathWholeAndReadsNothing)
{
    // A path past 255 characters.
    const std::string dir = TempPath(std::string(120, 'd')) + "/" + std::string(150, 'e');
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + std::string(60, 'f') + ".dwg";
    // Guards the test itself: with a shorter path, a fixed buffer of 256 characters would pass
    // unnoticed. The length is spread over two folders and a file name because file systems
    // commonly limit a single name to 255 bytes.
    ASSERT_GT(path.size(), 300u);
    ASSERT_TRUE(fx::WriteFile(path, fx::Header("AC1009", 205)));
    DwgContext* c = DwgNewContext();
    const int id = DwgOpenFile(c, path.c_str());
    ASSERT_EQ(id, 0);
    const DwgFile* f = DwgFindFile(c, id);
    EXPECT_EQ(std::string(f->path), path);
    EXPECT_EQ(f->context, c);
    // The stream is still at its start and no loaded bit is set, so the header is left for its own
    // pass.
    EXPECT_EQ(std::ftell(f->stream), 0);
    EXPECT_EQ(f->loaded, 0u);
    EXPECT_EQ(f->version[0], '\0');
    DwgFreeContext(&c);
    std::filesystem::remove_all(TempPath(std::string(120, 'd')));
}

TEST(DwgContext, TwoDrawingsOpenAtOnce)
{
    // The two versions differ, so the version code read further down tells which of the two
    // streams the header pass used.
    DrawingFile a("a.dwg"), b("b.dwg", "AC1006");
    DwgContext* c = DwgNewContext();
    // The baseline, taken before the first open; the later counts are relative to it.
    const int fd0 = OpenDescriptors();
    EXPECT_EQ(DwgOpenFile(c, a.path.c_str()), 0);
    EXPECT_EQ(DwgOpenFile(c, b.path.c_str()), 1);
    EXPECT_EQ(OpenDescriptors(), fd0 + 2);
    // Newest first.
    ASSERT_NE(c->files, nullptr);
    EXPECT_EQ(c->files->id, 1);
    EXPECT_EQ(c->files->next->id, 0);
    // Drawing 0 is the last in the list, so this unlinks a node behind the head while drawing 1
    // has to stay usable.
    EXPECT_EQ(DwgCloseFile(c, 0), 0);
    EXPECT_EQ(OpenDescriptors(), fd0 + 1);
    EXPECT_EQ(DwgReadHeader(c, 1), 0);
    EXPECT_EQ(DwgFindFile(c, 1)->version_code, DWG_VERSION_1006);
    EXPECT_EQ(DwgCloseFile(c, 0), -1);
    EXPECT_EQ(c->last_error, -110);
    // The failed close left -110 pending, and the next open would be refused with it. That open
    // then gets id 2, not the freed 0, because the counter goes on upwards.
    c->last_error = 0;
    // Freeing the context closes what is still open, each stream once.
    EXPECT_EQ(DwgOpenFile(c, a.path.c_str()), 2);
    EXPECT_EQ(OpenDescriptors(), fd0 + 2);
    DwgFreeContext(&c);
    EXPECT_EQ(OpenDescriptors(), fd0);
}

// Each table answers to its own loaded bit (32 belongs to none), the
// header to 4096.
TEST(DwgContext, LoadedBitsByTableIndex)
{
    DrawingFile drawing("bits.dwg");
    DwgContext* c = DwgNewContext();
    const int id = DwgOpenFile(c, drawing.path.c_str());
    DwgFile* f = DwgFindFile(c, id);
    // Indexed by table. Tables 0 to 4 have bits 1 to 16, and table 5 goes on at 64 because 32 is
    // left out.
    const uint32_t bits[] = {1, 2, 4, 8, 16, 64, 128, 256, 512, 1024};
    for (int t = 0; t < 10; ++t) {
        // The field is set directly, without a pass. With t = 5 it is 64, so table 5 alone answers
        // 100 and the other nine answer -100.
        f->loaded = bits[t];
        for (int q = 0; q < 10; ++q)
            EXPECT_EQ(DwgTableLoaded(c, id, q), q == t ? 100 : -100) << "bit of " << t << ", table " << q;
        EXPECT_EQ(DwgHeaderLoaded(c, id), -100);
    }
    f->loaded = 32 | 2048 | 4096;
    for (int q = 0; q < 10; ++q) EXPECT_EQ(DwgTableLoaded(c, id, q), -100) << q;
    EXPECT_EQ(DwgHeaderLoaded(c, id), 100);
    // An index outside 0 to 9 gives an empty mask, which matches no loaded bit.
    EXPECT_EQ(DwgTableBit(-1), 0u);
    EXPECT_EQ(DwgTableBit(10), 0u);
    // "Not loaded" is an answer and not a failure, so none of the queries above may leave an error
    // behind.
    EXPECT_EQ(c->last_error, 0);
    DwgFreeContext(&c);
}

// Ids never turn negative and never name an open drawing: with drawing 0
// kept open, the counter wraps past 32767 to 1.
TEST(DwgContext, IdsWrapPastTheOpenDrawings)
{
    DrawingFile drawing("ids.dwg");
    DwgContext* c = DwgNewContext();
    ASSERT_EQ(DwgOpenFile(c, drawing.path.c_str()), 0);
    int bad = 0, first_after_wrap = -1, previous = 0;
    // Each round opens and closes one drawing, so the ids run 1, 2, up to 32767, then skip the
    // held 0 and start at 1 again. 70000 rounds pass that point twice.
    for (int i = 0; i < 70000; ++i) {
        const int id = DwgOpenFile(c, drawing.path.c_str());
        if (id <= 0) ++bad;
        // The first id smaller than the one before it marks the wrap; later wraps do not overwrite
        // it.
        if (id < previous && first_after_wrap < 0) first_after_wrap = id;
        previous = id;
        if (DwgCloseFile(c, id) != 0) ++bad;
        if (bad) break;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(first_after_wrap, 1);
    // Another id held: the counter skips it too.
    c->next_id = 32767;
    EXPECT_EQ(DwgOpenFile(c, drawing.path.c_str()), 32767);
    // After 32767 the counter comes to 0, which is still held, and goes on to 1.
    EXPECT_EQ(DwgOpenFile(c, drawing.path.c_str()), 1);
    EXPECT_EQ(DwgFindFile(c, 0)->id, 0);
    DwgFreeContext(&c);
}

// Every id held by an open drawing: the next open is refused (no id is
// handed out twice) and the drawings stay as they were.
TEST(DwgContext, AnOpenIsRefusedWhenEveryIdIsHeld)
{
    DrawingFile drawing("held.dwg");
    DwgContext* c = DwgNewContext();
    // Stand-ins for 32768 open drawings (as many streams cannot be open).
    std::vector<DwgFile> held(32768);
    // Ids 0 to 32767 are all the non-negative values an int16_t has, so no id is left to give.
    for (size_t i = 0; i < held.size(); ++i) {
        held[i].id = static_cast<int16_t>(i);
        held[i].next = i + 1 < held.size() ? &held[i + 1] : nullptr;
    }
    c->files = &held[0];
    // Starting in the middle makes the search for an id pass the wrap as well before it can give
    // up.
    c->next_id = 100;
    EXPECT_LT(DwgOpenFile(c, drawing.path.c_str()), 0);
    EXPECT_EQ(c->files, &held[0]);
    EXPECT_EQ(DwgFindFile(c, 100), &held[100]);
    // The nodes belong to the vector and have no streams. Freeing the context with them still
    // linked would try to close and release them.
    c->files = nullptr;
    DwgFreeContext(&c);
}

}  // namespace dwg_context_test
