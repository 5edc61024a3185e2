// profile.cpp - private profile ("ini") files.
//
// Sections and keys match ignoring case; a missing file, section or key
// gives the default; results are cut to the caller's buffer; writing creates
// the file and the section; a NULL value deletes the key and a NULL key the
// section.  Lines are kept as they are, comments included; existing CR LF
// line ends are kept, new files use LF; a UTF-8 byte-order mark is read as
// if it were not there.
//
// The program's own profile file (a name in the program's folder) is kept
// where the desktop keeps settings, $XDG_CONFIG_HOME/bront/ (by default
// ~/.config/bront/); a run may name another file, or keep its settings in
// memory only so that it neither reads nor changes the desktop's.
//
// Each file is parsed once and read again only when it changed on disk.
// Only regular files up to kMaxProfileBytes are read.  Every write goes to
// disk at once, under an advisory lock on the file's folder: the file is
// read again, changed, written to a unique temporary file beside it,
// flushed to the disk and renamed over it, so two programs writing at once
// each leave a whole file.  A link is written through to its target; a file
// without write permission is left alone.  A file that cannot be read or
// written is reported once (standard error), never silently lost.
#include "platform/profile.h"

#include "platform/charset.h"
#include "platform/sysfile.h"

#include "platform/win.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

struct IniFile {
    std::vector<std::string> lines;  // without line ends
    bool crlf = false;
    bool exists = false;
};

