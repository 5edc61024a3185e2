// clipboard.cpp - global memory blocks and the clipboard.
//
// A global memory block is a byte store with a lock count; handles are
// checked against the set of live blocks, so a stale or foreign handle is
// refused instead of followed.  The clipboard keeps one block per format
// inside the program; it owns the blocks it was given until it is emptied.
//
// Text is bridged to the desktop's clipboard through the back end: what the
// program leaves as CF_TEXT when it closes the clipboard is handed over
// (CR LF kept); text that appeared there from elsewhere replaces the
// program's clipboard when it is next opened or asked about (lone LFs become
// CR LF, as CF_TEXT has them).  CF_DIB never leaves the program.
#include "platform/clipboard.h"

#include "platform/backend.h"
#include "platform/win.h"
#include "platform/window.h"

#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

struct GlobalObj {
    std::vector<unsigned char> bytes;
    int locks = 0;
    bool clipboard_owned = false;
};

namespace plat {

namespace {

std::set<GlobalObj*> g_blocks;
std::map<UINT, GlobalObj*> g_formats;
bool g_open = false;
HWND g_open_owner = nullptr;
std::string g_desktop_text;   // what the desktop was last given or taken from
bool g_text_changed = false;  // CF_TEXT set, or the clipboard emptied, while open

bool LiveBlock(HGLOBAL h)
{
    return h && g_blocks.count(h) != 0;
}

void DropFormats()
{
    for (auto& [format, block] : g_formats) {
        g_blocks.erase(block);
        delete block;
    }
    g_formats.clear();
}

GlobalObj* OwnedBlock(const std::string& bytes)
{
    auto* b = new GlobalObj;
    b->bytes.assign(bytes.begin(), bytes.end());
    b->bytes.push_back(0);
    b->clipboard_owned = true;
    g_blocks.insert(b);
    return b;
}

// Text that another program put on the desktop's clipboard takes the place
// of everything the program's clipboard held.
void ImportDesktopText()
{
    std::string t;
    if (!g_backend || !g_backend->clipboard_get || !g_backend->clipboard_get(&t) ||
        t == g_desktop_text)
        return;
    g_desktop_text = t;
    std::string crlf;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) crlf += '\r';
        crlf += t[i];
    }
    DropFormats();
    if (!crlf.empty()) g_formats[CF_TEXT] = OwnedBlock(crlf);
}

void ExportText()
{
    if (!g_text_changed) return;
    g_text_changed = false;
    std::string t;
    auto it = g_formats.find(CF_TEXT);
    if (it != g_formats.end()) {
        const std::vector<unsigned char>& b = it->second->bytes;
        t.assign((const char*)b.data(), strnlen((const char*)b.data(), b.size()));
    }
    g_desktop_text = t;
    if (g_backend && g_backend->clipboard_set) g_backend->clipboard_set(t);
}

}  // namespace

void ClipboardShutdown()
{
    g_desktop_text.clear();
    g_text_changed = false;
    DropFormats();
    for (GlobalObj* b : g_blocks) delete b;
    g_blocks.clear();
    g_open = false;
    g_open_owner = nullptr;
}

}  // namespace plat

using namespace plat;

HGLOBAL GlobalAlloc(UINT, size_t bytes)
{
    // Every block is zero-filled and movable; a fixed block behaves the same
    // to callers that lock it before use.
    GlobalObj* b = new (std::nothrow) GlobalObj;
    if (!b) return nullptr;
    try {
        b->bytes.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        delete b;
        return nullptr;
    }
    g_blocks.insert(b);
    return b;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT)
{
    if (!LiveBlock(block) || block->locks > 0 || block->clipboard_owned) return nullptr;
    try {
        block->bytes.resize(bytes, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return block;
}

LPVOID GlobalLock(HGLOBAL block)
{
    if (!LiveBlock(block)) return nullptr;
    ++block->locks;
    // A block of no bytes still locks to a valid address.
    if (block->bytes.empty()) block->bytes.reserve(1);
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL block)
{
    if (!LiveBlock(block) || block->locks == 0) return FALSE;
    return --block->locks > 0;
}

size_t GlobalSize(HGLOBAL block)
{
    return LiveBlock(block) ? block->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    if (!block) return nullptr;
    if (!LiveBlock(block) || block->clipboard_owned) return block;
    g_blocks.erase(block);
    delete block;
    return nullptr;
}

BOOL OpenClipboard(HWND owner)
{
    if (g_open) return FALSE;
    if (owner && !Live(owner)) return FALSE;
    ImportDesktopText();
    g_open = true;
    g_open_owner = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    if (!g_open) return FALSE;
    g_open = false;
    g_open_owner = nullptr;
    ExportText();
    return TRUE;
}

BOOL EmptyClipboard()
{
    if (!g_open) return FALSE;
    DropFormats();
    g_text_changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    auto block = static_cast<HGLOBAL>(data);
    if (!g_open || !LiveBlock(block) || block->clipboard_owned) return nullptr;
    auto it = g_formats.find(format);
    if (it != g_formats.end()) {
        g_blocks.erase(it->second);
        delete it->second;
        g_formats.erase(it);
    }
    block->clipboard_owned = true;
    block->locks = 0;
    g_formats[format] = block;
    if (format == CF_TEXT) g_text_changed = true;
    return block;
}

HANDLE GetClipboardData(UINT format)
{
    if (!g_open) return nullptr;
    auto it = g_formats.find(format);
    return it == g_formats.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    if (!g_open) ImportDesktopText();
    return g_formats.count(format) != 0;
}
