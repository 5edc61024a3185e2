// remembered.cpp - the noted answers and their first values.
#include "core/remembered.h"

#include <cstring>
#include <vector>

namespace {

struct NOTED {
    void* at;
    std::vector<unsigned char> first;
};

// Made on first use: the notes are taken by static initialisers of other
// files, in no fixed order.
std::vector<NOTED>& Noted()
{
    static std::vector<NOTED> noted;
    return noted;
}

}  // namespace

void RememberedAnswers::Note(void* at, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(at);
    Noted().push_back({at, std::vector<unsigned char>(bytes, bytes + size)});
}

void ForgetRememberedAnswers()
{
    for (NOTED& n : Noted()) std::memcpy(n.at, n.first.data(), n.first.size());
}