// What identifies one version of a file on disk.
struct Identity {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool operator==(const Identity& o) const
    {
        return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct Cached {
    Identity id;
    IniFile file;
    // A file changed in place within the clock's step of our reading it may
    // change again without a visible difference: such a copy is not trusted.
    bool trusted = false;
};

struct ProfileState {
    plat::ProfileStore store = plat::ProfileStore::AsGiven;
    std::string settings_file;              // ProfileStore::File
    std::map<std::string, IniFile> memory;  // ProfileStore::Memory
    std::map<std::string, Cached> cache;    // by the path opened
    std::set<std::string> reported;         // one message per file and fault
    std::vector<std::string> messages;
    int opens = 0;
};

ProfileState& State()
{
    static ProfileState s;
    return s;
}

void Report(const std::string& key, const std::string& text)
{
    ProfileState& st = State();
    if (!st.reported.insert(key).second) return;
    st.messages.push_back(text);
    fprintf(stderr, "bront: %s\n", text.c_str());
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && isspace((unsigned char)s[a])) ++a;
    while (b > a && isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

IniFile Parse(const std::string& text)
{
    IniFile f;
    f.exists = true;
    size_t i = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    bool first = true;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        std::string line = text.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            if (first) f.crlf = true;
        }
        first = false;
        f.lines.push_back(line);
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return f;
}

Identity IdentityOf(const struct stat& st)
{
    Identity id;
    id.present = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

// The file at a path as it is now on disk: from the cache when unchanged.
// A file that is not there reads empty; one that is not a regular file or
// is too large reads empty with a message.
const IniFile& LoadDisk(const std::string& path)
{
    static const IniFile kEmpty;
    ProfileState& st = State();
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            Report("read " + path, "cannot read the settings file " + path + ": " + strerror(errno));
        st.cache.erase(path);
        return kEmpty;
    }
    if (!S_ISREG(sb.st_mode)) {
        Report("special " + path,
               "the settings file " + path + " is not a regular file; it is not read");
        return kEmpty;
    }
    if (sb.st_size > plat::kMaxProfileBytes) {
        Report("size " + path, "the settings file " + path + " is larger than " +
                                   std::to_string(plat::kMaxProfileBytes) +
                                   " bytes; it is not read");
        return kEmpty;
    }
    auto it = st.cache.find(path);
    if (it != st.cache.end() && it->second.trusted && it->second.id == IdentityOf(sb))
        return it->second.file;
    // O_NONBLOCK: a FIFO put there after the check must not hang the program.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ++st.opens;
    if (fd < 0) {
        Report("read " + path, "cannot read the settings file " + path + ": " + strerror(errno));
        return kEmpty;
    }
    struct stat fb;
    std::string text;
    bool ok = fstat(fd, &fb) == 0 && S_ISREG(fb.st_mode) && fb.st_size <= plat::kMaxProfileBytes;
    if (ok) {
        char buf[8192];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            text.append(buf, (size_t)n);
            if (text.size() > (size_t)plat::kMaxProfileBytes) break;
        }
        ok = n >= 0 && text.size() <= (size_t)plat::kMaxProfileBytes;
    }
    close(fd);
    if (!ok) {
        Report("read " + path, "cannot read the settings file " + path);
        return kEmpty;
    }
    Cached& c = st.cache[path];
    c.id = IdentityOf(fb);
    c.file = Parse(text);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    c.trusted = now.tv_sec - fb.st_mtim.tv_sec >= 2;
    return c.file;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ConfigFolder()
{
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/bront";
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/bront";
    return "";
}

// Where the program's own profile file is kept: "" for memory, else a path.
enum class Where { Disk, Memory };

Where Resolve(const char* file, std::string* path)
{
    ProfileState& st = State();
    // The program names files in its 8-bit set, the file system in UTF-8.
    *path = plat::Cp1252ToUtf8(file);
    if (st.store == plat::ProfileStore::AsGiven) return Where::Disk;
    char module[PATH_MAX + 1];
    DWORD n = GetModuleFileName(nullptr, module, sizeof module);
    std::string program_folder =
        n > 0 && n < sizeof module ? FolderOf(plat::Cp1252ToUtf8(module)) : "";
    bool own = path->find('/') == std::string::npos || FolderOf(*path) == program_folder;
    if (!own) return Where::Disk;
    switch (st.store) {
    case plat::ProfileStore::Memory: return Where::Memory;
    case plat::ProfileStore::File: *path = st.settings_file; return Where::Disk;
    case plat::ProfileStore::ConfigFolder: {
        std::string folder = ConfigFolder();
        if (folder.empty()) {
            Report("home", "neither XDG_CONFIG_HOME nor HOME names a folder; the settings are "
                           "kept for this run only");
            *path = BaseOf(*path);
            return Where::Memory;
        }
        *path = folder + "/" + BaseOf(*path);
        return Where::Disk;
    }
    default: return Where::Disk;
    }
}

// Makes the folder and its missing parents (the settings folder).
bool MakeFolders(const std::string& folder)
{
    struct stat sb;
    if (folder.empty() || stat(folder.c_str(), &sb) == 0) return true;
    if (errno != ENOENT) return false;
    std::string parent = FolderOf(folder);
    if (parent != folder && !MakeFolders(parent)) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

// Writes the whole file beside the target and renames it over the target.
bool Save(const std::string& target, const IniFile& f, mode_t mode, std::string* why)
{
    std::string tmpl = FolderOf(target) + "/." + BaseOf(target) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *why = strerror(errno);
        return false;
    }
    const char* eol = f.crlf ? "\r\n" : "\n";
    std::string data;
    for (const std::string& l : f.lines) data += l + eol;
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
    if (!ok) *why = strerror(errno);
    if (close(fd) != 0 && ok) {
        ok = false;
        *why = strerror(errno);
    }
    if (ok && rename(name.data(), target.c_str()) != 0) {
        ok = false;
        *why = strerror(errno);
    }
    if (!ok) {
        unlink(name.data());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    plat::SyncFolder(FolderOf(target));
    return true;
}

// Runs one change of a file: in memory, or on disk under the folder's lock
// against the file as it is on disk now.
template <class Change>
BOOL Update(const char* file, Change change)
{
    std::string path;
    if (Resolve(file, &path) == Where::Memory) {
        IniFile& f = State().memory[path];
        if (change(f)) f.exists = true;
        return TRUE;
    }
    std::string target = plat::WriteTarget(path);
    std::string folder = FolderOf(target);
    if (State().store == plat::ProfileStore::ConfigFolder && !MakeFolders(folder)) {
        Report("folder " + folder, "cannot make the settings folder " + folder + ": " +
                                       strerror(errno) + "; the settings are not saved");
        return FALSE;
    }
    struct stat fb;
    mode_t mode = 0;
    if (stat(target.c_str(), &fb) == 0) {
        if (!S_ISREG(fb.st_mode)) {
            Report("special " + target, "the settings file " + target +
                                            " is not a regular file; the settings are not saved");
            return FALSE;
        }
        // The owner's choice stands, whoever runs the program.
        if ((fb.st_mode & 0222) == 0) {
            Report("readonly " + target, "the settings file " + target +
                                             " is read-only; the settings are not saved");
            return FALSE;
        }
        mode = fb.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    struct stat db;
    if (stat(folder.c_str(), &db) == 0 && (db.st_mode & 0222) == 0) {
        Report("readonly " + folder, "the settings folder " + folder +
                                         " is read-only; the settings are not saved");
        return FALSE;
    }
    int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0) {
        Report("folder " + folder, "cannot use the settings folder " + folder + ": " +
                                       strerror(errno) + "; the settings are not saved");
        return FALSE;
    }
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    IniFile f = LoadDisk(target);
    BOOL result = TRUE;
    if (change(f)) {
        std::string why;
        if (Save(target, f, mode, &why)) {
            // What was written is what the next read would parse.
            State().cache.erase(target);
            State().cache.erase(path);
            struct stat sb;
            if (stat(path.c_str(), &sb) == 0) {
                f.exists = true;
                // Written through a new file: a later change is a new file too.
                State().cache[path] = Cached{IdentityOf(sb), f, true};
            }
        } else {
            Report("write " + target,
                   "cannot write the settings file " + target + ": " + why +
                       "; the settings are not saved");
            result = FALSE;
        }
    }
    flock(lock, LOCK_UN);
    close(lock);
    return result;
}

const IniFile& Load(const char* file)
{
    std::string path;
    if (Resolve(file, &path) == Where::Memory) return State().memory[path];
    return LoadDisk(path);
}

// "[name]" gives name; anything else gives false.
bool SectionName(const std::string& line, std::string* name)
{
    std::string t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
}

// "key=value" gives both (trimmed); comments and other lines give false.
bool KeyValue(const std::string& line, std::string* key, std::string* value)
{
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(t.substr(0, eq));
    *value = Trim(t.substr(eq + 1));
    if (value->size() >= 2 && ((value->front() == '"' && value->back() == '"') ||
                               (value->front() == '\'' && value->back() == '\'')))
        *value = value->substr(1, value->size() - 2);
    return !key->empty();
}

// Line index range [begin, end) of a section's body; begin = -1 when absent.
void FindSection(const IniFile& f, const char* section, int* header, int* end)
{
    *header = -1;
    *end = -1;
    for (int i = 0; i < (int)f.lines.size(); ++i) {
        std::string name;
        if (!SectionName(f.lines[(size_t)i], &name)) continue;
        if (*header >= 0) {
            *end = i;
            return;
        }
        if (strcasecmp(name.c_str(), section) == 0) *header = i;
    }
    if (*header >= 0) *end = (int)f.lines.size();
}

// Copies a list of NUL-terminated strings ending with an extra NUL, cut to fit.
DWORD CopyList(const std::vector<std::string>& items, LPSTR buffer, DWORD size)
{
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    DWORD pos = 0;
    for (const std::string& it : items) {
        for (char c : it) {
            if (pos + 2 >= size) {  // room for this NUL and the final one
                buffer[pos] = 0;
                buffer[pos + 1] = 0;
                return size - 2;
            }
            buffer[pos++] = c;
        }
        if (pos + 2 >= size) {
            buffer[pos] = 0;
            buffer[pos + 1] = 0;
            return size - 2;
        }
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    return pos;
}

DWORD CopyString(const std::string& s, LPSTR buffer, DWORD size)
{
    if (!buffer || size == 0) return 0;
    DWORD n = (DWORD)std::min<size_t>(s.size(), size - 1);
    memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return n;
}

}  // namespace

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size,
                              LPCSTR file)
{
    std::string def = fallback ? Trim(fallback) : "";
    if (!file) return CopyString(def, buffer, size);
    const IniFile& f = Load(file);
    if (!section) {
        std::vector<std::string> names;
        for (const std::string& l : f.lines) {
            std::string n;
            if (SectionName(l, &n)) names.push_back(n);
        }
        return CopyList(names, buffer, size);
    }
    int header, end;
    FindSection(f, section, &header, &end);
    if (!key) {
        std::vector<std::string> keys;
        for (int i = header + 1; header >= 0 && i < end; ++i) {
            std::string k, v;
            if (KeyValue(f.lines[(size_t)i], &k, &v)) keys.push_back(k);
        }
        return CopyList(keys, buffer, size);
    }
    for (int i = header + 1; header >= 0 && i < end; ++i) {
        std::string k, v;
        if (KeyValue(f.lines[(size_t)i], &k, &v) && strcasecmp(k.c_str(), key) == 0)
            return CopyString(v, buffer, size);
    }
    return CopyString(def, buffer, size);
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT fallback, LPCSTR file)
{
    char buf[64];
    char marker[] = "\x01";
    GetPrivateProfileString(section, key, marker, buf, sizeof buf, file);
    if (strcmp(buf, marker) == 0 || !section || !key) return (UINT)fallback;
    // Leading decimal digits, as far as they go; anything else reads 0.
    const char* p = buf;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    long long v = 0;
    while (isdigit((unsigned char)*p) && v < 0x100000000LL) v = v * 10 + (*p++ - '0');
    return (UINT)(neg ? -v : v);
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file)
{
    if (!section && !key && !value) return TRUE;  // flush: writes are never held back
    if (!section || !file) return FALSE;
    std::string sect = section, k = key ? key : "", v = value ? value : "";
    bool has_key = key != nullptr, has_value = value != nullptr;
    // Answers whether the file changed.
    return Update(file, [&](IniFile& f) {
        int header, end;
        FindSection(f, sect.c_str(), &header, &end);
        if (!has_key) {
            if (header < 0) return false;
            f.lines.erase(f.lines.begin() + header, f.lines.begin() + end);
            return true;
        }
        int found = -1;
        for (int i = header + 1; header >= 0 && i < end; ++i) {
            std::string fk, fv;
            if (KeyValue(f.lines[(size_t)i], &fk, &fv) && strcasecmp(fk.c_str(), k.c_str()) == 0) {
                found = i;
                break;
            }
        }
        if (!has_value) {
            if (found < 0) return false;
            f.lines.erase(f.lines.begin() + found);
            return true;
        }
        std::string line = k + "=" + v;
        if (found >= 0) {
            // Keep the key's spelling as the file has it.
            std::string fk, fv;
            KeyValue(f.lines[(size_t)found], &fk, &fv);
            std::string now = fk + "=" + v;
            if (f.lines[(size_t)found] == now) return false;
            f.lines[(size_t)found] = now;
        } else if (header >= 0) {
            // After the section's last non-blank line.
            int at = end;
            while (at > header + 1 && Trim(f.lines[(size_t)at - 1]).empty()) --at;
            f.lines.insert(f.lines.begin() + at, line);
        } else {
            if (!f.lines.empty() && !Trim(f.lines.back()).empty()) f.lines.push_back("");
            f.lines.push_back("[" + sect + "]");
            f.lines.push_back(line);
        }
        return true;
    });
}

namespace plat {

void ProfileInit(ProfileStore store, const std::string& settings_file)
{
    ProfileState& st = State();
    st = ProfileState();
    st.store = store;
    st.settings_file = settings_file;
}

void ProfileShutdown()
{
    ProfileInit(ProfileStore::AsGiven, "");
}

std::string ProfilePathFor(const char* file)
{
    std::string path;
    if (Resolve(file, &path) == Where::Memory) return "";
    return path;
}

const std::vector<std::string>& ProfileMessages()
{
    return State().messages;
}

int ProfileFileOpens()
{
    return State().opens;
}

}  // namespace plat
