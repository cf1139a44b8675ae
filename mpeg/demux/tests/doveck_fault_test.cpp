// Malformed, unusual and hostile input through the entry points.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>

#include <algorithm>
#include <string.h>

#include "Doveck.h"
#include "DvkTestSupport.h"

using namespace dvktest;

namespace {

void* const kInvalid = (void*)(intptr_t)-1;
constexpr int64_t kFrame = 400000;


std::vector<size_t> Find(const Bytes& d, uint8_t code) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == code) at.push_back(i);
  return at;
}

Collected Demux(const Bytes& d, size_t chunk = 4096) {
  Collected c;
  EXPECT_TRUE(DemuxAll(DVK_MPEG_PROGRAM, d, chunk, c));
  return c;
}

// A program stream of MPEG-2 packs, one video packet each, cut where the caller says.
Bytes MuxVideo(const Bytes& es, std::vector<size_t> cuts, std::vector<int64_t>& fileOffsetOf) {
  Bytes out;
  fileOffsetOf.assign(es.size(), 0);
  cuts.push_back(es.size());
  std::sort(cuts.begin(), cuts.end());
  size_t from = 0;
  for (size_t cut : cuts) {
    while (from < cut) {
      size_t n = std::min<size_t>(cut - from, 2000);
      const uint8_t pack[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
      out.insert(out.end(), pack, pack + sizeof pack);
      size_t len = 3 + 5 + n;
      const uint8_t pes[] = {0, 0, 1, 0xE0, uint8_t(len >> 8), uint8_t(len), 0x81, 0x80, 5,
                             0x21, 0, 1, 0, 1};
      out.insert(out.end(), pes, pes + sizeof pes);
      for (size_t i = 0; i < n; ++i) fileOffsetOf[from + i] = int64_t(out.size() + i);
      out.insert(out.end(), es.begin() + long(from), es.begin() + long(from + n));
      from += n;
    }
  }
  return out;
}

}  // namespace

TEST(DvkFaults, MalformedPesHeaderSkipsOnlyThatPacket) {
  for (const char* name : {"ps_mp2.mpg", "ps_mpeg1.mpg"}) {
    SCOPED_TRACE(name);
    Bytes good = Load(Fixture(name));
    auto video = Find(good, 0xE0);
    ASSERT_GT(video.size(), 5u);
    size_t at = video[3];
    // Oracle: the same packet turned into padding, skipped whole.
    Bytes padded = good;
    padded[at + 3] = 0xBE;
    // A packet length too short for its own header (PTS fields run past it).
    Bytes bad = good;
    bad[at + 4] = 0;
    bad[at + 5] = 5;
    Collected expect = Demux(padded), got = Demux(bad);
    EXPECT_TRUE(got.bytes == expect.bytes);
    EXPECT_GT(got.bytes[0xE0].size(), good.size() / 3);
    // And a header data length beyond the packet (MPEG-2).
    if (good[at + 6] >> 6 == 2) {
      Bytes longHeader = good;
      longHeader[at + 4] = 0;
      longHeader[at + 5] = 12;
      longHeader[at + 8] = 200;
      Collected got2 = Demux(longHeader, 7);
      EXPECT_TRUE(got2.bytes == expect.bytes);
    }
  }
}

TEST(DvkFaults, SystemStreamIdsF0ToFFAreNotVideo) {
  Bytes good = Load(Fixture("ps_mp2.mpg"));
  auto packs = Find(good, 0xBA);
  ASSERT_GT(packs.size(), 2u);
  Bytes mixed = good;
  for (uint8_t id : {uint8_t(0xF0), uint8_t(0xF2), uint8_t(0xFF)}) {
    // A DSM-CC/ECM-like packet whose body looks like video.
    const uint8_t pkt[] = {0, 0, 1, id, 0, 12, 0, 0, 1, 0xB3, 1, 2, 3, 4, 0, 0, 1, 0xB8};
    mixed.insert(mixed.begin() + long(packs[2]), pkt, pkt + sizeof pkt);
  }
  Collected expect = Demux(good), got = Demux(mixed);
  EXPECT_TRUE(got.bytes == expect.bytes);
  EXPECT_TRUE(got.stamps == expect.stamps);
  Opened o(mixed);
  EXPECT_EQ(o.parsed, 1);
}

