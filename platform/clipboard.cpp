// clipboard.cpp - global memory blocks and the clipboard.
//
// A global memory block is a byte store with a lock count; handles are
// checked against the set of live blocks, so a stale or foreign handle is
// refused instead of followed.  The clipboard keeps one block per format
// inside the program; it owns the blocks it was given until it is emptied.
// Bridging text to the desktop's clipboard belongs to the display back end.
#include "platform/clipboard.h"

#include "platform/win.h"
#include "platform/window.h"

#include <cstring>
#include <map>
#include <new>
#include <set>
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

bool LiveBlock(HGLOBAL h) { return h && g_blocks.count(h) != 0; }

void DropFormats()
{
    for (auto& [format, block] : g_formats) {
        g_blocks.erase(block);
        delete block;
    }
    g_formats.clear();
}

} // namespace

void ClipboardShutdown()
{
    DropFormats();
    for (GlobalObj* b : g_blocks) delete b;
    g_blocks.clear();
    g_open = false;
    g_open_owner = nullptr;
}

} // namespace plat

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

size_t GlobalSize(HGLOBAL block) { return LiveBlock(block) ? block->bytes.size() : 0; }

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
    g_open = true;
    g_open_owner = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    if (!g_open) return FALSE;
    g_open = false;
    g_open_owner = nullptr;
    return TRUE;
}

BOOL EmptyClipboard()
{
    if (!g_open) return FALSE;
    DropFormats();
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
    return block;
}

HANDLE GetClipboardData(UINT format)
{
    if (!g_open) return nullptr;
    auto it = g_formats.find(format);
    return it == g_formats.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) { return g_formats.count(format) != 0; }
