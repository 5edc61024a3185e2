// filecmds.cpp - the file commands and their helpers.
#include "files/filecmds.h"

#include "core/command.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/parse.h"
#include "core/remembered.h"
#include "core/undo.h"
#include "document/kvfile.h"
#include "document/layer.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/3dsfile.h"
#include "files/aifile.h"
#include "files/dwgimport.h"
#include "files/dxffile.h"
#include "files/exportcount.h"
#include "files/igesfile.h"
#include "files/filepath.h"
#include "files/importstage.h"
#include "files/modelfile.h"
#include "files/objfile.h"
#include "files/rawfile.h"
#include "files/scenefile.h"
#include "files/stlfile.h"
#include "files/recent.h"
#include "kv/object/base/kv_ob.h"
#include "view/named.h"
#include "view/navcmds.h"
#include "view/select.h"
#include "view/viewport.h"

#include "platform/sysfile.h"
#include "platform/win.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Runs the file commands: each gets a path from the command line or a dialog, picks a reader or
// writer by file type, and updates the document's name and changed flag once the work succeeded.
// Open fills a stage first, then calls EmptyDocument and commits the stage, so every failure has
// to come before that call. Merge reads into the live document and lets MergeLayers fold the
// layers the reader appended. Save, SaveAs and Export all write through SaveThroughTemporaryFile.
// ModelFileName decides whether Save asks for a name, and DocumentModified whether New and Open
// ask before they discard.
int OpenFilterIndex = 1;
int MergeFilterIndex = 1;
int SaveAsFilterIndex = 1;
int ExportFilterIndex = 1;

