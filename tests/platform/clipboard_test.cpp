// Global memory blocks, the text clipboard, and logged message boxes.
#include "support/headless_fixture.h"

#include <cstring>

namespace clipboard_test {

using namespace testsupport;

namespace {

using ClipboardTest = HeadlessTest;

// Checks global memory handles, the passing of a text block to and from the clipboard, and message
// boxes answered without a user. This helper makes a zero-terminated block and leaves it unlocked,
// ready to hand over; once SetClipboardData accepts it, the clipboard owns it. Setting, reading
// and emptying happen between an open and a close, while asking whether a format is there needs no
// open. Box answers are queued before the box is shown and checked afterwards in a log.
HGLOBAL TextBlock(const char* text)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, strlen(text) + 1);
    char* p = static_cast<char*>(GlobalLock(h));
    memcpy(p, text, strlen(text) + 1);
    GlobalUnlock(h);
    return h;
}

TEST_F(ClipboardTest, BlocksAreZeroFilledGrowAndRefuseStaleHandles)
{
    HGLOBAL h = GlobalAlloc(GHND, 2048);
    ASSERT_TRUE(h);
    EXPECT_EQ(GlobalSize(h), 2048u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_TRUE(p);
    // Joins the first, a middle and the last byte, so one nonzero byte among them fails the check.
    EXPECT_EQ(p[0] | p[1000] | p[2047], 0);
    p[0] = 'a';
    EXPECT_FALSE(GlobalReAlloc(h, 4096, GMEM_MOVEABLE)) << "a locked block does not move";
    GlobalUnlock(h);
    // The handle stays the same while the memory behind it may move, so the old pointer is dropped
    // and the block locked again.
    ASSERT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_EQ(p[0], 'a') << "growth keeps the bytes";
    EXPECT_EQ(p[4095], 0) << "and zero-fills the new ones";
    GlobalUnlock(h);
    // GlobalFree returns null on success and the handle itself on failure, which is why the second
    // free below expects h.
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFree(h), h) << "a freed handle is refused";
}

TEST_F(ClipboardTest, TextRoundTripAndOwnership)
{
    EXPECT_FALSE(SetClipboardData(CF_TEXT, TextBlock("x"))) << "the clipboard must be open";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "one opener at a time";
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL h = TextBlock("Line\r\nCircle");
    EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
    EXPECT_EQ(GlobalFree(h), h) << "the clipboard owns the block now";
    EXPECT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "reading needs the clipboard open";
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto data = static_cast<HGLOBAL>(GetClipboardData(CF_TEXT));
    ASSERT_TRUE(data);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(data)), "Line\r\nCircle");
    GlobalUnlock(data);
    // A new block for the same format replaces the old one.
    EXPECT_TRUE(SetClipboardData(CF_TEXT, TextBlock("Arc")));
    EXPECT_STREQ(
        static_cast<const char*>(GlobalLock(static_cast<HGLOBAL>(GetClipboardData(CF_TEXT)))),
        "Arc");
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, MessageBoxesAreAnsweredFromTheScriptAndLogged)
{
    // The first four rows leave their box unanswered on purpose.
    headless::SetStrict(false);
    // Without a script the answer is Cancel where the box has it, otherwise No, and OK when that
    // is the single button.
    struct Case {
        UINT type;
        int scripted;  // 0: none
        int answer;
    } cases[] = {
        {MB_OK, 0, IDOK},         {MB_OKCANCEL, 0, IDCANCEL},
        {MB_YESNO, 0, IDNO},      {MB_YESNOCANCEL, 0, IDCANCEL},
        {MB_YESNO, IDYES, IDYES}, {MB_OKCANCEL, IDOK, IDOK},
        {MB_YESNO, IDOK, IDNO},  // an answer the box does not offer is not taken
    };
    for (const Case& c : cases) {
        if (c.scripted) headless::AnswerNextMessageBox(c.scripted);
        EXPECT_EQ(MessageBox(nullptr, "text", c.type == MB_OK ? nullptr : "Caption", c.type),
                  c.answer)
            << "type " << c.type;
    }
    const auto& log = headless::MessageBoxLog();
    ASSERT_EQ(log.size(), std::size(cases));
    // The first box was given a null caption, which shows as "Error".
    EXPECT_EQ(log[0].caption, "Error");
    EXPECT_EQ(log[1].caption, "Caption");
    EXPECT_EQ(log[4].text, "text");
    EXPECT_TRUE(log[4].scripted);
    // The refused IDOK is logged as if no script had been there, and the box fell back to No.
    EXPECT_FALSE(log[6].scripted);
}

}  // namespace

}  // namespace clipboard_test
