#!/usr/bin/python3
"""Writes tests/data/dwg/gk_dwg_oracle.txt: one drawing described line by
line, and every record its conversion must deliver, worked out by ezdxf.

The drawing is written as DXF R12 by ezdxf and read back; every INSERT is
decomposed by composing ezdxf's own insert matrices, and every entity is
moved into world coordinates by ezdxf's transforms (circles and arcs as
ellipses, SOLID and TRACE corners in ezdxf's outline order).  The test
(tests/dwg/gk_dwg_test.cpp, GkDwgOracle) writes the same drawing as DWG with
the fixture writer, converts it, and compares every record with these.

ezdxf normalizes the extrusion before its arbitrary-axis test, so only unit
extrusions away from the 1/64 limit are used here; those rows are by hand
in the test.  Colours follow the converter's rule (BYLAYER: the entity's
layer; BYBLOCK: the layer of the INSERT that brought the block in, 7 at
the top) with the layer colours ezdxf read back.  Run with the Debian
python3-ezdxf:
    /usr/bin/python3 tests/dwg/gk_dwg_oracle.py
"""
import math
import os
import random
import tempfile

import ezdxf
from ezdxf.math import ConstructionEllipse, Vec3

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "dwg", "gk_dwg_oracle.txt")

LAYERS = [("0", 7), ("RED", 1), ("GREEN", 3), ("BLUE", 5), ("CYAN", 4)]


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


random.seed(150)


def rnd(a, b):
    return round(random.uniform(a, b), 6)


def extrusion():
    # Unit extrusions away from the arbitrary-axis limit.
    choices = [(0, 0, 1), (0, 0, -1), unit((0.6, 0, -0.8)), unit((1, 2, 3)), unit((-0.3, 0.5, 0.2)),
               (0, 1, 0), (1, 0, 0)]
    return random.choice(choices)


def simple_entities(count, layer_pool):
    out = []
    for i in range(count):
        kind = ["line", "circle", "arc", "solid", "trace", "triangle"][i % 6]
        layer = random.choice(layer_pool)
        colour = random.choice([256, 0, 0, 1, 2, 6])
        if kind == "line":
            out.append(("line", layer, colour, tuple(rnd(-5, 5) for _ in range(3)),
                        tuple(rnd(-5, 5) for _ in range(3))))
        elif kind == "circle":
            out.append(("circle", layer, colour, (rnd(-5, 5), rnd(-5, 5)), rnd(-2, 2), rnd(0.5, 3), extrusion()))
        elif kind == "arc":
            a0 = rnd(0, 360)
            a1 = rnd(0, 360)
            out.append(("arc", layer, colour, (rnd(-5, 5), rnd(-5, 5)), rnd(-2, 2), rnd(0.5, 3), a0, a1,
                        extrusion()))
        else:
            # A SOLID's corners 0, 1, 3, 2 go round: make them a convex outline.
            c = [(-1 + rnd(0, 0.5), -1), (1, -1 + rnd(0, 0.5)), (-1, 1 - rnd(0, 0.5)), (1 - rnd(0, 0.5), 1)]
            s = rnd(0.5, 3)
            dx, dy = rnd(-4, 4), rnd(-4, 4)
            c = [(s * x + dx, s * y + dy) for x, y in c]
            if kind == "triangle":
                c[3] = c[2]
            out.append(("trace" if kind == "trace" else "solid", layer, colour, c, rnd(-2, 2), extrusion()))
    return out


def describe():
    """Blocks (name, base, entities) and the top entities."""
    names = [n for n, _ in LAYERS]
    blocks = []
    # LEAF: simple entities of every kind.
    blocks.append(("LEAF", (1, 2, 0.5), simple_entities(12, names)))
    # MID: LEAF turned, scaled unequally and negatively, with extrusions; own entities too.
    mid = simple_entities(6, names)
    mid.insert(2, ("insert", "GREEN", 256, "LEAF", (3, -1), 0.5, (2, -1, 0.5), 30, (0, 0, 1)))
    mid.append(("insert", "BLUE", 256, "LEAF", (-2, 4), -1, (-1.5, 1.5, 2), 200, unit((0.6, 0, -0.8))))
    blocks.append(("MID", (0, -1, 0), mid))
    # TOP: MID inside an extruded insert, LEAF directly.
    top = [("insert", "RED", 256, "MID", (1, 1), 2, (1, 2, -1), 45, unit((1, 2, 3))),
           ("insert", "0", 256, "LEAF", (0, 0), 0, (3, 3, 3), 0, (0, 0, -1))]
    top += simple_entities(3, names)
    blocks.append(("TOP", (2, 0, 1), top))
    entities = simple_entities(6, names)
    entities += [("insert", "CYAN", 256, "TOP", (10, 20), 3, (1, -1, 1), 120, (0, 0, 1)),
                 ("insert", "GREEN", 256, "MID", (-5, 5), 0, (0.5, 0.25, 4), -60, unit((-0.3, 0.5, 0.2))),
                 ("insert", "0", 256, "LEAF", (7, -3), 1, (-2, -2, 1), 10, (0, 1, 0))]
    return blocks, entities


