// fixed.cpp - the fixed-point reciprocal table.
#include "render/fixed.h"

#include <cstdlib>

// Supplies 16.16 reciprocals and products. The table only saves divisions: FixedReciprocal divides
// when the table is absent or too short, with the same result.
int32_t* ReciprocalTable = nullptr;

int InitReciprocalTable()
{
    FreeReciprocalTable();
    ReciprocalTable = (int32_t*)malloc(sizeof(int32_t) * kReciprocalTableSize);
    if (!ReciprocalTable) return 0;
    ReciprocalTable[0] = 0;
    for (int i = 1; i < kReciprocalTableSize; ++i) ReciprocalTable[i] = 65536 / i;
    return 1;
}

void FreeReciprocalTable()
{
    free(ReciprocalTable);
    ReciprocalTable = nullptr;
}

int32_t FixedMul(int32_t a, int32_t b)
{
    // Adding 0x8000 rounds to nearest: 3 x 0x8000 is 1.5 units and gives 2.
    return (int32_t)(((int64_t)a * b + 0x8000) >> 16);
}

int32_t FixedReciprocal(int n)
{
    if (n < 0) n = -n;
    if (n == 0) return 0;
    if (ReciprocalTable && n < kReciprocalTableSize) return ReciprocalTable[n];
    return 65536 / n;
}
