// Album file lines: what the writer writes the reader reads back whole, keys count only at the
// start of a line, every field of a read album is terminated, and a field that cannot be written
// as one line is refused.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include "TestKit.h"
#include "mirrow.h"

namespace {

// Zero gives an empty album with count 0. A non-zero byte leaves every field without a NUL and the
// count meaningless, so a test using it as input must set the count itself.
std::unique_ptr<PVA_ALBUM> Filled(unsigned char byte)
{
    std::unique_ptr<PVA_ALBUM> a(new PVA_ALBUM);
    memset(a.get(), byte, sizeof *a);
    return a;
}

// Copies the NUL too, so it also works on a record that was not zeroed. A failed ASSERT_LT leaves
// only this helper; the calling test goes on.
void Put(char (&field)[260], const std::string &text)
{
    ASSERT_LT(text.size(), 260u);
    memcpy(field, text.c_str(), text.size() + 1);
}

TEST(AlbumLines, WhatIsWrittenReadsBackInItsPlace)
{
    const std::string path = qvtest::FreshDirWindows("mirrow_lines") + "round.val";
    const std::string longest(259, 'n');
    // Entry 0's index and entry 1's path have no column: the first stays empty and the second is
    // fixed below. The rows aim at what could mislead a line reader: quotes and keys inside
    // values, 0x1a, which ends a file read in text mode, and characters whose second byte is 0x5c,
    // the backslash.
    struct Row {
        const char *what;
        std::string name, comment, path0, comment0, index1, comment1;
    } rows[] = {
        {"250-character name", std::string(250, 'a'), "c", "C:\\a.mpg", "", "i", "x"},
        {"longest fields", longest, longest, "C:\\" + std::string(256, 'p'), longest, longest,
         longest},
        {"key names inside values", "album = \"x\"", "number = \"9\"",
         "C:\\file_001 = \"D:\\y.mpg\"", "comment_001 = \"z\"", "file_000 = \"E:\\w.mpg\"",
         "copy of file_000 and index_000"},
        {"control bytes", "end\x1a of file", "tab\there", "C:\\a.mpg", "\x1a", "", "\x7f"},
        {"double-byte text", "\x83\x5c\x83\x74\x83\x67", "\x95\x5c", "C:\\\x94\x5c.mpg", "",
         "\x83\x5d", ""},
    };
    // All rows write to the same path, so a short album after the longest one also shows that no
    // old tail stays in the file.
    for (const Row &r : rows) {
        auto a = Filled(0);
        Put(a->name, r.name);
        Put(a->comment, r.comment);
        a->count = 2;
        Put(a->entries[0].path, r.path0);
        Put(a->entries[0].comment, r.comment0);
        Put(a->entries[1].path, "C:\\second.mpg");
        Put(a->entries[1].index, r.index1);
        Put(a->entries[1].comment, r.comment1);
        ASSERT_EQ(1, PvA_UpdateAlbumFile(nullptr, path.c_str(), a.get())) << r.what;
        auto b = Filled(0xCC);
        ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, path.c_str(), b.get())) << r.what;
        EXPECT_EQ(r.name, b->name) << r.what;
        EXPECT_EQ(r.comment, b->comment) << r.what;
        ASSERT_EQ(2, b->count) << r.what;
        // Compared with the album that was written rather than the row, which also covers the two
        // fields the row leaves out.
        for (int i = 0; i < 2; ++i) {
            EXPECT_STREQ(a->entries[i].path, b->entries[i].path) << r.what << " entry " << i;
            EXPECT_STREQ(a->entries[i].index, b->entries[i].index) << r.what << " entry " << i;
            EXPECT_STREQ(a->entries[i].comment, b->entries[i].comment) << r.what << " entry " << i;
        }
    }
}

TEST(AlbumLines, UnterminatedFieldsAreWrittenCutAtACharacter)
{
    const std::string path = qvtest::FreshDirWindows("mirrow_lines") + "cut.aal";
    auto a = Filled('x');  // no field terminated
    // The fill has put 'x' bytes into the count as well, so it needs a real value.
    a->count = 1;
    // Three bytes without a NUL: the path gets its drive but stays unterminated, and 3 + 256 bytes
    // of it are expected back.
    memcpy(a->entries[0].path, "C:\\", 3);
    // Byte 258 is the last that fits before the NUL. The character starting there would need byte
    // 259 too, so it is dropped whole and 258 bytes remain. On other code pages the byte stays 'x'
    // and 259 remain.
    if (GetACP() == 932) a->comment[258] = '\x83';  // a lead byte whose character would not fit
    ASSERT_EQ(1, PvA_UpdateAlbumFile(nullptr, path.c_str(), a.get()));
    auto b = Filled(0xCC);
    ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, path.c_str(), b.get()));
    EXPECT_EQ(std::string(259, 'x'), b->name);
    EXPECT_EQ(std::string(GetACP() == 932 ? 258 : 259, 'x'),
              std::string(b->comment, strnlen(b->comment, 260)));
    EXPECT_EQ("C:\\" + std::string(256, 'x'), b->entries[0].path);
}

TEST(AlbumLines, FieldsNoLineFillsReadAsEmpty)
{
    const std::string path = qvtest::FreshDirWindows("mirrow_lines") + "sparse.val";
    // The number promises three entries but only one line fills any of them, and "remark" matches
    // no key. As the record starts as 0xCC, the empty strings expected below must come from the
    // reader.
    qvtest::WriteFileText(path, "_1.00\r\nalbum = \"s\"\r\ncomment = \"c\"\r\nnumber = \"3\"\r\n"
                                "index_001 = \"only this\"\r\nremark\r\n");
    auto b = Filled(0xCC);
    ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, path.c_str(), b.get()));
    ASSERT_EQ(3, b->count);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ("", b->entries[i].path) << i;
        EXPECT_STREQ(i == 1 ? "only this" : "", b->entries[i].index) << i;
        EXPECT_STREQ("", b->entries[i].comment) << i;
    }
}

TEST(AlbumLines, FieldsHoldingLineEndsAreRefusedAndTheFileKept)
{
    const std::string path = qvtest::FreshDirWindows("mirrow_lines") + "refused.val";
    auto a = Filled(0);
    strcpy(a->name, "kept");
    // An accepted album goes in first, so there is content that a refused write could damage.
    ASSERT_EQ(1, PvA_UpdateAlbumFile(nullptr, path.c_str(), a.get()));
    const std::string kept = qvtest::ReadFileText(path);
    // The second text would add a number line of its own if it were written as it stands.
    const char *bad[] = {"two\r\nlines", "a\nnumber = \"5\"", "cr\ronly"};
    for (const char *text : bad) {
        // Field 0 is the album name and field 1 an entry's comment, so both the head and the
        // entries are checked.
        for (int field = 0; field < 2; ++field) {
            auto b = Filled(0);
            b->count = 1;
            strcpy(field == 0 ? b->name : b->entries[0].comment, text);
            EXPECT_EQ(0, PvA_UpdateAlbumFile(nullptr, path.c_str(), b.get()))
                << text << " field " << field;
            EXPECT_EQ(kept, qvtest::ReadFileText(path)) << text << " field " << field;
        }
    }
}

}  // namespace
