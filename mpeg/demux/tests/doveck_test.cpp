// Doveck through its entry points, checked against ffmpeg-made files and ffprobe's view.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "Doveck.h"
#include "DvkTestSupport.h"

using namespace dvktest;

namespace {

// Parser creation is checked against this all-ones pointer, not against null.
void* const kInvalid = (void*)(intptr_t)-1;
constexpr int64_t kFrame = 400000;  // 25 Hz frame, 100 ns


// Builds a seek request with only the time set. An untouched 64-bit field reads 0x5A5A5A5A5A5A5A5A
// afterwards, and the seek tests compare with that value to show that a stream type left the field
// alone.
MP_SEEK Seeking(int64_t time) {
  MP_SEEK s;
  memset(&s, 0x5A, sizeof s);  // sentinel: fields a type does not fill stay as set
  s.time = time;
  return s;
}

// The checks on pos and size run before the bytes are read, so a negative position or one within
// the last three bytes gives false instead of reading outside d.
bool StartCodeAt(const Bytes& d, int64_t pos, uint8_t code) {
  return pos >= 0 && size_t(pos) + 4 <= d.size() && d[size_t(pos)] == 0 &&
         d[size_t(pos) + 1] == 0 && d[size_t(pos) + 2] == 1 && d[size_t(pos) + 3] == code;
}

// ffprobe's MPEG-2 level number falls as the level rises, while the parser's rank rises with it: 8
// gives (12 - 8) / 2 = 2 and 4 gives 4. A level of 0 stays 0.
int LevelRank(int ffprobeLevel) { return ffprobeLevel ? (12 - ffprobeLevel) / 2 : 0; }

// Key frame times (100 ns) and positions from ffprobe's frame list, in decoding order.
std::vector<std::pair<int64_t, int64_t>> KeyFrames(const std::string& fixture) {
  std::vector<std::pair<int64_t, int64_t>> keys;
  auto rows = Rows(fixture + ".frames.txt");
  // The time comes from the row index, not from a column: row 12 is at 12 * 400000 = 4800000. A
  // row that is too short is skipped but still counts as a frame.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].size() >= 3 && rows[i][0] == 1) keys.emplace_back(int64_t(i) * kFrame, rows[i][2]);
  return keys;
}

// The bytes a demultiplexer is fed: a VideoCD file without its margins, else the whole file.
Bytes DemuxData(const std::string& fixture, DVK_MPEG_STREAM_TYPE type) {
  Bytes data = Load(fixture);
  if (type != DVK_MPEG_VIDEOCD) return data;
  Opened o(data);
  unsigned long head = 0, tail = 0;
  // EXPECT is used because ASSERT returns without a value, which does not compile in a function
  // that returns Bytes.
  EXPECT_EQ(DvkGetMargin(o.parser, &head, &tail), 1);
  // What is left is a run of whole 2352-byte raw sectors, so the demultiplexer still sees the
  // sector framing but neither the RIFF header nor the non-MPEG sectors.
  return Bytes(data.begin() + long(head), data.end() - long(tail));
}

}  // namespace

// One row of expected values per fixture. In the rows below, audioFormat 0 goes with MPEG audio, 1
// with AC-3 and 2 with LPCM. The parser must refuse the video or audio query where a row has none.
struct DescribeCase {
  const char* name;
  DVK_MPEG_STREAM_TYPE type;
  int audioFormat;  // -1 none
  int version;      // 0 none
  int fieldOrder;
};

