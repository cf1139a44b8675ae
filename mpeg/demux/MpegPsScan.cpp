/*
 * Works out which kind of MPEG stream a reader holds and describes its first audio and video
 * streams. ParseStream runs Detect on the first block and then Describe, which reads on block by
 * block until the headers are found or the data ends, and opens position_ for the duration.
 * Multiplexed blocks pass through a CPsStateMachine that calls back into OnRun and OnLpcmHeader,
 * while video bytes gather in collector_ until FinishVideo turns them into a record. Seek relies
 * on the type, duration and position_ that ParseStream left behind.
 */
#include "MpegPsScan.h"

#include <string.h>

#include <algorithm>

#include "MpegHeaders.h"
#include "MpegParser.h"

namespace dvk {

bool CVideoHeaderCollector::Append(uint8_t b)
{
    if (fill_ >= kCapacity) return false;
    buf_[fill_++] = b;
    return true;
}

// After a byte of the sequence part: a sequence extension or the start code that ends the part.
void CVideoHeaderCollector::SequenceCode()
{
    // The four start code bytes are already in buf_, so the part before them is fill_ - 4 long. A
    // 12-byte header, a 10-byte extension and a group start code give seqLen_ 12 and partLen_ 22,
    // and closing ends with fill_ at 30.
    if (window_ == 0x1B5 && version_ == 1) {
        seqLen_ = fill_ - 4;
        version_ = 2;
        extByte_ = 1;
    } else if (window_ == 0x1B5 || window_ == 0x1B8) {
        partLen_ = fill_ - 4;
        if (version_ == 1) seqLen_ = partLen_;
        closingLeft_ = 4;
        state_ = kClosing;
    }
}

// window_ takes in each byte before the switch, whatever the state, so a start code split between
// two calls is still recognised. Once complete, further calls consume nothing and return true.
bool CVideoHeaderCollector::Feed(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n && state_ != kDone; ++i) {
        uint8_t b = p[i];
        window_ = window_ << 8 | b;
        switch (state_) {
        case kSearch:
            if (window_ == 0x1B3) {
                buf_[0] = buf_[1] = 0;
                buf_[2] = 1;
                buf_[3] = mpeg::kSequenceHeaderCode;
                fill_ = 4;
                seqLen_ = partLen_ = userData_ = 0;
                version_ = 1;
                // 1 stands until an extension says otherwise, so an MPEG-1 header needs no picture
                // to complete.
                fieldOrder_ = 1;
                extByte_ = 0;
                state_ = kSequence;
            }
            break;
        case kUserData:
            // User data that did not fit is left out; the next start code goes on collecting.
            if ((window_ >> 8) != 1 || b == mpeg::kUserDataStartCode) break;
            // Rewinds to where the user data began and puts the new start code there. The four
            // bytes fit, because the user data start code filled the same room before.
            fill_ = userData_;
            Append(0);
            Append(0);
            Append(1);
            Append(b);
            state_ = kSequence;
            SequenceCode();
            break;
        case kSequence:
            if (!Append(b)) {
                if (userData_) {
                    state_ = kUserData;
                    break;
                }
                // Longer than the buffer without user data to leave out: look for the next
                // sequence header instead of writing past the buffer.
                state_ = kSearch;
                version_ = 0;
                break;
            }
            if (window_ == (0x100u | mpeg::kUserDataStartCode)) userData_ = fill_ - 4;
            // extByte_ is 1 at the 0xB5 byte, 2 at the first extension byte and 3 at the second,
            // where bit 0x08 is tested. A clear bit means interlaced, and 0 marks a field order
            // still to be read from a picture.
            if (extByte_ && ++extByte_ == 3 && !(b & 0x08))
                fieldOrder_ = 0;  // progressive_sequence
            SequenceCode();
            break;
        case kClosing:
            if (!Append(b)) {
                state_ = kSearch;
                version_ = 0;
                break;
            }
            // A progressive sequence has no field order to look up and ends here, as does the
            // splitter build, which keeps 0 for interlaced video.
            if (--closingLeft_ == 0) state_ = fieldOrder_ == 1 || kSplitterBuild ? kDone : kPicture;
            break;
        case kPicture:
            if (window_ == 0x100) state_ = kPictureExt;
            break;
        case kPictureExt:
            // closingLeft_ is 0 on arrival, so bytes before the extension start code do not count.
            // The code sets it to 4, and the fourth byte after it is the one tested.
            if (window_ == 0x1B5) {
                extByte_ = 0;
                closingLeft_ = 4;
            } else if (closingLeft_ && --closingLeft_ == 0) {
                fieldOrder_ =
                    (b & 0x80) ? 2 : 3;  // top_field_first of the picture coding extension
                state_ = kDone;
            }
            break;
        default: break;
        }
    }
    return state_ == kDone;
}

