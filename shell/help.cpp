// help.cpp - the Help command and the help texts commands register.
#include "shell/help.h"

#include "core/command.h"
#include "core/globals.h"
#include "platform/win.h"

#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Keeps the help texts by command name and, at each Help, turns the command list into topics for
// the platform's help engine. RegisterCommandHelp fills the table, CommandHelp looks a name up
// without regard to case, and Help rebuilds the topics before opening the file, so commands and
// texts registered since the last call are included.
struct HelpText {
    std::string name, text;
};

std::vector<HelpText>* g_texts = nullptr;

HelpText* Find(const char* name)
{
    if (!g_texts || !name) return nullptr;
    for (HelpText& h : *g_texts)
        if (!strcasecmp(h.name.c_str(), name)) return &h;
    return nullptr;
}

// One topic per command name the user can type: a name registered twice is
// one command (the newest registration hides the others).
void HandTopicsToEngine(const char* file)
{
    std::vector<const COMMAND*> commands;
    // The list runs from newest to oldest, so the first spelling met is the newest registration
    // and later equals are skipped.
    for (const COMMAND* c = CommandList; c; c = c->older) {
        if (!c->name || !*c->name) continue;
        bool seen = false;
        for (const COMMAND* d : commands)
            if (!strcasecmp(d->name, c->name)) {
                seen = true;
                break;
            }
        if (!seen) commands.push_back(c);
    }
    std::vector<std::string> keywords, texts;
    // The topics point into these strings. Without the reserve, a growing vector would move them
    // and leave earlier topics with dangling pointers.
    keywords.reserve(commands.size());
    texts.reserve(commands.size());
    std::vector<HELPTOPIC> topics;
    topics.reserve(commands.size());
    for (const COMMAND* c : commands) {
        keywords.push_back(std::string(c->name) + " command");
        const char* help = CommandHelp(c->name);
        texts.push_back(std::string(c->name) + "\n\n" +
                        (help ? std::string(help) : "No help is written for this command."));
        topics.push_back({keywords.back().c_str(), c->name, texts.back().c_str()});
    }
    HelpRegisterFile(file, topics.data(), (int)topics.size());
}

}  // namespace

int RegisterCommandHelp(const char* name, const char* text)
{
    if (!name || !*name || !text || !*text) return 0;
    if (HelpText* h = Find(name)) {
        // Replacing a text can invalidate the pointer an earlier CommandHelp returned for this
        // name.
        h->text = text;
        return 1;
    }
    if (!g_texts) g_texts = new std::vector<HelpText>;
    g_texts->push_back({name, text});
    return 1;
}

const char* CommandHelp(const char* name)
{
    HelpText* h = Find(name);
    return h ? h->text.c_str() : nullptr;
}

void FreeCommandHelp()
{
    delete g_texts;
    g_texts = nullptr;
}

void HelpFileName(char* buffer, int size)
{
    if (!buffer || size <= 0) return;
    snprintf(buffer, (size_t)size, "%sbronthlp.hlp", ProgramFolder);
}

int Help()
{
    // The extra 16 bytes hold the 12 characters of the file name and its terminator.
    char file[ProgramPathSize + 16];
    HelpFileName(file, (int)sizeof file);
    HandTopicsToEngine(file);
    // At the idle prompt the current command can be Help itself, which leads to the finder. The
    // keyword must have the same form as those built in HandTopicsToEngine, or the topic is not
    // found.
    if (CurrentCommand && CurrentCommand->handler != Help && CurrentCommand->name) {
        char keyword[600];
        snprintf(keyword, sizeof keyword, "%s command", CurrentCommand->name);
        WinHelp(MainWindow, file, HELP_KEY, (ULONG_PTR)keyword);
    } else {
        WinHelp(MainWindow, file, HELP_FINDER, 0);
    }
    return 1;
}
