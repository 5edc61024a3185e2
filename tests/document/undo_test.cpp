// Undo and redo through the command bracket: commands that create, delete
// and replace test objects, then Undo and Redo typed at the console.
#include "app/app_harness.h"
#include "document/test_objects.h"
#include "core/command.h"
#include "core/console.h"
#include "core/undo.h"
#include "view/viewport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace undo_test {

using apptest::AppTest;
using apptest::ConsoleLines;
using apptest::ConsoleTextFrom;
using testobj::DocumentIds;
using testobj::PoolIds;
using testobj::Text;

namespace {

class UndoTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        testobj::Register();
    }
    // A fault that links a list into a ring must fail the test, not spin
    // until its time runs out.
    static constexpr size_t kMaxHeaders = 100000;
    // The document's headers, newest first.
    static std::vector<HEADER*> Headers()
    {
        std::vector<HEADER*> v;
        for (HEADER* h = FirstHeader; h; h = h->next) {
            if (v.size() == kMaxHeaders) {
                ADD_FAILURE() << "the document's header list does not end";
                break;
            }
            v.push_back(h);
        }
        return v;
    }
    static std::vector<int> Sorted(std::vector<int> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    // Every document header has bit 1 clear, every pooled one has it set,
    // and the chains are consistent both ways.
    static void ExpectListsWellFormed()
    {
        for (HEADER* first : {FirstHeader, UndoHeader}) {
            bool pooled = first == UndoHeader;
            HEADER* prev = nullptr;
            size_t seen = 0;
            for (HEADER* h = first; h; prev = h, h = h->next) {
                if (++seen > kMaxHeaders) {
                    ADD_FAILURE() << (pooled ? "the undo pool" : "the document") << " does not end";
                    break;
                }
                EXPECT_EQ(h->prev, prev);
                EXPECT_EQ((h->flags & kHeaderInUndo) != 0, pooled);
            }
        }
    }
};

// Several steps, undone one by one and redone one by one: each undo brings
// back exactly the objects of the step before (the same headers); each redo
// restores exactly the list the step had left, in the same order.
TEST_F(UndoTest, UndoAndRedoRestoreTheObjectList)
{
    const std::vector<std::string> steps = {"MakeObjects 3", "DeleteObjects 2 .", "ReplaceObject 3",
                                            "MakeObjects 2", "DeleteObjects 1 5 ."};
    std::vector<std::vector<HEADER*>> lists = {Headers()};
    std::vector<std::string> ids = {Text(DocumentIds())};
    for (const std::string& s : steps) {
        TypeLine(s.c_str());
        lists.push_back(Headers());
        ids.push_back(Text(DocumentIds()));
    }
    EXPECT_EQ(ids.back(), "6 4");
    EXPECT_EQ(UndoList.count, 5);
    int live = testobj::Live();

    for (int k = (int)steps.size(); k > 0; --k) {
        TypeLine("Undo");
        std::vector<HEADER*> now = Headers(), before = lists[k - 1];
        std::sort(now.begin(), now.end());
        std::sort(before.begin(), before.end());
        EXPECT_EQ(now, before) << "after undoing step " << k;
        ExpectListsWellFormed();
    }
    EXPECT_EQ(Typed({"Undo"}), "Command: Undo\nNothing to undo.\nCommand: ");
    EXPECT_EQ(RedoList.count, 5);
    EXPECT_EQ(testobj::Live(), live) << "nothing is freed while a step can bring it back";

    for (size_t k = 1; k <= steps.size(); ++k) {
        TypeLine("Redo");
        EXPECT_EQ(Headers(), lists[k]) << "after redoing step " << k << ": " << Text(DocumentIds());
        ExpectListsWellFormed();
    }
    EXPECT_EQ(Typed({"Redo"}), "Command: Redo\nNothing to redo.\nCommand: ");
    EXPECT_EQ(Text(Sorted(PoolIds())), "1 2 3 5");
}