TEST(DvkFaults, GopHeaderSplitBetweenPacketsIsFound) {
  Bytes es = Load(Fixture("es.m2v"));
  auto gops = Find(es, 0xB8);
  ASSERT_GE(gops.size(), 8u);
  for (size_t split : {1, 2, 3, 4, 5, 7}) {  // after that many bytes of the GOP header
    SCOPED_TRACE(split);
    std::vector<size_t> cuts;
    for (size_t g : gops) cuts.push_back(g + split);
    std::vector<int64_t> where;
    Opened o(MuxVideo(es, cuts, where));
    ASSERT_EQ(o.parsed, 1);
    EXPECT_EQ(o.Duration(), 100 * kFrame);
    for (size_t k = 0; k < gops.size(); ++k) {
      MP_SEEK s;
      memset(&s, 0, sizeof s);
      s.time = int64_t(k) * 12 * kFrame + kFrame;
      ASSERT_EQ(o.Seek(s), 1);
      EXPECT_EQ(s.found_time, int64_t(k) * 12 * kFrame);
      EXPECT_EQ(s.gop_pos, where[gops[k]]);
      EXPECT_LE(s.packet_pos, s.gop_pos);
    }
  }
}

TEST(DvkFaults, OnlyExistingStreamsAreDescribed) {
  {  // video without audio
    Opened o(Load(Fixture("ps_video.mpg")));
    EXPECT_EQ(o.parsed, 1);
    DVK_AUDIO_INFO a;
    DVK_VIDEO_INFO v;
    EXPECT_EQ(DvkGetAudioInfo(o.parser, &a), 0);
    EXPECT_EQ(DvkGetVideoInfo(o.parser, &v), 1);
    EXPECT_EQ(v.width, 160);
  }
  {  // audio without video: described, but no clock for a duration
    Opened o(Load(Fixture("ps_audio.mpg")));
    EXPECT_EQ(o.parsed, 0);
    DVK_AUDIO_INFO a;
    DVK_VIDEO_INFO v;
    ASSERT_EQ(DvkGetAudioInfo(o.parser, &a), 1);
    EXPECT_EQ(a.sample_rate, 48000);
    EXPECT_EQ(a.layer, 2);
    EXPECT_EQ(DvkGetVideoInfo(o.parser, &v), 0);
  }
  {  // MPEG-2 low sampling frequency audio: refused, not given MPEG-1 figures
    Opened o(Load(Fixture("es_lsf.mp2")));
    EXPECT_EQ(o.parsed, 0);
    DVK_AUDIO_INFO a;
    EXPECT_EQ(DvkGetAudioInfo(o.parser, &a), 0);
    MP_SEEK s;
    memset(&s, 0, sizeof s);
    EXPECT_EQ(o.Seek(s), 0);
  }
}

TEST(DvkFaults, FrameRates) {
  Bytes es = Load(Fixture("es.m2v"));
  for (size_t at : Find(es, 0xB3)) es[at + 7] = uint8_t((es[at + 7] & 0xF0) | 9);  // reserved code
  Opened o(es);
  EXPECT_EQ(o.parsed, 0);
  DVK_VIDEO_INFO v;
  ASSERT_EQ(DvkGetVideoInfo(o.parser, &v), 1);
  EXPECT_EQ(v.frame_duration, 0);
  EXPECT_EQ(v.frame_ticks, INT_MIN);
  Opened thirty(Load(Fixture("es_30.m2v")));
  EXPECT_EQ(thirty.parsed, 0) << "30 Hz has no time-code clock here";
  ASSERT_EQ(DvkGetVideoInfo(thirty.parser, &v), 1);
  EXPECT_EQ(v.frame_ticks, 3000);
}

