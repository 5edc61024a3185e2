// workspace.cpp - writing and reading workspace files, and loading one in
// place of the current toolboxes.
//
// The reader takes nothing on trust: every length must fit the bytes left,
// the picture must be a usable DIB of the button height, sizes, sides and
// orders must lie in their ranges.  A block that fails ends the reading as
// a short file does, dropping the toolbox under construction.  Loading reads
// into a detached set first, so a damaged or foreign file never costs the
// user the toolboxes they have.  Writing goes to a temporary file beside the
// target, renamed over it only once every byte is down.
#include "palettes/workspace.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/winutil.h"
#include "palettes/layout.h"
#include "palettes/palalloc.h"
#include "palettes/toolbox.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Empty means there is no current file. The functions here never set it; the commands that open
// and save do so once those calls succeed.
char WorkspaceFileName[260] = "";

namespace {

// The reader addresses these fields by position, so the order of the Int calls in PutWsToolbox and
// the rec indexes in ReadWsToolbox and ValidWsRecord must change together.
constexpr int kWsRecordInts = 14;
constexpr int kWsMinButtonSize = 4, kWsMaxButtonSize = 256;
// The least a button can take: two integers and five empty strings, each a bare 4-byte length, 28
// bytes in all. A record claiming 10 buttons therefore needs at least 280 bytes after it.
constexpr size_t kWsMinButtonBlock = 8 + 5 * 4;
// One below the largest integer, because LoadWorkspace sets NextDockOrder to the largest order
// plus one and that sum must not overflow.
constexpr int32_t kWsMaxDockOrder = INT32_MAX - 1;
constexpr int kWsGrey = 190;

// kWsPartial stands for damage, a short file and lack of memory alike. ReadWorkspace counts it as
// success, LoadWorkspace does not.
enum WsStatus { kWsOpenFailed, kWsForeign, kWsPartial, kWsWhole };

// The sink takes over the toolbox, which is complete but outside ToolboxList; ReadWs does not
// touch it again, even if a later block fails.
typedef void (*WsSink)(TOOLBOXREC* toolbox, void* data);

// ---- writing ----

struct WsOut {
    uint8_t* data = nullptr;
    size_t size = 0, cap = 0;
    bool ok = true;
    ~WsOut() { free(data); }
    // Once memory runs out, ok stays false and later calls do nothing, so callers test it once at
    // the end. Room grows by doubling: with 4000 of 4096 bytes used, adding 5000 needs 9000 and
    // takes a block of 16384.
    void Put(const void* bytes, size_t n)
    {
        if (!ok || n == 0) return;
        if (size + n > cap) {
            size_t grown = cap ? cap : 4096;
            while (grown < size + n) grown *= 2;
            uint8_t* fresh = static_cast<uint8_t*>(PaletteAlloc(grown));
            if (!fresh) {
                ok = false;
                return;
            }
            if (size) memcpy(fresh, data, size);
            free(data);
            data = fresh;
            cap = grown;
        }
        memcpy(data + size, bytes, n);
        size += n;
    }
    void Int(int32_t v)
    {
        // Shifted out byte by byte, so the file is little-endian whatever the host's byte order.
        uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        Put(b, 4);
    }
    void Str(const char* s)
    {
        // A null string is written as length 0 and so comes back as an empty string, not as null.
        if (!s) s = "";
        size_t n = strlen(s);
        Int((int32_t)n);
        Put(s, n);
    }
};

void PutWsToolbox(WsOut& out, TOOLBOXREC* t)
{
    // Done before the first field goes out, since the image count, the strip and the buttons'
    // image indexes written below have to agree with one another.
    if (t->image_count != ButtonCount(t)) CompactToolboxStrip(t);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!t->hwnd || !GetWindowPlacement(t->hwnd, &wp)) {
        // The reader takes a minimized position only when both coordinates are positive, so -1, -1
        // records that there is none.
        wp.ptMinPosition = POINT{-1, -1};
        wp.rcNormalPosition = t->float_rect;
    }
    // A docked window's own place is its slot in the main window; the place
    // it floats at again is the one worth keeping.
    POINT restored{wp.rcNormalPosition.left, wp.rcNormalPosition.top};
    if (t->dock_side != 0) restored = POINT{t->float_rect.left, t->float_rect.top};
    // While the main window is minimized the remembered flag is saved instead of the toolbox's
    // present visibility.
    int shown = MainWindow && IsIconic(MainWindow) ? t->shown_when_minimized
                                                   : (t->hwnd && IsWindowVisible(t->hwnd) ? 1 : 0);
    out.Int(ButtonCount(t));
    out.Int(t->button_width);
    out.Int(t->button_height);
    out.Int(restored.x);
    out.Int(restored.y);
    out.Int(wp.ptMinPosition.x);
    out.Int(wp.ptMinPosition.y);
    out.Int(t->rows);
    out.Int(t->columns);
    out.Int(t->hwnd && IsIconic(t->hwnd) ? 1 : 0);
    out.Int(t->dock_side);
    out.Int(t->dock_order);
    out.Int(shown);
    out.Int(t->image_count);
    out.Str(t->name);
    if (t->strip) {
        out.Int(DIBTotalSize(t->strip));
        out.Put(t->strip, (size_t)DIBTotalSize(t->strip));
    } else {
        out.Int(0);
    }
    // The walk follows prev, and LinkWsButtonAtHead makes each button read the prev of the one
    // before it, so the display order survives a save and a load.
    for (TOOLBUTTON* b = ButtonAtIndex(t, 0); b; b = b->prev) {
        out.Int(b->image_index);
        out.Int(b->float_to_top);
        out.Str(b->link);
        out.Str(b->title);
        out.Str(b->reserved);
        out.Str(b->left_command);
        out.Str(b->right_command);
    }
}