TEST(DvkDescribe, MatchesFfprobe) {
  const DescribeCase cases[] = {
      {"ps_mpeg1.mpg", DVK_MPEG_PROGRAM, 0, 1, 1},
      {"ps_mp2.mpg", DVK_MPEG_PROGRAM, 0, 2, 1},
      {"ps_ac3.vob", DVK_MPEG_PROGRAM, 1, 2, 1},
      {"ps_lpcm.vob", DVK_MPEG_PROGRAM, 2, 2, 1},
      {"vcd.dat", DVK_MPEG_VIDEOCD, 0, 1, 1},
      {"es.m2v", DVK_MPEG_VIDEO_ES, -1, 2, 1},
      {"es_tff.m2v", DVK_MPEG_VIDEO_ES, -1, 2, 2},
      {"es.m1v", DVK_MPEG_VIDEO_ES, -1, 1, 1},
      {"es.mp2", DVK_MPEG_AUDIO_ES, 0, 0, 0},
      {"es.ac3", DVK_MPEG_AC3_ES, 1, 0, 0},
      {"es_51.ac3", DVK_MPEG_AC3_ES, 1, 0, 0},
  };
  for (const DescribeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = Fixture(c.name);
    Opened o(Load(f));
    ASSERT_EQ(o.parsed, 1);
    DVK_MPEG_STREAM_TYPE type;
    int64_t duration = -1;
    EXPECT_EQ(DvkGetStreamInfo(o.parser, &type, &duration), 1);
    EXPECT_EQ(type, c.type);
    DVK_VIDEO_INFO v;
    // The fill makes a field that the parser forgets to write fail its comparison. With a zeroed
    // struct, fields expected to be 0, such as bit_rate or an elementary stream's stream_id, would
    // pass unwritten.
    memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(DvkGetVideoInfo(o.parser, &v), c.version ? 1 : 0);
    if (c.version) {
      auto p = KeyValues(f + ".video.txt");
      EXPECT_EQ(v.version, c.version);
      // The comparison relies on the enum order, with the packetized types up to DVK_MPEG_VIDEOCD
      // and the elementary ones after it. Elementary streams have no packets, so their stream id
      // is 0.
      EXPECT_EQ(v.stream_id, c.type <= DVK_MPEG_VIDEOCD ? 0xE0 : 0);
      EXPECT_EQ(v.width, atoi(p["width"].c_str()));
      EXPECT_EQ(v.height, atoi(p["height"].c_str()));
      // In 90 kHz ticks: 90000 / 25 = 3600.
      EXPECT_EQ(v.frame_ticks, 3600);
      EXPECT_EQ(v.frame_duration, kFrame);
      EXPECT_EQ(v.field_order, c.fieldOrder);
      EXPECT_EQ(v.pixel_aspect_x, 2000);
      // Pixel height / width from ffprobe's sample aspect ratio, scaled by 2000 x 39.37.
      int sarW = 0, sarH = 0;
      ASSERT_EQ(sscanf(p["sample_aspect_ratio"].c_str(), "%d:%d", &sarW, &sarH), 2);
      // Square pixels give 78740, and a 16:15 sample aspect gives 78740 * 15 / 16 = 73818.75. The
      // tolerance of 1 lets the parser round or truncate.
      EXPECT_NEAR(v.pixel_aspect_y, 2000.0 * 39.37 * sarH / sarW, 1.0);
      if (c.version == 2) {
        EXPECT_EQ(v.profile, p["profile"] == "Main" ? 2 : -1);
        EXPECT_EQ(v.level, LevelRank(atoi(p["level"].c_str())));
      } else {
        EXPECT_EQ(v.bit_rate, 0) << "MPEG-1 variable bit rate reads 0";
      }
      // Duration: ffprobe's frame count times the frame duration.
      EXPECT_EQ(duration, atoll(p["nb_read_frames"].c_str()) * kFrame);
      // A null buffer asks for the size. A buffer one byte short must then give 0 and the exact
      // size must succeed. The minimum of 12 is the start code plus 8 bytes of fields, without
      // quantizer matrices.
      unsigned long need = DvkGetVideoSequenceHeader(o.parser, nullptr, 0);
      ASSERT_GE(need, 12u);
      Bytes header(need);
      EXPECT_EQ(DvkGetVideoSequenceHeader(o.parser, header.data(), need - 1), 0u);
      EXPECT_EQ(DvkGetVideoSequenceHeader(o.parser, header.data(), need), need);
      EXPECT_TRUE(StartCodeAt(header, 0, 0xB3));
      if (c.version == 2) {
        // The sequence extension follows the header directly, so offset 12 holds only for fixtures
        // whose header carries no quantizer matrices.
        EXPECT_TRUE(StartCodeAt(header, 12, 0xB5));
      }
    }
    DVK_AUDIO_INFO a;
    memset(&a, 0x5A, sizeof a);
    EXPECT_EQ(DvkGetAudioInfo(o.parser, &a), c.audioFormat >= 0 ? 1 : 0);
    if (c.audioFormat >= 0) {
      auto p = KeyValues(f + ".audio.txt");
      EXPECT_EQ(a.format, c.audioFormat);
      EXPECT_EQ(a.sample_rate, atoi(p["sample_rate"].c_str()));
      EXPECT_EQ(a.channels, atoi(p["channels"].c_str()));
      if (c.audioFormat == 2) {
        EXPECT_EQ(a.bit_rate, 0);
        EXPECT_EQ(a.bits_per_sample, 16);
        EXPECT_EQ(a.stream_id, 0xBD);
        EXPECT_EQ(a.substream_id, 0xA0);
      } else {
        EXPECT_EQ(a.bit_rate, atoi(p["bit_rate"].c_str()));
      }
      if (c.audioFormat == 0) {
        EXPECT_EQ(a.layer, 2);
        EXPECT_EQ(a.mpeg_id, 1);
      }
      if (c.type <= DVK_MPEG_VIDEOCD) {
        EXPECT_EQ(a.stream_id, c.audioFormat == 0 ? 0xC0 : 0xBD);
      }
      if (c.type == DVK_MPEG_AUDIO_ES || c.type == DVK_MPEG_AC3_ES) {
        // Constant bit rate: ffprobe's frame count times the frame duration.
        int64_t frames = int64_t(Rows(f + ".aframes.txt").size());
        // An AC-3 frame has 1536 samples and a Layer II frame 1152, so at 48 kHz they last 320000
        // and 240000 units. The division truncates per frame, before the multiplication by the
        // frame count.
        int64_t frame = c.type == DVK_MPEG_AC3_ES ? 1536 * 10000000LL / a.sample_rate
                                                  : 1152 * 10000000LL / a.sample_rate;
        EXPECT_EQ(duration, frames * frame);
      }
    }
  }
}

