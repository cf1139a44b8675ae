// Randomised album files and album records for a bounded time: reading never crashes and leaves
// every field terminated; what the writer reports as written reads back as it was; what it
// refuses leaves the file as it was.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "RandomInput.h"
#include "TestKit.h"
#include "mirrow.h"

namespace {

// A field as the writer keeps it: up to its NUL, at most 259 bytes, no character split.
std::string Kept(const char (&field)[260])
{
    // n moves by whole characters, so the cut cannot land inside one. With a lead byte at 258 and
    // its second byte at 259, n + 2 is 260, over the limit, and 258 bytes are kept; 260 single
    // bytes give 259. A lead byte standing right before the NUL counts as one byte and stays.
    size_t n = 0;
    while (n < 260 && field[n]) {
        size_t step = IsDBCSLeadByte((BYTE)field[n]) && n + 1 < 260 && field[n + 1] ? 2 : 1;
        if (n + step > 259) break;
        n += step;
    }
    return std::string(field, n);
}

bool Terminated(const char (&field)[260])
{
    return memchr(field, 0, 260) != nullptr;
}

// Every field the reader filled, as one text per field; empty when a field is unterminated.
std::vector<std::string> Fields(const PVA_ALBUM &a)
{
    // The name and comment go in first, so a good album yields at least two texts and an empty
    // list can only mean a missing NUL. The loop indexes by a.count, so callers check the count
    // before calling.
    std::vector<std::string> f;
    if (!Terminated(a.name) || !Terminated(a.comment)) return f;
    f.push_back(a.name);
    f.push_back(a.comment);
    for (int i = 0; i < a.count; ++i) {
        const PVA_ALBUM_ENTRY &e = a.entries[i];
        if (!Terminated(e.path) || !Terminated(e.index) || !Terminated(e.comment)) return {};
        f.insert(f.end(), {e.path, e.index, e.comment});
    }
    return f;
}

// The seeds differ in line ending (CRLF, LF, CR). The first holds a relative path, the second has
// keys out of order and entries with missing lines, and the third has double-byte text whose
// second byte equals a backslash and a number above the 260 limit.
const std::vector<std::string> kSeeds = {
    "_1.00\r\nalbum = \"Dramas\"\r\ncomment = \"weekly\"\r\nnumber = \"2\"\r\n"
    "file_000 = \"C:\\rec\\one.m2p\"\r\nindex_000 = \"Title one\"\r\ncomment_000 = \"NHK "
    "[21:00]\"\r\n"
    "file_001 = \"rec\\two.mpg\"\r\nindex_001 = \"\"\r\ncomment_001 = \"\"\r\n",
    "_1.00\nalbum = \"a\"\ncomment = \"c\"\nnumber = \"3\"\ncomment_002 = \"x\"\nfile_002 = "
    "\"D:\\y\"\n"
    "index_000 = \"i\"\n",
    "_1.00\ralbum = \"\x83\x5c\x83\x74\"\rcomment = \"\"\rnumber = \"300\"\r",
};
// The NUL token needs the counted constructor, since a plain "\0" literal would build an empty
// string. The run of 300 is longer than a 260-byte field.
const std::vector<std::string> kTokens = {"\"",
                                          "\r\n",
                                          "\n",
                                          "\r",
                                          " = ",
                                          "file_000",
                                          "index_001",
                                          "comment_002",
                                          "album",
                                          "number",
                                          "_1.00",
                                          "\x1a",
                                          "\x83",
                                          std::string(1, '\0'),
                                          std::string(300, 'x'),
                                          "=",
                                          ":"};

TEST(AlbumFuzz, ReadFilesAreTerminatedAndWriteBackAsRead)
{
    CRandomInput rnd;
    const std::string dir = qvtest::FreshDirWindows("mirrow_fuzz"), in = dir + "in.val",
                      out = dir + "out.val";
    std::unique_ptr<PVA_ALBUM> a(new PVA_ALBUM), b(new PVA_ALBUM);
    unsigned runs = 0;
    while (rnd.TimeLeft()) {
        ++runs;
        const std::string text = rnd.Mutate(rnd.Pick(kSeeds), kTokens);
        qvtest::WriteFileText(in, text);
        // With no zero byte in the record beforehand, a field the reader skips has no NUL and
        // Fields reports it.
        memset(a.get(), 0xCC, sizeof *a);
        int r = PvA_LoadAlbumFile(nullptr, in.c_str(), a.get());
        ASSERT_TRUE(r == 0 || r == 1);
        if (!r) continue;
        // This must come before Fields, which would index past the entries with a larger count.
        ASSERT_TRUE(a->count >= 0 && a->count <= 260) << a->count;
        std::vector<std::string> first = Fields(*a);
        ASSERT_FALSE(first.empty()) << "unterminated field: seed " << rnd.Seed() << " run " << runs;
        // The writer refuses fields holding line ends, so this also proves that no CR or LF got
        // into a field while reading.
        ASSERT_EQ(1, PvA_UpdateAlbumFile(nullptr, out.c_str(), a.get()))
            << "seed " << rnd.Seed() << " run " << runs;
        memset(b.get(), 0x33, sizeof *b);
        ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, out.c_str(), b.get()));
        ASSERT_EQ(a->count, b->count);
        // The comparison is with the first read, not with the input text, because reading changes
        // values: a relative path such as rec\two.mpg comes back resolved.
        ASSERT_EQ(first, Fields(*b))
            << "seed " << rnd.Seed() << " run " << runs << "\ninput: " << text;
    }
    std::printf("%u files\n", runs);
}

