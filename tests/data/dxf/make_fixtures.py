#!/usr/bin/python3
# Makes the DXF fixtures of tests/files/dxf_fixtures_test.cpp with the
# independent DXF library (python3-ezdxf) and the STL tool (admesh), then
# reads every fixture back with the library and writes what it holds to
# <fixture>.expect: its points, lines and the triangles of its faces and
# meshes, each number as the shortest text that reads back exactly.
#
#   /usr/bin/python3 tests/data/dxf/make_fixtures.py
import os
import subprocess
import ezdxf

here = os.path.dirname(os.path.abspath(__file__))


def entities(msp, two_thousand):
    msp.add_point((1.5, -2.25, 3.0))
    msp.add_point((1e-7, 123456.789, -0.1))
    msp.add_line((0, 0, 0), (1.1, 2.2, 3.3))
    a = (0.0, 0.0, 0.0); b = (1.0, 0.0, 0.0); c = (1.0, 1.0, 0.5); d = (0.0, 1.0, 0.25)
    msp.add_3dface([a, b, c, d], dxfattribs={"layer": "Faces1"})
    msp.add_3dface([a, b, c], dxfattribs={"layer": "Faces1"})
    msp.add_3dface([(0, 0, 2), (1, 0, 2), (1, 1, 2), (1, 1, 2)], dxfattribs={"layer": "faces2"})
    pf = msp.add_polyface()
    pf.append_face([(0, 0, 5), (1, 0, 5), (1, 1, 5), (0, 1, 5)])
    pf.append_face([(2, 0, 5), (3, 0, 5), (3, 1, 5)])
    pf.optimize()
    # An invisible edge: a negative index.
    for v in pf.vertices:
        if v.dxf.flags == 128:
            v.dxf.vtx1 = -abs(v.dxf.vtx1)
            break
    for closed in (False, True):
        pm = msp.add_polymesh(size=(3, 4))
        for i in range(3):
            for j in range(4):
                pm.set_mesh_vertex((i, j), (i * 0.5, j * 0.25 + (10 if closed else 0), i * j * 0.125))
        if closed:
            pm.close(m_close=True, n_close=True)
    # Entities the reader passes over.
    msp.add_circle((0, 0), 2)
    msp.add_text("a text 1.5")
    if two_thousand:
        msp.add_lwpolyline([(0, 0), (1, 1), (2, 0)])
    msp.add_polyline3d([(0, 0, 0), (1, 1, 1)])


def expect(path):
    doc = ezdxf.readfile(path)
    out = []
    tris = []
    def p(v):
        return " ".join(repr(float(x)) for x in v)
    for e in doc.modelspace():
        t = e.dxftype()
        if t == "POINT":
            out.append("point " + p(e.dxf.location))
        elif t == "LINE":
            out.append("line " + p(e.dxf.start) + " " + p(e.dxf.end))
        elif t == "3DFACE":
            v = [e.dxf.vtx0, e.dxf.vtx1, e.dxf.vtx2, e.dxf.vtx3]
            tris.append(p(v[0]) + " " + p(v[1]) + " " + p(v[2]))
            if max(abs(v[2][k] - v[3][k]) for k in range(3)) >= 1e-10:
                tris.append(p(v[0]) + " " + p(v[2]) + " " + p(v[3]))
        elif t == "POLYLINE" and e.is_poly_face_mesh:
            for f in e.faces():
                f = [x for x in f if x.dxf.flags != 128]
                loc = [x.dxf.location for x in f]
                tris.append(p(loc[0]) + " " + p(loc[1]) + " " + p(loc[2]))
                if len(loc) > 3:
                    tris.append(p(loc[0]) + " " + p(loc[2]) + " " + p(loc[3]))
        elif t == "POLYLINE" and e.is_polygon_mesh:
            m, n = e.dxf.m_count, e.dxf.n_count
            v = [x.dxf.location for x in e.vertices]
            def q(i, j):
                return p(v[(i % m) * n + (j % n)])
            for i in range(m - 1 + (1 if e.is_m_closed else 0)):
                for j in range(n - 1):
                    tris.append(q(i, j) + " " + q(i + 1, j) + " " + q(i + 1, j + 1))
                    tris.append(q(i, j) + " " + q(i + 1, j + 1) + " " + q(i, j + 1))
            if e.is_n_closed:
                for i in range(m - 1):
                    tris.append(q(i, n - 1) + " " + q(i + 1, n - 1) + " " + q(i + 1, 0))
                    tris.append(q(i, n - 1) + " " + q(i + 1, 0) + " " + q(i, 0))
    out += ["triangle " + t for t in tris]
    with open(path + ".expect", "w") as f:
        f.write("\n".join(sorted(out)) + "\n")


def main():
    made = []
    for version, name in (("R12", "r12.dxf"), ("R2000", "r2000.dxf")):
        doc = ezdxf.new(version)
        entities(doc.modelspace(), version != "R12")
        path = os.path.join(here, name)
        doc.saveas(path)
        made.append(path)
    # The same files with CR LF line ends.
    for name in ("r12.dxf", "r2000.dxf"):
        data = open(os.path.join(here, name), "rb").read().replace(b"\r\n", b"\n")
        path = os.path.join(here, name.replace(".dxf", "_crlf.dxf"))
        open(path, "wb").write(data.replace(b"\n", b"\r\n"))
        made.append(path)
    # The ENTITIES section alone.
    text = open(os.path.join(here, "r12.dxf")).read()
    start = text.index("ENTITIES") - len("  0\nSECTION\n  2\n")
    end = text.index("ENDSEC", text.index("ENTITIES")) + len("ENDSEC\n")
    path = os.path.join(here, "entities_only.dxf")
    open(path, "w").write(text[start:end] + "  0\nEOF\n")
    made.append(path)
    # The STL tool's DXF of a box.
    stl = os.path.join(here, "box.stl")
    c = [(0, 0, 0), (2, 0, 0), (2, 3, 0), (0, 3, 0), (0, 0, 1), (2, 0, 1), (2, 3, 1), (0, 3, 1)]
    f = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4),
         (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]
    with open(stl, "w") as s:
        s.write("solid box\n")
        for t in f:
            s.write(" facet normal 0 0 0\n  outer loop\n")
            for i in t:
                s.write("   vertex %g %g %g\n" % c[i])
            s.write("  endloop\n endfacet\n")
        s.write("endsolid box\n")
    path = os.path.join(here, "admesh_box.dxf")
    subprocess.run(["admesh", "--write-dxf=" + path, stl], check=True, stdout=subprocess.DEVNULL)
    os.remove(stl)
    made.append(path)
    for path in made:
        expect(path)


main()
