// The font dialog (its lists, the caller's LOGFONT in and out, the hook
// seeing every message first) and the glyph-outline calls' edges: metrics
// at the font's size, the buffer size rule, refused matrices and formats.
#include "support/headless_fixture.h"

#include "platform/resources.h"
#include "platform/win.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fontdlg_test {

using namespace testsupport;

namespace {

using FontDialogTest = HeadlessTest;

struct HookSeen {
    int init = 0;
    LPARAM init_param = 0;
    int commands = 0;
    bool swallow_ok = false;
};
HookSeen g_seen;

UINT_PTR CALLBACK Hook(HWND, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_INITDIALOG) {
        ++g_seen.init;
        g_seen.init_param = lp;
    }
    if (msg == WM_COMMAND) {
        ++g_seen.commands;
        if (LOWORD(wp) == IDOK && g_seen.swallow_ok) {
            g_seen.swallow_ok = false;
            return 1;  // the dialog does not end this time
        }
    }
    return 0;
}

void Press(HWND dlg, int id)
{
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id));
}

void Pick(HWND dlg, int list, const char* item)
{
    const LRESULT at = SendDlgItemMessage(dlg, list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)item);
    ASSERT_GE(at, 0) << item;
    SendDlgItemMessage(dlg, list, LB_SETCURSEL, (WPARAM)at, 0);
}

std::string Chosen(HWND dlg, int list)
{
    char buf[64] = "";
    const LRESULT at = SendDlgItemMessage(dlg, list, LB_GETCURSEL, 0, 0);
    if (at >= 0) SendDlgItemMessage(dlg, list, LB_GETTEXT, (WPARAM)at, (LPARAM)buf);
    return buf;
}

TEST_F(FontDialogTest, ListsTheFamiliesAndWritesTheChoice)
{
    LOGFONT lf{};
    lf.lfHeight = -16;  // 12 points at 96 dots per inch
    lf.lfWeight = FW_BOLD;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "DejaVu Serif");
    CHOOSEFONT cf{};
    cf.lStructSize = sizeof cf;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_TTONLY | CF_INITTOLOGFONTSTRUCT | CF_ENABLEHOOK;
    cf.lpfnHook = Hook;
    g_seen = HookSeen{};
    g_seen.swallow_ok = true;
    std::string shown[3];
    int faces = 0;
    headless::AnswerNextDialog([&](HWND d) {
        faces = (int)SendDlgItemMessage(d, kFontFaceList, LB_GETCOUNT, 0, 0);
        shown[0] = Chosen(d, kFontFaceList);
        shown[1] = Chosen(d, kFontStyleList);
        shown[2] = Chosen(d, kFontSizeList);
        Pick(d, kFontFaceList, "DejaVu Sans Mono");
        Pick(d, kFontStyleList, "Regular");
        Pick(d, kFontSizeList, "72");
        Press(d, IDOK);  // swallowed by the hook
        EXPECT_TRUE(IsWindow(d));
        Press(d, IDOK);
    });
    ASSERT_TRUE(ChooseFont(&cf));
    EXPECT_EQ(faces, 3);
    EXPECT_EQ(shown[0], "DejaVu Serif");
    EXPECT_EQ(shown[1], "Bold");
    EXPECT_EQ(shown[2], "12");
    EXPECT_EQ(g_seen.init, 1);
    EXPECT_EQ(g_seen.init_param, (LPARAM)&cf);
    EXPECT_EQ(g_seen.commands, 2);
    EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans Mono");
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(lf.lfHeight, -96);
    EXPECT_EQ(cf.iPointSize, 720);

    // Cancel leaves the LOGFONT alone.
    const LOGFONT before = lf;
    headless::AnswerNextDialog([](HWND d) {
        Pick(d, kFontFaceList, "DejaVu Sans");
        Press(d, IDCANCEL);
    });
    EXPECT_FALSE(ChooseFont(&cf));
    EXPECT_EQ(memcmp(&lf, &before, sizeof lf), 0);
    // A template asked for but not registered: no dialog.
    cf.Flags |= CF_ENABLETEMPLATE;
    cf.lpTemplateName = "no such template";
    EXPECT_FALSE(ChooseFont(&cf));
}