// Writes the bytes to a fresh file beside `path` and renames it over the
// target; the temporary file goes again on any failure.
// Why the last WriteWorkspace failed, for the savers' message.
char g_ws_write_error[128] = "";

// Takes the error number as an argument so that callers pass errno at once, before a later call
// such as close or unlink can change it.
void NoteWsWriteError(int err)
{
    snprintf(g_ws_write_error, sizeof g_ws_write_error, "%s", strerror(err));
}

bool ReplaceWsFile(const char* path, const uint8_t* data, size_t size)
{
    // The same folder keeps both names on one file system, which rename needs in order to replace
    // the target in a single step.
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        NoteWsWriteError(errno);
        return false;
    }
    // The mask can only be read by setting it, so it is put back at once. mkstemp creates the file
    // for the owner alone; with a mask of 022 the mode becomes the usual 0644.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
    // repeated, and a write of nothing is reported as a full disk.
    while (ok && done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            NoteWsWriteError(n < 0 ? errno : ENOSPC);
            ok = false;
        } else {
            done += (size_t)n;
        }
    }
    // The file is closed on every path, but a close error is noted only when nothing failed
    // earlier, so the first reason is kept.
    if (close(fd) != 0 && ok) {
        NoteWsWriteError(errno);
        ok = false;
    }
    if (ok && rename(temp.c_str(), path) != 0) {
        NoteWsWriteError(errno);
        ok = false;
    }
    if (!ok) unlink(temp.c_str());
    return ok;
}

// ---- reading ----