TEST(DvkFaults, DurationsOfWrappingOrRestartingTimeCodesArePositive) {
  Opened wrap(Load(Fixture("es_wrap.m2v")));  // starts at 23:59:58:00
  ASSERT_EQ(wrap.parsed, 1);
  EXPECT_EQ(wrap.Duration(), 100 * kFrame);
  MP_SEEK s;
  memset(&s, 0, sizeof s);
  s.time = 30 * kFrame;  // past midnight
  ASSERT_EQ(wrap.Seek(s), 1);
  EXPECT_EQ(s.found_time, 24 * kFrame);

  Bytes es = Load(Fixture("es.m2v"));
  auto gops = Find(es, 0xB8);
  for (size_t k = 4; k < gops.size(); ++k) {  // the recorder restarts its clock at 00:00:00:00
    uint32_t pictures = uint32_t((k - 4) * 12);
    uint8_t* t = &es[gops[k] + 4];
    t[0] = 0;
    t[1] = 0x08;  // marker bit
    t[2] = 0;
    t[3] = uint8_t((t[3] & 0x7F));
    t[2] = uint8_t(pictures >> 1);
    t[3] = uint8_t((pictures & 1) << 7 | (t[3] & 0x7F));
  }
  Opened restart(es);
  EXPECT_EQ(restart.parsed, 1);
  EXPECT_GT(restart.Duration(), 0);
}

TEST(DvkDemux, FirstVideoAccessUnitAndReset) {
  Bytes es = Load(Fixture("es.m2v"));
  auto seqs = Find(es, 0xB3);
  auto gops = Find(es, 0xB8);
  ASSERT_GT(seqs.size(), 2u);
  // From the middle of a picture before the second sequence header: cut there, and the
  // open GOP gets broken_link.
  Bytes tail(es.begin() + long(seqs[1]) - 100, es.end());
  ASSERT_EQ(tail[gops[1] - seqs[1] + 100 + 7] & 0x60, 0) << "open GOP without broken_link";
  Collected c;
  ASSERT_TRUE(DemuxAll(DVK_MPEG_VIDEO_ES, tail, tail.size(), c));
  Bytes expect(es.begin() + long(seqs[1]), es.end());
  expect[gops[1] - seqs[1] + 7] |= 0x20;
  EXPECT_TRUE(c.bytes[0xE0] == expect);

  // Program stream: after a reset the same bytes give the same runs again.
  Bytes ps = Load(Fixture("ps_ac3.vob"));
  Collected first, again;
  ASSERT_TRUE(DemuxAll(DVK_MPEG_PROGRAM, ps, 65536, first));
  ASSERT_TRUE(DemuxAll(DVK_MPEG_PROGRAM, ps, 65536, again));
  EXPECT_TRUE(first.bytes == again.bytes);
}