TEST_F(FontDialogTest, GlyphOutlineEdges)
{
    LOGFONT lf{};
    lf.lfHeight = -2048;  // DejaVu's EM square: design units
    lf.lfWeight = FW_NORMAL;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "DejaVu Sans");
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    OUTLINETEXTMETRIC otm{};
    const UINT need = GetOutlineTextMetrics(dc, 0, nullptr);
    ASSERT_EQ(need, (UINT)sizeof otm);
    EXPECT_EQ(GetOutlineTextMetrics(dc, need - 1, &otm), 0u);
    ASSERT_EQ(GetOutlineTextMetrics(dc, need, &otm), need);
    EXPECT_EQ(otm.otmEMSquare, 2048u);

    const MAT2 id = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const MAT2 twice = {{0, 2}, {0, 0}, {0, 0}, {0, 2}};
    GLYPHMETRICS gm;
    // 'I' at design size: its advance is DejaVu Sans' 604 units, its box
    // from x 201 to 403 and y 0 to 1493.
    ASSERT_EQ(GetGlyphOutline(dc, 'I', GGO_METRICS, &gm, 0, nullptr, &id), 1u);
    EXPECT_EQ(gm.gmCellIncX, 604);
    EXPECT_EQ(gm.gmBlackBoxX, 202u);
    EXPECT_EQ(gm.gmBlackBoxY, 1493u);
    EXPECT_EQ(gm.gmptGlyphOrigin.x, 201);
    EXPECT_EQ(gm.gmptGlyphOrigin.y, 1493);
    // One polygon: the header and one line record of three points (the
    // closing line left implicit): 16 + 4 + 3 x 8 bytes.
    const DWORD n = GetGlyphOutline(dc, 'I', GGO_NATIVE, &gm, 0, nullptr, &id);
    ASSERT_EQ(n, 44u);
    std::vector<uint8_t> buf(n);
    EXPECT_EQ(GetGlyphOutline(dc, 'I', GGO_NATIVE, &gm, n - 1, buf.data(), &id), GDI_ERROR);
    ASSERT_EQ(GetGlyphOutline(dc, 'I', GGO_NATIVE, &gm, n, buf.data(), &id), n);
    TTPOLYGONHEADER head;
    memcpy(&head, buf.data(), sizeof head);
    EXPECT_EQ(head.cb, 44u);
    EXPECT_EQ(head.dwType, (DWORD)TT_POLYGON_TYPE);
    EXPECT_EQ(head.pfxStart.x.value, 201);
    EXPECT_EQ(head.pfxStart.y.value, 1493);
    // A blank: no outline, only its advance.
    EXPECT_EQ(GetGlyphOutline(dc, ' ', GGO_NATIVE, &gm, 0, nullptr, &id), 0u);
    EXPECT_EQ(gm.gmCellIncX, 651);
    // Refused: another matrix, another format, no metrics record.
    EXPECT_EQ(GetGlyphOutline(dc, 'I', GGO_NATIVE, &gm, 0, nullptr, &twice), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutline(dc, 'I', 1, &gm, 0, nullptr, &id), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutline(dc, 'I', GGO_NATIVE, nullptr, 0, nullptr, &id), GDI_ERROR);
    // At half the size the outline halves: 100.5 is 100 + 0x8000 / 65536.
    LOGFONT half = lf;
    half.lfHeight = -1024;
    HFONT small = CreateFontIndirect(&half);
    SelectObject(dc, small);
    ASSERT_EQ(GetGlyphOutline(dc, 'I', GGO_NATIVE, &gm, n, buf.data(), &id), n);
    memcpy(&head, buf.data(), sizeof head);
    EXPECT_EQ(head.pfxStart.x.value, 100);
    EXPECT_EQ(head.pfxStart.x.fract, 0x8000);
    EXPECT_EQ(head.pfxStart.y.value, 746);
    EXPECT_EQ(head.pfxStart.y.fract, 0x8000);
    EXPECT_EQ(gm.gmCellIncX, 302);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteObject(small);
    DeleteDC(dc);
}

}  // namespace

}  // namespace fontdlg_test
