/*
 * Feeds the parser and the demultiplexer from memory and gathers what comes out. The parser reads
 * through a callback that finds its MemoryStream in the user value, so parser calls need UserOf of
 * the stream the parser was opened on. Demultiplexer runs land in the Collected that a file-wide
 * pointer names while DemuxAll runs, so two DemuxAll calls must not overlap. The Append functions
 * build small program streams byte by byte.
 */
#include "DvkTestSupport.h"
#include "TestKit.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

namespace dvktest {

bool ReadAll(const std::string& unixPath, Bytes& out) {
  std::ifstream in(LocalPath(unixPath), std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A file that can't be opened gives an empty vector, so callers have to check for that themselves.
Bytes Load(const std::string& unixPath) {
  Bytes b;
  ReadAll(unixPath, b);
  return b;
}

namespace {
int ReadMemory(void*, int64_t offset, unsigned char* buffer, unsigned long length,
               unsigned long user) {
  MemoryStream* s = reinterpret_cast<MemoryStream*>(uintptr_t(user));
  ++s->reads;
  // The sign is tested first: offset -1 cast to unsigned plus a length of 1 wraps to 0 and would
  // pass the size test.
  if (offset < 0 || uint64_t(offset) + length > s->data.size()) {
    s->outside = true;
    return 0;
  }
  memcpy(buffer, s->data.data() + offset, length);
  return int(length);
}

Collected* g_collected = nullptr;
void OnOutput(void*, DVK_OUTPUT* o) {
  Collected& c = *g_collected;
  ++c.runs;
  static const uint8_t zero[16] = {};
  if (o->reserved1[0] || o->reserved1[1] || memcmp(o->reserved2, zero, 16) ||
      (o->stream_id != 0xE0 && o->stream_id != 0xC0 && o->stream_id != 0xBD))
    c.badRecord = true;
  Bytes& b = c.bytes[o->stream_id];
  b.insert(b.end(), o->data, o->data + o->length);
  if (o->pts != DVK_NO_TIME) c.stamps.emplace_back(o->stream_id, o->pts);
  if (o->dts != DVK_NO_TIME) c.decodeStamps.emplace_back(o->stream_id, o->dts);
}
}  // namespace

void AppendPack(Bytes& out) {
  const uint8_t pack[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  out.insert(out.end(), pack, pack + sizeof pack);
}

void AppendPes(Bytes& out, uint8_t id, const Bytes& payload, bool dts, const Bytes& subHeader) {
  Bytes body = {uint8_t(dts ? 0xC0 : 0x80), uint8_t(dts ? 10 : 5)};
  // The third byte holds bits from 15 up, above a marker bit: 0x05 >> 1 = 2, and 2 << 15 =
  // 0x10000. The DTS below has 0x02 there, giving 1 << 15 = 0x8000.
  const uint8_t pts[] = {uint8_t(dts ? 0x31 : 0x21), 0, 0x05, 0, 0x01};
  body.insert(body.end(), pts, pts + 5);
  if (dts) {
    const uint8_t d[] = {0x11, 0, 0x02, 0, 0x01};
    body.insert(body.end(), d, d + 5);
  }
  body.insert(body.end(), subHeader.begin(), subHeader.end());
  body.insert(body.end(), payload.begin(), payload.end());
  // The extra 1 is the 0x81 byte, which follows the length field in head. The field has 16 bits,
  // so the sum must not exceed 65535.
  size_t len = 1 + body.size();
  const uint8_t head[] = {0, 0, 1, id, uint8_t(len >> 8), uint8_t(len), 0x81};
  out.insert(out.end(), head, head + sizeof head);
  out.insert(out.end(), body.begin(), body.end());
}

void* OpenMemoryParser(MemoryStream& stream) {
  return DvkCreateParser(&ReadMemory, int64_t(stream.data.size()));
}

unsigned long UserOf(MemoryStream& stream) {
  return (unsigned long)reinterpret_cast<uintptr_t>(&stream);
}

bool DemuxAll(DVK_MPEG_STREAM_TYPE type, Bytes data, size_t chunk, Collected& out) {
  void* demux = DvkCreateDemux(type, &OnOutput);
  if (!demux || demux == (void*)-1) return false;
  g_collected = &out;
  bool ok = true;
  // A chunk of 0 would never advance.
  for (size_t at = 0; at < data.size(); at += chunk) {
    size_t n = std::min(chunk, data.size() - at);
    // Each chunk in its own buffer, so a read outside it shows under the sanitizers.
    Bytes copy(data.begin() + long(at), data.begin() + long(at + n));
    // The call stands left of &&, so later chunks are still fed after one has failed.
    ok = DvkDemux(demux, copy.data(), (unsigned long)n, 7) == 1 && ok;
  }
  DvkCloseDemux(demux);
  g_collected = nullptr;
  return ok;
}

}  // namespace dvktest
