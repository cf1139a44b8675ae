// The card plug-in's encoder session: Yarnel.dll and Brakel.dll loaded by name from the card
// software's folder, one encoder client handle, the card in use. Every ENC_/TUNER_ call looks its
// entry point up by name at the moment of the call; a missing library or name counts as failed (1).
#pragma once
#include "EncApi.h"
#include <windows.h>
#include <atomic>

class EncoderSession {
public:
    // Loads the libraries when no one holds the session, takes a client handle and chooses the
    // card; false (nothing held) on failure.
    bool Acquire(int wantedCard);
    void Release();
    bool IsHeld() const { return references_ > 0; }
    uint32_t Id() const { return sessionId_.load(); }
    int CardNumber() const { return cardNumber_; }
    int CodecCount() const { return codecCount_; }
    HMODULE Utility() const { return utility_; }

    template <typename F, typename... A> int Call(const char *name, A... args) const
    {
        HMODULE m = encoder_;
        if (!m) return 1;
        F f = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
        return f ? f(Id(), args...) : 1;
    }

    // The card choice over ENC_Get_Codec_Config answers: a card is taken only when its flags say
    // it exists and no client uses it (use count 0).
    struct CardInfo {
        bool read;
        uint32_t flags;
        int32_t useCount;
    };
    static int ChooseCard(int count, int wanted, const CardInfo *cards /* index 1..count */,
                          bool (*accept)(void *ctx, int card), void *ctx);

private:
    bool ChooseCard();

    HMODULE encoder_ = nullptr;
    HMODULE utility_ = nullptr;
    int references_ = 0;
    std::atomic<uint32_t> sessionId_{0};
    int cardNumber_ = 0;
    int codecCount_ = 0;
};

// ENC(session, ENC_Get_Time, &seconds): calls the named entry point typed by its prototype.
#define ENC(session, name, ...) (session).Call<decltype(&name)>(#name, ##__VA_ARGS__)
