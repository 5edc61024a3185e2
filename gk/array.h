// array.h - array utilities: transposing a row-major matrix of elements of
// any size, in place or into another array (CV grids of surfaces are
// transposed with elements of one CV each).
#pragma once

// The column_count x row_count transpose of the row_count x column_count
// matrix pSource (element_size bytes per element) into pDestination, which
// may be pSource.  0, GK_OUT_OF_MEMORY (unreported) or GK_ILLEGAL_INPUT.
int GK_TransposeMatrix(int row_count, int column_count, int element_size, const void* pSource,
                       void* pDestination);
