// Data streams: state machine, buffer lists, the client's buffer operations, flush, and the
// video output path that turns the encoder's chunks into filled buffers.
#pragma once
#include "VorlStream.h"
#include <deque>

namespace zorbin {

class CVorlCodec;

enum StreamState : int32_t { kStopped = 1, kRunning = 2, kStopping = 3, kPaused = 4 };

class CVorlDataStream : public CVorlStream {
public:
    CVorlDataStream(CVorlSession *session, uint32_t number, uint32_t kind);
    ~CVorlDataStream() override;
    bool IsData() const override { return true; }

    uint32_t Kind() const { return kind_; }
    int32_t State() const { return state_; }
    void SetState(int32_t s) { state_ = s; }
    CVorlDataStream *Partner() const { return partner_; }
    void SetPartner(CVorlDataStream *p) { partner_ = p; }
    bool ClientBuffers() const { return number_ == 6 || number_ == 12 || number_ == 16; }

    // Stream control (request type 8): op 1 stop, 2 run, 4 pause; option bit 7 flushes at once.
    int32_t Control(uint32_t op, uint32_t option);
    void GetInfo(uint32_t out[4]);
    void SetFormat(const uint32_t block[4]);
    uint32_t Format() const { return format_; }

    // Client buffer operations.
    int32_t DataRequest(BufferDescriptor *d);
    int32_t DataControl(BufferDescriptor *d);
    int32_t GetData(void **slot, CompletionObject *c, bool async);     // an empty buffer
    int32_t ReleaseData(void **slot, CompletionObject *c, bool async); // a filled buffer
    void FlushOncePerRun();

    // Internal hand-overs.
    void GiveBackEmpty(void *buffer);
    void DeliverFilled(void *buffer);
    int32_t PrepareBuffers();
    int32_t ReleaseBuffers();
    void Flush();
    int32_t PumpStep();
    // Host frames (stream 7) and PCM slots (stream 13) of kind 1 (HostFrameStream.cpp).
    void PrepareHostRecords();
    void RedescribeFrames();
    int32_t PumpHostFrames();
    void GiveBackPlayed();
    void StopAfterDrain();
    // A chunk of encoded video (stream 6): copied into the client's buffers.
    int32_t AcceptChunk(const uint8_t *data, uint32_t size);
    // A page of captured PCM (stream 12, formats 9 and 10): passed to the client as a
    // FrameBufferRecord pointing into the capture ring.
    int32_t AcceptPcm(uint8_t *data, uint32_t size);
    double OutputTime() const { return outputTime_; }  // seconds of PCM passed through
    void ResetOutputTime() { outputTime_ = 0; }
    // Multiplexer feed of the direct path: queues b (or nothing) and submits the queued video
    // and audio buffers in the multiplexer's order; 1 when both streams have ended.
    int32_t FeedMultiplexer(BufferDescriptor *b);
    int32_t EndMark() const { return endMark_; }
    size_t MuxQueued() const { return muxQueue_.size(); }

    // Host PCM (stream 13 with kind bit 0 alone): the codec's PCM slots, filled by the client,
    // pumped into stream 12 (VorlPcmFeed.cpp).
    int32_t PcmPump(bool all);
    int32_t HandOverPcmSlot(FrameBufferRecord *r, bool *last);
    // Stream 6 delivered to the multiplexer: stream 13's records until the audio queue has a
    // buffer; 31 with event 3 (data word 13) when the client's PCM runs short.
    int32_t VideoDrivenPump();
    // Stream 12: the video stream ended with `pictures` pictures; a stopping card capture ends
    // its audio on the whole frames nearest that length.
    void VideoEnded(uint32_t pictures);

private:
    int32_t Take(std::list<void *> &list, uint32_t kind, void **slot, CompletionObject *c, bool async);
    int32_t Start();
    int32_t StopHandler(uint32_t op, uint32_t option);
    int32_t FrameStop(uint32_t option);
    bool VideoSpace(uint32_t n);
    BufferDescriptor *TakeOutputBuffer();
    int32_t WriteVideo(const uint8_t *data, uint32_t size);
    void DeliverOutput(BufferDescriptor *b);
    void DeliverRecord(uint8_t *data, uint32_t size, uint32_t flags);
    CVorlCodec *Codec() const;
    bool MuxDirect() const;
    bool AudioSpace(uint32_t n);
    int32_t AppendEndCode(BufferDescriptor *&b);
    void ReturnToPool(BufferDescriptor *b);
    // Ends of the encoded audio: not yet; after all bytes of this piece; or, for the card's
    // capture without a video to end with, at the last frame that starts in the first buffer.
    enum AudioEnd { kAudioGoesOn, kAudioEndsWhole, kAudioEndsCut, kAudioHeld };
    int32_t WriteAudio(const uint8_t *data, uint32_t size, AudioEnd end);
    AudioEnd CardAudioEnd(uint32_t *bytes);
    bool SourceDrained();                       // stream 12: the PCM source stops with nothing left
    bool HoldsPiece(const uint8_t *data);       // a pending-output copy still points at data
    bool HasClientBuffers();
    void EndPcmInput();                         // stream 12: the host PCM ended with nothing left
    int32_t PreparePcmSlots();
    bool TakeFilled(FrameBufferRecord **r);
    void GiveBackConsumedSlots();
    bool MuxReadsVideo() const;

    uint32_t kind_;
    int32_t state_ = kStopped;
    CVorlDataStream *partner_ = nullptr;
    uint32_t format_ = 0;
    int32_t savedState_ = kStopped;
    uint32_t bufferCount_ = 0, bufferSize_ = 0;
    std::deque<std::pair<const uint8_t *, uint32_t>> pendingOutput_;  // chunks still to consume
    std::list<void *> empty_, filled_;
    BufferDescriptor *partial_ = nullptr, *held_ = nullptr;
    std::list<BufferDescriptor *> pool_;
    int32_t endMark_ = 0;
    double clock_ = 0, outputTime_ = 0;
    bool flushed_ = false;
    std::deque<BufferDescriptor *> muxQueue_;  // filled buffers waiting for the multiplexer
    uint8_t *encoded_ = nullptr;               // software audio encoder output of one call
    bool muxChosen_ = false;  // the multiplexer chose this stream's first queued buffer but had no room
    std::list<FrameBufferRecord *> inFlight_;  // stream 13: slots whose samples stream 12 still holds
    int64_t endFrames_ = -1;                   // stream 12: audio frames that match the video's length
    bool endDelivered_ = false;                // stream 12: the pass-through's end marker went out
    bool endAlone_ = false;                    // stream 12: the audio ends without waiting for the video
    uint32_t frameOffsets_[16] = {};
};

} // namespace zorbin
