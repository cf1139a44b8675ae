/*
 * Checks the album calls against real files and the registry, comparing exact file text, loaded
 * fields and return values. Most tests follow one path: fill a zeroed album, write it, load it
 * into a second one and compare; others write the text by hand to reach damaged or unordered
 * input. The file tests share one output folder and stay apart by using different file names. Most
 * calls pass a null handle; the round trip and registry tests open handles and end them with
 * PvA_Terminate.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include "TestKit.h"
#include "mirrow.h"

namespace {

// Zeroing makes each field an empty string and the count 0, so tests set only what they care
// about. The record is large, 260 entries with three 260-byte fields being about 200 KB, and is
// kept on the heap.
std::unique_ptr<PVA_ALBUM> NewAlbum()
{
    std::unique_ptr<PVA_ALBUM> a(new PVA_ALBUM);
    memset(a.get(), 0, sizeof *a);
    return a;
}

// The final backslash is kept, so a relative path can be appended directly: C:\t\x.exe gives
// C:\t\.
std::string ProgramFolder()
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string s = exe;
    return s.substr(0, s.rfind('\\') + 1);
}

TEST(AlbumFile, RoundTripKeepsEveryFieldAndWritesTheLineFormat)
{
    std::string path = qvtest::UnixToWindowsPath(qvtest::OutputDir()) + "round.val";
    auto a = NewAlbum();
    strcpy(a->name, "Dramas");
    strcpy(a->comment, "weekly");
    a->count = 2;
    strcpy(a->entries[0].path, "C:\\rec\\one.m2p");
    strcpy(a->entries[0].index, "Title one");
    strcpy(a->entries[0].comment, "NHK [21:00]");
    // This entry's index and comment stay unset; the text expected below shows that empty fields
    // still get their lines, with nothing between the quotes.
    strcpy(a->entries[1].path, "D:\\two.mpg");
    HPVA h = PvA_Initialize(nullptr, nullptr);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1, PvA_UpdateAlbumFile(h, path.c_str(), a.get()));
    EXPECT_EQ("_1.00\r\nalbum = \"Dramas\"\r\ncomment = \"weekly\"\r\nnumber = \"2\"\r\n"
              "file_000 = \"C:\\rec\\one.m2p\"\r\nindex_000 = \"Title one\"\r\ncomment_000 = \"NHK "
              "[21:00]\"\r\n"
              "file_001 = \"D:\\two.mpg\"\r\nindex_001 = \"\"\r\ncomment_001 = \"\"\r\n",
              qvtest::ReadFileText(path));
    auto b = NewAlbum();
    ASSERT_EQ(1, PvA_LoadAlbumFile(h, path.c_str(), b.get()));
    EXPECT_STREQ("Dramas", b->name);
    EXPECT_STREQ("weekly", b->comment);
    ASSERT_EQ(2, b->count);
    EXPECT_STREQ("C:\\rec\\one.m2p", b->entries[0].path);
    EXPECT_STREQ("Title one", b->entries[0].index);
    EXPECT_STREQ("NHK [21:00]", b->entries[0].comment);
    EXPECT_STREQ("D:\\two.mpg", b->entries[1].path);
    PvA_Terminate(h);
}

TEST(AlbumFile, DamagedFilesAreRefusedOrReadByTheRules)
{
    std::string dir = qvtest::UnixToWindowsPath(qvtest::OutputDir());
    // The name and count columns count only where the result is 1. In the fourth row neither
    // "name" nor "count" is a known key, so the default name and a count of 0 come out although a
    // file_000 line is present. The last two rows show the count clamped: 300 to 260 and -5 to 0.
    struct Case {
        const char *text;
        int result;
        const char *name;
        int count;
    } cases[] = {
        {"", 0, "", 0},
        {"_1.00\nalbum = \"a\"\ncomment = \"c\"\n", 0, "", 0},  // fewer than four lines
        {"1.00\nalbum = \"a\"\ncomment = \"c\"\nnumber = \"0\"\n", 0, "", 0},  // no version mark
        {"_1.00\nname = \"a\"\ncomment = \"c\"\ncount = \"1\"\nfile_000 = \"C:\\x.mpg\"\n", 1,
         "No Album Name", 0},
        {"_1.00\nalbum = \"a\nremark\nnumber = \"300\"\n", 1, "", 260},  // one quote: empty value
        {"_1.00\nalbum = \"\"\ncomment = \"\"\nnumber = \"-5\"\n", 1, "", 0},
    };
    for (const Case &c : cases) {
        std::string path = dir + "damaged.aal";
        qvtest::WriteFileText(path, c.text);
        auto a = NewAlbum();
        // An accepted file must replace this text even when its album value is empty.
        strcpy(a->name, "sentinel");
        EXPECT_EQ(c.result, PvA_LoadAlbumFile(nullptr, path.c_str(), a.get())) << c.text;
        if (c.result) {
            EXPECT_STREQ(c.name, a->name) << c.text;
            EXPECT_EQ(c.count, a->count) << c.text;
        }
    }
    auto a = NewAlbum();
    // A file that does not exist and an empty path give the same 0 as a damaged file.
    EXPECT_EQ(0, PvA_LoadAlbumFile(nullptr, (dir + "missing.aal").c_str(), a.get()));
    EXPECT_EQ(0, PvA_LoadAlbumFile(nullptr, "", a.get()));
}

TEST(AlbumFile, EntryLinesAreMatchedByKeyAndRelativePathsResolveUnderTheProgram)
{
    std::string path = qvtest::UnixToWindowsPath(qvtest::OutputDir()) + "keys.val";
    // Entries out of order: each line goes to the entry its key names.
    qvtest::WriteFileText(path,
                          "_1.00\nalbum = \"k\"\ncomment = \"c\"\nnumber = \"2\"\n"
                          "comment_001 = \"second\"\nfile_001 = \"rec\\b.mpg\"\nindex_001 = \"B\"\n"
                          "index_000 = \"A\"\nfile_000 = \"C:\\a.mpg\"\ncomment_000 = \"first\"\n");
    auto a = NewAlbum();
    ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, path.c_str(), a.get()));
    EXPECT_STREQ("C:\\a.mpg", a->entries[0].path);
    EXPECT_STREQ("A", a->entries[0].index);
    EXPECT_STREQ("first", a->entries[0].comment);
    // A path without a drive is resolved against the folder of the running program, not the
    // current directory; entry 0, with its drive, stays as written.
    EXPECT_EQ(ProgramFolder() + "rec\\b.mpg", a->entries[1].path);
    EXPECT_STREQ("B", a->entries[1].index);
    EXPECT_STREQ("second", a->entries[1].comment);
}

TEST(AlbumFile, LongestFieldReadsBackWhole)
{
    std::string path = qvtest::UnixToWindowsPath(qvtest::OutputDir()) + "long.val";
    auto a = NewAlbum();
    a->count = 1;
    std::string longPath = "C:\\" + std::string(256, 'x');  // 259 characters
    strcpy(a->entries[0].path, longPath.c_str());
    // A short field after the full one shows that the longest path line does not swallow or shift
    // the line that follows it.
    strcpy(a->entries[0].index, "idx");
    ASSERT_EQ(1, PvA_UpdateAlbumFile(nullptr, path.c_str(), a.get()));
    auto b = NewAlbum();
    ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, path.c_str(), b.get()));
    EXPECT_EQ(longPath, b->entries[0].path);
    EXPECT_STREQ("idx", b->entries[0].index);
}

TEST(AlbumEnumeration, ListsAlbumsOfTheKindWithOrWithoutBackslash)
{
    std::string dir = qvtest::UnixToWindowsPath(qvtest::OutputDir()) + "enum\\";
    // The result is not checked, since the folder may be there from an earlier run; the two albums
    // below are then simply rewritten.
    CreateDirectoryA(dir.c_str(), nullptr);
    auto a = NewAlbum();
    strcpy(a->name, "V1");
    ASSERT_EQ(1, PvA_UpdateAlbumFile(nullptr, (dir + "v1.val").c_str(), a.get()));
    strcpy(a->name, "A1");
    ASSERT_EQ(1, PvA_UpdateAlbumFile(nullptr, (dir + "a1.aal").c_str(), a.get()));
    // Both spellings of the folder must give the same path, with exactly one backslash before the
    // file name.
    for (std::string folder : {dir, dir.substr(0, dir.size() - 1)}) {
        HENUMALBUM e = EnumAlbum_Init(folder.c_str(), 1);
        ASSERT_NE(nullptr, e);
        PVA_ALBUM_HEADER h;
        // The non-zero fill makes sure that the count of 0 and the end of the name come from
        // EnumAlbum_Get.
        memset(&h, 0x55, sizeof h);
        ASSERT_NE(0, EnumAlbum_Get(e, 0, &h));
        EXPECT_EQ(dir + "v1.val", h.path);
        EXPECT_STREQ("V1", h.name);
        EXPECT_EQ(0, h.count);
        // Index 1 is past the end: kind 1 lists the .val album and leaves out the .aal one in the
        // same folder.
        EXPECT_EQ(0, EnumAlbum_Get(e, 1, &h));
        EnumAlbum_Term(e);
    }
    // A kind of 2 yields no enumeration, and ending a null one is allowed.
    EXPECT_EQ(nullptr, EnumAlbum_Init(dir.c_str(), 2));
    EnumAlbum_Term(nullptr);
}

TEST(AlbumCreate, TakesFilesOfTheAlbumKindUpToTheFirstMissingOne)
{
    std::string dir = qvtest::UnixToWindowsPath(qvtest::OutputDir());
    for (const char *n : {"c1.mpg", "c2.wav", "c3.m2p", "c5.mpg"})
        qvtest::WriteFileText(dir + n, "x");
    char files[5][260] = {};
    const char *rows[] = {"c1.mpg", "c2.wav", "c3.m2p", "c4_missing.mpg", "c5.mpg"};
    for (int i = 0; i < 5; ++i) strcpy(files[i], (dir + rows[i]).c_str());
    std::string path = dir + "created.val";
    ASSERT_EQ(1, PvA_CreateAlbumFile(nullptr, path.c_str(), files, TRUE));
    auto a = NewAlbum();
    ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, path.c_str(), a.get()));
    // c1.mpg is taken, c2.wav is skipped as the wrong kind without ending the list, c3.m2p is
    // taken, and the missing c4 ends it. c5.mpg exists but is never reached, so two entries
    // remain.
    ASSERT_EQ(2, a->count);
    EXPECT_EQ(dir + "c1.mpg", a->entries[0].path);
    EXPECT_EQ(dir + "c3.m2p", a->entries[1].path);
    // A null list writes an album without entries over the old one. The album still holds count 2
    // from the first load, so the 0 below must come from the second.
    ASSERT_EQ(1, PvA_CreateAlbumFile(nullptr, path.c_str(), nullptr, FALSE));
    ASSERT_EQ(1, PvA_LoadAlbumFile(nullptr, path.c_str(), a.get()));
    EXPECT_EQ(0, a->count);
    EXPECT_NE(0, PvA_DeleteAlbumFile(nullptr, path.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
}

TEST(AlbumRegistry, SubKeysAppendForTheRestOfTheProcess)
{
    // Each call appends its sub key to the one path used by the process, so two calls give
    // MirrowTestX\MirrowTestX, as the key opened below shows. That path counts on no earlier call
    // in the process having passed a sub key; a null one adds nothing.
    HPVA h1 = PvA_Initialize(nullptr, "MirrowTestX");
    HPVA h2 = PvA_Initialize(nullptr, "MirrowTestX");
    ASSERT_EQ(1, PvA_SetCurrentAlbumFile(h2, "C:\\albums\\cur.val", TRUE));
    char path[260] = "sentinel";
    EXPECT_EQ(1, PvA_GetCurrentAlbumFile(h2, path, TRUE));
    EXPECT_STREQ("C:\\albums\\cur.val", path);
    // The last argument picks between two separate current albums. Only the TRUE one was set, so
    // asking for the other returns 0.
    EXPECT_EQ(0, PvA_GetCurrentAlbumFile(h2, path, FALSE));
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER,
                            "Software\\Quorvex\\MirrowTestX\\MirrowTestX\\Video\\Playback", 0,
                            KEY_READ, &k));
    RegCloseKey(k);
    PvA_Terminate(h2);
    PvA_Terminate(h1);
    PvA_Terminate(nullptr);
}

}  // namespace
