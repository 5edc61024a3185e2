// command.cpp - the command registry, queue, dispatcher and bracket.
//
// The queue has a fixed capacity.  Every producer checks the room left
// before it appends, so a queue that would overflow refuses the new text as
// a whole and keeps what it holds; a cut word could otherwise turn into a
// different command.
#include "core/command.h"

#include "document/layer.h"
#include "core/console.h"
#include "core/parse.h"
#include "core/pointhistory.h"
#include "core/undo.h"
#include "view/select.h"
#include "view/viewport.h"

#include "platform/win.h"

#include <cstdlib>
#include <cstring>

COMMAND* CommandList = nullptr;
char* CommandBuffer = nullptr;
char* SpareCommandBuffer = nullptr;
int CommandDepth = 0;
COMMAND* CurrentCommand = nullptr;
COMMAND* LastCommand = nullptr;
int DocumentModified = 0;

namespace {

// The field a command word is read into.
constexpr size_t kWordField = 500;

// Appends a blank and `len` bytes of text; false (queue unchanged) when the
// terminator would not fit.
bool Append(const char* text, size_t len)
{
    if (!CommandBuffer) return false;
    size_t used = strlen(CommandBuffer);
    if (len + 1 > (size_t)CommandBufferSize - 1 - used) return false;
    CommandBuffer[used] = ' ';
    memcpy(CommandBuffer + used + 1, text, len);
    CommandBuffer[used + 1 + len] = 0;
    return true;
}

}  // namespace

int AllocCommandBuffers()
{
    CommandBuffer = static_cast<char*>(calloc(CommandBufferSize, 1));
    SpareCommandBuffer = static_cast<char*>(calloc(CommandBufferSize, 1));
    if (!CommandBuffer || !SpareCommandBuffer) {
        FreeCommandBuffers();
        return 0;
    }
    return 1;
}

void FreeCommandBuffers()
{
    free(CommandBuffer);
    free(SpareCommandBuffer);
    CommandBuffer = nullptr;
    SpareCommandBuffer = nullptr;
}

COMMAND* RegisterCommand(const char* name, COMMANDPROC handler)
{
    COMMAND* c = static_cast<COMMAND*>(calloc(1, sizeof(COMMAND)));
    char* copy = name ? strdup(name) : nullptr;
    if (!c || !copy) {
        free(c);
        free(copy);
        return nullptr;
    }
    c->name = copy;
    c->handler = handler;
    c->older = CommandList;
    if (CommandList) CommandList->newer = c;
    CommandList = c;
    return c;
}

COMMAND* RegisterTransparentCommand(const char* name, COMMANDPROC handler)
{
    COMMAND* c = RegisterCommand(name, handler);
    if (c) c->transparent = 1;
    return c;
}

COMMAND* FindCommand(const char* name)
{
    if (!name) return nullptr;
    for (COMMAND* c = CommandList; c; c = c->older)
        if (SameTextIgnoringCase(c->name, name)) return c;
    return nullptr;
}

int RunTransparentCommand(const char* name)
{
    COMMAND* c = FindCommand(name);
    if (!c) return 0;
    if (c->transparent && c->handler) c->handler();
    return 1;
}

void FreeCommands()
{
    while (CommandList) {
        COMMAND* older = CommandList->older;
        free(CommandList->name);
        free(CommandList);
        CommandList = older;
    }
    CurrentCommand = nullptr;
    LastCommand = nullptr;
}

int CommandQueueRoom()
{
    if (!CommandBuffer) return 0;
    return CommandBufferSize - 1 - (int)strlen(CommandBuffer);
}

void RefuseQueueText()
{
    MessageBeep(0);
    ConsolePrintf("The command queue is full: the text was not queued.\n");
}

int QueueCommandWord(const char* text)
{
    static const char enter[1] = {(char)EnterByte};
    bool queued = text && *text ? Append(text, strlen(text)) : Append(enter, 1);
    if (!queued) RefuseQueueText();
    return queued;
}

int QueueCommand(const char* text)
{
    if (!text || !*text) return QueueCommandWord("");
    if (!QueueCommandWord(text)) return 0;
    ClearConsoleInput();
    ConsolePrintf("%s\n", text);
    return 1;
}

int QueueCancelAndCommand(const char* text)
{
    // Both or neither: a lone "!" would cancel the running input for nothing.
    size_t need = 2 + (text && *text ? 1 + strlen(text) : 2);
    if ((size_t)CommandQueueRoom() < need) {
        RefuseQueueText();
        return 0;
    }
    QueueCommandWord("!");
    return QueueCommand(text);
}

void ExecuteNextCommand()
{
    char word[kWordField];
    GetNextWord(word, sizeof word);
    if (!word[0]) return;
    if ((unsigned char)word[0] == EnterByte) {
        RepeatLastCommand();
        return;
    }
    while (strcmp(word, "!") == 0) GetNextWord(word, sizeof word);
    if (!word[0]) return;
    if (COMMAND* c = FindCommand(word))
        RunCommand(c);
    else
        ConsolePrintf("Unknown Command: %s\n", word);
}

void RepeatLastCommand()
{
    if (CommandDepth != 0 || !LastCommand) return;
    ClearConsoleInput();
    ConsolePrintf("%s\n", LastCommand->name);
    RunCommand(LastCommand);
}

void RunCommand(COMMAND* command)
{
    if (!command || !command->handler) return;
    CommandDepth++;
    BeginUndoRecord();
    CurrentCommand = command;
    command->handler();
    CurrentCommand = nullptr;
    EndUndoRecord();
    CommandDepth--;
    if (CommandDepth == 0) ScriptCommandEnded(command->name);
    // Enter after Delete repeats the command that ran before it.
    if (!SameTextIgnoringCase(command->name, "delete")) LastCommand = command;
}

void BeginUndoRecord()
{
    InitUndoRecord(&UndoRecord);
}

// The point history and the objects GetObjects picked join the bracket with
// point and object input.
void EndUndoRecord()
{
    if (UndoRecord.Activedata.count + UndoRecord.Undodata.count > 0) DocumentModified = 1;
    AddUndoRecord(&UndoRecord, 1);
    InitUndoRecord(&UndoRecord);
    ClearPointHistory();
    EndGetObjects();
    CheckLayers();
    if (!ActiveViewport && FirstViewport) SetActiveViewport(FirstViewport);
}

void ConsolePrompt(const char* text)
{
    if (!text || !Console) return;
    SetConsolePrompt(Console, text);
    HWND history = Console->history_pane.window;
    PlaceConsoleCaret(history && GetFocus() == history ? &Console->history_pane
                                                       : &Console->command_pane);
}

void ShowCommandPrompt()
{
    ConsolePrompt("Command: ");
}
