// printflag.h - the flag raised while a view is drawn for a printer or a
// metafile.  The classes' transformed drawing then keeps the pen and brush
// the caller selected (printed objects are black whatever their state) and
// draws an object where it is when given no map.
#pragma once

extern int PrintingFlag;