TEST(DvkDescribe, VideoCdMargins) {
  // 3 leading and 2 trailing non-MPEG sectors; and one whose last 32 KiB block is
  // shorter than a sector.
  struct { const char* name; unsigned long lead; } cases[] = {{"vcd.dat", 3}, {"vcd_short.dat", 1}};
  Bytes mpeg = Load(Fixture("vcd.mpg"));
  // Each sector carries 2324 payload bytes, and a partly filled last one counts whole: 2325 bytes
  // give (2325 + 2323) / 2324 = 2 sectors.
  size_t sectors = (mpeg.size() + 2323) / 2324;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o(Load(Fixture(c.name)));
    EXPECT_EQ(o.parsed, 1);
    unsigned long head = 1, tail = 1;
    ASSERT_EQ(DvkGetMargin(o.parser, &head, &tail), 1);
    // The margin covers the 44-byte RIFF header and the leading sectors, so vcd.dat gives 44 + 3 *
    // 2352 = 7100.
    EXPECT_EQ(head, 44 + 2352 * c.lead);
    EXPECT_EQ(tail, o.stream.data.size() - head - 2352 * sectors);
    if (std::string(c.name) == "vcd_short.dat") {
      // This checks the fixture, not the parser: were the last block to hold a full sector, the
      // case would no longer test what it is there for.
      EXPECT_LT(o.stream.data.size() % 32768, 2352u);
    }
  }
}

