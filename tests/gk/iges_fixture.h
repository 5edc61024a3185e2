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
    // Lets a test write {{116, params}} straight into the entity list of make_file; the other
    // fields keep their defaults until set by hand or by entity_of.
    Entity(int t, std::string p) : type(t), params(std::move(p)) {}
    int type = 0;
    std::string params;
    // DE pointer written in columns 49-56 of the first directory record; 0 names no matrix.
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
    // Both steps are needed: substr stops at the end of a short text and cuts a long one, and
    // resize then adds the missing blanks.
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// Gives one 80-column record and its line ending: 72 columns of text, the section letter in column
// 73 and the sequence number right-aligned in columns 74-80. With "\n" a record is 81 bytes. A
// sequence number of more than seven digits would widen it.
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
    // Adds one token to the current line. With 60 characters in the line, a token of 5 would make
    // 65, so the 60 go out first and the token starts a new line; a token of 4 still fits. The
    // test for an empty line keeps an overlong first token from pushing out a blank line.
    auto put = [&](const std::string& t) {
        if (line.size() + t.size() > 64 && !line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        line += t;
        // Reached only when the token alone is over 64 columns: a token of 150 gives two full
        // lines and leaves 22 characters, to which the next token may be added.
        while (line.size() > 64) {
            lines.push_back(line.substr(0, 64));
            line.erase(0, 64);
        }
    };
    for (char c : params) {
        token += c;
        // The delimiter stays with its token, so the lines joined together give back the text
        // unchanged. A comma inside a Hollerith string ends a token too, which only moves a line
        // break.
        if (c == ',' || c == ';') {
            put(token);
            token.clear();
        }
    }
    // Text after the last delimiter is kept, so a parameter text without its closing semicolon
    // reaches the file as given. Empty text gives no line at all.
    if (!token.empty()) put(token);
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A G section as the peer writes it: millimetres, scale 1, its dates.
inline std::vector<std::string> standard_global()
{
    // Split by hand, since G lines do not go through p_lines: each must stay within 72 columns or
    // columns() would cut it. Each Hollerith count must match its string, as in 8Htest.igs, or the
    // parameters after it shift.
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
    // Running sequence numbers of the four sections; after the last record they are also the
    // totals that go into the T record.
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
        // Eight fields of 8 columns and the status in columns 65-72 make up the 72. Only the
        // status is cut or padded to its width; a number of more than eight characters would push
        // the later fields to the right.
        std::snprintf(r1, sizeof r1, "%8d%8d%8d%8d%8d%8d%8d%8d%s", e.type, pdata[i], 0, 0, e.level, 0,
                      e.xform, 0, columns(e.status, 8).c_str());
        // The second half of the entry: colour in columns 17-24, P line count in 25-32, form in
        // 33-40, label right-aligned in 57-64 and subscript in 65-72. A label over eight
        // characters would shift the subscript.
        std::snprintf(r2, sizeof r2, "%8d%8d%8d%8d%8d%8d%8d%8s%8d", e.type, 0, e.color,
                      static_cast<int>(plines[i].size()), e.form, 0, 0, e.label.c_str(), e.subscript);
        file += record(r1, 'D', ++d, eol);
        file += record(r2, 'D', ++d, eol);
    }
    for (size_t i = 0; i < entities.size(); ++i) {
        // Each entity takes two D records, so entity 0 has DE pointer 1 and entity 2 has 5. An
        // override of 0 means none, so a test cannot force a pointer of 0 this way.
        const int pointer = entities[i].pointer_override ? entities[i].pointer_override
                                                         : static_cast<int>(2 * i + 1);
        for (const auto& line : plines[i]) {
            char text[80];
            // Parameter text in columns 1-64, a blank in 65, the back pointer in 66-72.
            std::snprintf(text, sizeof text, "%-64s %7d", line.c_str(), pointer);
            file += record(text, 'P', ++p, eol);
        }
    }
    char t[80];
    // Four totals of eight columns each; record() pads the remaining 40 with blanks.
    std::snprintf(t, sizeof t, "S%07dG%07dD%07dP%07d", s, g, d, p);
    file += record(t, 'T', 1, eol);
    return file;
}

inline Entity entity_of(int type, std::string params, int form = 0, const char* status = "00000000")
{
    Entity e{type, std::move(params)};
    e.form = form;
    e.status = status;
    return e;
}

// Small files that read whole, one for each entity type with a reader (and
// the entries it names), for the fuzz seeds and the allocation sweep; the
// entry of `pointer` is the type's.
struct TypeFixture {
    std::string name;
    std::vector<Entity> entities;
    int pointer;
};