// Undo puts what the step deleted at the head of the list, in the order the
// step deleted it, and takes away what it created.
TEST_F(UndoTest, UndoneDeletionsComeBackAtTheHead)
{
    TypeLine("MakeObjects 4");
    EXPECT_EQ(Text(DocumentIds()), "4 3 2 1");
    TypeLine("DeleteObjects 1 3 .");
    EXPECT_EQ(Text(DocumentIds()), "4 2");
    EXPECT_EQ(Text(PoolIds()), "3 1");
    TypeLine("ReplaceObject 2");
    EXPECT_EQ(Text(DocumentIds()), "5 4");
    TypeLine("U");
    EXPECT_EQ(Text(DocumentIds()), "2 4");
    EXPECT_EQ(Text(PoolIds()), "5 3 1");
    TypeLine("Undo");
    EXPECT_EQ(Text(DocumentIds()), "3 1 2 4");
    EXPECT_EQ(Text(PoolIds()), "5");
}

TEST_F(UndoTest, DepthLimitsFreeWhatOnlyDroppedStepsCouldRestore)
{
    TypeLine("MakeObjects 4");
    // Two undo steps and one redo step.
    EXPECT_EQ(Typed({"NumUndo", "2", "1"}),
              "Command: NumUndo\nNumber of undos (0 to disable undo) <5>: 2\n"
              "Number of redos <5>: 1\nCommand: ");
    EXPECT_EQ(numundo, 2);
    EXPECT_EQ(RedoLimit, 1);
    EXPECT_EQ(UndoList.count, 1);
    int live = testobj::Live();
    TypeLine("DeleteObjects 1 .");
    TypeLine("DeleteObjects 2 .");
    EXPECT_EQ(testobj::Live(), live);
    TypeLine("DeleteObjects 3 .");
    EXPECT_EQ(UndoList.count, 2);
    EXPECT_EQ(testobj::Live(), live - 1) << "object 1 is gone with the dropped step";
    EXPECT_EQ(testobj::Find(1), nullptr);
    EXPECT_EQ(Text(PoolIds()), "3 2");

    TypeLine("Undo");
    TypeLine("Undo");
    EXPECT_EQ(Text(Sorted(DocumentIds())), "2 3 4");
    EXPECT_EQ(Typed({"Undo"}), "Command: Undo\nNothing to undo.\nCommand: ");
    EXPECT_EQ(RedoList.count, 1) << "the redo list keeps one step";
    TypeLine("Redo");
    EXPECT_EQ(Text(Sorted(DocumentIds())), "3 4") << "the kept redo step is the last undone one";
    EXPECT_EQ(Typed({"Redo"}), "Command: Redo\nNothing to redo.\nCommand: ");

    // Redoing the kept step after dropping the other: creations undone by
    // the dropped step are freed with it.
    TypeLine("MakeObjects 2");
    live = testobj::Live();
    TypeLine("Undo");
    TypeLine("Undo");
    EXPECT_EQ(RedoList.count, 1);
    EXPECT_EQ(testobj::Live(), live - 2)
        << "the two objects only the dropped redo step could make again";
}

TEST_F(UndoTest, DisablingUndoEmptiesBothListsAndThePool)
{
    TypeLine("MakeObjects 3");
    TypeLine("DeleteObjects 1 .");
    TypeLine("Undo");
    int live = testobj::Live();
    EXPECT_EQ(Typed({"NumUndo", "0"}),
              "Command: NumUndo\nNumber of undos (0 to disable undo) <5>: 0\nCommand: ");
    EXPECT_EQ(RedoLimit, 0);
    EXPECT_EQ(UndoList.count, 0);
    EXPECT_EQ(RedoList.count, 0);
    EXPECT_EQ(UndoHeader, nullptr);
    TypeLine("DeleteObjects 2 .");
    EXPECT_EQ(testobj::Live(), live - 1) << "a deletion is final";
    EXPECT_EQ(Typed({"Undo"}), "Command: Undo\nNothing to undo.\nCommand: ");
}

