// The card plug-in's pieces without the card: card choice, the move of a recorded chain to its
// final name, the renderer placement under a clip.
#include "TestKit.h"
#include "EncoderSession.h"
#include "FileChain.h"
#include "RendererPlacement.h"
#include "TimeShiftMath.h"
#include "GopTime.h"
#include <gtest/gtest.h>

TEST(UstrelCardChoice, TakesOnlyAnUnusedCard)
{
    using Card = EncoderSession::CardInfo;
    struct Case {
        int count, wanted;
        Card cards[4];  // index 1..3
        int chosen;
    } cases[] = {
        {1, 0, {{}, {true, 1, 0}}, 1},
        {2, 2, {{}, {true, 1, 0}, {true, 1, 0}}, 2},
        {2, 2, {{}, {true, 1, 0}, {true, 1, 2}}, 1},                 // card 2 has two users
        {2, 0, {{}, {true, 1, 1}, {true, 1, 0}}, 2},                 // card 1 has one user
        {2, 0, {{}, {true, 1, 3}, {true, 1, 2}}, 0},                 // all in use
        {3, 3, {{}, {true, 1, 0}, {false, 1, 0}, {true, 0, 0}}, 1},  // unread, flagless
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " cards, wanted " << c.wanted);
        int chosen = EncoderSession::ChooseCard(
            c.count, c.wanted, c.cards, [](void *, int) { return true; }, nullptr);
        EXPECT_EQ(c.chosen, chosen);
    }
}

