// The engine as the splitter filter compiles it (DVK_SPLITTER_BUILD): what differs.
#include <gtest/gtest.h>
#include <string.h>

#include "DvkTestSupport.h"
#include "MpegHeaders.h"
#include "MpegParser.h"

using namespace dvktest;

// The expectations below hold only for this build, so a wrong setting stops the compile instead of
// failing tests.
static_assert(dvk::kSplitterBuild, "built as the splitter's engine");

namespace {

// Entries with the same index belong together. The bytes are copied because the pointer in a saved
// record may lead into the parser or the input, both gone once Demux returns.
struct Runs {
  std::vector<DVK_OUTPUT> outputs;
  std::vector<Bytes> data;
};
Runs* g_runs = nullptr;
void Keep(void*, DVK_OUTPUT* o) {
  g_runs->outputs.push_back(*o);
  g_runs->data.emplace_back(o->data, o->data + o->length);
}

Runs Demux(Bytes ps, int chosenSub = -1) {
  Runs runs;
  g_runs = &runs;
  dvk::CMpegParser parser(DVK_MPEG_PROGRAM, &Keep, nullptr);
  parser.SetOutputs(true, true, chosenSub);
  parser.Demux(ps.data(), ps.size(), 0);
  g_runs = nullptr;
  return runs;
}

}  // namespace

TEST(DvkSplitter, MpegAudioDetectionNeedsASecondHeader) {
  // A well-formed Layer III header for 128 kbit/s at 44.1 kHz: its frame is 144 * 128000 / 44100 =
  // 417 bytes long, so a second header would fit well inside the 5000 bytes, but only zeros
  // follow.
  Bytes lone = {0xFF, 0xFB, 0x90, 0x00};
  lone.resize(5000, 0);
  Opened o(lone);
  EXPECT_EQ(o.parsed, 0);
  DVK_MPEG_STREAM_TYPE type;
  int64_t d;
  EXPECT_EQ(DvkGetStreamInfo(o.parser, &type, &d), 0);
  Opened real(Load(Fixture("es.mp2")));
  EXPECT_EQ(real.parsed, 1);
  DvkGetStreamInfo(real.parser, &type, &d);
  EXPECT_EQ(type, DVK_MPEG_AUDIO_ES);
}

TEST(DvkSplitter, DemultiplexerDifferences) {
  Bytes picture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 1, 2, 3};
  // A sequence header for 160x120 (0x0A0 by 0x078), then a GOP header whose last byte, 0x40, marks
  // the GOP closed. An open one could get broken_link set at the start, and the comparison with
  // the input bytes would fail.
  Bytes sequence = {0, 0, 1, 0xB3, 0x0A, 0x00, 0x78, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
                    0, 0, 1, 0xB8, 0, 8, 0, 0x40};
  Bytes ps;
  AppendPack(ps);
  AppendPes(ps, 0xE0, picture, true);   // nothing to start from: dropped
  AppendPack(ps);
  AppendPes(ps, 0xE0, sequence, true);
  Bytes ac3 = Load(Fixture("es.ac3"));
  ASSERT_GT(ac3.size(), 800u);
  Bytes frame(ac3.begin(), ac3.begin() + 768);
  AppendPack(ps);
  AppendPes(ps, 0xBD, frame, false, {0x81, 1, 0, 1});  // not the chosen sub-stream
  AppendPes(ps, 0xBD, frame, false, {0x80, 1, 0, 1});
  Runs runs = Demux(ps, 0x80);
  // Four PES packets went in; the leading picture and sub-stream 0x81 leave no run.
  ASSERT_EQ(runs.outputs.size(), 2u);
  EXPECT_EQ(runs.outputs[0].stream_id, 0xE0);
  EXPECT_TRUE(runs.data[0] == sequence);
  EXPECT_EQ(runs.outputs[0].pts, 0x10000);
  EXPECT_EQ(runs.outputs[0].dts, DVK_NO_TIME) << "the splitter decodes the PTS only";
  EXPECT_EQ(runs.outputs[1].substream_id, 0x80);
  EXPECT_TRUE(runs.data[1] == frame);
}

TEST(DvkSplitter, VideoHeaderCollectorStopsAfterTheClosingCode) {
  Opened o(Load(Fixture("es_tff.m2v")));
  ASSERT_EQ(o.parsed, 1);
  DVK_VIDEO_INFO v;
  ASSERT_EQ(DvkGetVideoInfo(o.parser, &v), 1);
  EXPECT_EQ(v.field_order, 0) << "no search for the picture coding extension";
}

TEST(DvkSplitter, SeeksOnTheGopClock) {
  // 29.97 Hz with non-drop time codes: a time-code second is 30 frames.
  Opened o(Load(Fixture("es_2997.m2v")));
  ASSERT_EQ(o.parsed, 1);
  MP_SEEK s;
  memset(&s, 0, sizeof s);
  // The asked time is 0.81 s. GOP 2 lies at 24 / 30 = 0.8 s by time code but at 24 * 1001 / 30000
  // = 0.8008 s in real time, so a found time of exactly 8000000 shows which clock was used.
  s.time = 8100000;  // GOP 2 starts at frame 24: 0.8 s on the GOP clock
  ASSERT_EQ(o.Seek(s), 1);
  EXPECT_EQ(s.found_time, 8000000);
  // For an unknown type the second argument alone changes the result code.
  EXPECT_EQ(dvk::SplitterResult(dvk::kUnknownType, true), int32_t(0x8004022A));
  EXPECT_EQ(dvk::SplitterResult(dvk::kUnknownType, false), int32_t(0x8004025D));
  EXPECT_EQ(dvk::SplitterResult(dvk::kEndOfData, false), int32_t(0x80070026));
}
