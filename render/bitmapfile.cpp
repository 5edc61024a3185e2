// bitmapfile.cpp - bitmap files through the imaging component, and the
// bitmap file dialogs.
#include "render/bitmapfile.h"

#include "core/console.h"
#include "core/globals.h"
#include "files/filepath.h"
#include "platform/imaging.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Reads and saves bitmap files through the imaging component and runs the open and save dialogs.
// Saving picks the format from the path's extension, while reading leaves recognition to the
// component and then checks the block it returns. Both dialogs remember the last filter in these
// two variables and pass the chosen name through FullPathOrSay, which fills the caller's
// 500-character buffer. ChooseAndReadBitmap chains the open dialog to the reader.
int ChooseBitmapFilterIndex = 1;
int SaveBitmapFilterIndex = 1;

namespace {

// Description and pattern pairs, NUL-separated, ending with an empty pair.
const char kSaveFilter[] =
    "Windows Bitmap (BMP)\0*.BMP\0Targa (TGA)\0*.TGA\0JPEG (JPG)\0*.JPG\0"
    "PCX (PCX)\0*.PCX\0TIFF (TIF)\0*.TIF\0PNG\0*.PNG\0";
const char kOpenFilter[] =
    "Windows Bitmap (BMP)\0*.BMP\0Targa (TGA)\0*.TGA\0JPEG (JPG)\0*.JPG\0"
    "PCX (PCX)\0*.PCX\0TIFF (TIF)\0*.TIF\0PNG\0*.PNG\0"
    "All Bitmaps\0*.bmp;*.tga;*.jpg;*.pcx;*.tif;*.png\0";
// Same order as the pairs in kSaveFilter: filter index n, counted from 1, uses entry n - 1.
const char* const kFilterExtensions[] = {".bmp", ".tga", ".jpg", ".pcx", ".tif", ".png"};

// The extension of the name part of a path ("" when there is none).
const char* Extension(const char* path)
{
    // The dot is sought only after the last slash, so "/a.b/pic" has no extension and
    // "pic.old.bmp" has ".bmp".
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = strrchr(name, '.');
    return dot ? dot : "";
}

}  // namespace

int BitmapFormatCode(const char* path)
{
    static const struct {
        const char* ext;
        int code;
    } codes[] = {{".bmp", IMAGING_BMP}, {".pcx", IMAGING_PCX}, {".tga", IMAGING_TGA},
                 {".tif", IMAGING_TIFF}, {".jpg", IMAGING_JPEG}, {".png", IMAGING_PNG}};
    if (!path) return 0;
    const char* ext = Extension(path);
    for (auto& c : codes)
        if (!strcasecmp(ext, c.ext)) return c.code;
    return 0;
}

DIB* ReadBitmapFile(const char* path)
{
    size_t size = 0;
    void* block = ImagingLoadFile(path, &size);
    // The component promises a usable DIB; the check keeps that promise
    // from being trusted blindly.
    if (!block || !DIBBlockValid(block, size)) {
        // block may be null here, which free accepts.
        free(block);
        ConsolePrintf("Couldn't read bitmap %s\n", path ? path : "");
        if (*ImagingMissingLibrary()) ConsolePrintf("%s\n", ImagingMissingLibrary());
        return nullptr;
    }
    return (DIB*)block;
}

int SaveBitmapFile(const DIB* dib, const char* path)
{
    int code = BitmapFormatCode(path);
    // A null path also gives code 0, so path is not null below this test.
    if (!code) {
        ConsolePrintf("Unable to save file %s : unknown file extension.\n", path ? path : "");
        return 0;
    }
    if (!dib) return 0;
    char why[256] = "";
    if (!ImagingSaveFile(dib, DIBBits(dib), path, code, why, sizeof why)) {
        ConsolePrintf("Unable to save file %s : %s\n", path, why);
        return 0;
    }
    return 1;
}

namespace {
// A chosen name whose full path does not fit is refused, never cut.
int FullPathOrSay(const char* file, char* path)
{
    if (FullPathName(file, path)) return 1;
    ConsolePrintf("File Error - No full path of %s fits in %d characters\n", file, 499);
    return 0;
}
}  // namespace

int ChooseBitmapDialog(const char* title, HWND owner, char* path)
{
    if (!path) return 0;
    char file[500] = "";
    OPENFILENAME ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner ? owner : MainWindow;
    ofn.lpstrFilter = kOpenFilter;
    ofn.nFilterIndex = (DWORD)ChooseBitmapFilterIndex;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = title ? title : "Choose a bitmap";
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileName(&ofn)) return 0;
    // Stored only after a choice; a cancel keeps the earlier filter.
    ChooseBitmapFilterIndex = (int)ofn.nFilterIndex;
    return FullPathOrSay(file, path);
}

int SaveBitmapDialog(const char* caption, HWND owner, char* path)
{
    if (!path) return 0;
    if (!caption) caption = "Save Bitmap";
    char file[500] = "";
    std::string folder;
    // Goes round again only when the user answers No to replacing a file.
    for (;;) {
        OPENFILENAME ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner ? owner : MainWindow;
        ofn.lpstrFilter = kSaveFilter;
        ofn.nFilterIndex = (DWORD)SaveBitmapFilterIndex;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        // Null on the first round leaves the starting folder to the dialog; later rounds reopen
        // the folder of the refused name.
        ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        ofn.lpstrTitle = caption;
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        if (!GetSaveFileName(&ofn)) return 0;
        SaveBitmapFilterIndex = (int)ofn.nFilterIndex;
        if (*Extension(file)) break;  // a typed extension wins over the filter
        // An index outside 1 to 6 falls back to the first filter, BMP.
        int index = SaveBitmapFilterIndex >= 1 && SaveBitmapFilterIndex <= 6 ? SaveBitmapFilterIndex : 1;
        // Leaves room for a four-character extension and the terminator: 495 characters still fit,
        // 496 do not.
        if (strlen(file) + 4 >= sizeof file) return 0;
        strcat(file, kFilterExtensions[index - 1]);
        // The dialog's own overwrite prompt saw the name without the extension. The extended name
        // may be a different, existing file, so it needs its own question.
        if (!FileExists(file)) break;
        char text[600];
        snprintf(text, sizeof text, "%s already exists.\nDo you want to replace it?", file);
        if (MessageBox(MainWindow, text, caption, MB_YESNO | MB_ICONEXCLAMATION) != IDNO) break;
        // Ask again in that folder with the name filled in.
        const char* slash = strrchr(file, '/');
        // "/a/b.png" is split into folder "/a" and file "b.png"; "/b.png" gives folder "/".
        if (slash) {
            // A file in the root keeps the root's own slash as its folder.
            folder.assign(file, slash > file ? size_t(slash - file) : 1);
            // Source and target overlap, hence memmove; the extra byte carries the terminator. The
            // folder must be copied out first, because this overwrites it.
            memmove(file, slash + 1, strlen(slash + 1) + 1);
        }
    }
    return FullPathOrSay(file, path);
}

DIB* ChooseAndReadBitmap(const char* title, HWND owner, char* name)
{
    if (name) *name = 0;
    char path[500];
    if (!ChooseBitmapDialog(title, owner, path)) return nullptr;
    DIB* dib = ReadBitmapFile(path);
    // Filled in even when reading failed, so a null result with a name means an unreadable file,
    // and one with an empty name means nothing was chosen.
    if (name) snprintf(name, 500, "%s", path);
    return dib;
}
