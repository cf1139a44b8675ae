#include "DvkTestSupport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace dvktest {

std::string LocalPath(const std::string& unixPath);
bool Exists(const std::string& unixPath);

namespace {
std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// Runs a Linux command line that creates doneMarker when it has finished. Under Wine the
// process handle of a Linux program does not follow its exit, so the marker file is
// watched instead (every 100 ms, for at most two minutes).
bool Run(const std::string& command, const std::string& doneMarker) {
#ifdef _WIN32
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  std::string line = command;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 1200; ++i) {
    if (Exists(doneMarker)) return true;
    Sleep(100);
  }
  return false;
#else
  return system(("timeout 120 " + command).c_str()) == 0 && Exists(doneMarker);
#endif
}
}  // namespace

bool Exists(const std::string& unixPath) {
  std::ifstream in(LocalPath(unixPath), std::ios::binary);
  return bool(in);
}

std::string LocalPath(const std::string& unixPath) {
#ifdef _WIN32
  std::string p = "Z:" + unixPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return unixPath;
#endif
}

std::string Fixture(const std::string& name) {
  static std::mutex lock;
  static std::set<std::string> made;
  std::string dir = Env("QV_BIN_DIR") + "/dvk_fixtures" + Env("DVK_FIXTURE_TAG");
  std::lock_guard<std::mutex> hold(lock);
  std::string done = dir + "/" + name + ".done";
  if (!made.count(name) && !Exists(done)) {
    std::string script = Env("QV_SOURCE_DIR") + "/mpeg/demux/tests/make_fixtures.sh";
    if (!Run("/bin/bash " + script + " " + dir + " " + name, done))
      fprintf(stderr, "fixture %s could not be made\n", name.c_str());
  }
  made.insert(name);
  return dir + "/" + name;
}

bool ReadAll(const std::string& unixPath, Bytes& out) {
  std::ifstream in(LocalPath(unixPath), std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

Bytes Load(const std::string& unixPath) {
  Bytes b;
  ReadAll(unixPath, b);
  return b;
}

std::map<std::string, std::string> KeyValues(const std::string& unixPath) {
  std::map<std::string, std::string> kv;
  std::ifstream in(LocalPath(unixPath));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

std::vector<std::vector<int64_t>> Rows(const std::string& unixPath) {
  std::vector<std::vector<int64_t>> rows;
  std::ifstream in(LocalPath(unixPath));
  std::string line, cell;
  while (std::getline(in, line)) {
    std::vector<int64_t> row;
    std::stringstream ss(line);
    while (std::getline(ss, cell, ',')) row.push_back(cell == "N/A" ? -1 : atoll(cell.c_str()));
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

namespace {
int ReadMemory(void*, int64_t offset, unsigned char* buffer, unsigned long length,
               unsigned long user) {
  MemoryStream* s = reinterpret_cast<MemoryStream*>(uintptr_t(user));
  ++s->reads;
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
  const uint8_t pts[] = {uint8_t(dts ? 0x31 : 0x21), 0, 0x05, 0, 0x01};
  body.insert(body.end(), pts, pts + 5);
  if (dts) {
    const uint8_t d[] = {0x11, 0, 0x02, 0, 0x01};
    body.insert(body.end(), d, d + 5);
  }
  body.insert(body.end(), subHeader.begin(), subHeader.end());
  body.insert(body.end(), payload.begin(), payload.end());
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
  for (size_t at = 0; at < data.size(); at += chunk) {
    size_t n = std::min(chunk, data.size() - at);
    // Each chunk in its own buffer, so a read outside it shows under the sanitizers.
    Bytes copy(data.begin() + long(at), data.begin() + long(at + n));
    ok = DvkDemux(demux, copy.data(), (unsigned long)n, 7) == 1 && ok;
  }
  DvkCloseDemux(demux);
  g_collected = nullptr;
  return ok;
}

}  // namespace dvktest
