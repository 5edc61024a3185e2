// fixed.h - 16.16 fixed-point helpers of the raster code: the reciprocal
// table that replaces divisions when stepping along edges, and the rounded
// fixed-point product.
#pragma once

#include <cstdint>

constexpr int kReciprocalTableSize = 2400;

// Entry 0 is 0, entry i is 65536 / i truncated; null until
// InitReciprocalTable and after FreeReciprocalTable.
extern int32_t* ReciprocalTable;

// Allocates and fills the table: 1, or 0 when there is no memory.
int InitReciprocalTable();
void FreeReciprocalTable();
// (a * b + 0x8000) >> 16 in 64 bits, low 32 bits kept.
int32_t FixedMul(int32_t a, int32_t b);
// table[n] for n = |difference|; computed the same way beyond the table
// (a buffer of 2400 pixels or more), 0 for n = 0.
int32_t FixedReciprocal(int n);