// Payloads per class equal ffmpeg's stream copy, whatever the chunk size.
TEST(DvkDemux, PayloadsMatchFfmpegAtEveryChunkSize) {
  struct { const char* name; DVK_MPEG_STREAM_TYPE type; int audioClass; } cases[] = {
      {"ps_mpeg1.mpg", DVK_MPEG_PROGRAM, 0xC0}, {"ps_mp2.mpg", DVK_MPEG_PROGRAM, 0xC0},
      {"ps_ac3.vob", DVK_MPEG_PROGRAM, 0xBD},   {"ps_lpcm.vob", DVK_MPEG_PROGRAM, 0xBD},
      {"vcd.dat", DVK_MPEG_VIDEOCD, 0xC0},      {"es.m2v", DVK_MPEG_VIDEO_ES, 0xE0},
      {"es.mp2", DVK_MPEG_AUDIO_ES, 0xC0},      {"es.ac3", DVK_MPEG_AC3_ES, 0xBD},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = Fixture(c.name);
    Bytes data = DemuxData(f, c.type);
    Collected whole;
    // The 64 KiB pass is compared with ffmpeg's output here and then serves as the reference for
    // the smaller chunk sizes.
    ASSERT_TRUE(DemuxAll(c.type, data, 65536, whole));
    EXPECT_FALSE(whole.badRecord);
    Bytes video, audio;
    bool hasVideo = ReadAll(f + ".video.bin", video);
    // ReadAll stands first so that it runs for every fixture. With the operands swapped, hasVideo
    // would cut the expression short, audio would stay empty and its comparison would be skipped.
    ASSERT_TRUE(ReadAll(f + ".audio.bin", audio) || hasVideo);
    if (hasVideo) {
      // Comparing inside EXPECT_TRUE makes a failure print the two sizes rather than the contents
      // of both buffers.
      EXPECT_TRUE(whole.bytes[0xE0] == video) << whole.bytes[0xE0].size() << " vs " << video.size();
    }
    if (!audio.empty()) {
      EXPECT_TRUE(whole.bytes[c.audioClass] == audio)
          << whole.bytes[c.audioClass].size() << " vs " << audio.size();
    }
    if (c.type <= DVK_MPEG_VIDEOCD) {
      EXPECT_GT(whole.stamps.size(), 10u);
    }
    // At size 1 every start code and packet header is split between calls, so the demultiplexer
    // has to carry its parsing state from one call to the next.
    for (size_t chunk : {size_t(1), size_t(7), size_t(1000)}) {
      SCOPED_TRACE(chunk);
      Collected part;
      ASSERT_TRUE(DemuxAll(c.type, data, chunk, part));
      EXPECT_TRUE(part.bytes == whole.bytes);
      EXPECT_TRUE(part.stamps == whole.stamps);
      EXPECT_FALSE(part.badRecord);
    }
  }
}

TEST(DvkSeek, FindsTheLastKeyFrameAtOrBeforeTheTarget) {
  for (const char* name : {"ps_mp2.mpg", "ps_mpeg1.mpg", "es.m2v", "vcd.dat"}) {
    SCOPED_TRACE(name);
    std::string f = Fixture(name);
    Opened o(Load(f));
    ASSERT_EQ(o.parsed, 1);
    DVK_MPEG_STREAM_TYPE type;
    int64_t duration;
    DvkGetStreamInfo(o.parser, &type, &duration);
    auto keys = KeyFrames(f);
    ASSERT_GE(keys.size(), 4u);
    for (size_t k = 0; k < keys.size(); ++k) {
      // The targets are the key frame itself, a point half a frame later and one three frames
      // later. The last may reach the next key frame, so the expected index is moved on where
      // needed.
      for (int64_t delta : {int64_t(0), kFrame / 2, 3 * kFrame}) {
        int64_t target = keys[k].first + delta;
        size_t expect = k;
        while (expect + 1 < keys.size() && keys[expect + 1].first <= target) ++expect;
        SCOPED_TRACE(target);
        MP_SEEK s = Seeking(target);
        ASSERT_EQ(o.Seek(s), 1);
        EXPECT_EQ(s.found_time, keys[expect].first);
        const Bytes& d = o.stream.data;
        EXPECT_TRUE(StartCodeAt(d, s.gop_pos, 0xB8));
        EXPECT_TRUE(StartCodeAt(d, s.sequence_pos, 0xB3));
        EXPECT_LT(s.sequence_pos, s.gop_pos);
        // An elementary stream has no packets or packs: the seek reports only the sequence and GOP
        // positions, and the sentinel must survive in packet_pos.
        if (type == DVK_MPEG_VIDEO_ES) {
          EXPECT_EQ(s.sequence_pos, keys[expect].second);
          EXPECT_EQ(s.packet_pos, 0x5A5A5A5A5A5A5A5ALL);
          continue;
        }
        EXPECT_TRUE(StartCodeAt(d, s.packet_pos, 0xE0));
        EXPECT_TRUE(StartCodeAt(d, s.pack_pos, 0xBA));
        EXPECT_LT(s.pack_pos, s.packet_pos);
        EXPECT_GT(s.payload_pos, s.packet_pos);
        EXPECT_LE(s.payload_pos, s.gop_pos + 3);
        // Ties the packet to the GOP: one lying a full sector payload or more before it would
        // fail.
        EXPECT_LT(s.gop_pos - s.packet_pos, 2324);
        if (type == DVK_MPEG_VIDEOCD) {
          // For a VideoCD, system_pos is the start of the raw sector, whose pack begins 24 bytes
          // in. Sector 5 starts at 44 + 5 * 2352 = 11804 and its pack at 11828.
          EXPECT_EQ(s.system_pos, s.pack_pos - 24);
          EXPECT_EQ((s.system_pos - 44) % 2352, 0);
        } else {
          EXPECT_TRUE(StartCodeAt(d, s.system_pos, 0xBB));
        }
      }
    }
    // 90 kHz units: the same restart point.
    MP_SEEK s = Seeking(keys[1].first * 9 / 1000);
    ASSERT_EQ(o.Seek(s, type == DVK_MPEG_VIDEOCD ? DVK_SEEK_REFTIME : DVK_SEEK_PTS), 1);
    if (type != DVK_MPEG_VIDEOCD) {
      EXPECT_EQ(s.found_time, keys[1].first * 9 / 1000);
    }
  }
}

