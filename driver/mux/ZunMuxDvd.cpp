// DVD form of the multiplexer: 2048-byte packs in video object units (VOBUs), each opened by a
// real-time data information pack (private stream 2) and sub-picture packs (private stream 1),
// with an optional copy of the audio as stream 0xC1, and the VOBU report to the caller.
#include "MpegConstants.h"
#include "MuxErrors.h"
#include "ZunMux.h"
#include <cstring>
#include <ctime>

namespace {

constexpr uint32_t kVideoId = mpeg::kVideoStream, kAudioId = mpeg::kAudioStream;

// Recording date and time, packed year (14 bits), month (4), day (5), hour (5), minute (6),
// second (6).
void PackLocalTime(uint8_t *p)
{
    const std::time_t now = std::time(nullptr);
    const std::tm *t = std::localtime(&now);
    // The 40 bits go out highest byte first: 2 January 2000, 03:04:05 packs to 0x1F40443105 and is
    // stored as 1F 40 44 31 05.
    const uint64_t v = uint64_t(t->tm_year + 1900) << 26 | uint64_t(t->tm_mon + 1) << 22 |
                       uint64_t(t->tm_mday) << 17 | uint64_t(t->tm_hour) << 12 |
                       uint64_t(t->tm_min) << 6 | uint64_t(t->tm_sec);
    for (int i = 0; i < 5; ++i) p[i] = uint8_t(v >> (32 - 8 * i));
}

}  // namespace

// Gives a pack its final layout around count payload bytes; s is the stuffing already in the
// header. With s = 3 and 10 bytes unused, F is 13: the payload moves 3 bytes towards the header
// and 13 bytes of padding follow. With s = 2 and 3 unused, F is 5 and the payload moves 3 bytes to
// the pack end. A count larger than the room behind payloadOff would wrap g.
void CZunMux::Compact(Pending &e, uint32_t count, uint32_t s)
{
    // F free bytes (header stuffing and unused payload): more than 7 become a padding packet
    // behind the data, fewer stay as header stuffing in front of data moved to the pack end.
    uint8_t *pack = out_.At(e.pos);
    uint8_t *q = pack + e.pesOff, *payload = pack + e.payloadOff;
    uint8_t *fieldsEnd = payload - s;
    const uint32_t written = uint32_t(fieldsEnd - (q + 9));
    const uint32_t g = e.len - e.payloadOff - count, F = s + g;
    if (F == 0) return;
    if (F > 7) {
        // The data must move before WritePadding runs, because the padding can cover the tail of
        // its old place.
        std::memmove(fieldsEnd, payload, count);
        q[8] = uint8_t(written);
        q[4] = uint8_t((fieldsEnd + count - (q + 6)) >> 8);
        q[5] = uint8_t(fieldsEnd + count - (q + 6));
        WritePadding(fieldsEnd + count, F);
    } else {
        std::memmove(payload + g, payload, count);
        std::memset(payload, 0xFF, g);
        q[8] = uint8_t(q[8] + g);
    }
}

// Opens a pack with one private packet in it. The caller fills the packet from byte 6 on and
// queues it in pending_. A failed allocation returns before scr_ has moved.
uint32_t CZunMux::StartPrivatePack(uint32_t id, bool systemHeader, uint64_t *pos, uint8_t **p,
                                   uint32_t *pesOff)
{
    uint32_t err = AllocatePack(pos, p);
    if (err) return err;
    uint32_t n = WritePackHeader(*p, scr_);
    scr_ += packDur_;
    if (systemHeader) {
        std::memcpy(*p + n, sysHeader_.data(), sysHeader_.size());
        n += uint32_t(sysHeader_.size());
    }
    uint8_t *q = *p + n;
    const uint32_t len = P_ - n - 6;  // the packet fills the pack
    q[0] = 0;
    q[1] = 0;
    q[2] = 1;
    q[3] = uint8_t(id);
    q[4] = uint8_t(len >> 8);
    q[5] = uint8_t(len);
    *pesOff = n;
    return MuxError::Ok;
}

