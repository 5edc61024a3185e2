# Small IGES files written by the peer modeller, for the IGES reader's
# tests.  Remake them from this folder with
#     occt-draw -b -f make_fixtures.tcl
# (Debian package occt-draw).  The files carry the time they were written:
# the tests list each file's dates, so a remade file needs its row there
# updated (tests/gk/igesr_peer_test.cpp).
pload MODELING DATAEXCHANGE

# A 10 x 20 x 30 box at the origin: faces (mode 0) and solid (mode 1).
box b 10 20 30
param write.iges.brep.mode 0
brepiges b box_faces.igs
param write.iges.brep.mode 1
brepiges b box_brep.igs
nurbsconvert bn b
param write.iges.brep.mode 0
brepiges bn box_nurbs.igs

# A cylinder of radius 5 and height 10 on the axis through (1, 2, 3) along
# (1, 1, 1): its circles are arcs placed by rotation matrices.
plane p 1 2 3 1 1 1
pcylinder c p 5 10
param write.iges.brep.mode 0
brepiges c cylinder_tilted.igs
param write.iges.brep.mode 1
brepiges c cylinder_tilted_brep.igs
nurbsconvert cn c
brepiges cn cylinder_nurbs_brep.igs

# A cone frustum (radii 4 and 1, height 6), a sphere (radius 5) and a torus
# (radii 6 and 2) on the same tilted axis through (1, 2, 3): analytic and
# converted to NURBS, each as faces (mode 0) and as a solid (mode 1).
pcone k p 4 1 6
psphere sp p 5
ptorus t p 6 2
foreach shape {k sp t} name {cone sphere torus} {
    nurbsconvert ${shape}n $shape
    param write.iges.brep.mode 0
    brepiges $shape ${name}_faces.igs
    brepiges ${shape}n ${name}_nurbs_faces.igs
    param write.iges.brep.mode 1
    brepiges $shape ${name}_brep.igs
    brepiges ${shape}n ${name}_nurbs_brep.igs
}

# Points alone.
vertex v1 1 2 3
vertex v2 -4 5.5 0.001
compound v1 v2 pts
brepiges pts points.igs
exit
