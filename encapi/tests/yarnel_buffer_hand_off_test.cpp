// Buffers handed to others: the driver's queued stream buffers when a recording cannot start,
// and the VOB writer's granted buffers.
#include "TestKit.h"
#include "OutputWriters.h"
#include "YarnelFixture.h"
#include <cstring>
#include <string>
#include <vector>

// The driver refuses a buffer part-way through the queueing of an elementary recording: the
// recording ends with that error, and no descriptor the driver still holds points into freed
// memory (the stream's stop takes them back before the memory goes).
TEST_F(YarnelTest, PartlyQueuedBuffersAreTakenBackBeforeTheirMemoryIsFreed)
{
    struct Case {
        const char *name;
        int streams, failAt;
    } cases[] = {{"video, fifth buffer", 2, 5}, {"audio after all video buffers", 3, 128 + 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t h = NewClient();
        std::string folder = qvtest::FreshDirWindows("PartlyQueuedBuffers");
        ASSERT_EQ(0, ENC_Set_Movie_File(h, 2, (folder + "v.m2v").c_str()));
        ASSERT_EQ(0, ENC_Set_Movie_File(h, 1, (folder + "a.mp2").c_str()));
        fake->readStreamCalls = 0;
        fake->failReadStreamAt = c.failAt;
        ASSERT_EQ(0, ENC_Init_Movie(h));
        ASSERT_EQ(0, ENC_Record_Movie(h, c.streams));
        EXPECT_EQ(3, WaitIdle(h));
        fake->failReadStreamAt = -1;
        EXPECT_EQ(c.failAt, fake->readStreamCalls)
            << "the buffers before the refused one were queued";
        EXPECT_EQ(22, ENC_Get_Last_Error(h));
        EXPECT_EQ(0, fake->QueuedOnFreedMemory());
        EXPECT_EQ(0, ENC_Terminate(h));
        ENC_RELEASE_ID(h);
    }
}

namespace {
// A VOB writer that grants a fixed count per lock and checks that each free hands back exactly
// the grant of the lock before it.
struct GrantingWriter {
    uint32_t grant = 2048;
    std::vector<uint8_t> buffer, written;
    std::vector<uint32_t> frees;
    uint32_t locked = 0;
    bool mismatch = false;
};
GrantingWriter g_writer;
void *__stdcall LockGranted(int, uint32_t *granted, uint32_t, uint32_t)
{
    g_writer.buffer.assign(g_writer.grant, 0xEE);
    *granted = g_writer.locked = g_writer.grant;
    return g_writer.buffer.data();
}
int __stdcall FreeGranted(int, uint32_t count)
{
    g_writer.frees.push_back(count);
    g_writer.mismatch |= count != g_writer.locked;
    g_writer.written.insert(g_writer.written.end(), g_writer.buffer.begin(),
                            g_writer.buffer.begin() + count);
    return 1;
}
}  // namespace

// Each buffer goes back with the count that was granted, whatever was copied into it; a grant
// larger than the rest of the chunk is zero-filled, never handed back with stale bytes.
TEST(VobWriterBindingTest, FreesTheGrantedCount)
{
    struct Case {
        uint32_t chunk, grant;
        std::vector<uint32_t> frees;
    } cases[] = {{4096, 2048, {2048, 2048}}, {2048, 4096, {4096}}, {6144, 4096, {4096, 4096}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunk);
        g_writer = GrantingWriter{};
        g_writer.grant = c.grant;
        VobWriterBinding vob;
        vob.lock = LockGranted;
        vob.free = FreeGranted;
        std::vector<uint8_t> chunk(c.chunk);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 7 + 1);
        ASSERT_TRUE(vob.Write(chunk.data(), c.chunk));
        EXPECT_FALSE(g_writer.mismatch);
        EXPECT_EQ(c.frees, g_writer.frees);
        ASSERT_GE(g_writer.written.size(), chunk.size());
        EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), g_writer.written.begin()));
        for (size_t i = chunk.size(); i < g_writer.written.size(); ++i)
            ASSERT_EQ(0, g_writer.written[i]) << "byte " << i;
    }
}
