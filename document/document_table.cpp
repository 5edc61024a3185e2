// document_table.cpp - the document folder's command table.
#include "document/document_table.h"

#include "core/registry.h"
#include "document/layer.h"
#include "document/layerdlg.h"

#include <iterator>

namespace {

const COMMANDROW kDocumentCommands[] = {
    {"FreezeAll", FreezeAll, 0},
    {"ThawAll", ThawAll, 0},
    {"HideAll", HideAll, 0},
    {"ShowAll", ShowAll, 0},
    {"Hide", Hide, 0},
    {"Show", Show, 0},
    {"Freeze", Freeze, 0},
    {"Thaw", Thaw, 0},
    {"ChangeLayer", ChangeLayer, 0},
    {"SetLayer", SetLayer, 0},
    {"SortLayers", SortLayers, 0},
    {"Layer", Layer, 0},
};

}  // namespace

const FOLDERTABLE DocumentTable = {
    "document", RegisterLayerDialogs, kDocumentCommands, (int)std::size(kDocumentCommands),
    nullptr,  // no settings of its own
    nullptr,
    nullptr,  // no start-up or shutdown step
    nullptr,
    nullptr,  // nothing to do once the main window exists
};