uint32_t CZunMux::WriteNavigationPack(int64_t dts)
{
    const double frame = double(uint32_t(videoFrameDur_));  // 3003 NTSC, 3600 PAL
    // A negative navTime_ marks the first VOBU, the only one timed from dts. Later ones step by
    // the nominal length: 15 pictures, 1 GOP and 3003 ticks give 45045.
    if (navTime_ < 0)
        navTime_ = startupDelay_ + frame + double(dts == kMuxNoTimeStamp ? 0 : dts);
    else
        navTime_ += double(gopN_) * dvd_.gopsPerVobu * frame;
    uint64_t pos;
    uint8_t *p;
    uint32_t n;
    uint32_t err = StartPrivatePack(mpeg::kPrivateStream2, true, &pos, &p, &n);
    if (err) return err;
    uint8_t *q = p + n;
    const uint32_t len = P_ - n - 6;
    q[6] = 0x50;  // real-time data information
    std::memset(q + 7, 0, len - 1);
    uint8_t *rdi = q + 7;
    std::memcpy(rdi, rdiTemplate_.data(), len - 1 < 2003 ? len - 1 : 2003);
    // Going through uint64_t keeps the low 32 bits once the time passes 2^32; converting such a
    // double straight to uint32_t would be undefined.
    const uint32_t start = uint32_t(uint64_t(navTime_));
    for (int i = 0; i < 4; ++i) rdi[2 + i] = uint8_t(start >> (24 - 8 * i));
    rdi[6] = rdi[7] = 0;
    if (dvd_.kind == 1)
        std::memset(rdi + 11, 0xFF, 5);
    else
        PackLocalTime(rdi + 11);
    pending_.push_back(Pending{mpeg::kPrivateStream2, pos, n, 0, 0, serial_++, false, true, P_});
    // The information pack opens the next VOBU.
    CloseVobu();
    // The old counts have to be reported before this reset. navOpened_ tells VobuAccount that the
    // next video unit start belongs to this VOBU and must not open another.
    vobuOpen_ = navOpened_ = true;
    vobuPacks_ = dvd_.kind == 3 ? 0 : 1;
    vobuFirstRefPacks_ = 1;
    vobuFields_ = 0;
    vobuState_ = 1;
    return CommitReady();
}

uint32_t CZunMux::WriteSubPicturePacks(int64_t videoPts)
{
    for (uint32_t k = 0; k < dvd_.subPicturePacks; ++k) {
        uint64_t pos;
        uint8_t *p;
        uint32_t n;
        uint32_t err = StartPrivatePack(mpeg::kPrivateStream1, false, &pos, &p, &n);
        if (err) return err;
        uint8_t *q = p + n;
        q[6] = uint8_t(dvd_.copyFlag ? 0x81 : 0x80);
        uint32_t h = 9;
        if (k == 0) {
            q[7] = 0x81;  // PTS and the P-STD extension
            q[8] = 8;
            mpeg::WriteTimeStamp(q + 9, mpeg::kPtsPrefix,
                                 uint64_t(videoPts == kMuxNoTimeStamp ? 0 : videoPts) +
                                     startupDelay_);
            q[14] = 0x1E;
            q[15] = 0x60;
            q[16] = 0x3A;
            h = 17;
        } else {
            q[7] = 0;
            q[8] = 0;
        }
        q[h] = 0x20;  // sub-stream: sub-picture 0
        const uint32_t bytes = P_ - (n + h + 1);
        // The constants rest on 2048-byte packs with a 14-byte pack header: pack 0 holds 2048 - 32
        // = 2016 bytes, the others 2024. Pack 1 therefore reads from 2016 and pack 2 from 4040.
        std::memcpy(q + h + 1, dvd_.subPictures + (k == 0 ? 0 : k * 2024 - 8), bytes);
        pending_.push_back(
            Pending{mpeg::kPrivateStream1, pos, n, 0, 0, serial_++, false, true, P_});
        ++vobuPacks_;
        if (vobuState_ == 2) ++vobuFirstRefPacks_;
    }
    return CommitReady();
}