namespace {

const RememberedAnswers kFilterIndexRemembered(OpenFilterIndex, MergeFilterIndex, SaveAsFilterIndex,
                                               ExportFilterIndex);

// Every path buffer here has this size, the terminating zero included, so the messages give one
// character less as the limit.
constexpr int kNameField = FilePathField;
constexpr int kStlFileType = 11;  // GetFileType's code of ".stl"

// A file dialog closed without a name: said, since nothing else shows it.
int DialogCancelled()
{
    ConsolePrintf("The file dialog was cancelled.\n");
    return 0;
}
constexpr char kProduct[] = "Brontivane";
constexpr char kBuildLabel[] = "1.0";

// Filters: pairs of description and pattern, then an empty pair.
const char kOpenFilters[] =
    "Bront 3D Models\0*.3DM\0Iges Files\0*.igs\0AutoCAD R12 DWG\0*.DWG\0AutoCAD DXF "
    "Files\0*.DXF\0"
    "3D Studio Files\0*.3ds\0Adobe Illustrator\0*.ai\0Raw Triangle Files\0*.raw\0Corvanta "
    "Scenes\0*.scn\0"
    "Corvanta Objects\0*.3do\0Kv Files\0*.kv\0All "
    "Files\0*.3dm;*.igs;*.dwg;*.dxf;*.3ds;*.ai;*.raw;*.scn;*.3do;*.kv\0";
// The order of these pairs is tied to kSaveExtensions: the dialog's 1-based filter index minus one
// picks the extension, so a pair added here needs its entry at the same place there.
const char kSaveFilters[] =
    "Bront 3D Models\0*.3DM\0Iges Files\0*.igs\0Wavefront obj\0*.obj\0AutoCAD DXF "
    "Files\0*.DXF\0"
    "3D Studio Files\0*.3ds\0Raw Triangle Files\0*.raw\0STL Files\0*.stl\0KV Files\0*.kv\0";
const char kModelFilter[] = "Bront 3D Models\0*.3DM\0";
// Appended for SaveAs filters 1 to 8 to a name typed without extension.
const char* const kSaveExtensions[] = {".3dm", ".igs", ".obj", ".dxf",
                                       ".3ds", ".raw", ".stl", ".kv"};

// The extension of a path: from the last dot of its last part, or "".
std::string Extension(const char* path)
{
    if (!path) return "";
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    // The search starts after the last slash, so a dot in a folder name does not count:
    // "/a.b/part" has no extension, while "/a/part.old.igs" gives ".igs".
    const char* dot = strrchr(base, '.');
    return dot ? std::string(dot) : std::string();
}

bool IsUntitled()
{
    // Nine characters cover the word and its dot, so "Untitled.3dm" matches but a name with a
    // folder in front does not. SaveCommand asks for a name when this holds.
    return SamePrefixIgnoringCase(ModelFileName, "Untitled.", 9);
}

// The next item of the command line, a string in double quotes or one
// word: 1 with it in name, 0 when the line holds nothing more (an Enter
// that stands for "no name" is taken), -1 (with a message) for a name
// longer than the field, which is never cut to another file's name.
int NameFromLine(char* name, size_t size)
{
    name[0] = 0;
    // Without a command line the answer is "no name", which sends the caller to its dialog.
    if (!CommandBuffer) return 0;
    const char* rest = SkipBlanks(CommandBuffer);
    if (!*rest) return 0;
    if ((unsigned char)*rest == EnterByte) {
        GetNextWord(name, size);
        // The word just read was only the Enter. It is wiped because callers hand this same buffer
        // to the dialog as the name to start with.
        name[0] = 0;
        return 0;
    }
    if (!GetNextString(name, size)) {
        name[0] = 0;
        ConsolePrintf("File Error - A file name can hold at most %d characters\n", (int)size - 1);
        return -1;
    }
    // An item that reads as empty text counts as no name too, so the dialog opens.
    return name[0] != 0;
}

// The full path of a name, or false with a message.
bool FullPath(const char* name, char* path)
{
    if (FullPathName(name, path)) return true;
    ConsolePrintf("File Error - No full path of %s fits in %d characters\n", name,
                  kNameField - 1);
    return false;
}

OPENFILENAME Dialog(const char* title, const char* filters, int index, char* file, DWORD flags,
                    const char* defext)
{
    // Zeroing leaves the fields not set below null, among them the initial folder, which
    // SaveAsOrExport fills in itself when it asks again.
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = MainWindow;
    o.lpstrFilter = filters;
    o.nFilterIndex = (DWORD)index;
    // The buffer works both ways: its text is the name first shown, and the chosen path comes back
    // in it. It must hold a terminated string and have room for kNameField characters.
    o.lpstrFile = file;
    o.nMaxFile = kNameField;
    o.lpstrTitle = title;
    o.Flags = flags;
    o.lpstrDefExt = defext;
    return o;
}

int ReadByType(int type, const char* path, int merging)
{
    // Only the model reader is told about merging by argument; for the others MergeCommand sets
    // MergingFile around the call. The -1 for an unreadable type stays distinct from a reader's 0,
    // because the two get different messages.
    switch (type) {
    case 0: return ReadModelFile(path, merging);
    case 1: return ReadIgesFile(path);
    case 2: return ReadDwgFile(path);
    case 8: return ReadKvFile(path);
    case 3: return ReadDxfFile(path);
    case 4: return Read3dsFile(path);
    case 5: return ReadRawFile(path);
    case 6: return ReadOldScene(path);
    case 7: return ReadOldObjectFile(path);
    case 9: return ReadAiFile(path);
    default: return -1;
    }
}

// The staged reader of an exchange format, or null.
STAGEREADER StageReaderOfType(int type)
{
    // Null does not mean the type cannot be opened: OpenCommand handles the model type 0 and the
    // KV type 8 itself, as their stages have other forms.
    switch (type) {
    case 1: return StageIgesFile;
    case 2: return StageDwgFile;
    case 3: return StageDxfFile;
    case 4: return Stage3dsFile;
    case 5: return StageRawFile;
    case 6: return StageOldSceneFile;
    case 7: return StageOldObjectFile;
    case 9: return StageAiFile;
    default: return nullptr;
    }
}

FILEWRITER WriterOfType(int type)
{
    // Types 2, 6, 7 and 9 can be read but not written, so they end at the null like an unknown
    // extension.
    switch (type) {
    case 0: return WriteModelFile;
    case 1: return WriteIgesFile;
    case 8: return WriteKvFile;
    case 3: return WriteDxfFile;
    case 4: return Write3dsFile;
    case 5: return WriteRawFile;
    case 10: return WriteObjFile;
    case 11: return WriteStlFile;
    default: return nullptr;
    }
}

// Open's and New's first step: the question when the document changed.
// false when the command is to end.
bool SaveChangesStep()
{
    if (!DocumentModified) return true;
    const int answer = QuerySaveChanges();
    if (answer == IDCANCEL) return false;
    // A Yes counts only when the save succeeded. Cancelling the save dialog or failing to write
    // ends the command with the document still there.
    if (answer == IDYES) return SaveCommand() == 1;
    return true;
}

void SetModelFileName(const char* name)
{
    snprintf(ModelFileName, sizeof ModelFileName, "%s", name);
    // The caption and the recent list are both taken from ModelFileName, so the name has to be set
    // first.
    UpdateTitleBar();
}

}  // namespace

