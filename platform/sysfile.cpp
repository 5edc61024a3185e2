// sysfile.cpp - file names at the system boundary.
#include "platform/sysfile.h"

#include "platform/charset.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

// Converts file names between the program's set and UTF-8 for opening files; WriteTarget and
// SyncFolder take names already in system spelling.
std::string SystemFileName(const char* name)
{
    return name ? Cp1252ToUtf8(name) : std::string();
}

bool ProgramFileName(const std::string& system_name, std::string* out)
{
    return Utf8ToCp1252(system_name, out);
}

FILE* OpenFile(const char* name, const char* mode)
{
    if (!name || !*name) return nullptr;
    return fopen(SystemFileName(name).c_str(), mode);
}

FILE* ReopenFile(FILE* stream, const char* mode)
{
    const int fd = stream ? fileno(stream) : -1;
    if (fd < 0) return nullptr;
    // Opening the descriptor's /proc entry makes a new open file with its own offset, whereas dup
    // would share the old one.
    return fopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode);
}

std::string WriteTarget(const std::string& path)
{
    std::string p = path;
    // The limit ends a cycle of links, returning whichever path was reached.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat lb;
        if (lstat(p.c_str(), &lb) != 0 || !S_ISLNK(lb.st_mode)) return p;
        char buf[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return p;
        const std::string to(buf, (size_t)n);
        const size_t slash = p.find_last_of('/');
        // A relative target counts from the link's own folder: "/a/link" to "b" gives "/a/b". For
        // "/link" the folder is empty, giving "/b".
        const std::string folder = slash == std::string::npos ? "." : p.substr(0, slash);
        p = to[0] == '/' ? to : (folder.empty() ? "" : folder) + "/" + to;
    }
    return p;
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace plat