uint32_t CZunMux::WriteSecondAudio(const Pending &audio)
{
    uint64_t pos;
    uint8_t *p;
    uint32_t err = AllocatePack(&pos, &p);
    if (err) return err;
    // The pack is copied whole, then gets a new pack header with the current scr_ and another
    // stream id. Time stamps and payload stay as copied, so the source pack must already be
    // complete.
    std::memcpy(p, out_.At(audio.pos), P_);
    WritePackHeader(p, scr_);
    scr_ += packDur_;
    p[audio.pesOff + 3] = 0xC1;
    pending_.push_back(
        Pending{0xC1, pos, audio.pesOff, audio.payloadOff, 0, serial_++, false, true, P_});
    ++vobuPacks_;
    if (vobuState_ == 2) ++vobuFirstRefPacks_;
    return CommitReady();
}

// Counts one packet into the running VOBU. vobuState_ is 2 until the first reference picture ends,
// then 3. For example, after an information pack of kind 1 both pack counts are 1; the opening
// video pack makes them 2, a further one 3, the one flagged kBufferFirstRefEnd 4, and later video
// packs raise only vobuPacks_.
void CZunMux::VobuAccount(Pending &e, const BufferDescriptor &d)
{
    const bool counted = dvd_.kind != 3;
    if (e.id == kVideoId) {
        if (d.flags & zorbin::kBufferUnitStart) {
            if (!navOpened_) {
                CloseVobu();
                vobuOpen_ = true;
                vobuPacks_ = vobuFirstRefPacks_ = 0;
            }
            navOpened_ = false;
            // Two units starting in one buffer mean the first picture also ends there, so the
            // state skips 2 and the pack is counted here, not by the test further down.
            vobuState_ = d.sizeCount >= 2 ? 3 : 2;
            if (vobuState_ == 3) ++vobuFirstRefPacks_;
            vobuFields_ = counted ? 2 * d.sizeCount : 0;
            const int64_t dts = d.dts != kMuxNoTimeStamp ? d.dts : d.pts;
            const uint32_t start = uint32_t(startupDelay_ + uint32_t(videoFrameDur_) +
                                            (dts == kMuxNoTimeStamp ? 0 : dts));
            if (firstVobu_ && counted && dvd_.startCallback)
                dvd_.startCallback(start, 0, dvd_.startUser);
            firstVobu_ = false;
            e.ext = true;
        } else {
            e.ext = false;
            if ((d.flags & zorbin::kBufferFirstRefEnd) && vobuState_ == 2) {
                vobuState_ = 3;
                ++vobuFirstRefPacks_;
            }
            if (counted) vobuFields_ += 2 * d.sizeCount;
        }
        if (counted) ++vobuPacks_;
        if (vobuState_ == 2) ++vobuFirstRefPacks_;
        return;
    }
    // Audio: the first packet after a VOBU boundary carries the P-STD extension. Kind 3
    // without video opens its one VOBU with the first audio packet.
    if (dvd_.kind == 3 && !(dvd_.flags & 2) && !vobuOpen_) {
        vobuOpen_ = true;
        vobuPacks_ = vobuFirstRefPacks_ = vobuFields_ = 0;
        vobuState_ = 3;
    }
    vobuAudioFrames_ += d.sizeCount;
    e.ext = audioBoundary_ || (dvd_.kind == 3 && firstVobu_);
    if (dvd_.kind == 3) firstVobu_ = false;
    audioBoundary_ = false;
    ++vobuPacks_;
    if (vobuState_ == 2) ++vobuFirstRefPacks_;
}

// Does nothing while no VOBU is open, so the first information pack triggers no report. Setting
// audioBoundary_ makes VobuAccount mark the next audio packet for the extension.
void CZunMux::CloseVobu()
{
    if (!vobuOpen_) return;
    if (dvd_.vobuCallback)
        dvd_.vobuCallback(vobuPacks_, vobuFirstRefPacks_ & 0xFFFF, vobuFields_ & 0xFFFF,
                          dvd_.vobuUser);
    vobuOpen_ = false;
    vobuAudioFrames_ = 0;
    audioBoundary_ = true;
}