inline std::vector<TypeFixture> type_fixtures()
{
    const char* sub = "00010001";  // physically subordinate, hierarchy 01
    const Entity point = entity_of(116, "116,1.,2.,3.;");
    const Entity line = entity_of(110, "110,0.,0.,0.,1.,0.,0.;");
    const Entity dir = entity_of(123, "123,0.,0.,1.;");
    // Four vertices, the corners of the unit square in order round it. The edge list below names
    // them by list and number, so this entity has to come first in a fixture, at DE pointer 1.
    const Entity verts = entity_of(502, "502,4,0.,0.,0.,1.,0.,0.,1.,1.,0.,0.,1.,0.;", 1, sub);
    // Each edge is five numbers: curve, start list and index, end list and index. So 3,1,1,1,2 is
    // the curve at DE 3 from vertex 1 to vertex 2 of the list at DE 1. All four edges share the
    // one line at DE 3, which is enough for reading but is not the square's real geometry.
    const Entity edges = entity_of(504, "504,4,3,1,1,1,2,3,1,2,1,3,3,1,4,1,3,3,1,1,1,4;", 1, sub);
    // The 20 is the count of parameter curves that follow; the loop adds as many pointers to DE 3,
    // and the closing semicolon is added where the text is used.
    std::string twenty = "141,1,2,1,1,3,2,20";
    for (int i = 0; i < 20; ++i) twenty += ",3";
    // Four edge uses from the edge list at DE 5, with 2, 17, 0 and 0 parameter curves. The count
    // before each run of flag and pointer pairs must match the pairs: the 17 here goes with the 17
    // turns of the loop. Edges 3 and 4 have sense 0, as they run 4 to 3 and 1 to 4 and the loop
    // goes 3, 4, 1.
    std::string loop = "508,4,0,5,1,1,2,0,3,0,3,0,5,2,1,17";
    for (int i = 0; i < 17; ++i) loop += ",0,3";
    loop += ",0,5,3,0,0,0,5,4,0,0;";
    // A bilinear patch over the unit square: knots 0,0,1,1 both ways, four weights of 1 and four
    // corners. The types built on it name it as DE 1.
    const Entity square = entity_of(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                                         "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.;");
    // One u segment from 0 to 1 and two v segments with breakpoints 0, 0, 1, so the first v
    // segment has no length.
    std::string patch114 = "114,3,1,1,2,0.,1.,0.,0.,1.";
    // Two patches of 48 coefficients, 16 for each coordinate. The ones at 0, 17 and 36 are
    // coefficient 0 of x, 1 of y and 4 of z; the rest are zero.
    for (int j = 0; j < 2; ++j)
        for (int q = 0; q < 48; ++q) patch114 += q == 0 || q == 17 || q == 36 ? ",1." : ",0.";
    patch114 += ";";
    // The tested entity is the last of each list, so its pointer is twice the list's size less
    // one: three entities give 5, the ten of the brep give 19. Pointers inside the parameter texts
    // count the same way, so putting an entity in front of others means renumbering those texts.
    return {
        {"100_arc", {entity_of(100, "100,2.,1.,1.,3.,1.,1.,3.;")}, 1},
        {"102_composite", {line, entity_of(102, "102,2,1,1;")}, 3},
        {"104_conic", {entity_of(104, "104,1.,0.,1.,0.,0.,-4.,0.,2.,0.,0.,2.;")}, 1},
        {"106_form_63", {entity_of(106, "106,2,3,0.,0.,0.,1.,0.,0.,1.,1.,0.;", 63)}, 1},
        {"106_form_3", {entity_of(106, "106,3,2,1.,2.,3.,0.,0.,1.,4.,5.,6.,1.,0.,0.;", 3)}, 1},
        {"108_plane", {line, entity_of(108, "108,0.,0.,1.,5.,1,1.,1.,1.;")}, 3},
        {"112_spline", {entity_of(112, "112,3,1,3,2,0.,1.,3.,0.,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,"
                                       "1.,1.,0.,0.,1.,0.,1.,0.,1.,0.,0.,1.;")}, 1},
        {"114_surface_with_an_empty_v_segment", {entity_of(114, patch114)}, 1},
        {"118_ruled", {line, line, entity_of(118, "118,1,3,0,1;", 1)}, 5},
        {"120_revolution", {line, line, entity_of(120, "120,1,3,0.,3.14;")}, 5},
        {"122_tabulated", {line, entity_of(122, "122,1,1.,2.,3.;")}, 3},
        {"126_trimmed", {entity_of(126, "126,3,3,0,0,1,0,0.,0.,0.,0.,1.,1.,1.,1.,1.,1.,1.,1.,0.,0.,0.,"
                                        "0.3,0.,0.,0.6,0.3,0.,1.,1.,1.,0.25,0.75;")}, 1},
        {"128_both_repairs", {entity_of(128, "128,1,2,1,1,0,0,0,0,0,0.,0.,1.,1.,0.,0.,0.,1.,1.,"
                                             "1.,2.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,1.,0.,2.,0.,1.,2.,1.,"
                                             "0.25,0.75,0.,1.;")}, 1},
        {"130_offset_curve", {line, entity_of(130, "130,1,1,0,0,0,1.5,0.,1.5,1.,0.,0.,2.,0.,1.;")}, 3},
        {"140_offset_surface", {square, entity_of(140, "140,0.,0.,1.,2.5,1;")}, 3},
        {"141_twenty_parameter_curves", {square, line, entity_of(141, twenty + ";")}, 5},
        {"142_curve_on_surface", {square, line, entity_of(142, "142,1,1,3,3,1;")}, 5},
        {"143_bounded", {square, line, entity_of(141, "141,0,1,1,1,3,1,0;"), entity_of(143, "143,1,1,1,5;")}, 7},
        {"144_trimmed", {square, line, entity_of(142, "142,0,1,0,3,2;"), entity_of(144, "144,1,1,0,5;")}, 7},
        {"150_block", {entity_of(150, "150,1.,2.,-3.,0.,0.,10.;")}, 1},
        {"152_wedge", {entity_of(152, "152,2.,1.,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.;")}, 1},
        {"154_cylinder", {entity_of(154, "154,3.,1.,0.,0.,0.,0.,1.,0.;")}, 1},
        {"156_cone", {entity_of(156, "156,4.,2.,1.;")}, 1},
        {"158_sphere", {entity_of(158, "158,2.,1.,2.,3.;")}, 1},
        {"160_torus", {entity_of(160, "160,2.,-1.,0.,0.,0.,1.,0.,0.;")}, 1},
        {"168_ellipsoid", {entity_of(168, "168,1.,2.,3.,1.,2.,3.;")}, 1},
        {"184_assembly", {point, entity_of(124, "124,1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.;"),
                          entity_of(184, "184,2,1,1,3,0;")}, 5},
        {"190_plane", {point, dir, entity_of(190, "190,1,3;")}, 5},
        {"192_cylinder", {point, dir, entity_of(192, "192,1,3,2.;")}, 5},
        {"194_cone", {point, dir, entity_of(194, "194,1,3,2.,45.;")}, 5},
        {"196_sphere", {point, dir, entity_of(123, "123,1.,0.,0.;"), entity_of(196, "196,1,4.,3,5;", 1)}, 7},
        {"198_torus", {point, dir, entity_of(198, "198,1,3,5.,1.;")}, 5},
        {"308_named", {point, entity_of(308, "308,1,5Hframe,1,1;")}, 3},
        {"314_color", {entity_of(314, "314,100.,50.,0.,3Hred;")}, 1},
        {"402_group", {point, point, entity_of(402, "402,2,1,3;", 7)}, 5},
        {"408_instance", {point, entity_of(308, "308,0,,1,1;"), entity_of(408, "408,3,1.,2.,3.,2.;")}, 5},
        {"502_vertices", {verts}, 1},
        {"504_edges", {verts, line, edges}, 5},
        {"508_loop_with_parameter_curves", {verts, line, edges, entity_of(508, loop, 1, sub)}, 7},
        {"186_510_514_brep", {verts, line, edges, entity_of(508, "508,4,0,5,1,1,0,0,5,2,1,0,0,5,3,0,0,0,5,4,0,0;", 1, sub),
                              point, dir, entity_of(190, "190,9,11;"), entity_of(510, "510,13,1,1,7;", 1, sub),
                              entity_of(514, "514,1,15,1;", 1, sub), entity_of(186, "186,17,1,0;")}, 19},
    };
}

