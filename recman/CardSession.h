// The encoder session the monitor, a card recording and a channel-only job share.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>

// The picture system of the media suite's recorder settings: true for PAL (576 lines).
bool PictureSystemIsPal();

class CCardSession {
public:
    ~CCardSession();

    // Opens or shares the session: the open count, 0 on failure (LastError() says why).
    // unattended: a queued job (a scheduled item, nobody may be watching); the tuner unit's control program is
    // asked to give the unit up without a question box.
    int OpenCaptureCard(bool unattended);
    // 0 when the session closed, 1 while others still hold it.
    int CloseCaptureCard();
    bool IsOpen() const { return count_ > 0; }
    int Client() const { return client_; }
    int LastError() const { return lastError_; }
    uint32_t CardFlags() const { return cardFlags_; }
    void SetCardFlags(uint32_t f) { cardFlags_ = f; }
    void SetCardNumber(int n) { cardNumber_ = n; }
    // The card taken by the last open (the first usable one when the wanted number was not).
    int CardNumber() const { return cardNumber_; }
    // The system error of a library that could not be bound (last error 54), 0 when none.
    DWORD SystemError() const { return systemError_; }

    // Wanted input, mute, band and channel; applied now when the session is open.
    int SelectInput(int input);
    void SetMute(bool on);
    void SetAudioMode(int mode);
    // band 1 TV, 2 CATV; fineTune the channel record's own fine tune (0: the tuner table's).
    bool Tune(int band, uint32_t channel, int fineTune = 0);
    // Left and right audio levels (0..255), written to the card at once when the session is open.
    void SetLevels(int left, int right);
    int LeftLevel() const { return left_; }
    int RightLevel() const { return right_; }
    int Input() const { return input_; }
    // An encoder API entry of the open session's library (nullptr when none is bound).
    FARPROC EncoderProc(const char *name) { return Proc(name); }
    // Told each step of an open ("Search device." ...), for the splash window.
    std::function<void(const char *)> progress;
    // Told when the session has closed completely (its overlay window is gone with it).
    std::function<void()> closed;
    bool Mute() const { return mute_; }
    int AudioMode() const { return audioMode_; }

private:
    FARPROC Proc(const char *name);
    bool Bind();
    void Unbind();
    bool ChooseCodec();
    int ApplyInput();

    HMODULE yarnel_ = nullptr;
    int client_ = 0;
    int count_ = 0;
    int lastError_ = 0;
    uint32_t cardFlags_ = 3;
    int cardNumber_ = 0;
    int input_ = 2;
    bool mute_ = false;
    int audioMode_ = 1;
    int band_ = 1;
    uint32_t channel_ = 0;
    int fineTune_ = 0;
    int left_ = 255, right_ = 255;
    DWORD systemError_ = 0;
    HANDLE hestle_ = nullptr;
};
