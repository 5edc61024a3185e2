#!/usr/bin/env python3
"""Reads an STL file with numpy-stl (the python3-stl package) and prints
the facet count, then per facet the normal and the three vertices as
twelve hexadecimal floats, exactly as numpy-stl holds them."""
import sys
import warnings

warnings.simplefilter("ignore")
from stl import mesh  # noqa: E402

m = mesh.Mesh.from_file(sys.argv[1], calculate_normals=False)
print(len(m.vectors))
for normal, triangle in zip(m.normals, m.vectors):
    values = list(normal) + [c for vertex in triangle for c in vertex]
    print(" ".join(float(v).hex() for v in values))