TEST(DvkApi, HandlesAndArguments) {
  EXPECT_EQ(DvkCreateParser(kInvalid), kInvalid);
  EXPECT_EQ(DvkCreateParser((DvkReadCallback) nullptr, 100), kInvalid);
  EXPECT_EQ(DvkCreateDemux(DVK_MPEG_PROGRAM, nullptr), kInvalid);
  for (void* h : {(void*)nullptr, kInvalid}) {
    DVK_MPEG_STREAM_TYPE t = DVK_MPEG_PROGRAM;
    int64_t d = 5;
    DVK_AUDIO_INFO a;
    DVK_VIDEO_INFO v;
    unsigned long head, tail;
    MP_SEEK s;
    memset(&s, 0, sizeof s);
    unsigned char b[4] = {0, 0, 1, 0xBA};
    EXPECT_EQ(DvkParseStream(h, 0), 0);
    EXPECT_EQ(DvkGetStreamInfo(h, &t, &d), 0);
    EXPECT_EQ(DvkGetAudioInfo(h, &a), 0);
    EXPECT_EQ(DvkGetVideoInfo(h, &v), 0);
    EXPECT_EQ(DvkGetVideoSequenceHeader(h, nullptr, 0), 0u);
    EXPECT_EQ(DvkGetMargin(h, &head, &tail), 0);
    EXPECT_EQ(DvkSeek(h, &s, DVK_SEEK_REFTIME, 0), 0);
    EXPECT_EQ(DvkDemux(h, b, 4, 0), 0);
    DvkResetDemux(h);
    DvkCloseDemux(h);
    DvkCloseParser(h);
  }
  // Before parsing: type unknown, nothing described.
  MemoryStream m;
  m.data = Load(Fixture("es.mp2"));
  void* p = OpenMemoryParser(m);
  DVK_MPEG_STREAM_TYPE t = DVK_MPEG_PROGRAM;
  int64_t d = 5;
  EXPECT_EQ(DvkGetStreamInfo(p, &t, &d), 0);
  EXPECT_EQ(t, DVK_MPEG_UNKNOWN);
  unsigned long head, tail;
  EXPECT_EQ(DvkGetMargin(p, &head, &tail), 0);
  DvkCloseParser(p);
  // A callback with a zero length reads nothing.
  p = DvkCreateParser(+[](void*, int64_t, unsigned char*, unsigned long, unsigned long) {
    ADD_FAILURE() << "read without a length";
    return 0;
  }, 0);
  ASSERT_NE(p, kInvalid);
  EXPECT_EQ(DvkParseStream(p, 0), 0);
  DvkCloseParser(p);
  // Elementary streams refuse empty chunks; program streams take them.
  void* dx = DvkCreateDemux(DVK_MPEG_AUDIO_ES, +[](void*, DVK_OUTPUT*) {});
  unsigned char byte = 0xFF;
  EXPECT_EQ(DvkDemux(dx, &byte, 0, 0), 0);
  EXPECT_EQ(DvkDemux(dx, &byte, 1, 0), 1);
  DvkCloseDemux(dx);
  dx = DvkCreateDemux(DVK_MPEG_PROGRAM, +[](void*, DVK_OUTPUT*) {});
  EXPECT_EQ(DvkDemux(dx, &byte, 0, 0), 1);
  DvkCloseDemux(dx);
}

// Truncated, corrupted and random input: a result, never a crash or a read outside.
TEST(DvkFaults, DamagedInputGivesAClearResult) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  std::vector<Bytes> inputs;
  for (const char* name : {"ps_mp2.mpg", "ps_ac3.vob", "vcd.dat", "es.m2v", "es.ac3"}) {
    Bytes d = Load(Fixture(name));
    ASSERT_FALSE(d.empty()) << name;
    for (size_t n : {size_t(0), size_t(1), size_t(4), size_t(13), size_t(100), size_t(2048),
                     size_t(5000), d.size() / 2, d.size() - 1})
      inputs.emplace_back(d.begin(), d.begin() + long(std::min(n, d.size())));
    for (int k = 0; k < 6; ++k) {
      Bytes bad = d;
      for (int f = 0; f < 40; ++f) bad[next() % bad.size()] = uint8_t(next());
      inputs.push_back(bad);
    }
  }
  Bytes noise(70000);
  for (uint8_t& b : noise) b = uint8_t(next());
  inputs.push_back(noise);
  for (const Bytes& in : inputs) {
    Opened o(in);
    EXPECT_FALSE(o.stream.outside);
    EXPECT_TRUE(o.parsed == 0 || o.parsed == 1);
    DVK_MPEG_STREAM_TYPE type = DVK_MPEG_UNKNOWN;
    int64_t d = 0;
    DvkGetStreamInfo(o.parser, &type, &d);
    EXPECT_GE(d, 0);
    for (int64_t t : {int64_t(0), d / 2, d}) {
      MP_SEEK s;
      memset(&s, 0, sizeof s);
      s.time = t;
      o.Seek(s);
      EXPECT_FALSE(o.stream.outside);
    }
    for (int ty = -1; ty <= 4; ++ty) {
      Collected c;
      DemuxAll(DVK_MPEG_STREAM_TYPE(ty), in, 997, c);
      EXPECT_FALSE(c.badRecord && ty >= 0 && ty <= 4);
    }
  }
}

