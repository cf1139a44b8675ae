// Fixtures shared by the library's tests: a simulated card per test, attached and started
// sessions, event waiters, client buffers, and Linux tools (ffprobe, ffmpeg) run from Wine.
#pragma once
#include "EncodeParams.h"
#include "Kov72Device.h"
#include "SimBoard.h"
#include "TestKit.h"
#include "VorlCodec.h"
#include "VorlSession.h"
#include "ZorbinExports.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// One simulated card configuration for the life of a test, on fresh in-process boards.
class SimCard {
public:
    explicit SimCard(const char *settings) : env_((kov72::ResetSimBoards(), settings)) {}
    ~SimCard() { kov72::ResetSimBoards(); }

private:
    qvtest::SimulatedCardEnv env_;
};

struct Attached {
    Sess *s = nullptr;
    int32_t attach = -1;
    Attached(uint32_t mode, uint32_t option, uint32_t flags = 0)
    {
        EXPECT_EQ(0, DrvAttach());
        EXPECT_EQ(0, DrvOpenSession(mode, option, &s));
        attach = DrvAttachBoard(s, 1, flags, nullptr);
    }
    ~Attached()
    {
        if (s)
            DrvCloseSession(s, 0);
        DrvDetach();
    }
};

// A session of the given mode attached to board 1 and started.
struct Started : Attached {
    int32_t start;
    Started(uint32_t mode, uint32_t option) : Attached(mode, option)
    {
        start = attach == 0 ? DrvStart(s, 0, 0, 0) : attach;
    }
};

// A simulated card with a session of the given mode started on it; stopped, closed and
// detached at the end.
struct StartedCard {
    SimCard card;
    Started session;
    Sess *const s;
    StartedCard(const char *settings, uint32_t mode, uint32_t option)
        : card(settings), session(mode, option), s(session.s)
    {
        EXPECT_EQ(0, session.start) << settings;
    }
    ~StartedCard()
    {
        if (s)
            DrvStop(s, 0);
    }
};

// An event request (type 4) waiting on a control stream with a manual-reset completion.
struct EventWaiter {
    Sess *s;
    CompletionObject *c = nullptr;
    RequestBlock *r = nullptr;
    EventWaiter(Sess *session, uint32_t stream, int32_t event) : s(session)
    {
        DrvCreateCompletion(s, 0x1, &c);
        DrvCreateRequest(s, stream, &r, nullptr);
        r->type = 4;
        r->args[0] = uint32_t(event);
    }
    int32_t Submit() { return DrvSubmitRequest(s, r, c); }
    bool Wait(DWORD ms) { return WaitForSingleObject(c->event, ms) == WAIT_OBJECT_0; }
    uint32_t Word(size_t offset) const
    {
        uint32_t v;
        memcpy(&v, r->data + offset, 4);
        return v;
    }
    void Free()
    {
        DrvFreeRequest(s, r);
        DrvFreeCompletion(s, c);
    }
};

// Client buffers of 32 KB handed to stream 6.
struct ClientBuffers {
    std::vector<BufferDescriptor> descs;
    std::vector<std::vector<uint8_t>> memory;
    ClientBuffers(Sess *s, size_t count) : descs(count), memory(count, std::vector<uint8_t>(0x8000))
    {
        for (size_t i = 0; i < count; ++i) {
            descs[i].data = memory[i].data();
            descs[i].capacity = 0x8000;
            DrvReadStream(s, 6, &descs[i]);
        }
    }
};

// A Linux command's output and errors (the kit's runner, bounded at a minute).
std::string RunCapture(const std::string &cmd);
// ffprobe's default-format lines for `entries` of a file (a Unix path).
std::string Probe(const std::string &file, const char *entries);
std::vector<uint8_t> Load(const std::string &unixPath);
void Save(const std::string &unixPath, const std::vector<uint8_t> &data);
// A session multiplexer writing an MPEG-2 program stream to windowsPath (ZorbinTestMux.cpp).
int32_t CreateProgramStreamMux(Sess *s, const char *windowsPath, void **mux, uint32_t *rejected);
extern "C" int32_t WINAPI MuxDestroy(void *);