CMpegPsScan::CMpegPsScan(std::unique_ptr<IStreamReader> reader) : reader_(std::move(reader))
{
    memset(&audio, 0, sizeof audio);
    memset(&video, 0, sizeof video);
    audio.format = -1;
}

int CMpegPsScan::Detect()
{
    int64_t length = reader_->Length();
    if (length <= 0) return kBadStream;
    uint32_t n = uint32_t(std::min<int64_t>(length, kBlock));
    int r = reader_->Read(0, block_.data(), n);
    if (r != kOk) return r;
    const uint8_t *b = block_.data();
    if (n >= 44 && !memcmp(b, "RIFF", 4) && !memcmp(b + 8, "CDXA", 4) &&
        !memcmp(b + 12, "fmt ", 4) &&
        (b[16] | b[17] << 8 | b[18] << 16 | uint32_t(b[19]) << 24) == 16 && b[34] == 0 &&
        b[35] == 0 && !memcmp(b + 36, "data", 4)) {
        uint32_t size = b[40] | b[41] << 8 | b[42] << 16 | uint32_t(b[43]) << 24;
        if (size % kSectorSize == 0 && uint32_t(length) == size + 44) {
            type = DVK_MPEG_VIDEOCD;
            return MeasureMargins(length);
        }
    }
    // The earliest match in the block decides: a pack start code ahead of a sequence header makes
    // a program stream, the reverse order a video elementary stream.
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t c = b[i];
        if (c == 0x01 && i >= 2 && i + 1 < n && b[i - 1] == 0 && b[i - 2] == 0) {
            if (b[i + 1] == mpeg::kSequenceHeaderCode) {
                type = DVK_MPEG_VIDEO_ES;
                return kOk;
            }
            if (b[i + 1] == mpeg::kPackStartCode) {
                type = DVK_MPEG_PROGRAM;
                return kOk;
            }
        } else if (c == 0x0B && i + 1 < n && b[i + 1] == 0x77 &&
                   ParseAc3Frame(b + i, n - i, nullptr)) {
            type = DVK_MPEG_AC3_ES;
            return kOk;
        } else if (c == 0xFF && i + 3 < n && ((b[i + 1] >> 1) & 3) != 0 && (b[i + 2] >> 4) != 15 &&
                   ((b[i + 2] >> 2) & 3) != 3) {
            if (kSplitterBuild) {
                // A full header here and a second one a frame later, with more than 4 bytes left.
                uint32_t bytes = uint32_t(MpegAudioFrameBytes(Be32(b + i)));
                if (!bytes || i + bytes + 4 >= n || !MpegAudioFrameBytes(Be32(b + i + bytes)))
                    continue;
            }
            // Layer 0, bit rate index 15 and sampling rate index 3 are not valid in a header and
            // were ruled out above; outside the splitter build that test alone decides.
            type = DVK_MPEG_AUDIO_ES;
            return kOk;
        }
    }
    return kUnknownType;
}