TEST(AlbumFuzz, WrittenRecordsReadBackOrAreRefused)
{
    CRandomInput rnd;
    const std::string dir = qvtest::FreshDirWindows("mirrow_fuzz"), path = dir + "record.aal";
    std::unique_ptr<PVA_ALBUM> a(new PVA_ALBUM), b(new PVA_ALBUM);
    memset(a.get(), 0, sizeof *a);
    // An empty album is written first so that the file exists with known content even if the first
    // random record is refused.
    ASSERT_EQ(1, PvA_UpdateAlbumFile(nullptr, path.c_str(), a.get()));
    unsigned runs = 0;
    while (rnd.TimeLeft()) {
        ++runs;
        memset(a.get(), 0, sizeof *a);
        // Now and then the count is any int, negative or huge, to exercise the clamp; otherwise it
        // is 0 to 4.
        a->count = rnd.OneIn(8) ? (int)rnd.Next() : (int)rnd.Below(5);
        // Text of 260 bytes or more fills the field and leaves it without a NUL. Shorter text gets
        // no NUL of its own and relies on the memset at the top of the run. Line ends are stripped
        // from some fields so that accepted records turn up as well as refused ones.
        auto fill = [&rnd](char(&field)[260]) {
            std::string s =
                rnd.OneIn(8) ? std::string(260, 'w') : rnd.Bytes(rnd.OneIn(4) ? 300 : 20);
            if (rnd.OneIn(3))
                s.erase(std::remove_if(s.begin(), s.end(),
                                       [](char c) { return c == '\r' || c == '\n'; }),
                        s.end());
            memcpy(field, s.data(), s.size() < 260 ? s.size() : 260);
        };
        fill(a->name);
        fill(a->comment);
        // This is the count the writer is expected to store: -5 becomes 0 and 1000 becomes 260. It
        // also keeps the fill loop inside the array.
        int count = a->count < 0 ? 0 : a->count > 260 ? 260 : a->count;
        for (int i = 0; i < count; ++i) {
            fill(a->entries[i].path);
            memcpy(a->entries[i].path, "C:", 2);  // a drive letter: the path is kept as written
            fill(a->entries[i].index);
            fill(a->entries[i].comment);
        }
        std::vector<std::string> expected = {Kept(a->name), Kept(a->comment)};
        for (int i = 0; i < count; ++i)
            expected.insert(expected.end(), {Kept(a->entries[i].path), Kept(a->entries[i].index),
                                             Kept(a->entries[i].comment)});
        // Only the kept part of a field decides. A line feed after the NUL or beyond the cut is
        // never written, so such a record must still be accepted.
        bool lineEnd = false;
        for (const std::string &f : expected)
            lineEnd = lineEnd || f.find_first_of("\r\n") != std::string::npos;
        // Taken anew in each run, because every accepted record replaces the file.
        const std::string before = qvtest::ReadFileText(path);
        int r = PvA_UpdateAlbumFile(nullptr, path.c_str(), a.get());
        ASSERT_EQ(lineEnd ? 0 : 1, r) << "seed " << rnd.Seed() << " run " << runs;
        if (!r) {
            ASSERT_EQ(before, qvtest::ReadFileText(path))
                << "a refused record changed the file: seed " << rnd.Seed();
            continue;
        }
        memset(b.get(), 0xCC, sizeof *b);
        ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, path.c_str(), b.get()));
        ASSERT_EQ(count, b->count);
        ASSERT_EQ(expected, Fields(*b)) << "seed " << rnd.Seed() << " run " << runs;
    }
    std::printf("%u records\n", runs);
}

}  // namespace