TEST(DvkSeek, AudioElementaryStreams) {
  struct { const char* name; int64_t frameBytes; int64_t frame100ns; } cases[] = {
      {"es.mp2", 384, 240000}, {"es.ac3", 768, 320000}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = Fixture(c.name);
    Opened o(Load(f));
    ASSERT_EQ(o.parsed, 1);
    auto frames = Rows(f + ".aframes.txt");
    for (int64_t t : {int64_t(0), int64_t(10000000), int64_t(25000000), int64_t(12345678)}) {
      SCOPED_TRACE(t);
      MP_SEEK s = Seeking(t);
      ASSERT_EQ(o.Seek(s), 1);
      // The division rounds down to the frame that contains the target. For es.mp2, 12345678 /
      // 240000 gives frame 51, so the found time is 51 * 240000 = 12240000. The frame's file
      // position is returned in packet_pos.
      size_t i = size_t(t / c.frame100ns);
      ASSERT_LT(i, frames.size());
      EXPECT_EQ(s.packet_pos, frames[i][1]) << "ffprobe's frame at or before the target";
      EXPECT_EQ(s.found_time, int64_t(i) * c.frame100ns);
      EXPECT_EQ(s.gop_pos, 0x5A5A5A5A5A5A5A5ALL);
    }
    MP_SEEK s = Seeking(0);
    EXPECT_EQ(o.Seek(s, DVK_SEEK_PTS), 0) << "no time stamps in audio elementary streams";
  }
}