struct WsIn {
    const uint8_t* p;
    size_t left;
    // Hands out a pointer into the file's buffer, not a copy, good only until ReadWs frees that
    // buffer. When too few bytes are left, neither the position nor the output changes.
    bool Bytes(size_t n, const uint8_t** at)
    {
        if (n > left) return false;
        *at = p;
        p += n;
        left -= n;
        return true;
    }
    bool Int(int32_t* v)
    {
        const uint8_t* b;
        if (!Bytes(4, &b)) return false;
        *v = (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
        return true;
    }
    // A length-prefixed string into a zero-filled heap block of its length + 2.
    bool Str(char** s)
    {
        int32_t n;
        const uint8_t* b;
        // The sign is tested before the cast, which would turn a negative length into a huge one.
        // On failure no block is left behind for the caller to free.
        if (!Int(&n) || n < 0 || !Bytes((size_t)n, &b)) return false;
        *s = static_cast<char*>(PaletteAlloc((size_t)n + 2));
        if (!*s) return false;
        memcpy(*s, b, (size_t)n);
        return true;
    }
};

int32_t ClampWsCoordinate(int32_t v)
{
    // With positions held to this range and window sizes capped at 32767, the sums that form the
    // window rectangles stay far from integer overflow.
    return v < -32767 ? -32767 : v > 32767 ? 32767 : v;
}

bool WsNameTaken(const std::vector<std::string>& names, const char* name)
{
    for (const std::string& n : names)
        if (strcasecmp(n.c_str(), name) == 0) return true;
    return false;
}

// An empty name, or one a toolbox read before already bears, gets the
// first free "%s%3.3d" with n = 1, 2, ...; null when memory runs out.
char* UniqueWsName(const std::vector<std::string>& names, char* name)
{
    // The caller gives up name: it gets back either the same block or a new one, the old being
    // freed even when memory runs out. A second "Tools" becomes "Tools001", an empty name "001".
    // The 16 extra bytes hold up to ten digits and the final zero.
    if (name[0] && !WsNameTaken(names, name)) return name;
    size_t len = strlen(name) + 16;
    char* fresh = static_cast<char*>(PaletteAlloc(len));
    if (fresh)
        for (int n = 1; n < 2000000000; ++n) {
            snprintf(fresh, len, "%s%3.3d", name, n);
            if (!WsNameTaken(names, fresh)) break;
        }
    free(name);
    return fresh;
}

void FreeWsButton(TOOLBUTTON* b)
{
    // Also serves a half-read button, whose unread strings are still null from the zero-filled
    // block. The button must not be linked yet, as nothing here takes it off a list.
    free(b->link);
    free(b->title);
    free(b->reserved);
    free(b->left_command);
    free(b->right_command);
    free(b);
}

void LinkWsButtonAtHead(TOOLBOXREC* t, TOOLBUTTON* b)
{
    b->owner = t;
    b->prev = nullptr;
    b->next = t->first_button;
    if (t->first_button) t->first_button->prev = b;
    t->first_button = b;
}

// Reads one button block into t; false when the block is cut short or
// memory runs out.
bool ReadWsButton(WsIn& in, TOOLBOXREC* t, const char* own_name)
{
    int32_t index, flag;
    if (!in.Int(&index) || !in.Int(&flag)) return false;
    TOOLBUTTON* b = static_cast<TOOLBUTTON*>(PaletteAlloc(sizeof *b));
    if (!b) return false;
    if (!in.Str(&b->link) || !in.Str(&b->title) || !in.Str(&b->reserved) || !in.Str(&b->left_command) ||
        !in.Str(&b->right_command)) {
        FreeWsButton(b);
        return false;
    }
    // A link to the button's own toolbox is dropped. The comparison uses the name as it stood in
    // the file, because UniqueWsName may have renamed the toolbox since.
    if (strcasecmp(b->link, own_name) == 0) b->link[0] = 0;
    b->up = 1;
    b->float_to_top = flag;
    // An index outside the strip does not fail the file; the button gets a new plain grey image
    // instead.
    if (index >= 0 && index < t->image_count) {
        b->image_index = index;
    } else {
        b->owner = t;
        int slot = AddStripImage(t);
        if (slot < 0) {
            FreeWsButton(b);
            return false;
        }
        // A strip of no whole slots leaves its odd columns inside the new one.
        RECT r{slot * t->button_width, 0, (slot + 1) * t->button_width, t->button_height};
        // With buttons 32 wide, slot 3 covers columns 96 up to 128 over the full height.
        SetDIBColorRect(t->strip, &r, kWsGrey, kWsGrey, kWsGrey);
        b->image_index = slot;
    }
    // Linked only when complete, so the failure paths above can free the button without unlinking
    // it.
    LinkWsButtonAtHead(t, b);
    return true;
}

// Reads the block after its record into t; false on anything cut short,
// out of range or out of memory.
bool ReadWsToolbox(WsIn& in, const int32_t* rec, TOOLBOXREC* t, std::vector<std::string>& names)
{
    // The record must have passed ValidWsRecord, whose lower limit on the width keeps the
    // divisions below from dividing by zero. The stored image count, rec[13], is not used: the
    // count comes from the strip's width.
    const int32_t buttons = rec[0];
    t->button_width = rec[1];
    t->button_height = rec[2];
    t->rows = rec[7];
    t->columns = rec[8];
    t->minimized = rec[9] ? 1 : 0;
    t->dock_side = rec[10];
    t->dock_order = rec[11];
    t->shown_when_minimized = rec[12] ? 1 : 0;

    char* name;
    if (!in.Str(&name)) return false;
    // Copied because UniqueWsName may free the block, while the buttons still need the original
    // name to recognise links to their own toolbox.
    std::string as_read = name;
    name = UniqueWsName(names, name);
    if (!name) return false;
    free(t->name);
    t->name = name;
    SetWindowText(t->hwnd, name);

    int32_t size;
    // The size is checked against the bytes left here, so the Bytes call below cannot fail.
    if (!in.Int(&size) || size < 0 || (size_t)size > in.left) return false;
    bool no_whole_slots = false;
    if (size == 0) {
        if (buttons > 0) ConsolePrintf("Error reading bitmap data in toolbox %s.\n", t->name);
    } else {
        const uint8_t* block;
        in.Bytes((size_t)size, &block);
        if (!DIBBlockValid(block, (size_t)size)) return false;
        DIB* picture = static_cast<DIB*>(PaletteAlloc((size_t)size));
        if (!picture) return false;
        memcpy(picture, block, (size_t)size);
        // Images lie side by side in one row, so the strip has to be exactly one button high.
        if (DIBHeight(picture) != t->button_height) {
            free(picture);
            return false;
        }
        if (DIBBitCount(picture) != 24) {
            DIB* wide = PaletteConvertDIBTo24(picture);
            free(picture);
            if (!wide) return false;
            picture = wide;
        }
        t->strip = picture;
        // A strip 100 wide with buttons of 32 gives 3 images and 4 odd columns, which are reported
        // further down but do not fail the file.
        t->image_count = DIBWidth(picture) / t->button_width;
        no_whole_slots = DIBWidth(picture) % t->button_width != 0;
    }
    for (int32_t i = 0; i < buttons; ++i)
        if (!ReadWsButton(in, t, as_read.c_str())) return false;
    // Comes after the buttons, since reading them may have added images to the strip.
    UpdateToolboxBitmap(t);
    if (buttons > 0 && t->strip && no_whole_slots)
        ConsolePrintf("Error reading workspace - numbitmaps doesn't synchronize with bitmap width.\n");

    // A grid no window could show is made again by the size rule.
    const int32_t most = buttons > 3 ? buttons : 3;
    int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    // With 10 buttons, rows and columns may each be 1 to 10; with fewer than three, up to 3 is
    // still accepted. Otherwise the toolbox is fitted to a width of three buttons plus the frame.
    if (t->rows < 1 || t->rows > most || t->columns < 1 || t->columns > most)
        FitToolboxSize(t, (t->button_width + 4) * 3 + 2 * fx);

    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    int32_t mx = ClampWsCoordinate(rec[5]), my = ClampWsCoordinate(rec[6]);
    // Without this flag the position is not applied, as for the -1, -1 the writer stores when
    // there is none.
    if (mx > 0 && my > 0) {
        RECT m{mx, my, mx + GetSystemMetrics(SM_CXICON), my + GetSystemMetrics(SM_CYICON)};
        ClampRectToScreen(&m);
        wp.flags = WPF_SETMINPOSITION;
        wp.ptMinPosition = POINT{m.left, m.top};
    }
    // Minimized wins over hidden, and neither way of showing activates the toolbox.
    wp.showCmd = rec[9] ? SW_SHOWMINNOACTIVE : rec[12] ? SW_SHOWNOACTIVATE : SW_HIDE;
    int32_t x = ClampWsCoordinate(rec[3]), y = ClampWsCoordinate(rec[4]);
    // Computed in 64 bits because the column count is limited only by the number of buttons. Four
    // columns of 32 give 36 * 4 = 144, plus both frame edges and 2.
    int64_t w = (int64_t)(t->button_width + 4) * t->columns + 2 * fx + 2;
    int64_t h = (int64_t)(t->button_height + 4) * t->rows + 2 * fy + TitleHeight + 2;
    RECT r{x, y, x + (int)(w < 32767 ? w : 32767), y + (int)(h < 32767 ? h : 32767)};
    ClampRectToScreen(&r);
    wp.rcNormalPosition = r;
    SetWindowPlacement(t->hwnd, &wp);
    if (!IsWindow(t->hwnd)) return false;
    // Cleared last, as the steps above, such as placing the window, are part of reading and not a
    // change by the user.
    t->modified = 0;
    names.push_back(t->name);
    return true;
}

bool ValidWsRecord(const int32_t* rec, size_t left)
{
    // left counts the bytes after the record. The product is taken in 64 bits, so no button count
    // can wrap it. Rows and columns are not tested here because ReadWsToolbox repairs a bad grid
    // instead of refusing it.
    return rec[0] >= 0 && (uint64_t)rec[0] * kWsMinButtonBlock <= left && rec[1] >= kWsMinButtonSize &&
           rec[1] <= kWsMaxButtonSize && rec[2] >= kWsMinButtonSize && rec[2] <= kWsMaxButtonSize &&
           rec[10] >= 0 && rec[10] <= 4 && rec[11] >= 0 && rec[11] <= kWsMaxDockOrder;
}

// The whole file in one block; false when it cannot be opened or read.
bool SlurpWsFile(const char* path, uint8_t** data, size_t* size, bool* no_memory)
{
    *no_memory = false;
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    // Only a regular file has a size that tells how much to read; a folder or a pipe counts as one
    // that cannot be opened.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        fclose(f);
        return false;
    }
    size_t n = (size_t)st.st_size;
    // An empty file still asks for one byte, so that a null result can only mean lack of memory.
    uint8_t* buffer = static_cast<uint8_t*>(PaletteAlloc(n ? n : 1));
    if (!buffer) {
        fclose(f);
        *no_memory = true;
        // True with no_memory set and no data: the caller must look at that flag before using the
        // buffer.
        return true;
    }
    // A short read is no error here; the smaller size makes the parser meet the end early, as with
    // a cut file.
    size_t got = n ? fread(buffer, 1, n, f) : 0;
    fclose(f);
    *data = buffer;
    *size = got;
    return true;
}

