// Emptying the document, and trimming undo records, free many headers at
// once: every record entry that named a freed header must end null, every
// other entry must stay, and a header named by two records must be freed
// once (the sanitizer reports a second free).
#include "app/app_harness.h"
#include "document/test_objects.h"
#include "core/list.h"
#include "core/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace open51_empty_test {

namespace {

using apptest::AppTest;

class FreeManyHeaders : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        testobj::Register();
    }
    static HEADER* Header(int id)
    {
        testobj::TESTOBJ* o = testobj::Find(id);
        return o ? &o->header : nullptr;
    }
    static HEADER* Entry(LIST* list, int i) { return *static_cast<HEADER**>(GetListItem(list, i)); }
    static UNDOREC* Record(LIST* records, int i)
    {
        return static_cast<UNDOREC*>(GetListItem(records, i));
    }
};

// Where an entry of a document header sits: a committed step's created or
// deleted list, a redo step's, or the running command's lists.  Beside it
// in the same list an entry of a pooled header (not in the document) must
// stay as it is.
TEST_F(FreeManyHeaders, EmptyingNullsTheEntriesOfTheDocumentsHeadersOnly)
{
    struct Case {
        const char* where;
        LIST* (*list)();
    } cases[] = {
        {"an undo step's created list", [] { return &Record(&UndoList, 0)->Activedata; }},
        {"an undo step's deleted list", [] { return &Record(&UndoList, 0)->Undodata; }},
        {"a redo step's created list", [] { return &Record(&RedoList, 0)->Activedata; }},
        {"the running command's created list", [] { return &UndoRecord.Activedata; }},
        {"the running command's deleted list", [] { return &UndoRecord.Undodata; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        FreeAllObjects();
        ClearUndoList();
        ClearRedoList();
        FreeList(&UndoRecord.Activedata);
        FreeList(&UndoRecord.Undodata);
        // Objects 1 .. 4 in the document, 5 pooled, one step to redo.
        TypeLine("MakeObjects 5");
        const std::vector<int> ids = testobj::DocumentIds();  // newest first
        ASSERT_EQ(ids.size(), 5u);
        const std::string drop = "DeleteObjects " + std::to_string(ids[0]) + " .";
        TypeLine(drop.c_str());
        TypeLine("MakeObjects 1");
        TypeLine("Undo");
        std::vector<HEADER*> doc;
        for (size_t i = 1; i < ids.size(); ++i) doc.push_back(Header(ids[i]));
        HEADER* pooled = Header(ids[0]);
        ASSERT_EQ(testobj::Text(testobj::DocumentIds()),
                  testobj::Text(std::vector<int>(ids.begin() + 1, ids.end())));
        ASSERT_TRUE(UndoList.count > 0 && RedoList.count > 0);
        LIST* list = c.list();
        const int at = list->count;
        AddListItem(list, &doc[1]);
        AddListItem(list, &pooled);
        AddListItem(list, &doc[3]);
        const int live = testobj::Live();

        FreeAllObjects();

        EXPECT_EQ(FirstHeader, nullptr);
        EXPECT_EQ(testobj::Live(), live - 4);
        EXPECT_EQ(Entry(list, at), nullptr);
        EXPECT_EQ(Entry(list, at + 1), pooled);
        EXPECT_EQ(Entry(list, at + 2), nullptr);
        // No record anywhere still names a freed header.
        std::vector<LIST*> lists = {&UndoRecord.Activedata, &UndoRecord.Undodata};
        for (LIST* records : {&UndoList, &RedoList})
            for (int r = 0; r < records->count; ++r)
                lists.insert(lists.end(), {&Record(records, r)->Activedata, &Record(records, r)->Undodata});
        for (LIST* l : lists)
            for (int i = 0; i < l->count; ++i)
                for (HEADER* h : doc) EXPECT_NE(Entry(l, i), h);
        FreeList(&UndoRecord.Activedata);
        FreeList(&UndoRecord.Undodata);
    }
}

// A pooled header named by the deleted lists of two steps, and by the
// running command: clearing the steps frees it once and forgets it
// everywhere; the document keeps what it had.
TEST_F(FreeManyHeaders, TrimmingFreesAHeaderNamedTwiceOnce)
{
    TypeLine("MakeObjects 3");
    TypeLine("DeleteObjects 1 .");
    TypeLine("DeleteObjects 2 .");
    HEADER* one = Header(1);
    ASSERT_TRUE(one && Header(2) && Header(3));
    ASSERT_GE(UndoList.count, 2);
    AddListItem(&Record(&UndoList, 0)->Undodata, &one);
    AddListItem(&UndoRecord.Activedata, &one);
    const int live = testobj::Live();

    ClearUndoList();

    EXPECT_EQ(UndoList.count, 0);
    EXPECT_EQ(UndoHeader, nullptr);
    EXPECT_EQ(testobj::Live(), live - 2);
    ASSERT_EQ(UndoRecord.Activedata.count, 1);
    EXPECT_EQ(Entry(&UndoRecord.Activedata, 0), nullptr);
    EXPECT_EQ(testobj::Text(testobj::DocumentIds()), "3");
    FreeList(&UndoRecord.Activedata);
}

}  // namespace

}  // namespace open51_empty_test
