// Scratch files of a fuzz target.  Readers that take a path get a file (or
// a folder) made for this process alone under $TMPDIR (or /tmp), never a
// name another process could guess or share, and everything made here is
// removed when the process exits, also after an input that ends the run
// by a failed check's abort handler chain (atexit) or by returning.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fuzzscratch {

// The list outlives every static destructor: exit handlers registered
// before a function-local static finishes its construction run after that
// static is destroyed, so the handler reads only this list.
inline std::vector<std::string>& Made()
{
    static auto* made = [] {
        auto* list = new std::vector<std::string>;
        std::atexit([] {
            std::error_code ec;
            for (const std::string& p : Made()) std::filesystem::remove_all(p, ec);
        });
        return list;
    }();
    return *made;
}

// A new empty file named after tag and ending in suffix, or with folder set
// a new empty folder.  Aborts when nothing can be made: a fuzz run without
// its scratch file would test nothing.
inline std::string Path(const char* tag, const char* suffix = "", bool folder = false)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/bront-" + tag + "-XXXXXX";
    if (folder) {
        if (!mkdtemp(name.data())) abort();
    } else {
        const std::string tail = suffix;
        name += tail;
        const int fd = mkstemps(name.data(), (int)tail.size());
        if (fd < 0) abort();
        close(fd);
    }
    Made().push_back(name);
    return name;
}

}  // namespace fuzzscratch
