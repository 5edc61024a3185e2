// remembered.h - the answers commands keep for the rest of the run.
//
// A command that offers its last answer as the next default keeps it in a
// variable of its own file.  A RememberedAnswers made beside the variables
// (at namespace scope, so while they still hold their first values) notes
// those values; ForgetRememberedAnswers gives every noted variable its
// first value back.  Each start of the program forgets them (the core
// folder's initial values, from InitGlobals), so a program started again
// in the same process asks as a fresh one does.
#pragma once

#include <cstddef>
#include <type_traits>

class RememberedAnswers {
public:
    template <class... T> explicit RememberedAnswers(T&... answers)
    {
        static_assert((std::is_trivially_copyable_v<T> && ...), "kept as bytes");
        (Note(&answers, sizeof answers), ...);
    }
    RememberedAnswers(const RememberedAnswers&) = delete;
    RememberedAnswers& operator=(const RememberedAnswers&) = delete;

private:
    static void Note(void* at, size_t size);
};

// Every noted answer back to its first value.
void ForgetRememberedAnswers();
