// clipboard.h - the clipboard's private interface.
#pragma once

namespace plat {

// Frees every global memory block and empties the clipboard (layer shutdown).
void ClipboardShutdown();

}  // namespace plat
