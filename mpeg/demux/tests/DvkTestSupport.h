// A memory stream reader and hand-made stream chunks for the parser's tests (fixtures: see
// MpegFixtures.h), shared by the native tests and the Windows tests of Doveck.dll.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "Doveck.h"
#include "MpegFixtures.h"

namespace dvktest {

using Bytes = std::vector<uint8_t>;

bool ReadAll(const std::string& unixPath, Bytes& out);
Bytes Load(const std::string& unixPath);

// A parser over bytes in memory through the read callback.
struct MemoryStream {
  Bytes data;
  int reads = 0;
  bool outside = false;  // a read asked for bytes outside the stream
};
void* OpenMemoryParser(MemoryStream& stream);
unsigned long UserOf(MemoryStream& stream);

// A parser opened over bytes in memory and parsed.
struct Opened {
  MemoryStream stream;
  void* parser = nullptr;
  int parsed = 0;
  explicit Opened(const Bytes& data) {
    stream.data = data;
    parser = OpenMemoryParser(stream);
    parsed = DvkParseStream(parser, UserOf(stream));
  }
  ~Opened() { DvkCloseParser(parser); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  int Seek(MP_SEEK& s, DVK_SEEK_TIME unit = DVK_SEEK_REFTIME) {
    return DvkSeek(parser, &s, unit, UserOf(stream));
  }
  int64_t Duration() {
    DVK_MPEG_STREAM_TYPE t;
    int64_t d = -1;
    DvkGetStreamInfo(parser, &t, &d);
    return d;
  }
};

// Hand-made program stream chunks: an MPEG-2 pack header (SCR 0), and a PES packet with
// PTS 0x10000 (and DTS 0x8000 when dts) followed by a sub-stream header and the payload.
void AppendPack(Bytes& out);
void AppendPes(Bytes& out, uint8_t id, const Bytes& payload, bool dts,
               const Bytes& subHeader = Bytes());

// Payload runs of a demultiplexer, concatenated per class.
struct Collected {
  std::map<int, Bytes> bytes;           // by stream_id (class)
  std::vector<std::pair<int, int64_t>> stamps;  // (class, pts) of runs with a PTS
  std::vector<std::pair<int, int64_t>> decodeStamps;  // (class, dts) of runs with a DTS
  int runs = 0;
  bool badRecord = false;               // reserved bytes set or foreign class
};
// Feeds data in chunks of the given size; returns the AND of DvkDemux results.
bool DemuxAll(DVK_MPEG_STREAM_TYPE type, Bytes data, size_t chunk, Collected& out);

}  // namespace dvktest