def add(layout, e):
    kind = e[0]
    if kind == "line":
        _, layer, colour, a, b = e
        layout.add_line(a, b, dxfattribs={"layer": layer, "color": colour})
    elif kind == "circle":
        _, layer, colour, c, elev, r, ext = e
        layout.add_circle((c[0], c[1], elev), r, dxfattribs={"layer": layer, "color": colour, "extrusion": ext})
    elif kind == "arc":
        _, layer, colour, c, elev, r, a0, a1, ext = e
        layout.add_arc((c[0], c[1], elev), r, a0, a1,
                       dxfattribs={"layer": layer, "color": colour, "extrusion": ext})
    elif kind in ("solid", "trace"):
        _, layer, colour, c, elev, ext = e
        pts = [(x, y, elev) for x, y in c]
        attribs = {"layer": layer, "color": colour, "extrusion": ext}
        if kind == "solid":
            layout.add_solid(pts, dxfattribs=attribs)
        else:
            layout.add_trace(pts, dxfattribs=attribs)
    elif kind == "insert":
        _, layer, colour, block, at, elev, scale, rot, ext = e
        layout.add_blockref(block, (at[0], at[1], elev), dxfattribs={
            "layer": layer, "color": colour, "xscale": scale[0], "yscale": scale[1], "zscale": scale[2],
            "rotation": rot, "extrusion": ext})


def fmt(*values):
    out = []
    for v in values:
        if isinstance(v, (tuple, list, Vec3)):
            out.extend("%.17g" % c for c in v)
        elif isinstance(v, float):
            out.append("%.17g" % v)
        else:
            out.append(str(v))
    return " ".join(out)


def description_lines(blocks, entities):
    lines = ["layers %d" % len(LAYERS)]
    for name, colour in LAYERS:
        lines.append("layer %s %d" % (name, colour))
    block_index = {name: i for i, (name, _, _) in enumerate(blocks)}
    layer_index = {name: i for i, (name, _) in enumerate(LAYERS)}

    def entity_line(e):
        kind, layer, colour = e[0], layer_index[e[1]], e[2]
        if kind == "line":
            return fmt("line", layer, colour, e[3], e[4])
        if kind == "circle":
            return fmt("circle", layer, colour, e[3], e[4], e[5], e[6])
        if kind == "arc":
            return fmt("arc", layer, colour, e[3], e[4], e[5], e[6], e[7], e[8])
        if kind in ("solid", "trace"):
            return fmt(kind, layer, colour, [v for p in e[3] for v in p], e[4], e[5])
        return fmt("insert", layer, colour, block_index[e[3]], e[4], e[5], e[6], e[7], e[8])

    for name, base, ents in blocks:
        lines.append(fmt("block", name, base))
        lines += [entity_line(e) for e in ents]
        lines.append("endblk")
    lines.append("entities")
    lines += [entity_line(e) for e in entities]
    lines.append("end")
    return lines


def expected_lines(doc):
    layer_colour = {layer.dxf.name: abs(layer.dxf.color) for layer in doc.layers}
    out = []

    def colour_of(e, insert_layer):
        c = e.dxf.color
        if c == 256:
            return layer_colour[e.dxf.layer]
        if c == 0:
            return layer_colour[insert_layer] if insert_layer is not None else 7
        return c

    def walk(entity_iter, m, insert_layer):
        for e in entity_iter:
            t = e.dxftype()
            if t == "INSERT":
                inner = e.matrix44() * m if m is not None else e.matrix44()
                out.append("expect begin")
                walk(list(e.block()), inner, e.dxf.layer)
                out.append("expect end")
                continue
            colour = colour_of(e, insert_layer)
            if t == "LINE":
                a, b = Vec3(e.dxf.start), Vec3(e.dxf.end)
                if m is not None:
                    a, b = m.transform(a), m.transform(b)
                out.append(fmt("expect line", colour, a, b))
            elif t in ("CIRCLE", "ARC"):
                full = 1 if t == "CIRCLE" else 0
                ell = ConstructionEllipse.from_arc(
                    center=e.dxf.center, radius=e.dxf.radius, extrusion=e.dxf.extrusion,
                    start_angle=0 if full else e.dxf.start_angle, end_angle=360 if full else e.dxf.end_angle)
                if m is not None:
                    ell.transform(m)
                out.append(fmt("expect ellipse", colour, full, ell.center, ell.major_axis, ell.minor_axis,
                               ell.start_point, ell.end_point, ell.extrusion, float(ell.start_param),
                               float(ell.end_param)))
            elif t in ("SOLID", "TRACE"):
                s = e.copy()
                if m is not None:
                    s.transform(m)
                v = s.wcs_vertices()
                out.append(fmt("expect corners", colour, len(v), [c for p in v for c in p]))
            else:
                raise ValueError(t)

    walk(list(doc.modelspace()), None, None)
    return out


def main():
    blocks, entities = describe()
    doc = ezdxf.new("R12")
    for name, colour in LAYERS[1:]:
        doc.layers.new(name, dxfattribs={"color": colour})
    for name, base, ents in blocks:
        b = doc.blocks.new(name, base_point=base)
        for e in ents:
            add(b, e)
    for e in entities:
        add(doc.modelspace(), e)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "oracle.dxf")
        doc.saveas(path)
        back = ezdxf.readfile(path)
    lines = ["# Made by tests/dwg/gk_dwg_oracle.py from ezdxf %s; do not edit." % ezdxf.__version__]
    lines += description_lines(blocks, entities)
    lines += expected_lines(back)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
