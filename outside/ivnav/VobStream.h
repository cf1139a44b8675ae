// The video objects of a DVD-Video folder: a title set's VOB files read as one run of 2048-byte
// sectors, and the packs of those sectors split into their PES packets (ISO/IEC 13818-1 program
// stream with the DVD's private streams). No COM here.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

const size_t kVobSector = 2048;

// Stream ids of a DVD program stream.
enum : uint8_t {
    kStreamPrivate1 = 0xBD,   // AC-3, LPCM and sub-pictures, told apart by the first payload byte
    kStreamPrivate2 = 0xBF,   // navigation packs: PCI (substream 0) and DSI (substream 1)
    kStreamMpegAudio = 0xC0,  // 0xC0 .. 0xC7: MPEG audio streams 0 .. 7
    kStreamVideo = 0xE0,
    kSubpictureFirst = 0x20,  // private stream 1 substreams 0x20 .. 0x3F: sub-pictures 0 .. 31
};

struct PesPacket {
    uint8_t stream = 0;
    uint8_t substream = 0;             // first payload byte of the private streams, else 0
    const uint8_t *payload = nullptr;  // behind the substream byte for the private streams
    size_t size = 0;
    bool hasPts = false;
    int64_t pts = 0;  // 90 kHz ticks
};

// Splits one pack into its PES packets; false when the sector does not start with a pack header.
// Packets that run past the sector are cut at its end.
bool SplitPack(const uint8_t *sector, std::vector<PesPacket> *packets);

// The presentation times (90 kHz) of a navigation pack's PCI: start and end of its VOBU.
bool VobuTimes(const PesPacket &pci, int64_t *start, int64_t *end);

// A menu button of a navigation pack's highlight information, in picture coordinates.
struct DvdButton {
    int left = 0, top = 0, right = 0, bottom = 0;       // inclusive
    int upper = 0, lower = 0, toLeft = 0, toRight = 0;  // 1-based neighbours, 0 = none
    uint8_t command[8] = {};
};
// The buttons of a PCI packet (none when it carries no highlight information).
std::vector<DvdButton> PciButtons(const PesPacket &pci);

// A title set's VOB set (VTS_nn_1.VOB, VTS_nn_2.VOB, ...) or a menu VOB (VIDEO_TS.VOB for the
// video manager, VTS_nn_0.VOB for a title set's menus), addressed by sector from its start.
class VobSet {
public:
    VobSet() = default;
    ~VobSet() { Close(); }
    VobSet(const VobSet &) = delete;
    VobSet &operator=(const VobSet &) = delete;

    // titleSet 0 with menu set: VIDEO_TS.VOB.
    bool Open(const std::string &videoTs, int titleSet, bool menu);
    void Close();
    bool Read(uint32_t sector, uint8_t *out);
    uint32_t Sectors() const { return total_; }

private:
    std::vector<FILE *> files_;
    std::vector<uint32_t> sectors_;  // sectors of each file
    uint32_t total_ = 0;
};