TEST(UstrelFileChain, MovesTheWholeChainOrNothing)
{
    std::string folder = qvtest::FreshDirWindows("ustrel_file_chain");
    std::string from = folder + "mpg0101000000.m2p", to = folder + "show.m2p";
    char kept[MAX_PATH];

    qvtest::WriteFileText(from, "file");
    qvtest::WriteFileText(from + ".000", "p0");
    qvtest::WriteFileText(from + ".001", "p1");
    EXPECT_TRUE(MoveChain(from.c_str(), to.c_str(), kept));
    EXPECT_EQ("file", qvtest::ReadFileText(to));
    EXPECT_EQ("p0", qvtest::ReadFileText(to + ".000"));
    EXPECT_EQ("p1", qvtest::ReadFileText(to + ".001"));
    EXPECT_FALSE(PathExists(from));

    // A stale part that would join the chain: refused, nothing touched.
    qvtest::WriteFileText(from, "new");
    DeleteFileA(to.c_str());
    DeleteFileA((to + ".001").c_str());
    EXPECT_FALSE(MoveChain(from.c_str(), to.c_str(), kept));
    EXPECT_EQ(from, kept);
    EXPECT_EQ("new", qvtest::ReadFileText(from));
    EXPECT_EQ("p0", qvtest::ReadFileText(to + ".000"));
    DeleteFileA((to + ".000").c_str());

    // A locked part: what was moved comes back, the chain stays whole under its old name.
    qvtest::WriteFileText(from + ".000", "p0");
    qvtest::WriteFileText(from + ".001", "p1");
    qvtest::WriteFileText(from + ".002", "p2");
    HANDLE lock =
        CreateFileA((from + ".001").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    EXPECT_FALSE(MoveChain(from.c_str(), to.c_str(), kept));
    CloseHandle(lock);
    EXPECT_EQ("new", qvtest::ReadFileText(from));
    EXPECT_EQ("p0", qvtest::ReadFileText(from + ".000"));
    EXPECT_EQ("p2", qvtest::ReadFileText(from + ".002"));
    EXPECT_FALSE(PathExists(to));
    EXPECT_FALSE(PathExists(to + ".002"));

    // Nothing written: nothing to move, and no success.
    EXPECT_FALSE(MoveChain((folder + "never.m2p").c_str(), (folder + "other.m2p").c_str(), kept));
    EXPECT_FALSE(PathExists(folder + "other.m2p"));

    char finalName[MAX_PATH];
    FinalNameFor("D:\\rec\\mpg0101000000.m2p", "C:\\other\\show.m2p", finalName);
    EXPECT_STREQ("D:\\rec\\show.m2p", finalName);
}

TEST(UstrelRendererPlacement, ClipMarginsFallOutsideAndStayFinite)
{
    int clip[4];
    ClampClip(RECT{100, 0, 0, 0}, clip);
    RECT r = PlaceRenderer(640, 480, clip);
    EXPECT_EQ(-71, r.left);
    EXPECT_EQ(711, r.right - r.left);
    EXPECT_EQ(480, r.bottom - r.top);
    ClampClip(RECT{1000, -5, 2000, 999}, clip);
    EXPECT_EQ(999, clip[0]);
    EXPECT_EQ(0, clip[1]);
    EXPECT_EQ(999, clip[2]);
    r = PlaceRenderer(640, 480, clip);
    EXPECT_GT(r.right, 640);
    EXPECT_LT(r.left, 0);
}

TEST(UstrelTimeShiftMath, BufferSizeWaitAndNameNumber)
{
    struct Case {
        int minutes;
        int64_t video, audio;
        uint64_t freeBytes;
        int64_t bytes;
    } cases[] = {
        {60, 8000000, 224000, 0, 3790799872LL},   // 3790800000 rounded down to 1 KiB
        {120, 8000000, 224000, 0, 7581599744LL},  // past 2^32: no 32-bit wrap
        {-1, 8000000, 224000, 10000000000ULL, 7000000000LL},
        {0, 8000000, 224000, 0, 0},
        {-2, 8000000, 224000, 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.bytes, TimeShiftBufferBytes(c.minutes, c.video, c.audio, c.freeBytes))
            << c.minutes << " min";
    EXPECT_EQ(2000, TimeShiftStartWaitMs(8000000, 224000));  // 1044 ms, held to the minimum
    EXPECT_EQ(4294, TimeShiftStartWaitMs(1776000, 224000));
    EXPECT_EQ(-1, TimeShiftStartWaitMs(0, 0)) << "a zero rate is refused, not divided by";
    unsigned n = TimeShiftUniqueNumber(3, 13, 45, 7);  // Wednesday 13:45:07
    EXPECT_EQ(3134507u, n);
    EXPECT_EQ(0xD42Bu, n & 0xFFFF);
}

TEST(UstrelTimeShiftMath, SeeksInAGrowingFileStayInsideWhatIsThere)
{
    struct Case {
        const char *what;
        int request;
        int64_t writer;  // -1: neither the writer's time nor the duration known
        int oldest;
        int64_t duration;
        bool moves;
        int target;
    } cases[] = {
        {"inside", 20000, 60000, 0, 59000, true, 20000},
        {"before 0", -300, 60000, 0, 59000, true, 0},
        {"ahead of the writer", 58000, 60000, 0, 59000, true, 55000},
        {"before the ring's oldest", 1000, 60000, 30000, 59000, true, 35000},
        {"oldest + 5 s past writer - 5 s", 1000, 38000, 30000, 37000, true, 33000},
        {"writer under 5 s", 3000, 4000, 0, 3900, true, 0},
        {"never past the duration", 20000, 60000, 0, 15000, true, 15000},
        {"writer unknown", 1000, -1, 0, -1, false, 0},
        {"writer's time too large", 1000, 720000000, 0, -1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int target = -1;
        EXPECT_EQ(c.moves, GrowingSeekTarget(c.request, c.writer, c.oldest, c.duration, &target));
        if (c.moves) EXPECT_EQ(c.target, target);
    }
}

TEST(UstrelGopTime, LastGopHeaderEvenAcrossABlockBoundary)
{
    std::string folder = qvtest::FreshDirWindows("ustrel_gop_time");
    const uint8_t code[3] = {0x04, 0x28, 0x60};  // 01:02:03, marker bit set
    EXPECT_EQ(3723000, GopTimeCodeMs(code));
    // A pack header, filler, one GOP header placed so that its start code spans the boundary
    // between the last block (the file's final 4096 bytes) and the one before.
    struct Case {
        const char *name;
        size_t size, gopAt;  // gopAt: offset of 00 00 01 B8
        const char *head;
        int ms;  // -1: none found
    } cases[] = {
        {"straddle.mpg", 10000, 10000 - 4096 - 2, "\x00\x00\x01\xBA", 3723000},
        {"inside.mpg", 10000, 9000, "\x00\x00\x01\xB3", 3723000},
        {"firstpart.mpg", 10000, 100, "\x00\x00\x01\xBA", 3723000},  // in the partial first block
        {"riff.dat", 10000, 9000, "RIFF", -1},
        {"short.mpg", 4000, 2000, "\x00\x00\x01\xBA", -1},
    };
    for (const Case &c : cases) {
        std::string bytes(c.size, '\x55');
        bytes.replace(0, 4, c.head, 4);
        bytes.replace(c.gopAt, 7, "\x00\x00\x01\xB8\x04\x28\x60", 7);
        std::string path = folder + c.name;
        qvtest::WriteFileText(path, bytes);
        int ms = -1;
        EXPECT_EQ(c.ms >= 0, LastGopTimeMs(path.c_str(), &ms)) << c.name;
        EXPECT_EQ(c.ms, ms) << c.name;
    }
    // A read-only file reads like any other.
    std::string ro = folder + "inside.mpg";
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    int ms = 0;
    EXPECT_TRUE(LastGopTimeMs(ro.c_str(), &ms));
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A file made by ffmpeg with a start time code, one GOP: its header carries that code.
    std::string made = folder + "timecode.mpg";
    qvtest::CommandResult r =
        qvtest::Ffmpeg("-v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001 -t 2 "
                       "-c:v mpeg2video -g 300 -timecode 01:02:03:00 -f vob '" +
                       qvtest::WindowsToUnixPath(made) + "'");
    ASSERT_TRUE(r.Ok()) << r.Text();
    ms = 0;
    EXPECT_TRUE(LastGopTimeMs(made.c_str(), &ms));
    EXPECT_EQ(3723000, ms);
}

TEST(UstrelFileHold, OnlyAWriterMakesAFileGrowing)
{
    std::string folder = qvtest::FreshDirWindows("ustrel_file_hold");
    std::string plain = folder + "plain.mpg", readOnly = folder + "readonly.mpg",
                written = folder + "written.mpg", shared = folder + "shared.mpg";
    for (const std::string &f : {plain, readOnly, written, shared})
        qvtest::WriteFileText(f, "mpeg");
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    // Writers as a recorder holds its file: others may read, and with the second also write.
    HANDLE w1 = CreateFileA(written.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
    HANDLE w2 = CreateFileA(shared.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, w1);
    ASSERT_NE(INVALID_HANDLE_VALUE, w2);
    struct Case {
        std::string path;
        FileHold hold;
    } cases[] = {
        {plain, FileHold::kFree},
        {readOnly, FileHold::kFree},
        {written, FileHold::kWritten},
        {shared, FileHold::kWritten},
        {folder + "missing.mpg", FileHold::kUnreadable},
    };
    for (const Case &c : cases) EXPECT_EQ(int(c.hold), int(HoldOf(c.path.c_str()))) << c.path;
    CloseHandle(w1);
    CloseHandle(w2);
    EXPECT_EQ(int(FileHold::kFree), int(HoldOf(written.c_str())));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}
