// dwg_drawing.h - small drawings for the import tests: layers, application
// names, blocks and entity records written byte by byte as the format
// describes them.
#pragma once

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_entity.h"
#include "files/dwg/dwg_tables.h"
#include "support/dwg_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dwgdrawing {

namespace fx = dwgfixture;
using fx::Bytes;
inline const std::string kVersion = "AC1009";

// One entity's head: colour -1 absent (BYLAYER).
struct Head {
    int layer = 0;
    int colour = -1;
    double elevation = 0;
    std::vector<unsigned char> handle;
    std::vector<unsigned char> xdata;
};

inline std::vector<unsigned char> Rec(int type, const Head& h, int opt, const Bytes& body)
{
    int flags = 0;
    Bytes opt_head;
    if (!h.xdata.empty()) {
        flags |= 64;
        opt_head.U8(2).I16(static_cast<int>(h.xdata.size()));
        opt_head.b.insert(opt_head.b.end(), h.xdata.begin(), h.xdata.end());
    }
    if (h.colour >= 0) {
        flags |= 1;
        opt_head.U8(h.colour);
    }
    if (h.elevation != 0) {
        flags |= 4;
        opt_head.D(h.elevation);
    }
    if (!h.handle.empty()) {
        flags |= 32;
        opt_head.U8(static_cast<int>(h.handle.size()));
        opt_head.b.insert(opt_head.b.end(), h.handle.begin(), h.handle.end());
    }
    Bytes r;
    r.U8(type).U8(flags).I16(8 + static_cast<int>(opt_head.b.size() + body.b.size())).I16(h.layer).I16(opt);
    r.b.insert(r.b.end(), opt_head.b.begin(), opt_head.b.end());
    r.b.insert(r.b.end(), body.b.begin(), body.b.end());
    return r.b;
}

struct LayerSpec {
    std::string name;
    int flags;
    int colour;
};
struct BlockSpec {
    std::string name;
    std::vector<std::vector<unsigned char>> records;  // BLOCK .. ENDBLK
};

struct Drawing {
    std::vector<LayerSpec> layers{{"0", 0, 7}};
    std::vector<std::string> appids;
    std::vector<BlockSpec> blocks;
    std::vector<std::vector<unsigned char>> entities;

    std::vector<unsigned char> Bytes() const
    {
        std::vector<fx::TableBlob> tables;
        std::vector<fx::WrittenEntry> lay;
        for (size_t i = 0; i < layers.size(); ++i) {
            fx::WrittenEntry e = fx::Entry(DWG_LAYER, kVersion, static_cast<int>(i), -1);
            fx::PutName(e, layers[i].name);
            fx::PutFlags(e, layers[i].flags);
            const size_t at = e.bytes.size() - 4;
            e.bytes[at] = static_cast<unsigned char>(layers[i].colour & 0xFF);
            e.bytes[at + 1] = static_cast<unsigned char>((layers[i].colour >> 8) & 0xFF);
            lay.push_back(e);
        }
        tables.push_back(fx::Table(DWG_LAYER, lay, fx::EntryLength(DWG_LAYER, kVersion, 0)));
        if (!appids.empty()) {
            std::vector<fx::WrittenEntry> apps;
            for (size_t i = 0; i < appids.size(); ++i) {
                fx::WrittenEntry e = fx::Entry(DWG_APPID, kVersion, static_cast<int>(i), -1);
                fx::PutName(e, appids[i]);
                fx::PutFlags(e, 0);
                apps.push_back(e);
            }
            tables.push_back(fx::Table(DWG_APPID, apps, fx::EntryLength(DWG_APPID, kVersion, 0)));
        }
        std::vector<unsigned char> ents, blks;
        for (const auto& r : entities) ents.insert(ents.end(), r.begin(), r.end());
        if (!blocks.empty()) {
            std::vector<fx::WrittenEntry> entries;
            for (size_t i = 0; i < blocks.size(); ++i) {
                fx::WrittenEntry e = fx::Entry(DWG_BLOCK, kVersion, static_cast<int>(i), -1);
                fx::PutName(e, blocks[i].name);
                fx::PutFlags(e, 0);
                fx::PutBlockOffset(e, kVersion, static_cast<uint32_t>(blks.size()));
                entries.push_back(e);
                for (const auto& r : blocks[i].records) blks.insert(blks.end(), r.begin(), r.end());
            }
            tables.push_back(fx::Table(DWG_BLOCK, entries, fx::EntryLength(DWG_BLOCK, kVersion, 0)));
        }
        return fx::Drawing(kVersion, 205, tables, ents, blks);
    }
};

