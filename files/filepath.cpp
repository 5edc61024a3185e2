// filepath.cpp - file-name services.
#include "files/filepath.h"

#include "platform/sysfile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int FileExists(const char* path)
{
    FILE* f = plat::OpenFile(path, "rb");
    if (!f) return 0;
    fclose(f);
    return 1;
}

int FullPathName(const char* name, char* buffer)
{
    if (!buffer) return 0;
    buffer[0] = 0;
    std::string full = name ? name : "";
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        std::string folder;
        // A folder the program's character set cannot name gives no path.
        if (!getcwd(cwd, sizeof cwd) || !plat::ProgramFileName(cwd, &folder)) return 0;
        full = folder + (full.empty() ? "" : "/") + full;
    }
    // A path is never cut: a shorter one would name another file.
    if (full.size() >= (size_t)FilePathField) return 0;
    memcpy(buffer, full.c_str(), full.size() + 1);
    return 1;
}
