// gi_bez.h - bez: one Bezier span from picked points.
#pragma once

// Handler: 1 done, 0 cancelled or failed.
int bez();
