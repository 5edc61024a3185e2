// shell_resources.cpp - the program icon and the cursors, drawn by rule
// into 32 x 32 character pictures once and registered by name.
//
// Cursor pictures: 'X' black, 'o' white, '~' inverts the screen, anything
// else is clear.  Icon pictures: the keys give the colours.
#include "shell/shell_resources.h"

#include "platform/resources.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;

// A picture under construction: 32 rows of 32 characters.
struct Picture {
    std::vector<std::string> rows = std::vector<std::string>(kSize, std::string(kSize, '.'));
    void Set(int x, int y, char c)
    {
        if (x >= 0 && x < kSize && y >= 0 && y < kSize) rows[(size_t)y][(size_t)x] = c;
    }
    // A ring of the given radii about (cx, cy).
    void Ring(double cx, double cy, double inner, double outer, char c)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                double d = std::hypot(x - cx, y - cy);
                if (d >= inner && d <= outer) Set(x, y, c);
            }
    }
    // A thick segment from a to b.
    void Line(double ax, double ay, double bx, double by, double half, char c)
    {
        double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                if (std::hypot(ax + t * dx - x, ay + t * dy - y) <= half) Set(x, y, c);
            }
    }
    // Every clear pixel next to one of `of` becomes `c` (a contrasting rim).
    void Outline(char of, char c)
    {
        std::vector<std::string> before = rows;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (before[(size_t)y][(size_t)x] != '.') continue;
                for (int k = 0; k < 4; ++k) {
                    int nx = x + (k == 0) - (k == 1), ny = y + (k == 2) - (k == 3);
                    if (nx >= 0 && nx < kSize && ny >= 0 && ny < kSize &&
                        before[(size_t)ny][(size_t)nx] == of) {
                        Set(x, y, c);
                        break;
                    }
                }
            }
    }
};

// Storage that lives as long as the program: the platform keeps pointers.
struct Store {
    std::vector<Picture> pictures;
    std::vector<CursorResource> cursors;
    IconResource icon;
};

std::vector<const char*> RowsOf(const Picture& p)
{
    std::vector<const char*> rows;
    for (const std::string& r : p.rows) rows.push_back(r.c_str());
    return rows;
}

Store& Resources()
{
    static Store store = [] {
        Store s;
        s.pictures.resize(5);
        Picture& cross = s.pictures[0];
        for (int i = 0; i < kSize - 1; ++i) {
            if (i < 13 || i > 17) {
                cross.Set(15, i, '~');
                cross.Set(i, 15, '~');
            }
        }
        Picture& invalid = s.pictures[1];
        invalid.Ring(15.5, 15.5, 9, 12, 'X');
        invalid.Line(8, 8, 23, 23, 1.5, 'X');
        invalid.Outline('X', 'o');
        Picture& hand = s.pictures[2];
        // Palm and four fingers, the thumb to the left.
        hand.Line(12, 20, 20, 20, 5, 'o');
        for (int f = 0; f < 4; ++f)
            hand.Line(10.5 + 3.5 * f, 16, 10.5 + 3.5 * f, 6 + (f == 0 || f == 3 ? 2 : 0), 1.4, 'o');
        hand.Line(8, 20, 4, 14, 1.4, 'o');
        hand.Outline('o', 'X');
        Picture& mag = s.pictures[3];
        mag.Ring(12, 12, 7, 9, 'X');
        mag.Line(18.5, 18.5, 27, 27, 2, 'X');
        mag.Outline('X', 'o');
        Picture& icon = s.pictures[4];
        // A blue tile with a white curve through three red control points.
        for (int y = 2; y < 30; ++y)
            for (int x = 2; x < 30; ++x) icon.Set(x, y, 'b');
        for (int i = 0; i <= 60; ++i) {
            double t = i / 60.0, u = 1 - t;
            double x = u * u * 5 + 2 * u * t * 16 + t * t * 27,
                   y = u * u * 25 + 2 * u * t * 0 + t * t * 25;
            icon.Set((int)std::lround(x), (int)std::lround(y), 'w');
            icon.Set((int)std::lround(x), (int)std::lround(y) + 1, 'w');
        }
        for (auto [x, y] : {std::pair{5, 25}, std::pair{16, 6}, std::pair{27, 25}})
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) icon.Set(x + dx, y + dy, 'r');
        s.cursors = {
            CursorResource{"crosshair", 15, 15, RowsOf(cross)},
            CursorResource{"invalid", 15, 15, RowsOf(invalid)},
            CursorResource{"hand", 14, 14, RowsOf(hand)},
            CursorResource{"mag", 12, 12, RowsOf(mag)},
        };
        s.icon =
            IconResource{"bront",
                         {{'b', RGB(0, 64, 160)}, {'w', RGB(255, 255, 255)}, {'r', RGB(220, 0, 0)}},
                         RowsOf(icon)};
        return s;
    }();
    return store;
}

}  // namespace

void RegisterShellResources()
{
    Store& s = Resources();
    for (const CursorResource& c : s.cursors) RegisterCursorResource(&c);
    RegisterIconResource(&s.icon);
}
