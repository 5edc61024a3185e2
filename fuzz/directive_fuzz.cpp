// Fuzz target: the word splitter of the headless script's directives (a
// script is whatever arrives on standard input).
#include "platform/backend_headless.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string line((const char*)data, size);
    std::vector<std::string> words;
    bool ok = plat::SplitDirective(line, &words);
    // The words are the line less its blanks and quotes.
    size_t letters = 0, kept = 0;
    for (char c : line)
        if (c != '"' && c != ' ' && c != '\t') ++letters;
    for (const std::string& w : words)
        for (char c : w)
            if (c == '"') abort();
            else if (c != ' ' && c != '\t') ++kept;
    if (ok && kept != letters - (size && line[0] == '@' ? 1 : 0)) abort();
    if (!ok && line.find('"') == std::string::npos) abort();
    return 0;
}