WsStatus ReadWs(const char* path, WsSink sink, void* sink_data)
{
    uint8_t* data = nullptr;
    size_t size = 0;
    bool no_memory = false;
    if (!SlurpWsFile(path, &data, &size, &no_memory)) {
        MessageBox(MainWindow, "Cannot open file", "File Error", MB_OK);
        return kWsOpenFailed;
    }
    if (no_memory) return kWsPartial;
    WsIn in{data, size};
    const uint8_t* magic;
    int32_t count = 0;
    // The letters match in either case, but the fourth byte must be zero. A file of under 8 bytes
    // fails here too and counts as foreign.
    if (!in.Bytes(4, &magic) || !in.Int(&count) || strncasecmp((const char*)magic, "ws3", 3) != 0 ||
        magic[3] != 0) {
        free(data);
        MessageBox(MainWindow, "Unknown file format", "File Error", MB_OK);
        return kWsForeign;
    }
    // A negative count is damage, and the loop below then does not run at all.
    WsStatus status = count < 0 ? kWsPartial : kWsWhole;
    std::vector<std::string> names;
    for (int32_t k = 0; k < count; ++k) {
        int32_t rec[kWsRecordInts];
        bool good = true;
        for (int i = 0; i < kWsRecordInts && good; ++i) good = in.Int(&rec[i]);
        if (!good || !ValidWsRecord(rec, in.left)) {
            status = kWsPartial;
            break;
        }
        TOOLBOXREC* t = NewToolbox();
        if (!t) {
            status = kWsPartial;
            break;
        }
        // Taken off the list before anything is read into it, so a failure leaves ToolboxList as
        // it was.
        UnlinkToolbox(t);
        if (!ReadWsToolbox(in, rec, t, names)) {
            if (IsWindow(t->hwnd)) DestroyWindow(t->hwnd);
            else FreeToolbox(t);
            status = kWsPartial;
            break;
        }
        sink(t, sink_data);
    }
    free(data);
    return status;
}