// LPCM: the 7-byte header never reaches the payload; the first run starts at the first
// access unit (pointer P counted from header byte 3).
TEST(DvkDemux, LpcmFirstAccessUnit) {
  Bytes first(40), second(40);
  for (size_t i = 0; i < 40; ++i) first[i] = uint8_t(i), second[i] = uint8_t(100 + i);
  Bytes ps;
  AppendPack(ps);
  AppendPes(ps, 0xBD, first, false, {0xA0, 1, 0, 10, 0, 0x01, 0x80});  // P = 10: 6 bytes in
  AppendPack(ps);
  AppendPes(ps, 0xBD, second, false, {0xA0, 1, 0, 4, 0, 0x01, 0x80});
  for (size_t chunk : {size_t(1), size_t(5), ps.size()}) {
    SCOPED_TRACE(chunk);
    Collected c;
    ASSERT_TRUE(DemuxAll(DVK_MPEG_PROGRAM, ps, chunk, c));
    Bytes expect(first.begin() + 6, first.end());
    expect.insert(expect.end(), second.begin(), second.end());
    EXPECT_TRUE(c.bytes[0xBD] == expect) << c.bytes[0xBD].size();
  }
}

// Pack stuffing (7 bytes) and a PES header longer than its time stamps are skipped.
TEST(DvkDemux, PackStuffingAndLongPesHeaders) {
  Bytes payload = {0xFF, 0xFD, 0x90, 0x00, 1, 2, 3, 4, 5};
  Bytes ps = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xFF, 0xFF, 0xFF, 0xFF,
              0xFF, 0xFF, 0xFF, 0xFF};  // stuffing length 7
  size_t len = 3 + 11 + payload.size();
  Bytes pes = {0, 0, 1, 0xC0, 0, uint8_t(len), 0x81, 0x80, 11, 0x21, 0, 5, 0, 1};
  pes.resize(pes.size() + 6, 0xFF);  // header stuffing after the PTS
  pes.insert(pes.end(), payload.begin(), payload.end());
  ps.insert(ps.end(), pes.begin(), pes.end());
  for (size_t chunk : {size_t(1), size_t(3), ps.size()}) {
    SCOPED_TRACE(chunk);
    Collected c;
    ASSERT_TRUE(DemuxAll(DVK_MPEG_PROGRAM, ps, chunk, c));
    EXPECT_TRUE(c.bytes[0xC0] == payload);
    ASSERT_EQ(c.stamps.size(), 1u);
    EXPECT_EQ(c.stamps[0].second, 0x10000);
  }
}

// The description scan takes MPEG-1 or MPEG-2 packs, not both: streams found before the
// first pack of the other kind are described, the rest of that block is dropped.
TEST(DvkFaults, MixedPackKinds) {
  Bytes m2v = Load(Fixture("es.m2v"));
  Bytes mp2 = Load(Fixture("es.mp2"));
  ASSERT_TRUE(m2v.size() > 300 && mp2.size() > 400);
  Bytes video(m2v.begin(), m2v.begin() + 300), audio(mp2.begin(), mp2.begin() + 400);
  const Bytes mpeg1Pack = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
  for (bool otherKindFirst : {false, true}) {
    SCOPED_TRACE(otherKindFirst);
    Bytes ps;
    AppendPack(ps);
    AppendPes(ps, 0xE0, video, false);
    if (otherKindFirst) ps.insert(ps.end(), mpeg1Pack.begin(), mpeg1Pack.end());
    AppendPack(ps);
    AppendPes(ps, 0xC0, audio, false);
    ps.insert(ps.end(), mpeg1Pack.begin(), mpeg1Pack.end());
    Opened o(ps);
    DVK_AUDIO_INFO a;
    DVK_VIDEO_INFO v;
    EXPECT_EQ(DvkGetVideoInfo(o.parser, &v), 1);
    EXPECT_EQ(DvkGetAudioInfo(o.parser, &a), otherKindFirst ? 0 : 1);
  }
}