inline std::vector<unsigned char> Line(const Head& h, double x0, double y0, double z0, double x1, double y1,
                                       double z1)
{
    return Rec(DWG_LINE, h, 0, Bytes().P3(x0, y0, z0).P3(x1, y1, z1));
}
inline std::vector<unsigned char> Point(const Head& h, double x, double y, double z)
{
    return Rec(DWG_POINT, h, 0, Bytes().P3(x, y, z));
}
inline std::vector<unsigned char> Face(const Head& h, const double (&c)[4][3])
{
    Bytes b;
    for (const auto& p : c) b.P3(p[0], p[1], p[2]);
    return Rec(DWG_3DFACE, h, 0, b);
}
inline std::vector<unsigned char> BlockHead(const std::string& name)
{
    return Rec(DWG_BLOCK_START, Head(), 1 | 4, Bytes().P3(0, 0, 0).Text(name));
}
inline std::vector<unsigned char> BlockEnd()
{
    return Rec(DWG_ENDBLK, Head(), 0, Bytes());
}
// An INSERT of block `block` at (x, y, z), unscaled.
inline std::vector<unsigned char> Insert(const Head& h, int block, double x, double y, double z)
{
    Bytes b;
    b.I16(block).D(x).D(y).D(1).D(1).D(0).D(1).P3(0, 0, 1);
    Head hh = h;
    hh.elevation = z;
    return Rec(DWG_INSERT, hh, 1 | 2 | 4 | 8 | 256, b);
}

// A drawing for solids: layers "0" and the frozen "AME_FRZ" (index 1),
// the application "AME_SOL", the blocks "AME_NIL" (index 0) and "*U1".
inline Drawing SolidDrawing()
{
    Drawing d;
    d.layers = {{"0", 0, 7}, {"AME_FRZ", 1, 3}};
    d.appids = {"AME_SOL"};
    d.blocks.push_back({"AME_NIL", {BlockHead("AME_NIL"), BlockEnd()}});
    d.blocks.push_back({"*U1", {BlockHead("*U1"), BlockEnd()}});
    return d;
}
// A handle of one or two bytes as the entity head and the Boolean items
// carry it.
inline std::vector<unsigned char> HandleBytes(int handle)
{
    if (handle < 256) return {static_cast<unsigned char>(handle)};
    return {static_cast<unsigned char>(handle >> 8), static_cast<unsigned char>(handle & 0xFF)};
}
// A solid primitive's insert at (x, y, z): frozen (layer "AME_FRZ", block
// "AME_NIL") with the handle, or on layer "0" through "*U1" without one
// (handle 0).
inline std::vector<unsigned char> Solid(int type, const fx::AmeItems& items, int handle, double x = 0, double y = 0,
                                        double z = 0)
{
    Head h;
    h.xdata = fx::AmeSolData(0, type, items);
    if (handle) {
        h.layer = 1;
        h.handle = HandleBytes(handle);
    }
    return Insert(h, handle ? 0 : 1, x, y, z);
}
inline std::vector<unsigned char> Box(double dx, double dy, double dz, int handle, double x = 0, double y = 0,
                                      double z = 0)
{
    return Solid(0, fx::AmeItems().Point(dx, dy, dz), handle, x, y, z);
}
// A cylinder of radius r and height h (its base on the insertion point).
inline std::vector<unsigned char> Cylinder(double r, double h, int handle, double x = 0, double y = 0,
                                           double z = 0)
{
    return Solid(2, fx::AmeItems().Point(r, r, h), handle, x, y, z);
}
// A Boolean of two frozen handles: the drawing's operation code (0
// difference, 1 intersection, 2 union), on layer "0" unless it has a
// handle of its own, inserted at (x, y, z).
inline std::vector<unsigned char> Boolean(int code, int first, int second, int handle = 0, double x = 0,
                                          double y = 0, double z = 0)
{
    unsigned char h0[8] = {0}, h1[8] = {0};
    h0[7] = static_cast<unsigned char>(first & 0xFF), h0[6] = static_cast<unsigned char>(first >> 8);
    h1[7] = static_cast<unsigned char>(second & 0xFF), h1[6] = static_cast<unsigned char>(second >> 8);
    return Solid(7, fx::AmeItems().Short(code).Handle(h0).Handle(h1), handle, x, y, z);
}

}  // namespace dwgdrawing
