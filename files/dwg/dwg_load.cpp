// dwg_load.cpp - the header and tables of a drawing in one call.
#include "files/dwg/dwg_load.h"

#include "files/dwg/dwg.h"
#include "files/dwg/dwg_header.h"
#include "files/dwg/dwg_tables.h"

int DwgLoadDrawing(DwgContext* context, int id)
{
    if (!context) return DWG_REFUSED;
    if (DwgHeaderLoaded(context, id) != DWG_LOADED) {
        const int result = DwgReadHeader(context, id);
        if (result != 0) return result;
    }
    // An empty table stays not read, so every call tries it again.
    for (int table = DWG_APPID; table <= DWG_VIEWPORT; ++table) {
        if (DwgTableLoaded(context, id, table) == DWG_LOADED) continue;
        const int result = DwgReadTable(context, id, table);
        if (result != 0) return result;
    }
    return 0;
}