// A first video packet that carries only its header, then a whole stream.
TEST(DvkFaults, VideoPacketWithoutPayloadFirst) {
  Bytes d;
  AppendPack(d);
  AppendPes(d, 0xE0, Bytes(), false);
  Bytes rest = Load(Fixture("ps_mp2.mpg"));
  ASSERT_FALSE(rest.empty());
  d.insert(d.end(), rest.begin(), rest.end());
  Opened o(d);
  ASSERT_EQ(o.parsed, 1);
  DVK_VIDEO_INFO v;
  ASSERT_EQ(DvkGetVideoInfo(o.parser, &v), 1);
  EXPECT_EQ(v.version, 2);
  MP_SEEK s;
  memset(&s, 0, sizeof s);
  s.time = 20000000;
  EXPECT_EQ(o.Seek(s), 1);
}

// Sequence headers followed by more user data than the header collector holds: the user
// data is left out and the stream is still described.
TEST(DvkFaults, LongUserDataBeforeTheGop) {
  for (const char* name : {"es.m2v", "es.m1v"}) {
    SCOPED_TRACE(name);
    Bytes es = Load(Fixture(name)), d;
    ASSERT_FALSE(es.empty());
    Bytes user = {0, 0, 1, 0xB2};
    user.insert(user.end(), 300, 0x55);
    size_t from = 0;
    for (size_t at : Find(es, 0xB8)) {
      d.insert(d.end(), es.begin() + long(from), es.begin() + long(at));
      d.insert(d.end(), user.begin(), user.end());
      from = at;
    }
    d.insert(d.end(), es.begin() + long(from), es.end());
    Opened o(d);
    ASSERT_EQ(o.parsed, 1);
    DVK_VIDEO_INFO v;
    ASSERT_EQ(DvkGetVideoInfo(o.parser, &v), 1);
    EXPECT_EQ(v.version, name[4] == '2' ? 2 : 1);
    EXPECT_EQ(v.width, 160);
    EXPECT_EQ(v.height, 120);
    EXPECT_EQ(v.frame_duration, kFrame);
  }
}

// Asked times far past the end (up to the largest) find the last position in a bounded
// number of reads, as the end itself does; negative times are refused.
TEST(DvkSeek, TimesFarPastTheEnd) {
  const struct {
    const char* name;
    DVK_SEEK_TIME unit;
  } cases[] = {{"es.mp2", DVK_SEEK_REFTIME}, {"es.ac3", DVK_SEEK_REFTIME}, {"ps_mp2.mpg", DVK_SEEK_REFTIME},
               {"ps_mp2.mpg", DVK_SEEK_PTS},  {"es.m2v", DVK_SEEK_PTS},      {"vcd.dat", DVK_SEEK_REFTIME}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.unit == DVK_SEEK_PTS ? " pts" : " 100 ns"));
    Opened o(Load(Fixture(c.name)));
    ASSERT_EQ(o.parsed, 1);
    const int64_t end = c.unit == DVK_SEEK_PTS ? o.Duration() * 9 / 1000 : o.Duration();
    MP_SEEK last;
    memset(&last, 0, sizeof last);
    last.time = end;
    ASSERT_EQ(o.Seek(last, c.unit), 1);
    for (int64_t t : {end + 1, int64_t(100000000000000LL), INT64_MAX / 2, INT64_MAX - 1, INT64_MAX}) {
      SCOPED_TRACE(t);
      MP_SEEK s;
      memset(&s, 0, sizeof s);
      s.time = t;
      const int before = o.stream.reads;
      ASSERT_EQ(o.Seek(s, c.unit), 1);
      EXPECT_LT(o.stream.reads - before, 2000);
      EXPECT_EQ(s.time, t) << "the asked time stays as asked";
      EXPECT_EQ(s.found_time, last.found_time);
      EXPECT_EQ(s.packet_pos, last.packet_pos);
    }
    MP_SEEK s;
    memset(&s, 0, sizeof s);
    s.time = -1;
    EXPECT_EQ(o.Seek(s, c.unit), 0);
    EXPECT_FALSE(o.stream.outside);
  }
}

