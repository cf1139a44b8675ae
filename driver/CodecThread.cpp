// The codec thread's loop and the request dispatcher.
#include "CodecOverlay.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include <cstring>

namespace zorbin {

// Runs the codec's worker thread, which waits for new requests, deferred requests and board events
// and handles one kind per round. A request is taken from its stream, dispatched by type and then
// either finished or put back until the deferred pass. The run state controls how much is done:
// below 1 the loop ends, and above 2 running data streams are also pumped. Results are stored in
// the request block before it is finished.
DWORD WINAPI CVorlCodec::ThreadMain(void *self)
{
    static_cast<CVorlCodec *>(self)->ThreadLoop();
    return 0;
}

void CVorlCodec::ThreadLoop()
{
    // The order matters twice: the branches below rely on these indexes, and when several events
    // are set the wait reports the lowest one, so new requests go first.
    HANDLE set[3] = {requestEvent_, deferredEvent_, boardEvent_};
    for (;;) {
        // While the gate is closed, the thread takes up no further event between rounds.
        WaitForSingleObject(gate_, INFINITE);
        DWORD which = WaitForMultipleObjects(3, set, FALSE, INFINITE) - WAIT_OBJECT_0;
        // The state is read after the wait, so a stop must also set one of the events or the
        // thread stays blocked. A failed wait matches none of the branches and simply starts
        // another round.
        LONG state = runState_;
        if (state < 1)
            break;
        if (which == 0) {
            if (state > 2) {
                for (CVorlStream *s : session_->Streams()) {
                    if (!s->IsData())
                        continue;
                    auto *d = static_cast<CVorlDataStream *>(s);
                    // Streams that are stopping are pumped as well, so data they still hold can
                    // move on. Pumping repeats until a step returns something other than kOk.
                    if ((d->Kind() & 3) == 1 && (d->State() == kRunning || d->State() == kStopping))
                        while (d->PumpStep() == kOk) {
                        }
                }
            }
            RunRequests(false);
        } else if (which == 1) {
            RunRequests(true);
        } else if (which == 2) {
            int32_t r = TakeEventRecord();
            // The wait is armed again only after the record was taken; a failure of either step is
            // raised as an event.
            if (r != kOk || ArmEventWait(false) != kOk)
                session_->RaiseEventWord(4, 7, 2);
        }
    }
}

void CVorlCodec::RunRequests(bool ready)
{
    for (CVorlStream *s : session_->Streams()) {
        RequestBlock *r;
        // The run state is read again before each request, so a stop takes effect between two
        // requests and leaves the others queued.
        while (runState_ >= 1 && s->TakeRequest(ready, r)) {
            int32_t result = Dispatch(r);
            // A pending result puts the request back on the first pass only. On the deferred pass
            // the request is finished whatever the result, so it cannot circle forever.
            if (result == kPending && !ready)
                s->RequeueRequest(r);
            else
                s->Finish(r);
        }
    }
}

int32_t CVorlCodec::Counters(RequestBlock *r)
{
    // args[0] is the number of records and args[1] their address. The reply holds the number of
    // records done, followed by the largest selector, 4.
    uint32_t n = r->args[0];
    auto *records = reinterpret_cast<DrvCounterRecord *>(uintptr_t(r->args[1]));
    uint32_t done = 0, largest = 4;
    memcpy(r->data + 4, &largest, 4);
    // All ones in the first selector asks for every counter: three records become selectors 1, 2
    // and 3. Records after the fourth keep their own selectors.
    if (n && records[0].selector == 0xFFFFFFFF)
        for (uint32_t i = 0; i < n && i < 4; ++i)
            records[i].selector = i + 1;
    int32_t result = kOk;
    for (uint32_t i = 0; i < n; ++i) {
        DrvCounterRecord &c = records[i];
        c.status = 2;
        c.value = 0;
        // In lower run states and in mode 7 the records are still counted as done, with value 0.
        if (runState_ >= 2 && session_->Mode() != 7) {
            // These selectors end the walk before the record is counted. For selectors 1, 3, 2 the
            // reply says 2 done, with kNotSupported as the result.
            if (c.selector == 2 || c.selector == 4) {
                result = kNotSupported;
                break;
            }
            if (encoder_ && c.selector == 1) {
                c.value = encoder_->Produced();
                // Before the first picture, the audio stream's time in frames: the software
                // encoder's frames for encoded audio, else the PCM passed through.
                CVorlDataStream *audio = session_->AudioOutput();
                // For passed-through PCM, an output time of 2 at a frame rate of 25 gives 50.
                if (c.value == 0 && audio)
                    c.value = audio->Format() == 12 ? SoftAudioPictures()
                                                    : uint32_t(audio->OutputTime() * frontEnd_->FrameRate());
            }
            else if (encoder_ && c.selector == 3)
                c.value = encoder_->SecondCount();
        }
        ++done;
    }
    memcpy(r->data, &done, 4);
    return result;
}

int32_t CVorlCodec::Dispatch(RequestBlock *r)
{
    // Arguments are 32-bit words, and addresses travel in them too, hence the casts through
    // uintptr_t. Short replies are copied into the request's own data area.
    uint32_t *a = r->args;
    int32_t result = kOk;
    // This is the stream the request names itself; requests that act on a data stream find their
    // target through a[0] instead.
    CVorlStream *own = session_->FindStream(r->stream);
    switch (r->type) {
    case kReqClearEvent:
    case kReqSetEvent:
        // For any other stream the request has no effect but still succeeds.
        if (own && !own->IsData() && own->Number() <= 5)
            static_cast<CVorlControlStream *>(own)->SetMask(int32_t(a[0]), r->type == kReqSetEvent);
        break;
    case kReqEvent: result = kUnknownRequest; break;
    case kReqSetOption: session_->SetContext(a[1]); break;
    case kReqGetContext: {
        uint32_t words[2] = {session_->Mode(), session_->Option()};
        memcpy(r->data, words, 8);
        break;
    }
    case kReqCounters: result = Counters(r); break;
    case kReqStreamControl: {
        CVorlDataStream *d = session_->FindDataStream(a[0]);
        result = d ? d->Control(a[1], a[2]) : kNotSupported;
        break;
    }
    case kReqStreamStatus: {
        CVorlDataStream *d = session_->FindDataStream(a[0]);
        // An unknown stream is reported as state 0, not as an error.
        int32_t state = d ? d->State() : 0;
        memcpy(r->data, &state, 4);
        break;
    }
    case kReqWriteRegisters:
    case kReqReadRegisters: {
        // Offsets are checked against the 0x200-byte window and word alignment.
        auto *pairs = reinterpret_cast<uint32_t *>(uintptr_t(a[1]));
        for (uint32_t i = 0; i < a[0]; ++i) {
            uint32_t off = pairs[2 * i];
            // 0x1FC passes, while 0x200 is out of range and 0x102 is not aligned. The check is
            // made pair by pair, so pairs ahead of a refused one have already been carried out.
            if (off >= 0x200 || (off & 3)) {
                result = kInvalidArgument;
                break;
            }
            if (r->type == kReqWriteRegisters)
                bridge_->Write(off, pairs[2 * i + 1]);
            else
                pairs[2 * i + 1] = bridge_->Read(off);
        }
        // The count is written only when all pairs went through and the caller gave an address for
        // it.
        if (result == kOk && a[2])
            *reinterpret_cast<uint32_t *>(uintptr_t(a[2])) = a[0];
        break;
    }
    case kReqSerialWrite:
        if (bridge_->SerialWrite(a[0] & 0xFFFF, reinterpret_cast<const uint8_t *>(uintptr_t(a[1])))) {
            if (a[2])
                *reinterpret_cast<uint32_t *>(uintptr_t(a[2])) = a[0];
        } else {
            result = kNoAnswer;
        }
        break;
    case kReqSerialRead: {
        auto *count = reinterpret_cast<uint32_t *>(uintptr_t(a[4]));
        auto *slots = reinterpret_cast<uint32_t *>(uintptr_t(a[3]));
        *count = 0;
        for (uint32_t i = 0; i < a[2]; ++i) {
            uint8_t b;
            if (!bridge_->SerialRead(uint8_t(a[1]), &b))
                break;
            // Each byte gets its own 32-bit slot and replaces just the low 8 bits: 0x11223344 with
            // byte 0xAB becomes 0x112233AB.
            slots[i] = (slots[i] & ~0xFFu) | b;
            ++*count;
        }
        // A short read fails, but the bytes read so far and their count stay with the caller.
        result = *count == a[2] ? kOk : kNoAnswer;
        break;
    }
    case kReqGetOverlayWindow: {
        uint32_t window = uint32_t(uintptr_t(overlayLink_->Overlay().WindowHandle()));
        memcpy(r->data, &window, 4);
        break;
    }
    case kReqSetOverlayWindow:
        memcpy(&overlayLink_->Overlay().WindowBlock(), reinterpret_cast<void *>(uintptr_t(a[0])), 48);
        break;
    case kReqGetVideoSettings: frontEnd_->CopyVideoSettings(r->data); break;
    case kReqSetVideoSettings:
        result = frontEnd_->SetVideoSettings(*reinterpret_cast<const DrvVideoSettings *>(uintptr_t(a[0])));
        break;
    case kReqGetAudioSettings: audio_->CopySettings(r->data); break;
    case kReqSetAudioSettings:
        result = audio_->SetAudioSettings(*reinterpret_cast<const AudioInputSettings *>(uintptr_t(a[0])));
        break;
    case kReqSetMicrocode: microcode_ = reinterpret_cast<const char *>(uintptr_t(a[0])); break;
    case kReqGetVideoEncode:
    case kReqSetVideoEncode:
    case kReqGetFrameParams:
    case kReqSetFrameParams:
    case kReqGetAudioEncode:
    case kReqSetAudioEncode:
    case kReqReadEncoderRegisters:
    case kReqMergeEncoderCommands:
        // One check covers the whole group, so the inner cases can use the encoder without testing
        // it again.
        if (!encoder_) {
            result = kNotSupported;
            break;
        }
        switch (r->type) {
        case kReqGetVideoEncode: memcpy(r->data, &params_.Video(), 56); break;
        case kReqSetVideoEncode:
            result = params_.SetVideoEncode(*reinterpret_cast<const VideoEncodeBlock *>(uintptr_t(a[0])),
                                            frontEnd_->Standard());
            break;
        case kReqGetFrameParams: memcpy(r->data, &params_.Frame(), 28); break;
        case kReqSetFrameParams:
            params_.SetFrameParams(*reinterpret_cast<const FrameParamBlock *>(uintptr_t(a[0])), frontEnd_->Standard());
            // This follows the store, because the field order is taken from the parameters as they
            // now stand.
            hostFrames_->SetFieldOrder(params_.Frame().pictureSwitch != 0);
            break;
        case kReqGetAudioEncode: memcpy(r->data, &params_.Audio(), 36); break;
        case kReqSetAudioEncode:
            params_.SetAudioEncode(*reinterpret_cast<const AudioEncodeBlock *>(uintptr_t(a[0])));
            break;
        case kReqReadEncoderRegisters:
            result = encoder_->ReadParameters(a[0], reinterpret_cast<EncoderCommand *>(uintptr_t(a[1])),
                                              reinterpret_cast<uint32_t *>(uintptr_t(a[2])));
            break;
        // Of the group's types only kReqMergeEncoderCommands is left here.
        default:
            result = params_.MergeCommands(a[0], reinterpret_cast<const EncoderCommand *>(uintptr_t(a[1])),
                                           reinterpret_cast<uint32_t *>(uintptr_t(a[2])));
        }
        break;
    case kReqDetectInput: {
        uint32_t out[15];
        result = frontEnd_->DetectVideoInput(out);
        memcpy(r->data, out, 60);
        break;
    }
    case kReqStreamInfo: {
        CVorlDataStream *d = session_->FindDataStream(a[0]);
        // Zeroed first, so an unknown stream answers with four zeros.
        uint32_t info[4] = {};
        if (d)
            d->GetInfo(info);
        memcpy(r->data, info, 16);
        break;
    }
    case kReqSetStreamFormat: {
        CVorlDataStream *d = session_->FindDataStream(a[0]);
        if (d)
            d->SetFormat(reinterpret_cast<const uint32_t *>(uintptr_t(a[1])));
        break;
    }
    case kReqAudioLevels: audio_->Levels(r->data); break;
    case kReqGetOverlaySource: overlayLink_->CopySource(r->data); break;
    case kReqSetOverlaySource: overlayLink_->SetSource(reinterpret_cast<const void *>(uintptr_t(a[0]))); break;
    case kReqGetLocalDecoder: frontEnd_->CopyLocalSettings(r->data); break;
    case kReqSetLocalDecoder:
        result = a[0] ? frontEnd_->SetLocalDecoderSettings(
                            *reinterpret_cast<const LocalDecoderSettings *>(uintptr_t(a[0])))
                      : kInvalidArgument;
        break;
    // These numbers are recognised but refused, which a caller can tell from the unknown request
    // below.
    case 0x1D:
    case 0x1E:
    case kReqReserved25:
        result = kNotSupported;
        break;
    default: result = kUnknownRequest;
    }
    r->result = result;
    return result;
}

} // namespace zorbin
