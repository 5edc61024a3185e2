// globals_guard.h - process-wide state a test may change but must put back.
//
// A test program lists its library's globals once (Globals).  GlobalsGuard
// puts them back when it goes out of scope; WatchGlobals makes every test
// of the program fail that ends with one of them changed, naming it, and
// puts it back so that the tests after it start as a fresh process would.
// GuardGlobals puts them back after every test without failing it: for
// state that tests change on purpose (the settings a command remembers).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace testsupport {

class Globals {
public:
    struct Snapshot {
        std::vector<std::string> values;
        std::vector<std::function<void()>> restore;
    };

    // A variable read and written directly.
    template <class T> Globals& var(const char* name, T* v)
    {
        entries_.push_back({name, [v] { return Show(*v); }, [v] {
                                T was = *v;
                                return std::function<void()>([v, was] { *v = was; });
                            }});
        return *this;
    }
    // A record or an array, saved and shown as its bytes.
    Globals& bytes(const char* name, void* at, size_t size)
    {
        unsigned char* p = static_cast<unsigned char*>(at);
        entries_.push_back({name, [p, size] { return Hex(p, size); }, [p, size] {
                                std::vector<unsigned char> was(p, p + size);
                                return std::function<void()>(
                                    [p, was] { std::copy(was.begin(), was.end(), p); });
                            }});
        return *this;
    }
    // State behind a getter and a setter (the setter's result is ignored).
    template <class Get, class Set> Globals& via(const char* name, Get get, Set set)
    {
        entries_.push_back({name, [get] { return Show(get()); }, [get, set] {
                                auto was = get();
                                return std::function<void()>([set, was] { set(was); });
                            }});
        return *this;
    }

    Snapshot Take() const
    {
        Snapshot s;
        for (const Entry& e : entries_) {
            s.values.push_back(e.show());
            s.restore.push_back(e.save());
        }
        return s;
    }
    void Restore(const Snapshot& s) const
    {
        for (size_t i = s.restore.size(); i-- > 0;) s.restore[i]();
    }
    // "name before -> now" for every global that differs from the snapshot;
    // empty when none does.
    std::string Changed(const Snapshot& s) const
    {
        std::string out;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const std::string now = entries_[i].show();
            if (now == s.values[i]) continue;
            if (!out.empty()) out += "; ";
            out += std::string(entries_[i].name) + " " + s.values[i] + " -> " + now;
        }
        return out;
    }

private:
    struct Entry {
        const char* name;
        std::function<std::string()> show;
        std::function<std::function<void()>()> save;
    };
    template <class T> static std::string Show(const T& v)
    {
        char text[64];
        if constexpr (std::is_floating_point_v<T>) {
            std::snprintf(text, sizeof text, "%.17g", (double)v);
        } else if constexpr (std::is_integral_v<T>) {
            std::snprintf(text, sizeof text, "%lld", (long long)v);
        } else {
            // Pointers (to data or functions): their bytes.
            static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 16);
            return Hex(reinterpret_cast<const unsigned char*>(&v), sizeof(T));
        }
        return text;
    }
    // Bytes, last first (a pointer reads as its value).
    static std::string Hex(const unsigned char* b, size_t n)
    {
        std::string out = "0x";
        char two[3];
        for (size_t i = n; i-- > 0;) {
            std::snprintf(two, sizeof two, "%02x", b[i]);
            out += two;
        }
        return out;
    }
    std::vector<Entry> entries_;
};

// Puts the globals back as they were when it was made.
class GlobalsGuard {
public:
    explicit GlobalsGuard(const Globals& g) : globals_(g), saved_(g.Take()) {}
    ~GlobalsGuard() { globals_.Restore(saved_); }
    GlobalsGuard(const GlobalsGuard&) = delete;
    GlobalsGuard& operator=(const GlobalsGuard&) = delete;

private:
    const Globals& globals_;
    Globals::Snapshot saved_;
};

namespace detail {

// Saves the globals as each test starts and puts them back as it ends,
// failing the test first when `fail` is set and one of them changed.
inline void ListenToGlobals(const Globals& g, bool fail)
{
    class Watch : public ::testing::EmptyTestEventListener {
    public:
        Watch(const Globals& g, bool fail) : globals_(g), fail_(fail) {}
        void OnTestStart(const ::testing::TestInfo&) override { saved_ = globals_.Take(); }
        void OnTestEnd(const ::testing::TestInfo&) override
        {
            const std::string changed = globals_.Changed(saved_);
            if (changed.empty()) return;
            if (fail_) ADD_FAILURE() << "the test left process-wide state changed: " << changed;
            globals_.Restore(saved_);
        }

    private:
        const Globals& globals_;
        const bool fail_;
        Globals::Snapshot saved_;
    };
    // Installed once the result printer exists, ahead of it, so that the
    // test is reported as failed.
    class Install : public ::testing::Environment {
    public:
        Install(const Globals& g, bool fail) : globals_(g), fail_(fail) {}
        void SetUp() override
        {
            if (installed_) return;
            installed_ = true;
            ::testing::TestEventListeners& all = ::testing::UnitTest::GetInstance()->listeners();
            ::testing::TestEventListener* printer = all.Release(all.default_result_printer());
            all.Append(new Watch(globals_, fail_));
            if (printer) all.Append(printer);
        }

    private:
        const Globals& globals_;
        const bool fail_;
        bool installed_ = false;
    };
    ::testing::AddGlobalTestEnvironment(new Install(g, fail));
}

}  // namespace detail

// Fails each test of the program that leaves one of the globals changed.
// Call before the tests run (a static initialiser will do); `g` must live
// as long as the program.
inline void WatchGlobals(const Globals& g) { detail::ListenToGlobals(g, true); }

// Puts the globals back after each test of the program, whatever it did
// with them.  Called as WatchGlobals is.
inline void GuardGlobals(const Globals& g) { detail::ListenToGlobals(g, false); }

}  // namespace testsupport
