// A second stream on an open file: the file the first one reads, even when
// another file was saved over its name or the name was removed, with a
// position of its own.
#include "platform/sysfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace sysfile_test {

namespace {

// The template sits in a writable array because mkdtemp replaces the six X's in place. A failure
// comes back as an empty string, which the test asserts against before it builds any path.
std::string Folder()
{
    char tmpl[] = "/tmp/bront-sysfile-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// The assertion returns only from this helper, so a caller carries on after a failed open.
void Write(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

std::string ReadAll(FILE* f)
{
    std::string out;
    char b[64];
    for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
    return out;
}

TEST(SysfileTest, ReopenedStreamReadsTheSameFile)
{
    enum Change { kNone, kSavedOver, kRemoved };
    for (Change change : {kNone, kSavedOver, kRemoved}) {
        SCOPED_TRACE(change);
        const std::string folder = Folder();
        ASSERT_FALSE(folder.empty());
        const std::string name = folder + "/model.3dm", other = folder + "/other.3dm";
        Write(name, "the first file's bytes");
        FILE* first = plat::OpenFile(name.c_str(), "rb");
        ASSERT_NE(first, nullptr);
        // Four bytes skip "the ", so the first stream has "first file's bytes" left to read.
        ASSERT_EQ(fseek(first, 4, SEEK_SET), 0);
        if (change == kSavedOver) {
            Write(other, "another file saved over the name");
            // The name now leads to the other file, while the first stream still holds the one it
            // opened.
            ASSERT_EQ(rename(other.c_str(), name.c_str()), 0);
        } else if (change == kRemoved) {
            ASSERT_EQ(unlink(name.c_str()), 0);
        }
        FILE* second = plat::ReopenFile(first, "rb");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(ReadAll(second), "the first file's bytes");
        // Checked before the first stream is read on, since that read moves its position.
        EXPECT_EQ(ftell(first), 4) << "the first stream's position is its own";
        EXPECT_EQ(ReadAll(first), "first file's bytes");
        fclose(second);
        fclose(first);
        // After kRemoved the name is already gone and this call simply fails; rmdir needs the
        // folder empty.
        unlink(name.c_str());
        rmdir(folder.c_str());
    }
    EXPECT_EQ(plat::ReopenFile(nullptr, "rb"), nullptr);
}

}  // namespace

}  // namespace sysfile_test