// Head and tail margins: the bytes before the first and after the last sector whose submode
// (byte 18) marks video or audio. Read a whole number of sectors at a time, so a short last
// block of the file is no special case.
int CMpegPsScan::MeasureMargins(int64_t length)
{
    const int64_t sectors = (length - 44) / kSectorSize;
    const int64_t perBlock = kBlock / kSectorSize;
    int64_t first = -1, last = -1;
    for (int64_t s = 0; s < sectors && first < 0; s += perBlock) {
        int64_t count = std::min(perBlock, sectors - s);
        int r = reader_->Read(44 + s * kSectorSize, block_.data(), uint32_t(count * kSectorSize));
        if (r != kOk) return r;
        for (int64_t k = 0; k < count; ++k)
            if (block_[size_t(k * kSectorSize + 18)] & 0x06) {
                first = s + k;
                break;
            }
    }
    if (first < 0) return kBadStream;
    // Walks back from the end but not past first. That sector is itself marked, so the search
    // finds a last >= first unless a read fails.
    for (int64_t end = sectors; end > first && last < 0; end -= perBlock) {
        int64_t s = std::max(first, end - perBlock);
        int r =
            reader_->Read(44 + s * kSectorSize, block_.data(), uint32_t((end - s) * kSectorSize));
        if (r != kOk) return r;
        for (int64_t k = end - s - 1; k >= 0; --k)
            if (block_[size_t(k * kSectorSize + 18)] & 0x06) {
                last = s + k;
                break;
            }
    }
    // With ten sectors of which 2 is the first marked and 7 the last, headMargin is 44 bytes plus
    // two sectors and tailMargin is the two sectors 8 and 9.
    headMargin = uint32_t(44 + first * kSectorSize);
    tailMargin = uint32_t(length - (44 + (last + 1) * kSectorSize));
    return kOk;
}

bool CMpegPsScan::WantClass(uint8_t cls) const
{
    // Asked at the start of a packet, so a stream already found is passed over by length. MPEG
    // audio and private stream 1 both count as audio, and finding one ends the search for the
    // other.
    return cls == mpeg::kVideoStream ? !videoFound_ : !audioFound_;
}

int CMpegPsScan::FoundAudio()
{
    audioFound_ = true;
    return videoFound_ ? kRunStop : kRunGo;
}

int CMpegPsScan::OnRun(uint8_t cls, uint8_t sub, bool first, uint8_t *p, size_t n, int64_t, int64_t)
{
    if (cls == mpeg::kVideoStream) {
        // A packet accepted before the find can go on delivering runs, hence the second look at
        // the flag.
        if (videoFound_ || !collector_.Feed(p, n)) return kRunGo;
        videoFound_ = true;
        return audioFound_ ? kRunStop : kRunGo;
    }
    if (audioFound_) return kRunGo;
    if (cls == mpeg::kAudioStream) {
        // The count starts over with the packet, so a header's four bytes must lie in one packet,
        // though they may span several of its runs.
        if (first) windowFill_ = 0;
        for (size_t i = 0; i < n; ++i) {
            audioWindow_ = audioWindow_ << 8 | p[i];
            if (++windowFill_ < 4) continue;
            DVK_AUDIO_INFO info;
            memset(&info, 0, sizeof info);
            if (ParseMpegAudioHeader(audioWindow_, &info)) {
                audio = info;
                audio.stream_id = mpeg::kAudioStream;
                return FoundAudio();
            }
        }
        return kRunGo;
    }
    if (first && sub >= 0x80 && sub <= 0x8F) {
        DVK_AUDIO_INFO info;
        memset(&info, 0, sizeof info);
        // kRunBad makes the state machine drop the rest of the block; Describe then goes on with
        // the next one.
        if (!ParseAc3Frame(p, n, &info)) return kRunBad;
        audio = info;
        audioFrameBytes = Ac3FrameBytes(p[4]);
        audio.stream_id = mpeg::kPrivateStream1;
        audio.substream_id = sub;
        return FoundAudio();
    }
    return kRunGo;
}

int CMpegPsScan::OnLpcmHeader(const uint8_t *h)
{
    if (audioFound_) return 0;
    DVK_AUDIO_INFO info;
    memset(&info, 0, sizeof info);
    if (!ParseLpcmHeader(h, &info)) return -1;
    audio = info;
    audio.stream_id = mpeg::kPrivateStream1;
    audio.substream_id = h[0];
    FoundAudio();
    return 0;
}

bool CMpegPsScan::FinishVideo()
{
    DVK_VIDEO_INFO info;
    memset(&info, 0, sizeof info);
    const CVideoHeaderCollector &c = collector_;
    if (!ParseSequenceHeader(c.Bytes(), c.SequenceLength(), c.PartLength(), c.Filled(), c.Version(),
                             &info))
        return false;
    info.field_order = c.FieldOrder();
    if (type == DVK_MPEG_PROGRAM || type == DVK_MPEG_VIDEOCD) info.stream_id = mpeg::kVideoStream;
    video = info;
    // Bytes past PartLength are the closing start code and the four that followed it, so they are
    // left out.
    sequenceHeader.assign(c.Bytes(), c.Bytes() + c.PartLength());
    return true;
}