// A reader record on a memory copy of a file, with a log in memory.  End
// runs on destruction when Begin succeeded.
class Reader {
public:
    // The bytes are copied into the object because the memory stream reads straight from that
    // buffer. The record comes from calloc, so every field not set here starts at zero or null.
    explicit Reader(const std::string& file, bool with_log = true) : bytes_(file)
    {
        rec_ = static_cast<GK_IGESR_FILE*>(std::calloc(1, sizeof(GK_IGESR_FILE)));
        std::snprintf(rec_->file_name, sizeof rec_->file_name, "memory.igs");
        // fmemopen may refuse a size of zero, so an empty file is read from /dev/null, which gives
        // end of file at once.
        rec_->pFile = bytes_.empty() ? std::fopen("/dev/null", "rb")
                                     : fmemopen(bytes_.data(), bytes_.size(), "rb");
        if (with_log) rec_->pLogFile = open_memstream(&log_, &log_size_);
    }
    ~Reader()
    {
        // End runs while both streams are still open. The log stream is closed before its buffer
        // is freed, since closing may still write to or move that buffer, and the record goes last
        // because it holds the stream pointers.
        if (begun_ == GK_SUCCESS) GK_IGESR_End(rec_);
        if (rec_->pFile) std::fclose(rec_->pFile);
        if (rec_->pLogFile) std::fclose(rec_->pLogFile);
        std::free(log_);
        std::free(rec_);
    }
    // A copy would close the same streams and free the same record twice.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Keeps the result for the destructor as well as returning it.
    int begin() { return begun_ = GK_IGESR_Begin(rec_); }
    GK_IGESR_FILE* operator->() { return rec_; }
    GK_IGESR_FILE* get() { return rec_; }
    std::string log()
    {
        if (!rec_->pLogFile) return {};
        // open_memstream brings log_ and log_size_ up to date only on a flush or close, so reading
        // them without this could miss text.
        std::fflush(rec_->pLogFile);
        return std::string(log_, log_size_);
    }
    // The entity of DE pointer `pointer`, with its result.
    int entity(int pointer, GK_IGES_ENTITY** e)
    {
        // The result is null before anything can fail, so a caller sees null when the directory
        // entry is not found.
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
