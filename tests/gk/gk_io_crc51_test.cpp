// The CRC fold over long runs: every length, start value and alignment gives
// the byte-at-a-time register, on the table path and on the carry-less one.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "gk/error.h"
#include "gk/gk_io.h"

namespace gk_io_crc51_test {

namespace {

unsigned short bytewise(unsigned short crc, const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) crc = GK_IO_UpdateCRC(crc, p[i]);
    return crc;
}

// The register after writing n bytes from p through a header started at crc.
unsigned short through_write(FILE* f, unsigned short crc, const unsigned char* p, size_t n)
{
    std::rewind(f);
    GK_IO_HEADER h{};
    h.file = f;
    h.crc_on = 1;
    h.crc = crc;
    EXPECT_EQ(GK_IO_WriteByte(static_cast<int>(n), p, &h), GK_SUCCESS);
    return h.crc;
}

class WideSetting {
public:
    explicit WideSetting(int on) : was_(GK_IO_WideCRC(on)) {}
    ~WideSetting() { GK_IO_WideCRC(was_); }
    WideSetting(const WideSetting&) = delete;
    WideSetting& operator=(const WideSetting&) = delete;

private:
    int was_;
};

std::vector<size_t> lengths()
{
    std::vector<size_t> out;
    for (size_t n = 0; n <= 300; ++n) out.push_back(n);
    // Around the block sizes of both paths and powers of two up to a megabyte.
    for (size_t base = 512; base <= (size_t{1} << 20); base *= 2)
        for (long d : {-65L, -64L, -17L, -16L, -15L, -1L, 0L, 1L, 15L, 16L, 63L, 64L, 65L})
            out.push_back(static_cast<size_t>(static_cast<long>(base) + d));
    for (size_t n : {size_t{1000}, size_t{4099}, size_t{65537}, size_t{999983}}) out.push_back(n);
    return out;
}

TEST(GkIoCrc51, EveryLengthStartAndOffsetMatchesTheBytewiseRegister)
{
    std::mt19937 rng(51);
    const size_t most = (size_t{1} << 20) + 80;
    std::vector<unsigned char> data(most + 16);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const struct {
        const char* name;
        int wide;
    } paths[] = {{"table", 0}, {"carry-less where the processor has it", 1}};
    const std::vector<size_t> runs = lengths();
    for (const auto& path : paths) {
        WideSetting setting(path.wide);
        for (size_t i = 0; i < runs.size(); ++i) {
            const size_t n = runs[i];
            // Each length from a different misalignment and start value; the
            // start values include the ends of the register's range.
            const size_t offset = i % 16;
            const unsigned short starts[] = {static_cast<unsigned short>(rng()),
                                             static_cast<unsigned short>(i % 3 == 0   ? 0
                                                                         : i % 3 == 1 ? 0xFFFF
                                                                                      : 1)};
            for (unsigned short start : starts) {
                const unsigned char* p = data.data() + offset;
                EXPECT_EQ(through_write(f, start, p, n), bytewise(start, p, n))
                    << path.name << ", " << n << " bytes from offset " << offset << ", start "
                    << start;
            }
        }
    }
    std::fclose(f);
}

// Runs that cancel in the register: a block of zeros keeps a zero register,
// and a run followed by its own CRC leaves zero, whatever the path.
TEST(GkIoCrc51, ARunFollowedByItsCrcLeavesZero)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> data(4096 + 2);
    std::mt19937 rng(7);
    for (int wide : {0, 1}) {
        WideSetting setting(wide);
        const struct {
            const char* name;
            size_t n;
            bool zeros;
        } cases[] = {{"zeros", 4096, true},
                     {"random, one block past the minimum", 130, false},
                     {"random, long", 4096, false},
                     {"random, odd", 4001, false}};
        for (const auto& c : cases) {
            for (size_t k = 0; k < c.n; ++k)
                data[k] = c.zeros ? 0 : static_cast<unsigned char>(rng());
            unsigned short crc = through_write(f, c.zeros ? 0 : 1, data.data(), c.n);
            if (c.zeros) {
                EXPECT_EQ(crc, 0) << c.name << ", wide " << wide;
                continue;
            }
            GK_IO_FlushCRC(&crc);
            data[c.n] = static_cast<unsigned char>(crc >> 8);
            data[c.n + 1] = static_cast<unsigned char>(crc);
            EXPECT_EQ(through_write(f, 1, data.data(), c.n + 2), 0) << c.name << ", wide " << wide;
        }
    }
    std::fclose(f);
}

}  // namespace

}  // namespace gk_io_crc51_test