// The limits must stay 0 or more: a negative answer is refused and changes
// nothing; Enter keeps the offered value; "!" cancels.
TEST_F(UndoTest, NumUndoRefusesNegativeAnswers)
{
    struct Case {
        std::vector<std::string> typed;
        int numundo, redolimit;
        const char* message;  // expected in the console, or null
    } cases[] = {
        {{"NumUndo", "-1"}, 5, 5, "The number of undos cannot be negative."},
        {{"NumUndo", "3", "-2"}, 3, 5, "The number of redos cannot be negative."},
        {{"NumUndo", "", ""}, 5, 5, nullptr},
        {{"NumUndo", "7", "!"}, 7, 5, nullptr},
        {{"NumUndo", "x", "!"}, 5, 5, "x isn't an answer here (! cancels the command)."},
        {{"NumUndo", "4", "2"}, 4, 2, nullptr},
    };
    for (const Case& c : cases) {
        numundo = RedoLimit = 5;
        std::string text = Typed(c.typed);
        EXPECT_EQ(numundo, c.numundo) << text;
        EXPECT_EQ(RedoLimit, c.redolimit) << text;
        if (c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
        EXPECT_STREQ(CommandBuffer, "");
    }
    // With the lists intact, a later command still purges correctly.
    TypeLine("MakeObjects 1");
    EXPECT_EQ(UndoList.count, 1);
}

TEST_F(UndoTest, ACommandThatCreatesAndDeletesAnObjectLeavesNoStep)
{
    int live = testobj::Live();
    TypeLine("MakeAndDrop");
    EXPECT_EQ(UndoList.count, 0);
    EXPECT_EQ(testobj::Live(), live) << "the object is freed";
    EXPECT_EQ(UndoHeader, nullptr);
    EXPECT_EQ(DocumentModified, 1);
}

// Creating or deleting a single object is a change to the document.
TEST_F(UndoTest, ACommandChangingOneObjectMarksTheDocumentModified)
{
    TypeLine("MakeObjects 2");
    struct {
        const char* line;
        int modified;
    } cases[] = {{"ViewInfo", 0}, {"MakeObjects 1", 1}, {"DeleteObjects 1 .", 1}};
    for (auto& c : cases) {
        DocumentModified = 0;
        TypeLine(c.line);
        EXPECT_EQ(DocumentModified, c.modified) << c.line;
    }
}

TEST_F(UndoTest, ANewCommandEndsRedoAndUndoLeavesTheModifiedFlag)
{
    TypeLine("MakeObjects 2");
    EXPECT_EQ(DocumentModified, 1);
    DocumentModified = 0;
    TypeLine("Undo");
    EXPECT_EQ(DocumentModified, 0) << "Undo records no step of its own";
    TypeLine("ViewInfo");
    EXPECT_EQ(RedoList.count, 1) << "a command that changes nothing keeps the redo list";
    TypeLine("MakeObjects 1");
    EXPECT_EQ(Typed({"Redo"}), "Command: Redo\nNothing to redo.\nCommand: ");
    // Enter after Undo repeats Undo.
    TypeLine("MakeObjects 1");
    TypeLine("Undo");
    EXPECT_EQ(DocumentIds().size(), 1u);
    TypeLine("");
    EXPECT_TRUE(DocumentIds().empty()) << "the repeated Undo took back the earlier step too";
    EXPECT_EQ(RedoList.count, 2);
}

// An object freed by another path while steps refer to it leaves null
// entries, which Undo, Redo and PrintUndo pass over safely.
TEST_F(UndoTest, AnObjectFreedElsewhereIsForgottenByEveryRecord)
{
    TypeLine("MakeObjects 2");
    TypeLine("DeleteObjects 1 .");
    HEADER* two = &testobj::Find(2)->header;
    HEADER* one = &testobj::Find(1)->header;
    char expected[200];
    snprintf(expected, sizeof expected,
             "Command: PrintUndo\nUndo 0\n   Undodata   0 = %p\nUndo 1\n   Activedata 0 = %p\n   "
             "Activedata 1 = %p\n"
             "Command: ",
             (void*)one, (void*)one, (void*)two);
    EXPECT_EQ(Typed({"PrintUndo"}), expected);
    FreeObject(two);
    for (int r = 0; r < UndoList.count; ++r) {
        auto* rec = static_cast<UNDOREC*>(GetListItem(&UndoList, r));
        for (LIST* l : {&rec->Activedata, &rec->Undodata})
            for (int i = 0; i < l->count; ++i)
                EXPECT_NE(*static_cast<HEADER**>(GetListItem(l, i)), two);
    }
    TypeLine("Undo");
    TypeLine("Undo");
    EXPECT_TRUE(DocumentIds().empty());
    TypeLine("Redo");
    TypeLine("Redo");
    EXPECT_EQ(Text(DocumentIds()), "");
    EXPECT_EQ(Text(PoolIds()), "1");
}

TEST_F(UndoTest, PrintUndoWithNoStepsPrintsNothing)
{
    EXPECT_EQ(Typed({"PrintUndo"}), "Command: PrintUndo\nCommand: ");
}

TEST_F(UndoTest, HeadersCreatedOrDeletedTwiceAreRecordedOnce)
{
    testobj::TESTOBJ* a = testobj::Make();
    BeginUndoRecord();
    headless::AnswerNextMessageBox(IDOK);
    CreateHeader(&a->header);
    UnhookObject(&a->header);
    CreateHeader(&a->header);
    EXPECT_EQ(UndoRecord.Activedata.count, 1);
    headless::AnswerNextMessageBox(IDOK);
    DeleteHeader(&a->header);
    DeleteHeader(&a->header);
    EXPECT_EQ(UndoRecord.Undodata.count, 1);
    std::vector<std::string> texts;
    for (const auto& m : headless::MessageBoxLog()) texts.push_back(m.text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Same Header Created twice in one command!");
    EXPECT_EQ(texts[1], "Same Header Deleted twice in one command!");
    EXPECT_EQ(UndoHeader, &a->header) << "it stays in the pool";
    EndUndoRecord();
    EXPECT_EQ(UndoList.count, 0) << "created and deleted in one step: nothing to undo";
    EXPECT_EQ(UndoHeader, nullptr);
}

// Among many headers of one step, after entries nulled in place and after
// the record was begun again, a header is refused exactly when it is on
// the running record's list.
TEST_F(UndoTest, TwiceInOneCommandIsJudgedOnTheRecordsListsAmongMany)
{
    std::vector<HEADER*> made;
    for (int i = 0; i < 300; ++i) made.push_back(&testobj::Make()->header);
    BeginUndoRecord();
    for (HEADER* h : made) CreateHeader(h);
    ASSERT_EQ(UndoRecord.Activedata.count, 300);
    EXPECT_TRUE(headless::MessageBoxLog().empty());
    // One of the middle again: refused.
    headless::AnswerNextMessageBox(IDOK);
    UnhookObject(made[157]);
    CreateHeader(made[157]);
    EXPECT_EQ(UndoRecord.Activedata.count, 300);
    ASSERT_EQ(headless::MessageBoxLog().size(), 1u);
    // Its entry nulled in place: no longer on the list, so taken again.
    UnhookObject(made[157]);
    for (int i = 0; i < UndoRecord.Activedata.count; ++i) {
        HEADER** e = static_cast<HEADER**>(GetListItem(&UndoRecord.Activedata, i));
        if (*e == made[157]) *e = nullptr;
    }
    CreateHeader(made[157]);
    EXPECT_EQ(UndoRecord.Activedata.count, 301);
    // Deleted ones the same way, and each list apart.
    for (int i = 0; i < 200; ++i) DeleteHeader(made[i]);
    headless::AnswerNextMessageBox(IDOK);
    DeleteHeader(made[3]);
    EXPECT_EQ(UndoRecord.Undodata.count, 200);
    ASSERT_EQ(headless::MessageBoxLog().size(), 2u);
    EXPECT_EQ(headless::MessageBoxLog()[1].text, "Same Header Deleted twice in one command!");
    // The step ends: its headers made again by the next step are new to it.
    EndUndoRecord();
    BeginUndoRecord();
    for (int i = 250; i < 300; ++i) {
        UnhookObject(made[i]);
        CreateHeader(made[i]);
    }
    EXPECT_EQ(UndoRecord.Activedata.count, 50);
    EXPECT_EQ(headless::MessageBoxLog().size(), 2u);
    // The running record's list emptied by hand, then a header of it again.
    FreeList(&UndoRecord.Activedata);
    UnhookObject(made[260]);
    CreateHeader(made[260]);
    EXPECT_EQ(UndoRecord.Activedata.count, 1);
    EXPECT_EQ(headless::MessageBoxLog().size(), 2u);
    EndUndoRecord();
}

// A step that both created and deleted headers keeps the rest in order and
// frees exactly those (once each), in a small step and in steps large
// enough that the created headers are looked up rather than scanned; an
// entry nulled by hand and a header named twice on a list (possible only
// through the lists themselves) change nothing of it.
TEST_F(UndoTest, AStepFreesExactlyWhatItBothCreatedAndDeleted)
{
    struct Case {
        const char* name;
        int made, older;  // created by the step; deleted from before it
        int every;        // each every-th created header deleted again (0: none)
        bool oddities;    // a nulled entry and doubled entries on both lists
    } cases[] = {
        {"small step", 3, 2, 2, false},
        {"small step, oddities", 4, 1, 2, true},
        {"large step, a third dropped", 300, 200, 3, false},
        {"large step, oddities", 120, 80, 2, true},
        {"large step, none dropped", 100, 100, 0, false},
        {"large step, all dropped", 90, 0, 1, false},
        {"only older ones deleted", 0, 5000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearUndoList();
        ClearRedoList();
        char line[48];
        snprintf(line, sizeof line, "MakeObjects %d", c.older);
        if (c.older > 0) TypeLine(line);
        std::vector<HEADER*> older;
        for (HEADER* h = FirstHeader; h && (int)older.size() < c.older; h = h->next)
            older.push_back(h);
        const int live = testobj::Live();
        const int steps = UndoList.count;
        BeginUndoRecord();
        std::vector<HEADER*> made, dropped, kept;
        for (int i = 0; i < c.made; ++i) {
            made.push_back(&testobj::Make()->header);
            CreateHeader(made.back());
        }
        // Deleted: older and dropped headers interleaved.
        std::vector<HEADER*> deleted;
        for (size_t i = 0; i < std::max(made.size(), older.size()); ++i) {
            if (i < older.size()) deleted.push_back(older[i]);
            if (i < made.size() && c.every > 0 && i % (size_t)c.every == 0) {
                deleted.push_back(made[i]);
                dropped.push_back(made[i]);
            }
        }
        for (HEADER* h : deleted) DeleteHeader(h);
        for (HEADER* h : made)
            if (std::find(dropped.begin(), dropped.end(), h) == dropped.end()) kept.push_back(h);
        if (c.oddities) {
            // The first kept header's entry nulled (it stays in the
            // document), a dropped header named again on both lists.
            for (int i = 0; i < UndoRecord.Activedata.count; ++i) {
                HEADER** e = static_cast<HEADER**>(GetListItem(&UndoRecord.Activedata, i));
                if (*e == kept.front()) *e = nullptr;
            }
            kept.erase(kept.begin());
            HEADER* twice = dropped.back();
            AddListItem(&UndoRecord.Activedata, &twice);
            AddListItem(&UndoRecord.Undodata, &twice);
        }
        EndUndoRecord();
        EXPECT_EQ(testobj::Live(), live + c.made - (int)dropped.size());
        EXPECT_TRUE(headless::MessageBoxLog().empty());
        std::vector<HEADER*> active, undone;
        if (UndoList.count > steps) {
            auto* rec = static_cast<UNDOREC*>(GetListItem(&UndoList, 0));
            for (int i = 0; i < rec->Activedata.count; ++i)
                if (HEADER* h = *static_cast<HEADER**>(GetListItem(&rec->Activedata, i)))
                    active.push_back(h);
            for (int i = 0; i < rec->Undodata.count; ++i)
                if (HEADER* h = *static_cast<HEADER**>(GetListItem(&rec->Undodata, i)))
                    undone.push_back(h);
        }
        EXPECT_EQ(active, kept);
        EXPECT_EQ(undone, older);
        EXPECT_EQ(UndoList.count, steps + (kept.empty() && older.empty() ? 0 : 1));
        // The step taken back and done again brings back exactly these.
        if (UndoList.count > steps) {
            TypeLine("Undo");
            EXPECT_EQ((int)DocumentIds().size(), c.older + (c.oddities ? 1 : 0))
                << "the kept ones gone, the older ones back";
            TypeLine("Redo");
        }
        ExpectListsWellFormed();
        // Empty the document for the next row.
        while (FirstHeader) FreeObject(FirstHeader);
        ClearUndoList();
        ClearRedoList();
    }
}

TEST_F(UndoTest, TheBracketRefusesHeadersThatAreStillLinked)
{
    TypeLine("MakeObjects 2");
    HEADER* h = &testobj::Find(1)->header;
    size_t from = ConsoleLines().size();
    AddUndoHeader(h);
    EXPECT_NE(ConsoleTextFrom(from - 1).find("Error - AddUndoHeader - prev or next is not NULL"),
              std::string::npos)
        << ConsoleTextFrom(from - 1);
    EXPECT_EQ(UndoHeader, nullptr);
    HookupObject(h);
    EXPECT_NE(ConsoleTextFrom(from - 1).find("Error - hookup object - prev or next is not NULL"),
              std::string::npos);
    EXPECT_EQ(Text(DocumentIds()), "2 1");
}

TEST_F(UndoTest, DeletingDropsTheDisplayListsInEveryViewport)
{
    TypeLine("MakeObjects 1");
    int calls = testobj::FreeDlistCalls();
    TypeLine("DeleteObjects 1 .");
    EXPECT_EQ(testobj::FreeDlistCalls() - calls, CountViewports());
}

TEST_F(UndoTest, ClearUndoFreesThePool)
{
    TypeLine("MakeObjects 3");
    TypeLine("DeleteObjects 1 2 .");
    TypeLine("Undo");
    TypeLine("DeleteObjects 3 .");
    int live = testobj::Live();
    EXPECT_EQ(Typed({"ClearUndo"}), "Command: ClearUndo\nClearing undo and redo lists.\nCommand: ");
    EXPECT_EQ(UndoHeader, nullptr);
    EXPECT_EQ(testobj::Live(), live - 1);
    EXPECT_EQ(Text(Sorted(DocumentIds())), "1 2");
}

// Objects left in the document and in the pool at the end are freed by
// shutdown (the sanitizer reports any that are not).
TEST_F(UndoTest, ShutdownFreesTheDocumentAndThePool)
{
    TypeLine("MakeObjects 3");
    TypeLine("DeleteObjects 2 .");
    TypeLine("MakeObjects 1");
    TypeLine("Undo");
    Close();
    EXPECT_EQ(testobj::Live(), 0);
}

}  // namespace

}  // namespace undo_test