int CMpegPsScan::Describe()
{
    // ParseStream may run again on the same object, so an earlier description is cleared first.
    memset(&audio, 0, sizeof audio);
    memset(&video, 0, sizeof video);
    audio.format = -1;
    sequenceHeader.clear();
    collector_ = CVideoHeaderCollector();
    audioFound_ = videoFound_ = false;
    windowFill_ = 0;
    const int64_t length = reader_->Length();
    const int64_t end = type == DVK_MPEG_VIDEOCD ? length - tailMargin : length;
    int64_t offset = type == DVK_MPEG_VIDEOCD ? headMargin : 0;
    CPsStateMachine machine(this);
    int sectorPos = 0;
    bool done = false;
    while (!done && offset < end) {
        uint32_t n = uint32_t(std::min<int64_t>(kBlock, end - offset));
        // A failed read ends the scan without an error code: what was collected is still
        // described, and the result comes from position_.Open.
        if (reader_->Read(offset, block_.data(), n) != kOk) break;
        lastBlock = offset;
        uint8_t *b = block_.data();
        switch (type) {
        case DVK_MPEG_PROGRAM:
            machine.Process(b, n);
            done = machine.Stopped();
            break;
        case DVK_MPEG_VIDEOCD:
            WalkSectors(sectorPos, b, n, [&](uint8_t *p, size_t k) { machine.Process(p, k); });
            done = machine.Stopped();
            break;
        case DVK_MPEG_VIDEO_ES:
            done = collector_.Feed(b, n);
            videoFound_ = done;
            break;
        case DVK_MPEG_AUDIO_ES:
            // The first 0xFF starts the header; one that does not parse describes nothing.
            for (uint32_t i = 0; i < n && !done; ++i) {
                if (b[i] != 0xFF) continue;
                uint8_t h[4];
                DVK_AUDIO_INFO info;
                memset(&info, 0, sizeof info);
                // Read afresh from the reader, because the four header bytes may run past the end
                // of the block.
                if (reader_->Read(offset + i, h, 4) == kOk && ParseMpegAudioHeader(Be32(h), &info))
                    audio = info;
                done = true;
            }
            break;
        case DVK_MPEG_AC3_ES: {
            DVK_AUDIO_INFO info;
            memset(&info, 0, sizeof info);
            if (ParseAc3Frame(b, n, &info)) {
                audio = info;
                audioFrameBytes = Ac3FrameBytes(b[4]);
            }
            done = true;
            break;
        }
        default: done = true; break;
        }
        offset += n;
    }
    // Only streams that exist are described; the other record says "none".
    if (videoFound_ && !FinishVideo()) memset(&video, 0, sizeof video);
    // Format -1 and version 0 mark a missing record; one of the two streams is enough.
    described = audio.format >= 0 || video.version != 0;
    int r = position_.Open(type, reader_.get(), headMargin, tailMargin);
    duration = position_.Duration();
    return r;
}

int CMpegPsScan::ParseStream(unsigned long user)
{
    reader_->SetUser(user);
    type = DVK_MPEG_UNKNOWN;
    headMargin = tailMargin = 0;
    duration = 0;
    described = false;
    lastBlock = 0;
    try {
        block_.resize(kBlock);
    } catch (...) {
        return kNoMemory;
    }
    int r = Detect();
    if (r == kOk) r = Describe();
    if (type == DVK_MPEG_UNKNOWN) r = r == kOk ? kUnknownType : r;
    block_.clear();
    block_.shrink_to_fit();
    return r;
}

int CMpegPsScan::Seek(MP_SEEK *seek, int unit, unsigned long user)
{
    reader_->SetUser(user);
    if (type == DVK_MPEG_UNKNOWN) return kUnknownType;
    if (duration <= 0) return kBadStream;
    // Any unit other than DVK_SEEK_REFTIME counts as a PTS, which is accepted only for program
    // streams and video elementary streams.
    bool pts = unit != DVK_SEEK_REFTIME;
    if (pts && type != DVK_MPEG_PROGRAM && type != DVK_MPEG_VIDEO_ES) return kUnknownType;
    try {
        return position_.Seek(reader_.get(), seek, pts);
    } catch (...) {
        return kNoMemory;
    }
}

}  // namespace dvk
