#!/usr/bin/python3
"""An independent reading of a drawing description for the wireframe tests.

Reads the description (one item a line, see below) the test also writes as a
DWG, writes it as a DXF R12 file with ezdxf, reads that file back with ezdxf
and prints every visible line, arc and ellipse in world coordinates, inserts
expanded recursively by ezdxf's own block transforms:

    P colour curvature n x y z x y z ...   (points on the true curve)
    E xmin ymin zmin xmax ymax zmax         (ezdxf's bounding box)

Description lines (angles in radians, as the DWG stores them):
    layer NAME COLOUR FROZEN    (a negative colour: the layer is off)
    block NAME BX BY            (entities up to "end" form the block)
    end
    line LAYER COLOUR x0 y0 z0 x1 y1 z1
    circle LAYER COLOUR cx cy r
    arc LAYER COLOUR cx cy r a0 a1
    insert LAYER COLOUR BLOCK x y sx sy rot
    pline LAYER COLOUR CLOSED n x y bulge ...
    pline3 LAYER COLOUR CLOSED n x y z ...
    mesh LAYER COLOUR CLOSEDM CLOSEDN m n x y z ...   (m rows of n)
    trace LAYER COLOUR x0 y0 x1 y1 x2 y2 x3 y3        (the file's corner order)
    solid LAYER COLOUR x0 y0 x1 y1 x2 y2 x3 y3
    face LAYER COLOUR x0 y0 z0 ... x3 y3 z3
COLOUR 256 is by layer, 0 by block.
"""
import math
import sys

import ezdxf
from ezdxf import bbox

SAMPLES = 4000


def build(lines, out_path):
    doc = ezdxf.new("R12")
    target = doc.modelspace()
    for raw in lines:
        f = raw.split()
        if not f:
            continue
        kind, args = f[0], f[1:]
        if kind == "layer":
            colour = int(args[1])
            layer = doc.layers.add(args[0], color=abs(colour))
            if colour < 0:
                layer.off()
            if args[2] == "1":
                layer.freeze()
            continue
        if kind == "block":
            target = doc.blocks.new(name=args[0], base_point=(float(args[1]), float(args[2])))
            continue
        if kind == "end":
            target = doc.modelspace()
            continue
        attribs = {"layer": args[0], "color": int(args[1])}
        v = [float(x) for x in args[2:]] if kind != "insert" else None
        if kind == "line":
            target.add_line(v[0:3], v[3:6], dxfattribs=attribs)
        elif kind == "circle":
            target.add_circle((v[0], v[1]), v[2], dxfattribs=attribs)
        elif kind == "arc":
            target.add_arc((v[0], v[1]), v[2], math.degrees(v[3]), math.degrees(v[4]),
                           dxfattribs=attribs)
        elif kind == "insert":
            x, y, sx, sy, rot = (float(a) for a in args[3:8])
            attribs.update({"xscale": sx, "yscale": sy, "rotation": math.degrees(rot)})
            target.add_blockref(args[2], (x, y), dxfattribs=attribs)
        elif kind == "pline":
            closed, n = v[0] != 0, int(v[1])
            pts = [(v[2 + 3 * i], v[3 + 3 * i], v[4 + 3 * i]) for i in range(n)]
            target.add_polyline2d(pts, format="xyb", close=closed, dxfattribs=attribs)
        elif kind == "pline3":
            closed, n = v[0] != 0, int(v[1])
            pts = [tuple(v[2 + 3 * i:5 + 3 * i]) for i in range(n)]
            target.add_polyline3d(pts, close=closed, dxfattribs=attribs)
        elif kind == "mesh":
            m, n = int(v[2]), int(v[3])
            mesh = target.add_polymesh((m, n), dxfattribs=attribs)
            for i in range(m):
                for j in range(n):
                    k = 4 + 3 * (i * n + j)
                    mesh.set_mesh_vertex((i, j), tuple(v[k:k + 3]))
            mesh.close(v[0] != 0, v[1] != 0)
        elif kind in ("trace", "solid"):
            pts = [(v[2 * i], v[2 * i + 1]) for i in range(4)]
            (target.add_trace if kind == "trace" else target.add_solid)(pts, dxfattribs=attribs)
        elif kind == "face":
            target.add_3dface([tuple(v[3 * i:3 * i + 3]) for i in range(4)], dxfattribs=attribs)
        else:
            raise SystemExit("unknown item " + kind)
    doc.saveas(out_path)


def primitives(doc):
    layers = {layer.dxf.name: layer for layer in doc.layers}

    def hidden(e):
        layer = layers.get(e.dxf.layer)
        return layer is not None and (layer.is_frozen() or layer.is_off())

    def colour(e, block_colour):
        c = e.dxf.color
        if c == 256:
            layer = layers.get(e.dxf.layer)
            return abs(layer.color) if layer is not None else 7
        if c == 0:
            return block_colour
        return c

    def walk(entities, block_colour):
        for e in entities:
            if hidden(e):
                continue
            kind = e.dxftype()
            c = colour(e, block_colour)
            if kind in ("INSERT", "POLYLINE"):
                yield from walk(list(e.virtual_entities()), c if kind == "INSERT" else block_colour)
            else:
                yield e, c

    return list(walk(doc.modelspace(), 7))


def points(e):
    kind = e.dxftype()
    if kind == "LINE":
        return [e.dxf.start, e.dxf.end], 0.0
    if kind == "CIRCLE":
        angles = [360.0 * i / SAMPLES for i in range(SAMPLES + 1)]
        return list(e.vertices(angles)), 1.0 / e.dxf.radius
    if kind == "ARC":
        return list(e.vertices(e.angles(SAMPLES + 1))), 1.0 / e.dxf.radius
    if kind == "ELLIPSE":
        major = e.dxf.major_axis.magnitude
        minor = major * e.dxf.ratio
        curvature = max(major, minor) / min(major, minor) ** 2
        return list(e.vertices(e.params(SAMPLES + 1))), curvature
    raise SystemExit("unexpected primitive " + kind)


def outline(e):
    """Straight edges of traces, solids and 3-D faces, in ezdxf's corner order."""
    corners = list(e.wcs_vertices(close=True))
    edges = []
    for i in range(len(corners) - 1):
        if e.dxftype() == "3DFACE" and e.is_invisible_edge(i):
            continue
        if (corners[i] - corners[i + 1]).magnitude > 0:
            edges.append([corners[i], corners[i + 1]])
    return edges


def main():
    with open(sys.argv[1]) as f:
        build(f.read().splitlines(), sys.argv[2])
    doc = ezdxf.readfile(sys.argv[2])
    found = primitives(doc)
    out = []
    for e, c in found:
        if e.dxftype() in ("TRACE", "SOLID", "3DFACE"):
            pieces = [(edge, 0.0) for edge in outline(e)]
        else:
            pieces = [points(e)]
        for pts, curvature in pieces:
            flat = " ".join("%.17g %.17g %.17g" % (p[0], p[1], p[2]) for p in pts)
            out.append("P %d %.17g %d %s" % (c, curvature, len(pts), flat))
    box = bbox.extents([e for e, _ in found])
    out.append("E %.17g %.17g %.17g %.17g %.17g %.17g" % (*box.extmin, *box.extmax))
    print("\n".join(out))


if __name__ == "__main__":
    main()