// ------------------------------------------------------------ helpers

int GetFileType(const char* path)
{
    // The position in this table is the type code used by the switches above and by the export
    // counts, so new extensions go at the end; one inserted in the middle would shift the codes
    // after it.
    static const char* const exts[] = {".3dm", ".igs", ".dwg", ".dxf", ".3ds", ".raw",
                                       ".scn", ".3do", ".kv",  ".ai",  ".obj", ".stl"};
    const std::string ext = Extension(path);
    for (int i = 0; i < (int)(sizeof exts / sizeof exts[0]); ++i)
        if (SameTextIgnoringCase(ext.c_str(), exts[i])) return i;
    return -1;
}

int HasExtension(const char* path, const char* ext)
{
    const std::string e = Extension(path);
    // The +1 steps over the dot, which ext is given without. The test for empty comes first, since
    // there would be no dot to step over.
    return !e.empty() && ext && SameTextIgnoringCase(e.c_str() + 1, ext);
}

int IsFullPath(const char* path)
{
    return path && path[0] == '/';
}

int CountSelectedObjects()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) n += (h->flags & kHeaderSelected) != 0;
    return n;
}

namespace {

bool HasParts(KV_OB* ob)
{
    // The class is read without a null test, so the caller checks first, as WalkParts does.
    switch (kv_type(ob)) {
    case KV_CURVE_ID:
    case KV_BOUNDARY_ID:
    case KV_FACE_ID:
    case KV_SHELL_ID:
    case KV_TEDGE_ID: return true;
    default: return false;
    }
}

// Components depth first; visit answers true to stop.
bool WalkParts(KV_OB* ob, const std::function<bool(KV_OB*)>& visit)
{
    if (!ob || !HasParts(ob)) return false;
    const int n = kv_num_components(ob);
    for (int i = 0; i < n; ++i) {
        KV_OB* c = kv_get_component(ob, i);
        if (!c) continue;
        // A part is visited before its own components, and a true answer ends the walk at every
        // level. A part reached through two parents is visited twice. Both searches below rely on
        // this one order, which makes their indexes agree.
        if (visit(c) || WalkParts(c, visit)) return true;
    }
    return false;
}

}  // namespace

int FindSubObjectIndex(KV_OB* ob, KV_OB* part)
{
    if (!ob || !part) return -1;
    const int type = kv_type(part);
    int count = 0;
    const bool found = WalkParts(ob, [&](KV_OB* c) {
        // The match is tested before counting, so the part itself is not counted: with two edges
        // ahead of it, an edge gets index 2. FindNthSubObject with the same class and 2 returns
        // that edge. The object the walk starts from is not visited.
        if (c == part) return true;
        if (kv_type(c) == type) ++count;
        return false;
    });
    return found ? count : -1;
}

KV_OB* FindNthSubObject(KV_OB* ob, int type, int n)
{
    KV_OB* hit = nullptr;
    int count = 0;
    WalkParts(ob, [&](KV_OB* c) {
        if (kv_type(c) != type) return false;
        // The count is compared before it grows, so n = 0 means the first part of the class. A
        // negative n matches nothing and the result stays null.
        if (count++ == n) hit = c;
        return hit != nullptr;
    });
    return hit;
}

int QuerySaveChanges()
{
    if (!FirstHeader) return IDNO;
    std::string text =
        std::string(ModelFileName) + "\nThis model has changed.\nSave current changes?";
    return MessageBox(MainWindow, text.c_str(), kProduct, MB_YESNOCANCEL | MB_ICONQUESTION);
}