void PassWsToCallback(TOOLBOXREC* t, void* data)
{
    reinterpret_cast<WORKSPACECALLBACK>(data)(t);
}

void CollectWsToolbox(TOOLBOXREC* t, void* data)
{
    static_cast<std::vector<TOOLBOXREC*>*>(data)->push_back(t);
}

}  // namespace

int WriteWorkspace(const char* path)
{
    // Set beforehand so that the early return has a reason to show; later failures overwrite it.
    snprintf(g_ws_write_error, sizeof g_ws_write_error, "%s", "No file name");
    if (!path || !path[0]) return 0;
    WsOut out;
    // Four bytes, so the string's own final zero is written as part of the mark.
    out.Put("ws3", 4);
    out.Int(ToolboxCount());
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next) PutWsToolbox(out, t);
    if (!out.ok) {
        NoteWsWriteError(ENOMEM);
        return 0;
    }
    if (!ReplaceWsFile(path, out.data, out.size)) return 0;
    // Only after the rename, so a failed save leaves the toolboxes still marked as changed.
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next) t->modified = 0;
    return 1;
}

int ReadWorkspace(const char* path, WORKSPACECALLBACK callback)
{
    if (!path || !callback) return 0;
    WsStatus s = ReadWs(path, PassWsToCallback, reinterpret_cast<void*>(callback));
    return s == kWsPartial || s == kWsWhole;
}

