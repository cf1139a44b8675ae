// Program-stream multiplexer: interleaves one MPEG video and one MPEG audio elementary stream
// into an MPEG-1 system stream or an MPEG-2 program stream of fixed-size packs (general form,
// ISO/IEC 11172-1 and 13818-1), written to files or handed to a callback.
//
// Calling order: Create; repeatedly WaitRequest (names the stream to read and lends the
// payload area of the next pack), read that stream into the descriptor, PutData; EndStream
// for each stream (or put a buffer that is not full); Destroy.
#pragma once
#include "MuxOutput.h"
#include "MuxTypes.h"
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class CZunMux {
public:
    // Validates the options against the codec settings and opens the output. Returns 0; 18 with
    // the rejected-option bits (also for an invalid name format, with no bit); 20 no memory;
    // 2 (or 37, 43) the file cannot be created. fs = null: the platform's files.
    static uint32_t Create(const MuxCodecSettings &codec, const char *fileName,
                           const MuxOptions &options, CZunMux **mux, uint32_t *rejected,
                           IMuxFileSystem *fs = nullptr);
    // Ends the open streams, writes the last pack, closes the output and frees the object
    // (null accepted). Returns 0 only when everything reached the file or callback: a failed
    // write, final write or close gives its error (37, 43, 39, 2).
    static uint32_t Destroy(CZunMux *mux);

    // 0; 18 unknown or already ended id; 39 pending packs could not be padded.
    uint32_t EndStream(uint32_t id);
    // True once the stream (0xC0 or 0xE0) has ended, by its last buffer or by EndStream.
    bool StreamEnded(uint32_t id);
    // 0 and the stream to read; 38 closed or both streams ended; 2 no room; 37, 43, 39 output.
    // The video CD form waits for room without limit, until the caller's cancel event (a Win32
    // event handle on Windows, a MuxHostEvent on the host; null = none) or the end gives 14.
    uint32_t WaitRequest(MuxRequest *request, BufferDescriptor *desc, void *cancel = nullptr);
    // 0; 38 closed; 18 unknown descriptor or already filled; 40 stream ended; 39; 37.
    uint32_t PutData(BufferDescriptor *desc);

    // Direct path of the session's data streams (general and DVD forms): the feed offers the
    // next video and audio buffers (elementary data with time stamps, unit sizes and flags;
    // either may be null), asks which goes next, checks there is room and submits it.
    // Bytes the next packet of stream 0xE0 or 0xC0 takes: a buffer holds at most this much
    // (flags: zorbin::kBufferUnitStart when the video buffer will open a VOBU).
    uint32_t PacketCapacity(uint32_t id, uint32_t flags = 0) const;
    // 0xE0 or 0xC0, from the decoder buffer clock model.
    uint32_t ChooseNext(const BufferDescriptor *video, const BufferDescriptor *audio);
    // 0 when the packet (and any navigation, sub-picture or second audio packs due with it) fits
    // now; 25 when not (retry later); 38 closed.
    uint32_t CanAccept(uint32_t id, const BufferDescriptor &packet);
    // Packs the buffer: navigation and sub-picture packs first when it opens a VOBU, then its
    // pack (SCR from the clock), a second audio copy when asked. Flag 0x2 ends the stream.
    // 0, 25, 38, 40, or an output error.
    uint32_t SubmitPacket(uint32_t id, const BufferDescriptor &packet);

    // Form flags the session carries while the multiplexer exists: 0x1 general or DVD form,
    // 0x2 DVD block given, 0x4 video CD form.
    uint32_t FormFlags() const;
    // The DVD block's kind (0 without one) and flags (kind 3: 2 video, 4 audio, 6 both).
    uint32_t DvdKind() const { return dvdForm_ ? dvd_.kind : 0; }
    uint32_t DvdFlags() const { return dvdForm_ ? dvd_.flags : 0; }
    uint32_t MuxRate() const { return muxRate_; }
    uint32_t StartupDelay() const { return startupDelay_; }
    double Clock() const { return scr_; }  // SCR accumulator, 90 kHz
    const CMuxOutput &Output() const { return out_; }

private:
    CZunMux();
    ~CZunMux();
    CZunMux(const CZunMux &) = delete;
    CZunMux &operator=(const CZunMux &) = delete;

    struct Pending {
        uint32_t id;          // 0xE0, 0xC0 or 0xBE (padding)
        uint64_t pos;         // ring position of the pack
        uint32_t pesOff;      // offset of the PES packet in the pack
        uint32_t payloadOff;  // offset of the lent payload
        uint32_t stuffing;    // stuffing bytes of the header as built
        uint32_t serial;
        bool ext;  // MPEG-2 PES extension (P-STD) present
        bool filled;
        uint32_t len;  // bytes of the pack (video CD audio packs end 20 bytes early)
    };

    uint32_t Validate(const MuxCodecSettings &codec);
    void SetupRates(const MuxCodecSettings &codec);
    void BuildSystemHeader();
    uint32_t WritePackHeader(uint8_t *p, double scr) const;
    void WriteStd(uint8_t *p, uint32_t id) const;
    uint32_t ChooseStream(bool sysHeader, uint32_t *stuffing);
    void WritePadding(uint8_t *p, uint32_t n) const;
    uint32_t PatchHeader(Pending &e, const BufferDescriptor &d);
    void Trim(Pending &e, uint32_t count, uint32_t stuffing);
    void TrimVideoCd(Pending &e, uint32_t count, uint32_t stuffing);
    void CorrectLevel(bool video, int64_t ts);
    // Turns the packet of a pack into padding (an empty buffer).
    void PadEmpty(Pending &e);
    uint32_t PadPending(uint32_t id);
    uint32_t CommitReady();
    uint32_t Finish(uint32_t len);
    uint32_t WriteVideoCdSystemHeader(uint8_t *h, bool video);
    uint32_t EndLocked(uint32_t id);
    // Lays out the PES header of a data packet at offset `pesOff` of the pack and queues it.
    Pending &BuildDataPack(uint32_t id, uint32_t stuffing, uint64_t pos, uint8_t *pack,
                           uint32_t pesOff, uint32_t len);
    uint32_t PutLocked(Pending &e, const BufferDescriptor &d, bool direct);
    void Compact(Pending &e, uint32_t count, uint32_t stuffing);
    uint32_t PacksDue(uint32_t id, const BufferDescriptor &packet) const;
    uint32_t AllocatePack(uint64_t *pos, uint8_t **pack);
    // DVD form
    // Allocates a pack with its header (the clock's SCR), an optional system header and the
    // start of a PES packet `id` that fills the pack.
    uint32_t StartPrivatePack(uint32_t id, bool systemHeader, uint64_t *pos, uint8_t **p,
                              uint32_t *pesOff);
    uint32_t WriteNavigationPack(int64_t dts);
    uint32_t WriteSubPicturePacks(int64_t videoPts);
    uint32_t WriteSecondAudio(const Pending &audio);
    void VobuAccount(Pending &e, const BufferDescriptor &d);
    void CloseVobu();

    // Time-stamp queue of the stream clock: decode times (90 kHz) and sizes of access units.
    struct TsQueue {
        struct Entry {
            double time;
            uint32_t size, received;
            bool Complete() const { return received >= size; }
        };
        std::deque<Entry> entries;
        void Push(double time, uint32_t size, uint32_t received)
        {
            entries.push_back({time, size, received});
        }
        bool PopDue(double clock, uint32_t *size);
        bool FrontTime(double *time) const;
        bool LastComplete(const Entry **e) const;
        // Adds to the incomplete back entry; returns the bytes it took.
        uint32_t CompleteBack(uint32_t bytes);
    };

    std::mutex lock_;  // every operation; released while a request waits for room
    CMuxWake wake_;    // room appeared or the streams ended
    bool closed_ = true;
    MuxOptions opt_{};
    MuxCallbackBlock callback_{};
    bool mpeg1_ = false;
    uint32_t P_ = 2048;
    uint32_t packHeaderLen_ = 14;

    // Rate model (90 kHz times, bytes).
    double audioFrameBytes_ = 0, audioFrameDur_ = 0, videoFrameBytes_ = 0, videoFrameDur_ = 0;
    int32_t audioPayloadBase_ = 0, videoPayloadBase_ = 0;
    double packDur_ = 0, scr_ = 0, elapsed_ = 0;
    uint32_t muxRate_ = 0;
    uint32_t rateBound_ = 0;
    uint32_t startupDelay_ = 0;
    std::vector<uint8_t> sysHeader_;
    bool sysHeaderSent_ = false;
    uint32_t vcdSysPacks_ = 0;  // system-header packs written in the video CD form (two)
    uint32_t videoStdSize_ = 0, audioStdSize_ = 0;

    // Decoder buffer model (bytes).
    double aBytesPerTick_ = 0, vBytesPerTick_ = 0;
    double aLastTs_ = 0, vLastTs_ = 0, aExpected_ = 0, vExpected_ = 0;  // video CD level correction
    double aLevel_ = 0, aLimit_ = 0, vLevel_ = 0, vLimit_ = 0, aDrain_ = 0, vDrain_ = 0;
    bool aStarted_ = false, vStarted_ = false;
    bool haveStuffRef_ = false;
    double stuffRef_ = 0;
    bool aFirst_ = true, vFirst_ = true;
    bool aEnded_ = false, vEnded_ = false;

    // Stream clock of the direct path.
    TsQueue vQueue_, aQueue_;
    double cvLevel_ = 0, caLevel_ = 0;
    bool cvStarted_ = false, caStarted_ = false;
    double videoPayload_ = 0;  // bytes per video packet (evened over a VOBU in the DVD form)
    int32_t audioPayload_ = 0;

    // DVD form.
    MuxDvdBlock dvd_{};
    std::vector<uint8_t> rdiTemplate_;
    bool dvdForm_ = false;
    bool vobuOpen_ = false;
    bool navOpened_ = false;  // an information pack opened the current VOBU
    uint32_t vobuPacks_ = 0, vobuFirstRefPacks_ = 0, vobuFields_ = 0, vobuState_ = 0;
    bool firstVobu_ = true;
    bool audioBoundary_ = false;  // the next audio packet carries the P-STD extension
    double navTime_ = -1;         // start time of the next information pack (90 kHz)
    int64_t vobuVideoTime_ = 0;   // PTS of the VOBU's first video, for the sub-pictures
    uint32_t gopN_ = 15;
    uint32_t vobuAudioFrames_ =
        0;  // audio frames of the current VOBU (kind 3 counts fields by them)

    std::deque<Pending> pending_;
    uint32_t serial_ = 0;
    CMuxOutput out_;
};