void UpdateTitleBar()
{
    std::string caption = std::string(kProduct) + " " + kBuildLabel + " - " + ModelFileName;
    if (caption.size() > 999) caption.resize(999);  // the caption's buffer of 1000
    if (MainWindow) SetWindowText(MainWindow, caption.c_str());
    // This runs even before there is a main window, and for untitled names as well.
    AddRecentFile(ModelFileName);
}

void MergeLayers(int l0)
{
    const int count = LayerCount();
    // When the count is still l0 the reader added no layer and the table stays as it is.
    if (l0 < 0 || count <= l0) return;
    LIST merged;
    InitList(&merged, (int)sizeof(LAYER), 20);
    std::vector<int> map((size_t)count);
    for (int i = 0; i < count; ++i) {
        const LAYER* l = GetLayer(i);
        int to = -1;
        // Only added layers are folded, and only into the first l0. Those are copied in order and
        // keep their indexes, so k is valid in the new table. With "Default" and "Walls" present
        // (l0 = 2) and "walls" and "Roof" added, the map becomes 0, 1, 1, 2. Two added layers of
        // the same name both stay.
        for (int k = 0; k < l0 && i >= l0 && to < 0; ++k)
            if (SameTextIgnoringCase(GetLayer(k)->name, l->name)) to = k;
        if (to < 0) {
            if (!AddListItem(&merged, l)) {
                FreeList(&merged);
                return;  // without memory the table stays as the reader left it
            }
            to = merged.count - 1;
        }
        map[(size_t)i] = to;
    }
    // Objects change only once the whole map exists, so the early return above leaves their
    // indexes matching the old table. An index outside the old table is kept.
    auto remap = [&](HEADER* h) {
        if (h->layer >= 0 && h->layer < count) h->layer = map[(size_t)h->layer];
    };
    for (HEADER* h = FirstHeader; h; h = h->next) remap(h);
    // Objects held for undo carry layer indexes too; left alone, they would come back pointing at
    // the wrong layer.
    for (HEADER* h = UndoHeader; h; h = h->next) remap(h);
    FreeList(&LayerList);
    // The new list passes to LayerList here, so merged must not be freed afterwards.
    LayerList = merged;
    if (CurrentLayer >= 0 && CurrentLayer < count) CurrentLayer = map[(size_t)CurrentLayer];
}

void EmptyDocument()
{
    DocumentModified = 0;
    ClearUndoList();
    ClearRedoList();
    // A large document's kernel objects are freed later, when the program
    // waits for input.
    FreeAllObjectsLater();
    DestroyAllViewports();
    FreeList(&LayerList);
    // The document now has no layer and no viewport. The caller has to supply both, as NewCommand
    // does with "Default" and the default viewports.
    CurrentLayer = 0;
    FreeNamedLists();
    InitNamedLists();
    // These three boxes only report a list that should be empty by now; the function does not stop
    // or undo anything.
    if (UndoHeader) MessageBox(MainWindow, "Error - UndoHeader != NULL", nullptr, MB_OK);
    if (FirstHeader) MessageBox(MainWindow, "Error - FirstHeader != NULL", nullptr, MB_OK);
    if (FirstViewport) MessageBox(MainWindow, "Error - FirstViewport != NULL", nullptr, MB_OK);
}

