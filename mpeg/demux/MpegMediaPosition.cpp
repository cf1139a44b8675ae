/*
 * Derives the duration and bit rate of an MPEG stream and later turns a requested time into file
 * positions where playback can restart. With video present, payload bytes pass from a packet walk
 * through a start code scanner to a visitor, which reads group times as the clock; plain audio and
 * AC-3 rest on the constant bit rate in the first frame header. Open must succeed before Seek,
 * because Seek works from the rate, first group time, group step and first positions that Open
 * leaves behind. A seek estimates a byte offset, walks forward, and retries from further back when
 * it lands too late.
 */
#include "MpegMediaPosition.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "MpegParser.h"

namespace dvk {

namespace {
constexpr int kStop = 100;               // visitor result: enough seen
constexpr int64_t kTailSpan = 0x200000;  // the last 2 MiB hold the last GOP
constexpr int kPairsWanted = 4;
constexpr int64_t kAudioScanSpan = 0x10000;  // a seek's search for a frame header
constexpr int kMaxAttempts = 40;             // seek retries, each starting twice as far back

// Distance a seek's attempt starts before the estimated position, in steps: 1, 3, 7, ...
double BackSteps(int attempt)
{
    // Floating point keeps the product with a large group step in range: attempt 40 gives about
    // 1.1e12 steps.
    return std::ldexp(1.0, attempt) - 1;
}

int64_t To90k(int64_t t100ns)
{
    // Truncates: 333667 units become 3003 ticks.
    return t100ns * 90000 / 10000000;
}
int64_t From90k(int64_t t90k)
{
    // Adding half the divisor rounds to nearest: 3003 ticks give 333667 units, where plain
    // division would give 333666.
    return (t90k * 10000000 + 45000) / 90000;
}
}  // namespace

// Joins the kept tail to the new chunk and examines each start that has its code and four field
// bytes present. A non-zero result from visit ends the scan and is returned; later hits in that
// chunk are then not reported. The fields pointer refers to the work buffer, so a visitor must
// read it before returning.
template <class F>
int CStartCodeScanner::Feed(const uint8_t *p, size_t n, int64_t pos, const PacketInfo &packet,
                            F &&visit)
{
    work_.resize(size_t(tailLen_) + n);
    if (tailLen_) memcpy(work_.data(), tail_, size_t(tailLen_));
    if (n) memcpy(work_.data() + tailLen_, p, n);
    const uint8_t *w = work_.data();
    size_t total = work_.size();
    // With 7 kept bytes and 5 new ones the total is 12 and the limit 5, so starts 0 to 4 are
    // examined. A total of 7 or less examines nothing and keeps it all.
    size_t limit = total > size_t(kKeep) ? total - kKeep : 0;  // s + 8 <= total
    int result = 0;
    for (size_t s = 0; s < limit && !result; ++s) {
        // A byte above 1 here rules out a start code at s, s + 1 and s + 2, so the loop moves on
        // by three.
        if (w[s + 2] > 1) {
            s += 2;
            continue;
        }
        if (w[s] || w[s + 1] || w[s + 2] != 1) continue;
        StartCodeHit hit;
        hit.code = w[s + 3];
        hit.fields = w + s + 4;
        bool inTail = s < size_t(tailLen_);
        // Kept bytes need their recorded positions, since packet headers may lie between them and
        // this chunk in the file. A new byte is counted from pos: with 7 kept bytes, s = 9 is pos
        // + 2.
        hit.pos = inTail ? tailPos_[s] : pos + int64_t(s - size_t(tailLen_));
        hit.packet = inTail ? tailPacket_[s] : packet;
        result = visit(hit);
    }
    // Keep what was not examined as a start position.
    size_t keep = total - limit;
    PacketInfo oldPacket[kKeep];
    int64_t oldPos[kKeep];
    for (int i = 0; i < tailLen_; ++i) {
        oldPacket[i] = tailPacket_[i];
        oldPos[i] = tailPos_[i];
    }
    // After a chunk shorter than the tail, some kept bytes are older still: 7 kept and 3 new bytes
    // give limit 3, so entry 0 takes its position and packet from old entry 3.
    for (size_t i = 0; i < keep; ++i) {
        size_t s = limit + i;
        bool inTail = s < size_t(tailLen_);
        tail_[i] = w[s];
        tailPos_[i] = inTail ? oldPos[s] : pos + int64_t(s - size_t(tailLen_));
        tailPacket_[i] = inTail ? oldPacket[s] : packet;
    }
    tailLen_ = int(keep);
    return result;
}

// Examines the bytes Feed held back, for use once the stream has ended. Four extra zero bytes let
// a code in the last kept byte still have readable fields.
template <class F> int CStartCodeScanner::Flush(F &&visit)
{
    uint8_t w[kKeep + 4] = {};
    memcpy(w, tail_, size_t(tailLen_));
    int result = 0;
    for (int s = 0; s + 3 < tailLen_ && !result; ++s) {
        if (w[s] || w[s + 1] || w[s + 2] != 1) continue;
        StartCodeHit hit{w[s + 3], w + s + 4, tailPos_[s], tailPacket_[s]};
        result = visit(hit);
    }
    tailLen_ = 0;
    return result;
}

// Start codes of a program stream from the reader's position: packs and system headers are
// remembered, video payloads go to the scanner. Strict walks fail on malformed headers
// (result 2); others step over them and re-synchronise on the next start code.
template <class F>
static int WalkPs(CMpegReader &r, bool mpeg1Only, bool strict, PacketInfo &walk, int64_t &firstPack,
                  int64_t &firstSystem, std::vector<uint8_t> &payload, CStartCodeScanner &scanner,
                  F &&visit)
{
    // The reader stands just past 00 00 01 when a code is found, hence the 3 subtracted for its
    // position. A plain run out of data leaves the loop and counts as a normal end, in strict
    // walks too.
    while (r.FindStartCode()) {
        int64_t at = r.GetPosition() - 3;
        uint8_t code;
        if (!r.ReadByte(code)) break;
        if (code == mpeg::kPackStartCode) {
            uint8_t b[10];
            if (r.ReadBlock(b, 1) != 1) break;
            // The leading bits tell the pack formats apart: 0x44 starts with 01 and is MPEG-2,
            // 0x21 starts with 0010 and is MPEG-1.
            bool mpeg2 = (b[0] >> 6) == 1, mpeg1 = (b[0] >> 4) == 2;
            if ((!mpeg2 && !mpeg1) || (mpeg2 && mpeg1Only)) {
                if (strict) return kBadStream;
                continue;
            }
            if (mpeg2) {
                if (r.ReadBlock(b + 1, 9) != 9) break;
                walk.scr = mpeg::ReadMpeg2ScrBase(b);
                // The low three bits of the last byte count stuffing bytes: 0xFB means 3 to skip.
                if (!r.Skip(b[9] & 7)) break;
            } else {
                if (r.ReadBlock(b + 1, 7) != 7) break;
                walk.scr = mpeg::ReadTimeStamp(b);
            }
            // Set once the header has been read, so the packets that follow are credited to this
            // pack; the first position is kept for seeks that need a fallback.
            walk.packPos = at;
            if (firstPack == kNoPos) firstPack = at;
            continue;
        }
        if (code < mpeg::kSystemHeaderStartCode)
            continue;  // end code, or video start codes met while re-synchronising
        uint32_t length;
        if (!r.ReadField(2, length)) break;
        if (code == mpeg::kSystemHeaderStartCode) {
            walk.systemPos = at;
            if (firstSystem == kNoPos) firstSystem = at;
        }
        // System headers and non-video packets are stepped over by length, so bytes inside them
        // that look like a start code are not met.
        if (!mpeg::IsVideoStream(code)) {
            if (!r.Skip(length)) break;
            continue;
        }
        if (length == 0) {
            if (strict) return kBadStream;
            continue;
        }
        // PES header (ISO/IEC 13818-1 2.4.3.6 or ISO/IEC 11172-1 2.4.3.3), bounded by length.
        int64_t left = length;
        uint8_t b;
        if (!r.ReadByte(b)) break;
        --left;
        bool bad = false;
        if ((b >> 6) == 2 && !mpeg1Only) {
            uint8_t h[2];
            if (r.ReadBlock(h, 2) != 2) break;
            // Two flag and length bytes plus h[1] header bytes go: a length of 100 with h[1] = 5
            // leaves 100 - 1 - 2 - 5 = 92 payload bytes.
            left -= 2 + h[1];
            if (left < 0)
                bad = true;
            else if (!r.Skip(h[1]))
                break;
        } else {
            // An MPEG-1 header may open with 0xFF stuffing, then an optional two-byte buffer size
            // field starting with bits 01, then the time stamps.
            while (b == 0xFF && left > 0) {
                // A break would leave just the stuffing loop, so the end of data returns directly.
                if (!r.ReadByte(b)) return kOk;
                --left;
            }
            if ((b >> 6) == 1) {
                uint8_t s[2];
                if (left < 2 || r.ReadBlock(s, 2) != 2) {
                    bad = true;
                } else {
                    left -= 2;
                    b = s[1];
                }
            }
            if (!bad) {
                // The first time stamp byte is already read: 0x21 has 4 more bytes (PTS), 0x31 has
                // 9 more (PTS and DTS), and 0x0F marks none. Other values make the header
                // malformed.
                int extra = (b >> 4) == 2 ? 4 : (b >> 4) == 3 ? 9 : b == 0x0F ? 0 : -1;
                if (extra < 0 || extra > left)
                    bad = true;
                else if (!r.Skip(extra))
                    break;
                else
                    left -= extra;
            }
        }
        if (bad) {
            if (strict) return kBadStream;
            continue;
        }
        // A copy, so hits from this packet keep its own pack and system header after the walk has
        // moved on.
        PacketInfo packet = walk;
        packet.packetPos = at;
        packet.payloadPos = r.GetPosition();
        payload.resize(size_t(left));
        size_t got = r.ReadBlock(payload.data(), size_t(left));
        // A packet cut short by the end of data still has the bytes that were read scanned before
        // the walk ends.
        int result = scanner.Feed(payload.data(), got, packet.payloadPos, packet, visit);
        if (result) return result;
        if (got < size_t(left)) break;
    }
    return kOk;
}

// The caller positions reader_ first. Clearing the scanner keeps bytes of an earlier walk from
// joining with those of the new position. The result is the visitor's non-zero value, an error
// from a strict walk, or kOk at the end of data.
template <class F> int CMpegMediaPosition::WalkVideo(bool strict, F &&visit)
{
    scanner_.Clear();
    if (type_ == DVK_MPEG_VIDEO_ES) {
        payload_.resize(size_t(CMpegByteReader::kBlock));
        for (;;) {
            int64_t pos = reader_.GetPosition();
            size_t got = reader_.ReadBlock(payload_.data(), payload_.size());
            if (!got) return kOk;
            // Elementary video has no packets, so its hits carry unknown packet and pack
            // positions.
            int result = scanner_.Feed(payload_.data(), got, pos, PacketInfo(), visit);
            if (result) return result;
        }
    }
    if (type_ == DVK_MPEG_PROGRAM)
        return WalkPs(reader_, false, strict, walk_, firstPack_, firstSystem_, payload_, scanner_,
                      visit);
    // VideoCD: each MPEG sector's data area is walked within itself.
    sector_.resize(kSectorSize);
    // The tail margin is left out, and a partial sector before it is not read.
    int64_t end = length_ - tail_;
    for (;;) {
        int64_t pos = reader_.GetPosition();
        if (pos + kSectorSize > end) return kOk;
        if (reader_.ReadBlock(sector_.data(), kSectorSize) != size_t(kSectorSize)) return kOk;
        if (!(sector_[18] & 0x06)) continue;  // submode: neither video nor audio
        CMpegMemoryReader area;
        // The base position makes positions found in the sector absolute: for a sector at 2352 the
        // area starts at 2376. The scanner and walk_ live on between sectors, so a video start
        // code split over two of them is found and an earlier pack stays known.
        area.SetBuffer(sector_.data() + kSectorDataStart, kSectorDataSize, pos + kSectorDataStart);
        int result =
            WalkPs(area, true, strict, walk_, firstPack_, firstSystem_, payload_, scanner_, visit);
        if (result) return result;
    }
}

int64_t CMpegMediaPosition::Wrap() const
{
    // Ticks in 24 hours of time code. At 3003 ticks per frame a second of 30 frames takes 90090
    // ticks; the other rates fill 90000. The cast comes first because the product exceeds 32 bits.
    return int64_t(24 * 3600) * ((frameTicks_ == 3003) ? 90090 : 90000);
}

// Time codes run on a 24-hour clock: a time below the first one wrapped at midnight (or the
// recorder restarted its clock); counting it past 24 hours keeps every span positive.
int64_t CMpegMediaPosition::Relative(int64_t t) const
{
    // At 25 Hz, a first group at 23:59:50 and a later one at 00:00:05 differ by -7774650000 ticks;
    // adding 7776000000 gives 1350000, or 15 seconds.
    int64_t r = t - firstGop_;
    return r < 0 ? r + Wrap() : r;
}

// Makes two passes: a strict one from the start for the frame rate, first group time and group
// step, then a lenient one near the end for the last group. Duration is the span between them plus
// the pictures of the last group.
int CMpegMediaPosition::DurationVideo()
{
    // First part: the frame rate, the first GOP time and the GOP step.
    int32_t ticks = 0;
    int64_t pairFirst = kNoTime;
    int pairs = 0;
    reader_.SeekTo(type_ == DVK_MPEG_VIDEOCD ? head_ : 0);
    int r = WalkVideo(true, [&](const StartCodeHit &h) -> int {
        if (h.code == mpeg::kSequenceHeaderCode) {
            if (firstSequence_ == kNoPos) firstSequence_ = h.pos;
            int code = h.fields[3] & 15;
            if (code < 2 || code > 4) return kUnknownType;  // only 24, 25 and 29.97 Hz
            ticks = FrameTicksForCode(code);
        } else if (h.code == mpeg::kGroupStartCode) {
            // A group time cannot be turned into ticks before a sequence header has given the
            // frame rate.
            if (!ticks) return kBadStream;
            int64_t t = GopTime(h.fields, ticks);
            // Two differing times form a pair, and repeats of the first time are passed over.
            // Pairs do not overlap: times 0, 45000, 90000 and 135000 make two. The first pair
            // fixes firstGop_, while gopStep_ ends up as the step of the last pair.
            if (pairFirst == kNoTime) {
                pairFirst = t;
            } else if (t != pairFirst) {
                frameTicks_ = ticks;
                if (pairs == 0) firstGop_ = pairFirst;
                int64_t step = t - pairFirst;
                gopStep_ = step < 0 ? step + Wrap() : step;
                pairFirst = kNoTime;
                if (++pairs == (type_ == DVK_MPEG_VIDEOCD ? 1 : kPairsWanted)) return kStop;
            }
        }
        return 0;
    });
    if (r != kOk && r != kStop) return r;
    // A stream that ends before the wanted number of pairs is still accepted if it gave at least
    // one.
    if (pairs == 0) return r == kOk ? kEndOfData : r;
    frameTicks_ = ticks;

    // Last part: the last GOP time and the pictures after it. The span read grows (doubling)
    // until it holds a group: long groups of pictures, or a stream followed by padding.
    int64_t last = kNoTime, pictures = 0;
    auto count = [&](const StartCodeHit &h) -> int {
        if (h.code == mpeg::kGroupStartCode) {
            last = GopTime(h.fields, frameTicks_);
            lastDrop_ = GopDropFrame(h.fields);
            // Restarting at each group leaves the number of pictures after the last group header.
            pictures = 0;
        } else if (h.code == mpeg::kPictureStartCode) {
            ++pictures;
        }
        return 0;
    };
    int64_t start = type_ == DVK_MPEG_VIDEOCD ? head_ : 0;
    for (int64_t tailSpan = kTailSpan;; tailSpan *= 2) {
        int64_t from;
        if (type_ == DVK_MPEG_VIDEOCD) {
            int64_t span = length_ - head_ - tail_ - tailSpan;
            // Rounded down to a whole sector from head_, since the walk takes fixed offsets within
            // each sector: a span of 5000 becomes 4704.
            from = head_ + (span > 0 ? span / kSectorSize * kSectorSize : 0);
        } else {
            from = std::max<int64_t>(0, length_ - tailSpan);
        }
        last = kNoTime;
        pictures = 0;
        reader_.SeekTo(from);
        // The start may fall inside a packet, so this walk must be lenient.
        WalkVideo(false, count);
        // A picture code within the last seven bytes is still held in the scanner and would
        // otherwise be missing from the count.
        scanner_.Flush(count);
        if (last != kNoTime || from <= start) break;
    }
    if (last == kNoTime) return kEndOfData;
    // With the last group at 900000 ticks and 12 pictures of 3003, the end is at 936036 ticks,
    // which the next line turns into 104004000 units, about 10.4 s.
    int64_t d90 = Relative(last) + pictures * frameTicks_;
    duration_ = (d90 * 10000 + 45) / 90;
    if (duration_ <= 0) return kBadStream;
    // VideoCD bytes include the sector framing, so the rate converts a time straight into an
    // offset in the raw file.
    int64_t bytes = type_ == DVK_MPEG_VIDEOCD ? length_ - head_ - tail_ : length_;
    bitRate_ = double(bytes) * 8 * 10000000 / double(duration_);
    return kOk;
}

// The frame header must stand at byte 0, and its bit rate is taken to hold for the whole stream:
// 480000 bytes at 192000 bit/s last 20 s. A zero rate is refused because it is a divisor here and
// in seeks.
int CMpegMediaPosition::DurationAudio()
{
    uint8_t h[4];
    if (stream_->Read(0, h, 4) != kOk) return kEndOfData;
    MpegAudioFrame f;
    DVK_AUDIO_INFO info;
    if (!ParseMpegAudioHeader(Be32(h), &info, &f) || f.bitRate == 0) return kBadStream;
    bitRate_ = f.bitRate;
    sampleRate_ = f.sampleRate;
    frameBytes_ = double(f.layer == 1 ? 384 : 1152) * f.bitRate / (f.sampleRate * 8.0);
    duration_ = int64_t(double(length_) * 10000000 * 8 / bitRate_ + 0.5);
    return kOk;
}

// Byte 4 supplies the rate, sampling frequency and frame size. A frame size of zero is refused,
// which also keeps the division in SeekAc3 valid.
int CMpegMediaPosition::DurationAc3()
{
    uint8_t h[5];
    if (stream_->Read(0, h, 5) != kOk) return kEndOfData;
    if (h[0] != 0x0B || h[1] != 0x77 || !Ac3FrameBytes(h[4])) return kBadStream;
    bitRate_ = Ac3BitRate(h[4]);
    sampleRate_ = Ac3SampleRate(h[4]);
    frameBytes_ = Ac3FrameBytes(h[4]);
    duration_ = int64_t(double(length_) * 10000000 * 8 / bitRate_ + 0.5);
    return kOk;
}

int CMpegMediaPosition::Open(int type, IStreamReader *reader, uint32_t head, uint32_t tail)
{
    type_ = type;
    stream_ = reader;
    head_ = head;
    tail_ = tail;
    length_ = reader->Length();
    duration_ = 0;
    reader_.Bind(reader, length_);
    int r;
    switch (type) {
    case DVK_MPEG_PROGRAM:
    case DVK_MPEG_VIDEOCD:
    case DVK_MPEG_VIDEO_ES: r = DurationVideo(); break;
    case DVK_MPEG_AUDIO_ES: r = DurationAudio(); break;
    case DVK_MPEG_AC3_ES: r = DurationAc3(); break;
    default: r = kUnknownType; break;
    }
    reader_.Unbind();
    // A zero duration is what makes a later Seek refuse to run.
    if (r != kOk) duration_ = 0;
    return r;
}

// Makes one attempt: walks from an estimated offset and takes the last group at or before target.
// kEndOfData asks the caller to try from further back; out is written on success alone.
int CMpegMediaPosition::SeekVideo(int64_t target, int attempt, MP_SEEK *out)
{
    // For target 900000, step 45000 and 1150000 bit/s, attempt 1 aims at 810000 ticks, which is
    // byte 1293750. Attempt 2 goes back 6 steps instead of 2.
    double e = (double(target) - 2 * BackSteps(attempt) * double(gopStep_)) * bitRate_ /
               720000.0;  // 90000 x 8
    int64_t start = e > 0 && e < double(length_) ? int64_t(e) : 0;
    if (type_ == DVK_MPEG_VIDEOCD) start = head_ + start / kSectorSize * kSectorSize;
    if (start >= length_) start = type_ == DVK_MPEG_VIDEOCD ? head_ : 0;
    reader_.SeekTo(start);
    // Drops the pack and system header seen by an earlier attempt, which may lie after this start.
    walk_ = PacketInfo();
    // A walk from the stream's start may take the first pack for packets before it; one from
    // further on knows the pack of a packet only once it has read that pack's header.
    const bool fromStart = start == (type_ == DVK_MPEG_VIDEOCD ? int64_t(head_) : 0);
    walk_.packPos = fromStart ? firstPack_ : kNoPos;
    walk_.systemPos = firstSystem_;
    // Until the walk meets a sequence header, the first one of the stream stands in for it.
    int64_t sequence = firstSequence_, found = kNoTime;
    PacketInfo at;
    int64_t gopPos = kNoPos, foundSequence = kNoPos;
    WalkVideo(false, [&](const StartCodeHit &h) -> int {
        if (h.code == mpeg::kSequenceHeaderCode) sequence = h.pos;
        if (h.code != mpeg::kGroupStartCode) return 0;
        int64_t r = Relative(GopTime(h.fields, frameTicks_));
        lastDrop_ = GopDropFrame(h.fields);
        // Groups are taken to rise in time, so the first one past target ends the walk. If it is
        // also the first one met, nothing is found and an earlier start is needed.
        if (r > target) return kStop;
        found = r;
        // Stored with the group, because a sequence header read later belongs to a following
        // group.
        foundSequence = sequence;
        gopPos = h.pos;
        at = h.packet;
        return r == target ? kStop : 0;
    });
    if (found == kNoTime) return kEndOfData;
    bool ps = type_ != DVK_MPEG_VIDEO_ES;
    // A packet whose pack lies before the walk's start: an earlier start finds it.
    if (ps && (at.packetPos == kNoPos || at.payloadPos == kNoPos || at.packPos == kNoPos))
        return kEndOfData;
    out->found_time = found;
    out->sequence_pos = foundSequence;
    out->gop_pos = gopPos;
    if (ps) {
        out->packet_pos = at.packetPos;
        out->payload_pos = at.payloadPos;
        bool packBefore = at.packPos != kNoPos && at.packPos < gopPos;
        out->pack_pos = packBefore ? at.packPos : firstPack_;
        out->scr = packBefore ? at.scr : out->scr;
        // For VideoCD the system position is the pack position less the 24 framing bytes, which is
        // the sector's start when the pack opens the data area.
        if (type_ == DVK_MPEG_VIDEOCD)
            out->system_pos = out->pack_pos == kNoPos ? kNoPos : out->pack_pos - kSectorDataStart;
        else
            out->system_pos =
                at.systemPos != kNoPos && at.systemPos < gopPos ? at.systemPos : firstSystem_;
    }
    return kOk;
}

// Looks for a confirmed frame header near the estimate, then steps from frame to frame up to the
// last one starting at or before t.
int CMpegMediaPosition::SeekAudio(int64_t t, int attempt, MP_SEEK *out)
{
    // Attempts start 0.1, 0.3, 0.7 s and so on early. For 10 s at 192000 bit/s the first begins at
    // byte 237600.
    double e = (double(t) / 10000000.0 - 0.1 * BackSteps(attempt)) * bitRate_ / 8;
    int64_t start = e > 0 ? int64_t(e) : 0;
    reader_.SeekTo(start);
    uint32_t window = 0;
    int have = 0;
    uint8_t b;
    // Data that is not audio (a damaged tail) is searched for a frame within a bound only; the
    // next attempt starts further back.
    while (reader_.GetPosition() < start + kAudioScanSpan && reader_.ReadByte(b)) {
        window = window << 8 | b;
        if (++have < 4 || (window >> 20) != 0xFFF) continue;
        int64_t p = reader_.GetPosition() - 4;
        MpegAudioFrame f;
        if (!ParseMpegAudioHeader(window, nullptr, &f) || f.frameBytes < 4) continue;
        uint8_t next[4];
        // Payload bytes can imitate a header, so a candidate counts only if another sync pattern
        // stands exactly one frame further on.
        if (stream_->Read(p + f.frameBytes, next, 4) != kOk || (Be32(next) >> 20) != 0xFFF)
            continue;
        // Frames from here: a frame at byte q starts q x 8 / bit rate seconds in.
        int64_t found = kNoTime, foundPos = kNoPos;
        for (;;) {
            int64_t time = int64_t(double(p) * 8 * 10000000 / bitRate_);
            if (time > t) break;
            found = time;
            foundPos = p;
            uint8_t h[4];
            if (stream_->Read(p, h, 4) != kOk) break;  // end of data
            if (!ParseMpegAudioHeader(Be32(h), nullptr, &f) || f.frameBytes < 4) return kBadStream;
            p += f.frameBytes;
            if (p + 4 > length_) break;
        }
        // The first frame already starts after t, so the caller must begin earlier.
        if (found == kNoTime) return kEndOfData;
        out->found_time = found;
        out->packet_pos = foundPos;
        return kOk;
    }
    return kEndOfData;
}

// Computes the frame directly, without a search. At 48 kHz a frame lasts 320000 units, so a time
// of 1000000 gives index 3 and a found time of 960000.
int CMpegMediaPosition::SeekAc3(int64_t t, MP_SEEK *out)
{
    int64_t frame = int64_t(frameBytes_);
    double d = 1536.0 * 10000000 / sampleRate_;  // frame duration, 100 ns
    int64_t index = int64_t(double(t) / d);
    int64_t frames = length_ / frame;
    if (frames <= 0) return kEndOfData;
    // A time at or past the end takes the last whole frame.
    if (index >= frames) index = frames - 1;
    uint8_t sync[2];
    // A frame boundary only where the sync word stands (44.1 kHz frames vary in size).
    if (stream_->Read(index * frame, sync, 2) != kOk || sync[0] != 0x0B || sync[1] != 0x77)
        return kBadStream;
    out->packet_pos = index * frame;
    out->found_time = int64_t(double(index) * d);
    return kOk;
}

int CMpegMediaPosition::Seek(IStreamReader *reader, MP_SEEK *seek, bool pts)
{
    if (duration_ <= 0) return kBadStream;
    if (seek->time < 0) return kEndOfData;
    // A time past the end finds the last position, as the end itself does; clamped, every
    // conversion below stays in range.
    const int64_t end = pts ? (duration_ * 9 + 999) / 1000 : duration_;
    const int64_t asked = seek->time;
    if (seek->time > end) seek->time = end;
    stream_ = reader;
    reader_.Bind(reader, length_);
    int r = kEndOfData;
    if (type_ == DVK_MPEG_AC3_ES) {
        r = SeekAc3(seek->time, seek);
    } else if (type_ == DVK_MPEG_AUDIO_ES) {
        for (int n = 1; r == kEndOfData && n <= kMaxAttempts; ++n) {
            r = SeekAudio(seek->time, n, seek);
            // This attempt already started at byte 0, so going further back would repeat it.
            if (r == kEndOfData && double(seek->time) / 10000000.0 - 0.1 * BackSteps(n) <= 0) break;
        }
    } else {
        // The splitter converts on the GOP clock: S ticks per time-code second.
        const int64_t clock = frameTicks_ == 3003 && !lastDrop_ ? 90090 : 90000;
        int64_t target = pts              ? seek->time
                         : kSplitterBuild ? seek->time * clock / 10000000
                                          : To90k(seek->time);
        // Starts as a copy so that fields an attempt leaves unset, such as packet positions for
        // elementary video, keep the caller's values.
        MP_SEEK work = *seek;
        for (int n = 1;; ++n) {
            r = SeekVideo(target, n, &work);
            // The same back-off as in SeekVideo: at zero or below, the attempt began at the
            // stream's start and no earlier one exists. A zero step would not move the start at
            // all.
            double e = double(target) - 2 * BackSteps(n) * double(gopStep_);
            if (r != kEndOfData || e <= 0 || gopStep_ <= 0 || n >= kMaxAttempts) break;
        }
        if (r == kOk) {
            if (!pts)
                work.found_time = kSplitterBuild ? (work.found_time * 10000000 + clock / 2) / clock
                                                 : From90k(work.found_time);
            *seek = work;
        }
        DvkTrace("CMpegMediaPosition::SeekStream: seeked %d times");
    }
    reader_.Unbind();
    // The caller gets its own time back, even where it was clamped to the end.
    seek->time = asked;
    return r;
}

}  // namespace dvk
