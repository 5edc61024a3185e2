// The line reader against a plain splitter of the same text: endings LF,
// CR LF and a lone CR, the cap, the last line without an ending, and the
// reader's own blocks (lines and CR LF pairs across a block's end).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "files/textio.h"

namespace textio_test {

namespace {

struct Got {
    TextLineReader::Result result;
    std::string line;
    long number;
    bool operator==(const Got& o) const
    {
        return result == o.result && line == o.line && number == o.number;
    }
};

// What the reader must give for text: every line, then kEnd.
std::vector<Got> Expected(const std::string& text, size_t cap)
{
    std::vector<Got> out;
    size_t i = 0;
    long number = 0;
    while (i < text.size()) {
        std::string line;
        while (i < text.size() && text[i] != '\n' && text[i] != '\r') line += text[i++];
        if (i < text.size()) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++i;
        }
        ++number;
        if (line.size() > cap)
            out.push_back({TextLineReader::kTooLong, "", number});
        else
            out.push_back({TextLineReader::kLine, line, number});
    }
    out.push_back({TextLineReader::kEnd, "", number});
    return out;
}

std::vector<Got> Read(const std::string& text, size_t cap)
{
    FILE* f = tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    EXPECT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    rewind(f);
    TextLineReader reader(f, cap);
    std::vector<Got> out;
    for (size_t k = 0; k < text.size() + 2; ++k) {
        std::string line = "left over";
        const TextLineReader::Result r = reader.Next(line);
        out.push_back({r, r == TextLineReader::kLine ? line : std::string(), reader.LineNumber()});
        if (r == TextLineReader::kTooLong) {
            EXPECT_TRUE(line.empty());
        }
        if (r == TextLineReader::kEnd || r == TextLineReader::kError) break;
    }
    fclose(f);
    return out;
}

constexpr size_t kBlock = size_t(1) << 16;  // the reader's block

TEST(TextLineReader, EndingsCapAndTheLastLine)
{
    const struct {
        const char* name;
        std::string text;
        size_t cap;
    } cases[] = {
        {"empty", "", 10},
        {"one ending each", "a\nb\r\nc\rd", 10},
        {"blank lines", "\n\r\n\r\r\n\n", 10},
        {"CR CR LF", "x\r\r\ny", 10},
        {"at the cap and over", "12345\n123456\n1234\n", 5},
        {"cap 0", "\nx\n\n", 0},
        {"no ending", "last", 10},
        {"trailing CR", "a\r", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.text, c.cap), Expected(c.text, c.cap));
    }
}

// Texts laid so that an ending, a CR LF pair or a long line meets the end
// of the reader's block, then random texts of a few blocks.
TEST(TextLineReader, LinesAcrossBlocks)
{
    std::vector<std::pair<std::string, size_t>> texts;
    for (const char* tail : {"\r\nnext\n", "\rnext", "\nnext", "\r\r\n", "\r"})
        for (long shift = -2; shift <= 1; ++shift) {
            std::string t(kBlock + shift - 1, 'a');
            texts.push_back({t + tail, kBlock * 2});
            texts.push_back({t + tail, 100});
        }
    std::mt19937 rng(129);
    const char alphabet[] = {'a', 'b', '\r', '\n'};
    for (int k = 0; k < 12; ++k) {
        std::string t;
        const size_t n = kBlock * (1 + k % 3) + rng() % 100;
        // Long runs of letters with few endings in some texts, many in others.
        const unsigned spread = k % 2 ? 4 : 4000;
        for (size_t i = 0; i < n; ++i)
            t += rng() % spread < 2 ? alphabet[2 + rng() % 2] : alphabet[rng() % 2];
        texts.push_back({t, k % 4 == 0 ? size_t(50) : kBlock * 4});
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Read(texts[i].first, texts[i].second), Expected(texts[i].first, texts[i].second));
    }
}

}  // namespace

}  // namespace textio_test
