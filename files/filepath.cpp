// filepath.cpp - file-name services.
#include "files/filepath.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int FileExists(const char* path)
{
    if (!path || !*path) return 0;
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    fclose(f);
    return 1;
}

void FullPathName(const char* name, char* buffer)
{
    if (!buffer) return;
    std::string full = name ? name : "";
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) full = std::string(cwd) + (full.empty() ? "" : "/") + full;
    }
    snprintf(buffer, 500, "%s", full.c_str());
}
