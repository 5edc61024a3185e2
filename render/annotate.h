// annotate.h - annotations for illustrations: point objects carrying a
// text shown in a black dot ("BrAnnotateDot") or an arrow vector
// ("BrAnnotateArrow"), and the edge parameter test command.
#pragma once

struct HEADER;

// 0 for any object but a point carrying one of the attributes; 1 for a dot
// (it wins when both are there), 2 for an arrow.
int GetAnnotationKind(HEADER* h);
// Document objects whose kind is not 0, hidden ones included.
int CountAnnotations();

// 1 when an annotation was added, 0 when cancelled (or out of memory).
int AnnotateDot();
int AnnotateArrow();
int AnnotateArrowhead();
// Slides a point along a trimmed edge and prints the matching parameter of
// its parameter curve ("Pedge t = %g\n") per redraw; 1 when a point was given.
int kvtest();