// An audio stream with a damaged tail: seeks into the tail give up after a bounded search
// instead of scanning the tail again for every step back.
TEST(DvkSeek, DamagedTailIsSearchedWithinABound) {
  Bytes d = Load(Fixture("es.mp2"));
  ASSERT_FALSE(d.empty());
  const size_t good = d.size();
  uint32_t x = 12345;
  for (size_t i = 0; i < 16 * good; ++i) {
    x = x * 1103515245u + 12345u;
    d.push_back(uint8_t(x >> 24) & 0xEF);  // never 0xFF: no frame header in the tail
  }
  Opened o(d);
  ASSERT_EQ(o.parsed, 1);
  for (int64_t t : {o.Duration() / 2, o.Duration() * 3 / 4, o.Duration() - kFrame}) {
    SCOPED_TRACE(t);
    MP_SEEK s;
    memset(&s, 0, sizeof s);
    s.time = t;
    const int before = o.stream.reads;
    o.Seek(s);
    EXPECT_LT(o.stream.reads - before, 2000);
  }
  MP_SEEK s;
  memset(&s, 0, sizeof s);
  s.time = int64_t(double(o.Duration()) * double(good) / double(d.size()) / 2);  // inside the good part
  EXPECT_EQ(o.Seek(s), 1);
  EXPECT_LT(s.packet_pos, int64_t(good));
}

namespace {

// The fixture's packs regrouped: one pack header for every `group` packs, so that a pack
// holds several packets. Returns the pack start positions and their SCR bases.
Bytes Regroup(const Bytes& in, int group, std::vector<std::pair<int64_t, int64_t>>& packs) {
  Bytes out;
  size_t at = 0;
  int count = 0;
  while (at + 4 <= in.size() && in[at] == 0 && in[at + 1] == 0 && in[at + 2] == 1) {
    const uint8_t code = in[at + 3];
    size_t n;
    if (code == 0xBA) {
      n = 14 + (in[at + 13] & 7);
      if (count++ % group == 0) {
        const uint8_t* p = &in[at + 4];
        // SCR base: 3 bits, then 15 and 15 between markers.
        const int64_t scr = int64_t((p[0] >> 3) & 7) << 30 | int64_t(p[0] & 3) << 28 | int64_t(p[1]) << 20 |
                            int64_t(p[2] >> 3) << 15 | int64_t(p[2] & 3) << 13 | int64_t(p[3]) << 5 | (p[4] >> 3);
        packs.emplace_back(int64_t(out.size()), scr);
        out.insert(out.end(), in.begin() + long(at), in.begin() + long(at + n));
      }
    } else if (code == 0xB9) {
      n = 4;
      out.insert(out.end(), in.begin() + long(at), in.begin() + long(at + n));
    } else {
      n = 6 + (size_t(in[at + 4]) << 8 | in[at + 5]);
      out.insert(out.end(), in.begin() + long(at), in.begin() + long(at + n));
    }
    at += n;
  }
  EXPECT_EQ(at, in.size());
  return out;
}

}  // namespace

// Packs of several packets: a seek reports the pack that holds the found packet and its
// SCR, wherever the walk started.
TEST(DvkSeek, ReportsThePackOfTheFoundPacket) {
  std::vector<std::pair<int64_t, int64_t>> packs;
  Bytes d = Regroup(Load(Fixture("ps_video.mpg")), 8, packs);
  ASSERT_GT(packs.size(), 4u);
  Opened o(d);
  ASSERT_EQ(o.parsed, 1);
  for (int64_t t = 0; t < o.Duration(); t += kFrame / 2) {
    SCOPED_TRACE(t);
    MP_SEEK s;
    memset(&s, 0, sizeof s);
    s.time = t;
    ASSERT_EQ(o.Seek(s), 1);
    auto it = std::upper_bound(packs.begin(), packs.end(), std::make_pair(s.packet_pos, INT64_MAX));
    ASSERT_NE(it, packs.begin());
    --it;
    EXPECT_EQ(s.pack_pos, it->first) << "packet at " << s.packet_pos;
    EXPECT_EQ(s.scr, it->second);
  }
}
