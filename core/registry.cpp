// registry.cpp - registration of a folder's command rows.
#include "core/registry.h"

void RegisterCommandRows(const COMMANDROW* rows, int count)
{
    for (int i = 0; i < count; ++i)
        if (rows[i].transparent)
            RegisterTransparentCommand(rows[i].name, rows[i].handler);
        else
            RegisterCommand(rows[i].name, rows[i].handler);
}