int SaveThroughTemporaryFile(const char* path, FILEWRITER writer, int flag)
{
    if (!path || !*path || !writer) return 0;
    // Through a link the file it names is replaced, and the link stays.
    const std::string target = plat::WriteTarget(plat::SystemFileName(path));
    // The temporary file goes into the target's own folder because a rename cannot cross file
    // systems. "part.3dm" gives ".", "/part.3dm" gives "/", and "/a/part.3dm" gives "/a".
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : target.substr(0, slash);
    std::string temp = folder + "/.bront-save-XXXXXX";
    // mkstemp fills in the X's in temp and creates the file, so from here on each failure has to
    // remove it.
    const int fd = mkstemp(temp.data());
    std::string temp_name;
    // Two forms of the name are in use: the writer gets temp_name, while the system calls here
    // keep using temp.
    if (fd < 0 || !plat::ProgramFileName(temp, &temp_name)) {
        const int err = fd < 0 ? errno : EILSEQ;
        if (fd >= 0) close(fd), unlink(temp.c_str());
        ConsolePrintf("File Error - Unable to write %s: %s\n", path, strerror(err));
        return 0;
    }
    // The new file gets the old one's permissions, else the usual ones.
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        // The mask keeps the permission bits and drops the file type that st_mode also carries.
        fchmod(fd, st.st_mode & 07777);
    } else {
        // The umask can be read only by setting it, so it is set to 0 and put straight back.
        // mkstemp makes a file for its owner alone; with a mask of 022 this widens it to 0644.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    // The writer is given only the temporary name; this holds the real one for the length of the
    // call. It points to the caller's string, so it is cleared whatever the writer answers.
    SavingFileName = path;
    const int written = writer(temp_name.c_str(), flag);
    SavingFileName = nullptr;
    // On the disk before it takes the old file's place, so a crash leaves
    // one whole file or the other.
    int err = 0;
    // fd is still open on the file the writer filled by name. The sync covers only what has
    // reached the system, so a writer must flush its own buffers before it returns 1.
    if (written == 1 && fsync(fd) != 0) err = errno;
    close(fd);
    // The rename swaps the file in one step, and only after a complete write and sync. Until then
    // the old file has not been touched.
    if (written == 1 && !err && rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (written == 1 && !err) {
        plat::SyncFolder(folder);
        return 1;
    }
    unlink(temp.c_str());
    // With written at 1 the sync or the rename failed and err holds the system's reason. Otherwise
    // the writer gave up, and there is no such reason to print.
    if (written == 1)
        ConsolePrintf("File Error - Unable to write %s: %s\n", path, strerror(err));
    else
        ConsolePrintf("File Error - %s was not saved\n", path);
    return 0;
}

// ------------------------------------------------------------ commands

int NewCommand()
{
    if (!SaveChangesStep()) return 0;
    EmptyDocument();
    SetModelFileName("Untitled.3dm");
    // EmptyDocument left CurrentLayer at 0 with no layers, so this gives that index a layer.
    NewLayer("Default");
    CreateDefaultViewports();
    return 1;
}

int OpenCommand()
{
    if (!SaveChangesStep()) return 0;
    char name[kNameField];
    const int given = NameFromLine(name, sizeof name);
    if (given < 0) return 0;
    if (!given) {
        OPENFILENAME o = Dialog("Open Scene", kOpenFilters, OpenFilterIndex, name,
                                OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, "3DM");
        if (!GetOpenFileName(&o)) return DialogCancelled();
        OpenFilterIndex = (int)o.nFilterIndex;
    }
    char path[kNameField];
    if (!FullPath(name, path)) return 0;
    // A name from the command line has not been through the dialog's check that the file exists.
    if (!FileExists(path)) {
        ConsolePrintf("File Error - Invalid filename in OpenFile - Aborting Open\n");
        return 0;
    }
    const int type = GetFileType(path);
    // Read whole before anything of the old document goes.
    MODELSTAGE* stage = nullptr;
    HEADER** kvheaders = nullptr;
    int kvcount = 0;
    IMPORTSTAGE exchange{};
    SCENESTAGE scene;
    // A chunk scene file is known by its magic, whatever its name.
    const bool is_scene = IsSceneFile(path);
    // The scene test comes ahead of the extension, so a scene named like a model is still read as
    // a scene. The branches below fill one stage each, and the commit further down picks the
    // matching one.
    if (is_scene) {
        if (StageSceneFile(path, &scene) != 1) {
            ConsolePrintf("The document was left as it was.\n");
            return 0;
        }
    } else if (STAGEREADER reader = StageReaderOfType(type)) {
        if (reader(path, &exchange) != 1) {
            ConsolePrintf("The document was left as it was.\n");
            return 0;
        }
        kvheaders = exchange.headers;
        kvcount = exchange.count;
    } else if (type == 0) {
        if (StageModelFile(path, 0, &stage) != 1) {
            ConsolePrintf("The document was left as it was.\n");
            return 0;
        }
    } else if (type == 8) {
        if (ReadKvFileObjects(path, &kvheaders, &kvcount) != 1) {
            ConsolePrintf("The document was left as it was.\n");
            return 0;
        }
    } else {
        ConsolePrintf("Unknown file extension. Unable to read that file.\n");
        return 0;
    }
    // Nothing after this may fail back to the caller, because the old document is gone.
    EmptyDocument();
    MergingFile = 0;
    if (stage) {
        CommitModelStage(stage, 0);  // drawn by the regeneration below
    } else if (is_scene) {
        NewLayer("Default");
        CommitSceneStage(&scene);  // its viewports, or the defaults below
    } else {
        NewLayer("Default");
        CreateDefaultViewports();
        // KV files and the exchange formats meet here: both stages were reduced to an array of
        // headers and a count.
        AddKvFileObjects(kvheaders, kvcount);
    }
    RegenAllViewports();
    // A stage may have brought no viewports of its own, so defaults are made when the list is
    // still empty.
    if (FirstViewport)
        SetActiveViewport(FirstViewport);
    else
        CreateDefaultViewports();
    // Only a model file lends its path to the document. After opening an IGES file, for example,
    // Save asks for a name and does not write a model over the IGES file.
    if (type == 0 && !is_scene) {
        SetModelFileName(path);
    } else {
        // Another format leaves the document untitled, its objects in view;
        // a scene keeps the views it brought.
        SetModelFileName("Untitled.3dm");
        if (!is_scene) ZoomExtentsAll();
    }
    // Cleared last, so none of the steps above can leave the freshly opened document marked as
    // changed.
    DocumentModified = 0;
    return 1;
}

int SaveCommand()
{
    if (IsUntitled()) {
        char name[kNameField] = "";
        OPENFILENAME o =
            Dialog("Save", kModelFilter, 1, name, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, "3DM");
        if (!GetSaveFileName(&o)) return DialogCancelled();
        char path[kNameField];
        if (!FullPath(name, path)) return 0;
        // The name is taken over only after the write succeeded. A failed save leaves the document
        // untitled and still marked as changed.
        if (!SaveThroughTemporaryFile(path, WriteModelFile, 0)) return 0;
        SetModelFileName(path);
    } else if (!SaveThroughTemporaryFile(ModelFileName, WriteModelFile, 0)) {
        return 0;
    }
    DocumentModified = 0;
    return 1;
}

namespace {

// SaveAs and Export: the name, the type's writer through a temporary file.
int SaveAsOrExport(bool exporting)
{
    const char* title = exporting ? "Export Selected Objects" : "Save As";
    // A reference, so the filter chosen in the dialog is stored in the index of the command that
    // is running.
    int& index = exporting ? ExportFilterIndex : SaveAsFilterIndex;
    char name[kNameField] = "";
    // Export takes no name from the command line and goes straight to its dialog.
    const int given = exporting ? 0 : NameFromLine(name, sizeof name);
    if (given < 0) return 0;
    if (!given) {
        std::string folder;
        for (;;) {
            OPENFILENAME o = Dialog(title, kSaveFilters, index, name,
                                    OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, nullptr);
            if (!folder.empty()) o.lpstrInitialDir = folder.c_str();
            if (!GetSaveFileName(&o)) return DialogCancelled();
            index = (int)o.nFilterIndex;
            // With an extension typed, the dialog's own overwrite question was about the right
            // file. Without one it asked about a different name, so the existence check is made
            // again below.
            if (!Extension(name).empty()) break;
            // The filter index is checked before it picks an extension, and the strict comparison
            // keeps a place for the terminating zero. "part" under filter 4 becomes "part.dxf".
            if (index >= 1 && index <= 8 &&
                strlen(name) + strlen(kSaveExtensions[index - 1]) < sizeof name)
                strcat(name, kSaveExtensions[index - 1]);
            if (!FileExists(name)) break;
            std::string text = std::string(name) + " already exists.\nDo you want to replace it?";
            if (MessageBox(MainWindow, text.c_str(), title, MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
                break;
            // Again, in that folder with the name part filled in.
            const std::string full = name;
            // The cutting works on the copy, since name is written again below and must not be its
            // own source. "/a/part.dxf" splits into the folder "/a" and the name "part.dxf".
            const size_t slash = full.find_last_of('/');
            folder = slash == std::string::npos ? "" : full.substr(0, slash);
            snprintf(name, sizeof name, "%s",
                     slash == std::string::npos ? full.c_str() : full.c_str() + slash + 1);
        }
    }
    char path[kNameField];
    if (!FullPath(name, path)) return 0;
    // The extension decides the format, not the filter: "part.stl" typed under the DXF filter goes
    // to the STL writer.
    const int type = GetFileType(path);
    FILEWRITER writer = WriterOfType(type);
    if (!writer) {
        ConsolePrintf("Unknown file extension - unable to write file.\n");
        return 0;
    }
    // What the format cannot hold is said, whichever command writes; a
    // file that would hold nothing is not written.  The STL writer shows its
    // own boxes for that case.
    EXPORTCOUNT count;
    if (CountExport(type, exporting ? 1 : 0, &count)) {
        if (count.written == 0 && !ExportWritesEmptyFiles(type)) {
            ReportNothingWritten(path, type, count);
            if (type != kStlFileType) return 0;
        } else {
            ReportLeftOut(path, type, count);
        }
    }
    const int rc = SaveThroughTemporaryFile(path, writer, exporting ? 1 : 0);
    // Only the whole document written as a model takes the new name and counts as saved. An export
    // or another format leaves the name and the changed flag, so the question about saving still
    // comes.
    if (!exporting && rc == 1 && type == 0) {
        SetModelFileName(path);
        DocumentModified = 0;
    }
    return rc;
}

}  // namespace

int SaveAsCommand()
{
    return SaveAsOrExport(false);
}

int ExportCommand()
{
    // GetObjects answers 0 with a selection to work on, -1 when cancelled.
    if (GetObjects(0) != 0) return 0;
    return SaveAsOrExport(true);
}

int MergeCommand()
{
    char name[kNameField];
    const int given = NameFromLine(name, sizeof name);
    if (given < 0) return 0;
    if (!given) {
        OPENFILENAME o = Dialog("Merge File", kOpenFilters, MergeFilterIndex, name,
                                OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, "3DM");
        if (!GetOpenFileName(&o)) return DialogCancelled();
        MergeFilterIndex = (int)o.nFilterIndex;
    }
    char path[kNameField];
    if (!FullPath(name, path)) return 0;
    if (!FileExists(path)) {
        ConsolePrintf("File Error - Invalid filename in Merge.\n");
        return 0;
    }
    const int type = GetFileType(path);
    // Taken before reading, this marks where the reader's layers begin; MergeLayers needs it to
    // tell the old ones from the added ones.
    const int l0 = LayerCount();
    MergingFile = 1;
    // The reader works on the live document here, not on a stage held by this command. The flag is
    // set just for this call and cleared before any of the returns below.
    const int rc = IsSceneFile(path) ? OpenScene(path) : ReadByType(type, path, 1);
    MergingFile = 0;
    if (rc < 0) {
        ConsolePrintf("Unknown file extension. Unable to read that file.\n");
        return 0;
    }
    if (rc != 1) {
        ConsolePrintf("Nothing of %s was merged.\n", path);
        return 0;
    }
    // The layers are folded before the redraw, so the objects are drawn with their final layer
    // indexes.
    MergeLayers(l0);
    UpdateViewports();
    return 1;
}

// ------------------------------------------------------------ table

namespace {

// Merge and Import run the same function and so share one remembered filter.
const COMMANDROW kFileCommands[] = {
    {"New", NewCommand, 0},       {"Open", OpenCommand, 0},   {"Save", SaveCommand, 0},
    {"SaveAs", SaveAsCommand, 0}, {"Merge", MergeCommand, 0}, {"Import", MergeCommand, 0},
    {"Export", ExportCommand, 0},
};

}  // namespace

// The values match the fields of FOLDERTABLE by position, so a step with nothing to do still needs
// its nullptr.
const FOLDERTABLE FilesTable = {
    "files", RegisterStlDialog, kFileCommands, (int)(sizeof kFileCommands / sizeof kFileCommands[0]),
    nullptr,  // the recent files are read by the shell's settings step
    nullptr,
    StartDwgReader,  // the drawing reader's context
    DestroyDwgContext,
    nullptr,  // nothing to do once the main window exists
};
