// command.h - the command registry, the command queue, the dispatcher and
// the command bracket.
//
// Everything the user asks for becomes text in one queue, CommandBuffer: a
// sequence of blank-separated words, each item appended as a blank and its
// text.  The byte 0xFF as a word of its own is a bare Enter; the word "!"
// cancels the running input.  The idle main loop takes one word at a time,
// finds the command of that name and runs its handler inside the bracket.
//
// The registry is a chain of COMMAND records, newest first, searched by name
// ignoring letter case, so a later registration of a name hides the earlier
// ones.  It owns its records until FreeCommands.
#pragma once

#include <cstdint>

typedef int (*COMMANDPROC)();

struct COMMAND {
    COMMAND* newer;       // registered right after this one (null for the newest)
    COMMAND* older;       // registered right before this one (null for the oldest)
    char* name;           // owned copy, letter case kept
    COMMANDPROC handler;  // the result is not used
    int32_t transparent;  // 1: may run while another command waits for input
};

// Capacity of each command buffer, terminator included.
constexpr int CommandBufferSize = 50000;
// The byte that stands for a bare Enter.
constexpr unsigned char EnterByte = 0xFF;

extern COMMAND* CommandList;      // the newest record
extern char* CommandBuffer;       // the queue; empty when its first byte is 0
extern char* SpareCommandBuffer;  // exchanged with CommandBuffer as words are taken
extern int CommandDepth;          // handlers running through RunCommand
extern COMMAND* CurrentCommand;   // the record RunCommand is running, or null
extern COMMAND* LastCommand;      // the record last completed by RunCommand
extern int DocumentModified;      // 1 while the document has unsaved changes

// Both buffers, zero-filled; 0 without memory.  FreeCommandBuffers releases them.
int AllocCommandBuffers();
void FreeCommandBuffers();

// Registry.  RegisterCommand returns the new head record (not transparent),
// or null without memory.
COMMAND* RegisterCommand(const char* name, COMMANDPROC handler);
COMMAND* RegisterTransparentCommand(const char* name, COMMANDPROC handler);
COMMAND* FindCommand(const char* name);
// 0 when no command has the name; else 1, after running the handler
// directly (no bracket) when, and only when, the command is transparent.
int RunTransparentCommand(const char* name);
void FreeCommands();

// Queue producers.  Each checks the room left first: text that does not fit
// is refused with a beep and a console message, and the queue is left as it
// was.  1 when queued, 0 when refused.
//
// QueueCommandWord: a blank and the text; an empty text queues a blank and
// the Enter byte.  It is also the console's line-entered hook.
int QueueCommandWord(const char* text);
// An empty text queues the Enter byte only; otherwise QueueCommandWord,
// then the console's partly typed input is cleared and the text echoed.
int QueueCommand(const char* text);
// The cancel word "!", then QueueCommand: what a menu choice that starts a
// new command queues.
int QueueCancelAndCommand(const char* text);
// Bytes that can still be appended to the queue.
int CommandQueueRoom();
// The beep and message of a refused text.
void RefuseQueueText();

// Dispatcher.
void ExecuteNextCommand();
void RepeatLastCommand();
void RunCommand(COMMAND* command);

// The command bracket around every handler RunCommand runs.
void BeginUndoRecord();
void EndUndoRecord();

// Prompts: the text becomes the protected start of a new console input line.
void ConsolePrompt(const char* text);
void ShowCommandPrompt();