// The file-handle form reads the same stream as the callback form.
TEST(DvkApi, FileHandleParser) {
  std::string f = Fixture("ps_mp2.mpg");
  Opened byCallback(Load(f));
#ifdef _WIN32
  HANDLE file = CreateFileA(LocalPath(f).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  void* handle = file;
#else
  int fd = open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The descriptor itself travels as the pointer value; it is not a pointer to fd.
  void* handle = (void*)(intptr_t)fd;
#endif
  void* p = DvkCreateParser(handle);
  ASSERT_NE(p, kInvalid);
  ASSERT_EQ(DvkParseStream(p, 0), 1);
  DVK_MPEG_STREAM_TYPE type;
  int64_t d1 = 0, d2 = 0;
  DvkGetStreamInfo(p, &type, &d1);
  DvkGetStreamInfo(byCallback.parser, &type, &d2);
  EXPECT_EQ(d1, d2);
  // Both requests start from the same fill, so the memcmp below can cover the whole struct,
  // including unfilled fields and padding.
  MP_SEEK a = Seeking(20000000), b = Seeking(20000000);
  ASSERT_EQ(DvkSeek(p, &a, DVK_SEEK_REFTIME, 0), 1);
  ASSERT_EQ(byCallback.Seek(b), 1);
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
  // The parser goes first because it reads through the handle, which the test closes itself.
  DvkCloseParser(p);
#ifdef _WIN32
  CloseHandle(file);
#else
  close(fd);
#endif
}

TEST(DvkDescribe, DetectionEdges) {
  Bytes ps = Load(Fixture("ps_mp2.mpg"));
  Bytes vcd = Load(Fixture("vcd.dat"));
  ASSERT_TRUE(ps.size() > 1000 && ps.size() < 100000000 && vcd.size() > 44);
  Bytes padded(100 + ps.size(), 0);
  std::copy(ps.begin(), ps.end(), padded.begin() + 100);
  // A RIFF CDXA header whose data size does not fit the file, before a program stream.
  Bytes riff(44 + ps.size());
  std::copy(vcd.begin(), vcd.begin() + 44, riff.begin());
  std::copy(ps.begin(), ps.end(), riff.begin() + 44);
  Bytes audio(3000, 0x11);
  const uint8_t frame[] = {0xFF, 0xFB, 0x90, 0x00};
  std::copy(frame, frame + 4, audio.begin());
  Bytes video(100, 0);
  video[2] = 1;
  video[3] = 0xB3;
  struct { const char* what; const Bytes* data; DVK_MPEG_STREAM_TYPE type; } cases[] = {
      {"program stream behind 100 zero bytes", &padded, DVK_MPEG_PROGRAM},
      {"RIFF CDXA with a wrong data size", &riff, DVK_MPEG_PROGRAM},
      {"FF FB 90 00", &audio, DVK_MPEG_AUDIO_ES},
      {"00 00 01 B3", &video, DVK_MPEG_VIDEO_ES},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o(*c.data);
    DVK_MPEG_STREAM_TYPE type = DVK_MPEG_UNKNOWN;
    int64_t d;
    // Only the type is required here, not a successful parse, since the audio and video inputs are
    // little more than one start pattern followed by filler.
    EXPECT_EQ(DvkGetStreamInfo(o.parser, &type, &d), 1);
    EXPECT_EQ(type, c.type);
  }
  Opened shifted(padded);
  Opened plain(ps);
  EXPECT_EQ(shifted.parsed, 1);
  // The leading zeros must not be counted as playing time.
  EXPECT_EQ(shifted.Duration(), plain.Duration());
}

namespace {
// One delivery of the demultiplexer. The bytes are copied so that they can be examined after the
// callback has returned.
struct DemuxRun {
  int cls;
  size_t offset;  // in the chunk
  Bytes data;
};
std::vector<DemuxRun> g_runs;
// Must point to the chunk being fed before each DvkDemux call, because KeepRun subtracts it to get
// the offset.
const unsigned char* g_base = nullptr;
void KeepRun(void*, DVK_OUTPUT* o) {
  g_runs.push_back({o->stream_id, size_t(o->data - g_base), Bytes(o->data, o->data + o->length)});
}
}  // namespace

// Seek, reset, feed from the restart pack: the first video run starts at the restart
// point's sequence header, the first audio run at a frame sync.
TEST(DvkDemux, ResetAfterSeekCutsTheFirstAccessUnitsAgain) {
  Opened o(Load(Fixture("ps_mpeg1.mpg")));
  ASSERT_EQ(o.parsed, 1);
  const Bytes& ps = o.stream.data;
  MP_SEEK s;
  memset(&s, 0, sizeof s);
  s.time = 21000000;
  ASSERT_EQ(o.Seek(s), 1);
  void* dx = DvkCreateDemux(DVK_MPEG_PROGRAM, &KeepRun);
  // These 5000 bytes leave the demultiplexer with state from the start of the file, which the
  // reset has to discard before data from elsewhere follows.
  Bytes start(ps.begin(), ps.begin() + 5000);
  g_base = start.data();
  ASSERT_EQ(DvkDemux(dx, start.data(), (unsigned long)start.size(), 1), 1);
  DvkResetDemux(dx);
  // The earlier runs have offsets into another buffer and would otherwise be taken for the first
  // ones after the reset.
  g_runs.clear();
  Bytes rest(ps.begin() + long(s.pack_pos), ps.end());
  g_base = rest.data();
  ASSERT_EQ(DvkDemux(dx, rest.data(), (unsigned long)rest.size(), 2), 1);
  DvkCloseDemux(dx);
  // These pointers into g_runs stay valid because nothing is appended once the demultiplexer is
  // closed.
  const DemuxRun* video = nullptr;
  const DemuxRun* audio = nullptr;
  for (const DemuxRun& r : g_runs) {
    if (r.cls == 0xE0 && !video) video = &r;
    if (r.cls == 0xC0 && !audio) audio = &r;
  }
  ASSERT_TRUE(video && audio);
  // The fed data starts at pack_pos, so adding it turns the chunk offset into a file position.
  EXPECT_EQ(int64_t(video->offset) + s.pack_pos, s.sequence_pos);
  ASSERT_GE(audio->data.size(), 2u);
  EXPECT_EQ(audio->data[0], 0xFF);
  EXPECT_EQ(audio->data[1] & 0xF0, 0xF0);
}

// 29.97 Hz with non-drop time codes: a time-code second is 30 frames of 3003 ticks.
TEST(DvkDescribe, NtscFrameRateClock) {
  std::string f = Fixture("es_2997.m2v");
  Opened o(Load(f));
  ASSERT_EQ(o.parsed, 1);
  DVK_VIDEO_INFO v;
  ASSERT_EQ(DvkGetVideoInfo(o.parser, &v), 1);
  EXPECT_EQ(v.frame_ticks, 3003);
  // 3003 ticks are 333666.67 units, truncated here.
  EXPECT_EQ(v.frame_duration, 333666);
  int64_t frames = atoll(KeyValues(f + ".video.txt")["nb_read_frames"].c_str());
  ASSERT_GT(frames, 60);
  // The duration is converted from the total tick count and rounded once. For 90 frames that gives
  // 30030000, while 90 * 333666 would fall 60 units short.
  EXPECT_EQ(o.Duration(), (frames * 3003 * 10000 + 45) / 90);
  MP_SEEK s = Seeking(8100000);  // the GOP at frame 24 starts at 24 x 1001 / 30000 s
  ASSERT_EQ(o.Seek(s), 1);
  // 24 frames are 72072 ticks, or 8008000 units, just before the target of 8100000.
  EXPECT_EQ(s.found_time, (24 * 3003 * 10000000LL + 45000) / 90000);
}

// The time stamps the demultiplexer delivers are the file's: every PTS and DTS of a run is
// one of ffprobe's packet times of that stream (ffprobe adds times of its own to frames
// whose packet has none).
TEST(DvkDemux, TimeStampsMatchFfprobesPacketTimes) {
  struct { const char* name; DVK_MPEG_STREAM_TYPE type; int audioClass; } cases[] = {
      {"ps_mpeg1.mpg", DVK_MPEG_PROGRAM, 0xC0}, {"ps_mp2.mpg", DVK_MPEG_PROGRAM, 0xC0},
      {"ps_ac3.vob", DVK_MPEG_PROGRAM, 0xBD},   {"vcd.dat", DVK_MPEG_VIDEOCD, 0xC0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = Fixture(c.name);
    Bytes data = DemuxData(f, c.type);
    // ffprobe's packets: codec_type,pts,dts.
    std::map<int, std::set<int64_t>> pts, dts;
    std::ifstream in(LocalPath(f + ".packets.txt"));
    std::string line;
    while (std::getline(in, line)) {
      // In a line without a comma, a is npos and a + 1 wraps to 0, so the second search is still
      // valid and the line is skipped below.
      const size_t a = line.find(','), b = line.find(',', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      const int cls = line.compare(0, a, "video") == 0 ? 0xE0 : c.audioClass;
      // compare returns nonzero when the text differs, so only real numbers are stored. atoll
      // stops at the next comma.
      if (line.compare(a + 1, 3, "N/A")) pts[cls].insert(atoll(line.c_str() + a + 1));
      if (line.compare(b + 1, 3, "N/A")) dts[cls].insert(atoll(line.c_str() + b + 1));
    }
    ASSERT_FALSE(pts[0xE0].empty());
    ASSERT_FALSE(pts[c.audioClass].empty());
    Collected got;
    ASSERT_TRUE(DemuxAll(c.type, data, 65536, got));
    std::map<int, std::set<int64_t>> ours, oursDts;
    for (auto& [cls, t] : got.stamps) ours[cls].insert(t);
    for (auto& [cls, t] : got.decodeStamps) oursDts[cls].insert(t);
    for (int cls : {0xE0, c.audioClass}) {
      SCOPED_TRACE(cls);
      for (int64_t t : ours[cls]) EXPECT_TRUE(pts[cls].count(t)) << "PTS " << t;
      for (int64_t t : oursDts[cls]) EXPECT_TRUE(dts[cls].count(t)) << "DTS " << t;
      // Without a minimum count, a demultiplexer that delivers no time stamps would pass the loops
      // above.
      EXPECT_GT(ours[cls].size(), 10u) << "of " << pts[cls].size();
    }
    EXPECT_GT(oursDts[0xE0].size(), 10u) << "video decode times";
  }
}
