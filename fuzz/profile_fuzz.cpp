// Fuzz target: the private profile reader and writer over an arbitrary
// settings file (users edit Bront.ini by hand).
#include "platform/win.h"
#include "scratch_path.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzscratch::Path("profile-fuzz", ".ini");
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    char buf[256];
    GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, path.c_str());
    GetPrivateProfileString("Stuff", nullptr, "", buf, sizeof buf, path.c_str());
    GetPrivateProfileString("Stuff", "WindowSize", "x", buf, sizeof buf, path.c_str());
    GetPrivateProfileString("Stuff", "WindowSize", "x", buf, 3, path.c_str());
    GetPrivateProfileInt("Stuff", "ConsoleHeight", 4, path.c_str());
    // Long values come back whole through a growing buffer.
    std::string big(8192, 0);
    GetPrivateProfileString("RecentFiles", "1", "x", big.data(), (DWORD)big.size(), path.c_str());
    WritePrivateProfileString("Stuff", "WindowMaximized", "y", path.c_str());
    WritePrivateProfileString("Colors", "Grid", nullptr, path.c_str());
    WritePrivateProfileString("Render", nullptr, nullptr, path.c_str());
    return 0;
}