void AddLoadedToolbox(TOOLBOXREC* t)
{
    if (!t) return;
    // Linked before docking, so the toolbox is already in ToolboxList when its window is docked.
    LinkToolbox(t);
    if (t->dock_side != 0) DockToolboxWindow(t);
}

int LoadWorkspace(const char* path)
{
    if (!path) return 0;
    std::vector<TOOLBOXREC*> read;
    WsStatus s = ReadWs(path, CollectWsToolbox, &read);
    // Anything short of a whole file disposes of the toolboxes collected so far; the current ones
    // have not been touched yet.
    if (s != kWsWhole) {
        for (TOOLBOXREC* t : read) {
            if (t->hwnd && IsWindow(t->hwnd)) DestroyWindow(t->hwnd);
            else FreeToolbox(t);
        }
        if (s == kWsPartial)
            ConsolePrintf("Error reading workspace - the file is damaged; the toolboxes stay as they were.\n");
        return 0;
    }
    DestroyAllToolboxes();
    if (ToolboxList) MessageBox(MainWindow, "Error - didn't delete previous toolboxes", nullptr, MB_OK);
    for (TOOLBOXREC* t : read) AddLoadedToolbox(t);
    LayoutMainWindow();
    // Docking and laying out move the new windows; the set is still the
    // file's, so nothing counts as changed yet.
    for (TOOLBOXREC* t : read) t->modified = 0;
    int32_t largest = 0;
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next)
        if (t->dock_order > largest) largest = t->dock_order;
    // Orders 3, 7 and 5 give 8; a workspace without toolboxes gives 1.
    NextDockOrder = largest + 1;
    return 1;
}

const char* WorkspaceWriteError()
{
    // Meaningful only after WriteWorkspace returned 0. The text lies in a shared buffer that the
    // next call overwrites.
    return g_ws_write_error;
}
