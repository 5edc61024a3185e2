// vrb_fixtures.h - for the variable-radius blend tests: points as arrays
// with their arithmetic, a face over a whole surface, and the object
// chooser answered by script (its buttons pressed one by one from a timer
// while it is open) around whatever runs meanwhile.
#pragma once

#include "kv/construct/face/kv_face_srf.h"
#include "platform/test.h"
#include "view/chooser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vrbtest {

using P3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

inline P3 Add(const P3& a, const P3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline P3 Sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline P3 Mul(const P3& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
inline double Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline double Len(const P3& a)
{
    return std::sqrt(Dot(a, a));
}
inline P3 Unit(const P3& a)
{
    return Mul(a, 1.0 / Len(a));
}

inline void ExpectNear(const P3& got, const P3& want, double tol, const std::string& what)
{
    EXPECT_LE(Len(Sub(got, want)), tol) << what << ": (" << got[0] << ", " << got[1] << ", "
                                        << got[2] << ") want (" << want[0] << ", " << want[1]
                                        << ", " << want[2] << ")";
}

// The face over the whole surface, or null.
inline KV_FACE* Face(KV_SURFACE* s)
{
    EXPECT_NE(s, nullptr);
    return s ? kv_face_from_srf(s) : nullptr;
}

inline std::vector<int>& ChooserButtons()
{
    static std::vector<int> buttons;
    return buttons;
}

inline void CALLBACK PressChooserButton(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!ChooserWindow) return;
    std::vector<int>& buttons = ChooserButtons();
    if (buttons.empty()) {
        KillTimer(nullptr, id);
        return;
    }
    const int button = buttons.front();
    buttons.erase(buttons.begin());
    SendMessage(ChooserWindow, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

// Runs f with the chooser answered by the buttons (IDOK, IDCANCEL,
// kChooserNext, ...) in order, should it open.
inline void WithChooser(const std::vector<int>& buttons, const std::function<void()>& f)
{
    ChooserButtons() = buttons;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, PressChooserButton);
    f();
    KillTimer(nullptr, timer);
    ChooserButtons().clear();
}

}  // namespace vrbtest
