// profile.cpp - private profile ("ini") files.
//
// Sections and keys match ignoring case; a missing file, section or key
// gives the default; results are cut to the caller's buffer; writing creates
// the file and the section; a NULL value deletes the key and a NULL key the
// section.  Every write goes to disk at once (through a temporary file and
// a rename), so the flush call (all arguments NULL) has nothing left to do
// and no write can be lost.  Lines are kept as they are, comments included;
// existing CR LF line ends are kept, new files use LF.
#include "platform/win.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

struct IniFile {
    std::vector<std::string> lines;  // without line ends
    bool crlf = false;
    bool exists = false;
};

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && isspace((unsigned char)s[a])) ++a;
    while (b > a && isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

IniFile Load(const char* path)
{
    IniFile f;
    FILE* fp = fopen(path, "rb");
    if (!fp) return f;
    f.exists = true;
    std::string data;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) data.append(buf, n);
    fclose(fp);
    size_t i = 0;
    bool first = true;
    while (i < data.size()) {
        size_t j = data.find('\n', i);
        std::string line = data.substr(i, j == std::string::npos ? std::string::npos : j - i);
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

bool Save(const char* path, const IniFile& f)
{
    std::string tmp = std::string(path) + ".tmp";
    FILE* fp = fopen(tmp.c_str(), "wb");
    if (!fp) return false;
    const char* eol = f.crlf ? "\r\n" : "\n";
    bool ok = true;
    for (const std::string& l : f.lines) {
        if (fputs(l.c_str(), fp) < 0 || fputs(eol, fp) < 0) ok = false;
    }
    if (fclose(fp) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path) != 0) {
        remove(tmp.c_str());
        return false;
    }
    return true;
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
    IniFile f = Load(file);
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
    IniFile f = Load(file);
    int header, end;
    FindSection(f, section, &header, &end);
    if (!key) {
        if (header < 0) return TRUE;
        f.lines.erase(f.lines.begin() + header, f.lines.begin() + end);
        return Save(file, f);
    }
    int found = -1;
    for (int i = header + 1; header >= 0 && i < end; ++i) {
        std::string k, v;
        if (KeyValue(f.lines[(size_t)i], &k, &v) && strcasecmp(k.c_str(), key) == 0) {
            found = i;
            break;
        }
    }
    if (!value) {
        if (found < 0) return TRUE;
        f.lines.erase(f.lines.begin() + found);
        return Save(file, f);
    }
    std::string line = std::string(key) + "=" + value;
    if (found >= 0) {
        // Keep the key's spelling as the file has it.
        std::string k, v;
        KeyValue(f.lines[(size_t)found], &k, &v);
        f.lines[(size_t)found] = k + "=" + value;
    } else if (header >= 0) {
        // After the section's last non-blank line.
        int at = end;
        while (at > header + 1 && Trim(f.lines[(size_t)at - 1]).empty()) --at;
        f.lines.insert(f.lines.begin() + at, line);
    } else {
        if (!f.lines.empty() && !Trim(f.lines.back()).empty()) f.lines.push_back("");
        f.lines.push_back(std::string("[") + section + "]");
        f.lines.push_back(line);
    }
    return Save(file, f);
}
