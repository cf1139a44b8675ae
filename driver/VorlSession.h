// One client's use of the library: its streams, optionally one board (through the codec), its
// request blocks and completion objects, and the thread that retries attaches to busy boards.
#pragma once
#include "VorlDataStream.h"
#include "VorlStream.h"
#include "ZorbinInterface.h"
#include <list>
#include <vector>

class CZunMux;

namespace zorbin {

class CVorlCodec;

struct PendingAttach {
    uint32_t board;      // from 1
    uint32_t exclusive;  // 0 or 0x20
};

class CVorlSession {
public:
    static int32_t Open(uint32_t mode, uint32_t option, CVorlSession **out);  // DrvOpenSession
    int32_t Close();                                                          // DrvCloseSession

    int32_t AttachBoard(uint32_t board, uint32_t flags, CompletionObject *c);
    int32_t DetachBoard();
    int32_t Start(uint32_t flags);
    int32_t Stop(uint32_t flags);

    int32_t GetContext(uint32_t *mode, uint32_t *option);
    int32_t SetContext(uint32_t option)
    {
        option_ = option;
        return kOk;
    }

    static int32_t CreateCompletion(uint32_t flags, CompletionObject **out);
    int32_t FreeCompletion(CompletionObject *c);
    int32_t CancelCompletion(CompletionObject *c);
    int32_t CancelAll();

    int32_t CreateRequest(uint32_t stream, RequestBlock **out, CompletionObject *c);
    int32_t FreeRequest(RequestBlock *r);
    int32_t GetLastRequestSerial(uint32_t *out);
    int32_t SubmitRequest(RequestBlock *r, CompletionObject *c);
    int32_t PostRequest(RequestBlock *r, RequestBlock **slot, CompletionObject *c);
    int32_t QueueRequest(RequestBlock *r);
    int32_t CancelRequest(uint32_t stream, uint32_t serial);
    int32_t GetCompletedRequest(uint32_t stream, RequestBlock **slot, CompletionObject *c);
    // The posting pattern of the request exports: run one request synchronously and copy
    // `outSize` bytes of its data area to `out` (zero-filled on failure when zeroOnFail).
    int32_t RunRequest(uint32_t stream, uint32_t type, const uint32_t args[5], void *out,
                       uint32_t outSize, bool zeroOnFail);

    // Streams.
    CVorlStream *FindStream(uint32_t number);
    CVorlDataStream *FindDataStream(uint32_t number);
    const std::vector<CVorlStream *> &Streams() const { return streams_; }
    int32_t StreamControlDirect(uint32_t stream, uint32_t op, uint32_t option);
    bool RaiseEvent(uint32_t controlStream, int32_t event, const void *data, const void *text);
    // Event with a data word and an optional text word.
    bool RaiseEventWord(uint32_t controlStream, int32_t event, uint32_t dataWord,
                        const uint32_t *textWord = nullptr);
    void WakeCodec();

    CVorlCodec *Codec() const { return codec_; }
    uint32_t Mode() const { return mode_; }
    uint32_t Option() const { return option_; }
    uint32_t BoardNumber() const { return board_; }
    CVorlDataStream *VideoOutput() const { return videoOut_; }
    CVorlDataStream *VideoInput() const { return videoIn_; }
    CVorlDataStream *AudioOutput() const { return audioOut_; }
    CVorlDataStream *AudioInput() const { return audioIn_; }
    // The session's multiplexer and its flags (bit 0 direct streams, bit 1 DVD form, bit 2
    // callback output); set and cleared by the multiplexer.
    void *Multiplexer() const { return multiplexer_; }
    uint32_t MultiplexerFlags() const { return multiplexerFlags_; }
    CZunMux *Mux() const { return static_cast<CZunMux *>(multiplexer_); }
    void SetMultiplexer(CZunMux *mux, uint32_t flags, uint32_t dvdGopsPerVobu = 0)
    {
        multiplexer_ = mux;
        multiplexerFlags_ = mux ? flags : 0;
        dvdGopsPerVobu_ = mux ? dvdGopsPerVobu : 0;
    }
    // GOPs per video object unit of the multiplexer's DVD form; 0 without a DVD block.
    uint32_t DvdGopsPerVobu() const { return dvdGopsPerVobu_; }

    // Stream list, pending attaches, request counter, codec pointer; held by the export guard
    // around the exports that call the codec, and by a detach while it deletes the codec.
    CriticalSection lock_;

private:
    CVorlSession(uint32_t mode, uint32_t option) : mode_(mode), option_(option) {}
    ~CVorlSession();
    void BuildStreams();
    int32_t AttachCodec(uint32_t board, uint32_t exclusive);
    void RetryPass();
    static DWORD WINAPI RetryMain(void *self);
    static bool Async(const CompletionObject *c) { return c && ((c->flags >> 8) & 0xFF) == 0; }
    int32_t WaitSync(CompletionObject *temp);

    uint32_t mode_, option_;
    uint32_t board_ = 0;
    void *multiplexer_ = nullptr;
    uint32_t multiplexerFlags_ = 0;
    uint32_t dvdGopsPerVobu_ = 0;
    CVorlCodec *codec_ = nullptr;
    std::vector<CVorlStream *> streams_;
    HANDLE retryThread_ = nullptr, retryStop_ = nullptr;
    std::list<CompletionObject *> pendingAttach_;
    uint32_t requestCounter_ = 0;
    CVorlDataStream *videoIn_ = nullptr, *audioIn_ = nullptr, *videoOut_ = nullptr,
                    *audioOut_ = nullptr, *combined_ = nullptr;
};

}  // namespace zorbin
