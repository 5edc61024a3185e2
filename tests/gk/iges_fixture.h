// iges_fixture.h - small IGES files built in fixed columns by hand for the
// reader's tests, the allocation sweep and the fuzz seeds, and a reader
// record opened on a memory stream.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gk/iges/iges_ent.h"
#include "gk/iges/igesr.h"

namespace igestest {

// One directory entry and its parameter text (after nothing: the text
// starts with the type, "116,1.,2.,3.;").
struct Entity {
    Entity() = default;
    Entity(int t, std::string p) : type(t), params(std::move(p)) {}
    int type = 0;
    std::string params;
    int xform = 0;
    int level = 0;
    int form = 0;
    int color = 0;
    std::string status = "00000000";  // columns 65-72 of the first record
    std::string label;
    int subscript = 0;
    int pointer_override = 0;  // columns 66-72 of its P records, 0: its own DE pointer
};

// Columns 1-72 of a record: text cut or padded with blanks.
inline std::string columns(const std::string& text, size_t width)
{
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

inline std::string record(const std::string& text72, char letter, int sequence, const char* eol)
{
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%7d", letter, sequence);
    return columns(text72, 72) + tail + eol;
}

// The parameter text split into 64-column lines at delimiters (a token is
// never cut unless it alone is longer than a line).
inline std::vector<std::string> p_lines(const std::string& params)
{
    std::vector<std::string> lines;
    std::string line, token;
    auto put = [&](const std::string& t) {
        if (line.size() + t.size() > 64 && !line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        line += t;
        while (line.size() > 64) {
            lines.push_back(line.substr(0, 64));
            line.erase(0, 64);
        }
    };
    for (char c : params) {
        token += c;
        if (c == ',' || c == ';') {
            put(token);
            token.clear();
        }
    }
    if (!token.empty()) put(token);
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A G section as the peer writes it: millimetres, scale 1, its dates.
inline std::vector<std::string> standard_global()
{
    return {"1H,,1H;,5Hbront,8Htest.igs,5Htests,3H1.0,32,38,6,308,15,4Hrecv,1.0,",
            "2,2HMM,1,0.2054,13H961219.143000,1.0D-6,100.0,6Hauthor,3Horg,11,0,",
            "13H970101.000000;"};
}

// The whole file: start lines (none: no S section), G lines, entities.
inline std::string make_file(const std::vector<std::string>& start,
                             const std::vector<std::string>& global,
                             const std::vector<Entity>& entities, const char* eol = "\n")
{
    std::string file;
    int s = 0, g = 0, d = 0, p = 0;
    for (const auto& line : start) file += record(line, 'S', ++s, eol);
    for (const auto& line : global) file += record(line, 'G', ++g, eol);
    std::vector<std::vector<std::string>> plines;
    std::vector<int> pdata;
    int next_p = 1;
    for (const auto& e : entities) {
        plines.push_back(p_lines(e.params));
        pdata.push_back(next_p);
        next_p += static_cast<int>(plines.back().size());
    }
    for (size_t i = 0; i < entities.size(); ++i) {
        const Entity& e = entities[i];
        char r1[128], r2[128];
        std::snprintf(r1, sizeof r1, "%8d%8d%8d%8d%8d%8d%8d%8d%s", e.type, pdata[i], 0, 0, e.level, 0,
                      e.xform, 0, columns(e.status, 8).c_str());
        std::snprintf(r2, sizeof r2, "%8d%8d%8d%8d%8d%8d%8d%8s%8d", e.type, 0, e.color,
                      static_cast<int>(plines[i].size()), e.form, 0, 0, e.label.c_str(), e.subscript);
        file += record(r1, 'D', ++d, eol);
        file += record(r2, 'D', ++d, eol);
    }
    for (size_t i = 0; i < entities.size(); ++i) {
        const int pointer = entities[i].pointer_override ? entities[i].pointer_override
                                                         : static_cast<int>(2 * i + 1);
        for (const auto& line : plines[i]) {
            char text[80];
            std::snprintf(text, sizeof text, "%-64s %7d", line.c_str(), pointer);
            file += record(text, 'P', ++p, eol);
        }
    }
    char t[80];
    std::snprintf(t, sizeof t, "S%07dG%07dD%07dP%07d", s, g, d, p);
    file += record(t, 'T', 1, eol);
    return file;
}

// A reader record on a memory copy of a file, with a log in memory.  End
// runs on destruction when Begin succeeded.
class Reader {
public:
    explicit Reader(const std::string& file, bool with_log = true) : bytes_(file)
    {
        rec_ = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
        std::snprintf(rec_->file_name, sizeof rec_->file_name, "memory.igs");
        rec_->pFile = bytes_.empty() ? std::fopen("/dev/null", "rb")
                                     : fmemopen(bytes_.data(), bytes_.size(), "rb");
        if (with_log) rec_->pLogFile = open_memstream(&log_, &log_size_);
    }
    ~Reader()
    {
        if (begun_ == GK_SUCCESS) GK_IGESR_End(rec_);
        if (rec_->pFile) std::fclose(rec_->pFile);
        if (rec_->pLogFile) std::fclose(rec_->pLogFile);
        std::free(log_);
        std::free(rec_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    int begin() { return begun_ = GK_IGESR_Begin(rec_); }
    GK_IGESR_FILE* operator->() { return rec_; }
    GK_IGESR_FILE* get() { return rec_; }
    std::string log()
    {
        if (!rec_->pLogFile) return {};
        std::fflush(rec_->pLogFile);
        return std::string(log_, log_size_);
    }
    // The entity of DE pointer `pointer`, with its result.
    int entity(int pointer, GK_IGES_ENTITY** e)
    {
        GK_IGES_DE* de = nullptr;
        *e = nullptr;
        const int rc = GK_IGESR_GetDE(rec_, pointer, &de);
        if (rc != GK_SUCCESS) return rc;
        return GK_IGESR_GetEntity(rec_, de, e);
    }

private:
    std::string bytes_;
    GK_IGESR_FILE* rec_ = nullptr;
    char* log_ = nullptr;
    size_t log_size_ = 0;
    int begun_ = -1;
};

}  // namespace igestest
