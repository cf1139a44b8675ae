/*
 * Cuts a program stream, handed over in chunks, into payload runs for a sink. Process loops over
 * the states until the cursor runs dry and then returns with state_ unchanged, so the next chunk
 * resumes in the middle of a header or payload. left_ is the byte budget of the current packet:
 * what is read or skipped inside the packet must also be taken off it, or the next start code
 * search begins at the wrong place. The sink chooses which packets are parsed and can stop the
 * machine or reject a chunk.
 */
#include "PsStateMachine.h"

#include "MpegHeaders.h"

namespace dvk {

// The constructor relies on this for the first values of pts_ and dts_. It is also the only way to
// leave the stopped state, which Process does not clear.
void CPsStateMachine::Reset()
{
    c_.Clear();
    state_ = SEARCH;
    abort_ = stopped_ = false;
    packKind_ = 0;
    cls_ = sub_ = 0;
    first_ = true;
    subPending_ = false;
    left_ = hdrLeft_ = 0;
    stampFill_ = lpcmFill_ = 0;
    pts_ = dts_ = kNoTime;
}

// A header that does not fit its packet: the rest of the packet is skipped by its length.
void CPsStateMachine::SkipPacket()
{
    if (left_ > 0) c_.Skip(uint64_t(left_));
    left_ = 0;
    state_ = SEARCH;
}

int CPsStateMachine::ReadStamp(bool mpeg2)
{
    // stampFill_ keeps the progress, so a stamp cut by the chunk end goes on where it stopped. An
    // MPEG-2 stamp is charged to both the packet and its header data: a header length of 3 with
    // the PTS flag set reads three bytes and then returns -1.
    while (stampFill_ < 5) {
        if (left_ < 1 || (mpeg2 && hdrLeft_ < 1)) return -1;
        uint8_t b;
        if (!c_.ReadByte(b)) return 0;
        --left_;
        if (mpeg2) --hdrLeft_;
        stamp_[stampFill_++] = b;
    }
    return 1;
}

// MPEG-1 packet header after stuffing and STD fields (ISO/IEC 11172-1 2.4.3.3).
int CPsStateMachine::M1Marker(uint8_t b)
{
    // Kept for the PTS1 state, which reads the high nibble again to see whether a DTS follows. The
    // marker is also the first stamp byte, so only four more are read.
    flags_ = b;
    if ((b >> 4) == 2 || (b >> 4) == 3) {
        stamp_[0] = b;
        stampFill_ = 1;
        return PTS1;
    }
    if (b == 0x0F) return PAYLOAD;
    DvkTrace("CMpegParser::Process: invalid MPEG1 packet header, byte = 0x%02x", b);
    // The caller still skips the packet after -1, but the abort is acted on first in the next
    // round and clears that skip.
    if (sink_->Strict()) abort_ = true;
    return -1;
}

int CPsStateMachine::Deliver()
{
    if (left_ <= 0) return SEARCH;
    if (!c_.Settle()) return -1;  // wait for the next chunk
    size_t n = c_.Remaining();
    // The run points straight into the chunk and may be only part of the payload. With left_ at
    // 2000 and 1500 bytes in hand, 1500 are delivered now and 500 from the next chunk, with first_
    // false.
    if (int64_t(n) > left_) n = size_t(left_);
    uint8_t *run = c_.Current();
    c_.Advance(n);
    left_ -= int64_t(n);
    int r = sink_->OnRun(cls_, sub_, first_, run, n, pts_, dts_);
    first_ = false;
    // The time stamps go with the packet's first run only; later runs carry kNoTime.
    pts_ = dts_ = kNoTime;
    if (r == kRunBad) abort_ = true;
    if (r == kRunStop) stopped_ = true;
    return left_ == 0 ? SEARCH : PAYLOAD;
}

int CPsStateMachine::Process(uint8_t *data, size_t length)
{
    c_.SetChunk(data, length);
    // A rejected chunk does not affect the next one, whereas stopped_ persists and makes later
    // calls return kOk without parsing.
    abort_ = false;
    for (;;) {
        if (abort_) {
            c_.Clear();
            state_ = SEARCH;
            return kBadStream;
        }
        if (stopped_) return kOk;
        uint8_t b = 0;
        uint32_t v = 0;
        switch (state_) {
        default:
        case SEARCH:
            if (!c_.FindStartCode()) return kOk;
            state_ = CODE;
            break;
        case CODE:
            if (!c_.ReadByte(b)) return kOk;
            if (b == mpeg::kPackStartCode) {
                state_ = PACK;
            } else if (b == mpeg::kSystemHeaderStartCode) {
                state_ = SYSTEM;
            } else if (b <= mpeg::kProgramEndCode) {
                // End code, or no system start code at all (a re-synchronising search landed in
                // elementary-stream data): look for the next start code.
                state_ = SEARCH;
            } else if (mpeg::IsAudioStream(b) || mpeg::IsVideoStream(b)) {
                // All audio stream numbers fold into one class and all video numbers into another,
                // so the sink cannot tell them apart.
                cls_ = mpeg::IsVideoStream(b) ? mpeg::kVideoStream : mpeg::kAudioStream;
                state_ = sink_->WantClass(cls_) ? LENGTH : SKIP_PACKET;
            } else if (b == mpeg::kPrivateStream1) {
                cls_ = mpeg::kPrivateStream1;
                state_ = sink_->WantClass(cls_) ? LENGTH : SKIP_PACKET;
            } else {
                // 0xBC, 0xBE, 0xBF and 0xF0-0xFF (ECM, EMM, DSM-CC, directory, ...) carry no
                // audio or video: skipped by their length.
                state_ = SKIP_PACKET;
            }
            break;
        case PACK: {
            if (!c_.ReadByte(b)) return kOk;
            // The top bits 01 mean an MPEG-2 pack and 0010 an MPEG-1 pack: 0x44 gives 2, 0x21
            // gives 1, and anything else 0.
            int kind = (b >> 6) == 1 ? 2 : (b >> 4) == 2 ? 1 : 0;
            if (kind == 0 || (sink_->Strict() && packKind_ && kind != packKind_)) {
                DvkTrace(sink_->Strict()
                             ? "CMpegPsScan::Scan: invalid pack header, byte = 0x%02x"
                             : "CMpegParser::Process: invalid pack header, byte = 0x%02x",
                         b);
                if (sink_->Strict()) abort_ = true;
                state_ = SEARCH;
                break;
            }
            if (!packKind_) packKind_ = kind;
            if (kind == 2) {
                // Ten bytes follow an MPEG-2 pack start code: the one just read, these eight, and
                // a last one whose low three bits count the stuffing. MPEG-1 has eight, hence the
                // 7 below.
                c_.Skip(8);
                state_ = STUFFING;
            } else {
                c_.Skip(7);
                state_ = SEARCH;
            }
            break;
        }
        case STUFFING:
            if (!c_.ReadByte(b)) return kOk;
            c_.Skip(b & 7);
            state_ = SEARCH;
            break;
        case SYSTEM:
        case SKIP_PACKET:
            if (!c_.ReadField(2, v)) return kOk;
            c_.Skip(v);
            state_ = SEARCH;
            break;
        case LENGTH:
            if (!c_.ReadField(2, v)) return kOk;
            left_ = v;
            pts_ = dts_ = kNoTime;
            first_ = true;
            subPending_ = cls_ == mpeg::kPrivateStream1;
            sub_ = 0;
            state_ = FIRST;
            break;
        case FIRST:
            // A packet of length 0 ends here without a payload run.
            if (left_ < 1) {
                state_ = SEARCH;
                break;
            }
            if (!c_.ReadByte(b)) return kOk;
            --left_;
            if ((b >> 6) == 2) {
                state_ = FLAGS;
                break;
            }
            if (cls_ == mpeg::kPrivateStream1) {  // private stream 1 needs an MPEG-2 PES header
                SkipPacket();
                break;
            }
            flags_ = b;
            state_ = M1_STUFF;
            break;
        case M1_STUFF:
            // flags_ holds the byte in hand: stuffing 0xFF, STD buffer field 01xx, or the marker
            if (flags_ == 0xFF) {
                if (left_ < 1) {
                    SkipPacket();
                    break;
                }
                if (!c_.ReadByte(b)) return kOk;
                --left_;
                flags_ = b;
                break;
            }
            if ((flags_ >> 6) == 1) {
                // One byte for the second half of the STD field and one for the marker, which lets
                // M1_STD read without a check of its own.
                if (left_ < 2) {
                    SkipPacket();
                    break;
                }
                c_.Skip(1);
                --left_;
                state_ = M1_STD;
                break;
            }
            {
                int next = M1Marker(flags_);
                if (next < 0)
                    SkipPacket();
                else
                    state_ = next;
            }
            break;
        case M1_STD: {
            if (!c_.ReadByte(b)) return kOk;
            --left_;
            int next = M1Marker(b);
            if (next < 0)
                SkipPacket();
            else
                state_ = next;
            break;
        }
        case PTS1:
        case DTS1: {
            int r = ReadStamp(false);
            if (r == 0) return kOk;
            if (r < 0) {
                SkipPacket();
                break;
            }
            if (state_ == PTS1) {
                pts_ = mpeg::ReadTimeStamp(stamp_);
                // High nibble 3 announces a DTS after the PTS. Unlike the PTS it has no byte in
                // hand, so filling starts from 0.
                if ((flags_ >> 4) == 3) {
                    stampFill_ = 0;
                    state_ = DTS1;
                    break;
                }
            } else if (!kSplitterBuild) {
                // The splitter build consumes the DTS bytes too but leaves dts_ at kNoTime.
                dts_ = mpeg::ReadTimeStamp(stamp_);
            }
            state_ = PAYLOAD;
            break;
        }
        case FLAGS:
            // Covers this flags byte and the header length byte that HDRLEN reads unchecked.
            if (left_ < 2) {
                SkipPacket();
                break;
            }
            if (!c_.ReadByte(b)) return kOk;
            --left_;
            flags_ = b;
            state_ = HDRLEN;
            break;
        case HDRLEN:
            if (!c_.ReadByte(b)) return kOk;
            --left_;
            hdrLeft_ = b;
            if (hdrLeft_ > left_) {
                SkipPacket();
                break;
            }
            stampFill_ = 0;
            // The top two bits are 2 for a PTS alone and 3 for PTS and DTS; with 0 or 1 the header
            // data is skipped whole.
            if ((flags_ >> 6) >= 2) {
                state_ = PTS2;
            } else {
                left_ -= hdrLeft_;
                c_.Skip(uint64_t(hdrLeft_));
                state_ = PAYLOAD;
            }
            break;
        case PTS2:
        case DTS2: {
            int r = ReadStamp(true);
            if (r == 0) return kOk;
            if (r < 0) {
                SkipPacket();
                break;
            }
            if (state_ == PTS2) {
                pts_ = mpeg::ReadTimeStamp(stamp_);
                if ((flags_ >> 6) == 3) {
                    stampFill_ = 0;
                    state_ = DTS2;
                    break;
                }
            } else if (!kSplitterBuild) {
                dts_ = mpeg::ReadTimeStamp(stamp_);
            }
            // Passes over the header data behind the stamps. With a header length of 8 and only a
            // PTS, five bytes are already read and three are skipped here.
            left_ -= hdrLeft_;
            c_.Skip(uint64_t(hdrLeft_));
            state_ = PAYLOAD;
            break;
        }
        case PAYLOAD:
            if (subPending_) {
                state_ = SUBID;
                break;
            }
            {
                int next = Deliver();
                if (next < 0) return kOk;
                state_ = next;
            }
            break;
        case SUBID:
            if (left_ < 1) {
                state_ = SEARCH;
                break;
            }
            if (!c_.ReadByte(b)) return kOk;
            --left_;
            sub_ = b;
            subPending_ = false;
            if (b >= 0x80 && b <= 0x8F) {
                // AC-3: frame count and first access unit pointer follow the sub-stream id
                if (left_ < 3) {
                    SkipPacket();
                    break;
                }
                c_.Skip(3);
                left_ -= 3;
                state_ = PAYLOAD;
            } else if (b >= 0xA0 && b <= 0xAF) {
                lpcm_[0] = b;
                lpcmFill_ = 1;
                state_ = LPCMHDR;
            } else {
                // The byte was read from this same chunk just above, which Unread requires.
                // subPending_ is already false, so PAYLOAD does not come back here.
                c_.Unread();  // other sub-streams are delivered from their id byte on
                ++left_;
                state_ = PAYLOAD;
            }
            break;
        case LPCMHDR: {
            while (lpcmFill_ < 7) {
                // The packet ended inside the header; the test after the loop then gives it up.
                // When only the chunk ends, lpcmFill_ holds the place.
                if (left_ < 1) break;
                if (!c_.ReadByte(b)) return kOk;
                --left_;
                lpcm_[lpcmFill_++] = b;
            }
            if (lpcmFill_ < 7) {
                SkipPacket();
                break;
            }
            int drop = sink_->OnLpcmHeader(lpcm_);
            if (drop < 0) {
                abort_ = true;
                break;
            }
            if (drop > left_) {
                SkipPacket();
                break;
            }
            c_.Skip(uint64_t(drop));
            left_ -= drop;
            state_ = PAYLOAD;
            break;
        }
        }
    }
}

}  // namespace dvk
