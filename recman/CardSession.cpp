/*
 * Shares one encoder session among several users by counting opens. The first open loads the
 * library, takes a client id, picks a card, initializes it and then applies the stored input, mute
 * and channel; later opens only raise the count, and the last close undoes it all. The setters
 * store their value at any time and reach the card only while the count is above zero, so a choice
 * made before the open is not lost.
 */
#include "CardSession.h"
#include "EncApi.h"
#include "ManagerStrings.h"
#include "brakel.h"
#include <string>

// Uses one name both as the declared function type and as the export's string. The result is null
// without a bound library or without that export, hence the test before a call.
#define ENC(name) reinterpret_cast<decltype(&name)>(reinterpret_cast<void *>(Proc(#name)))

bool PictureSystemIsPal()
{
    HKEY k;
    DWORD v = 0, size = sizeof v;
    if (RegOpenKeyExA(HKEY_CURRENT_USER,
                      "SOFTWARE\\QUORVEX\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV", 0,
                      KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    // A missing key or value means not PAL; only the value 1 does.
    if (RegQueryValueExA(k, "TV_System", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size) !=
        ERROR_SUCCESS)
        v = 0;
    RegCloseKey(k);
    return v == 1;
}

CCardSession::~CCardSession()
{
    while (count_ > 0) CloseCaptureCard();
}

FARPROC CCardSession::Proc(const char *name)
{
    return yarnel_ ? GetProcAddress(yarnel_, name) : nullptr;
}

bool CCardSession::Bind()
{
    systemError_ = 0;
    if (!yarnel_) yarnel_ = LoadLibraryA("Yarnel.dll");
    // The error code is read right after the failed load, before another system call can replace
    // it.
    if (!yarnel_) systemError_ = GetLastError();
    return yarnel_ != nullptr;
}

void CCardSession::Unbind()
{
    if (yarnel_) FreeLibrary(yarnel_);
    yarnel_ = nullptr;
}

bool CCardSession::ChooseCodec()
{
    auto config = ENC(ENC_Get_Codec_Config);
    auto setNumber = ENC(ENC_Set_Codec_Number);
    if (!config || !setNumber) return false;
    Codec_Config c = {0, 1, 0, 0};
    if (config(client_, &c) != 0 || c.boardCount < 1) return false;
    // Selecting the card is the last condition, so it happens only for a card that is not in use
    // and has flag bit 0 set. A true result therefore means the card is already selected.
    auto usable = [&](int n) {
        Codec_Config d = {0, n, 0, 0};
        return config(client_, &d) == 0 && d.useCount != 1 && (d.flags & 1) &&
               setNumber(client_, n) == 0;
    };
    // The wanted card is tried first only when there is a choice. With three boards and a busy
    // card 2 wanted, the loop below then tries 1, 2 and 3 and stores the first that works; if none
    // does, cardNumber_ keeps its value.
    if (c.boardCount > 1 && cardNumber_ >= 1 && cardNumber_ <= c.boardCount && usable(cardNumber_))
        return true;
    for (int n = 1; n <= c.boardCount; ++n) {
        if (usable(n)) {
            cardNumber_ = n;
            return true;
        }
    }
    return false;
}

int CCardSession::OpenCaptureCard(bool unattended)
{
    // The external tuner unit: its control program gives it up when asked.
    char windows[MAX_PATH] = {0};
    GetWindowsDirectoryA(windows, MAX_PATH);
    std::string ini = windows;
    // A Windows directory that is a drive root already ends in a backslash.
    if (ini.empty() || ini.back() != '\\') ini += '\\';
    ini += "quorvex.ini";
    if (GetPrivateProfileIntA("KOV.Zorbin.conf", "HESTLE", 1, ini.c_str()) != 0) {
        // The mutex is opened only to learn whether it exists, so its handle is closed at once.
        // This happens before the count is looked at, so a second opener goes through it too.
        HANDLE exclusive = OpenMutexA(SYNCHRONIZE, FALSE, "HESTLE_EXCLUSIVE");
        if (exclusive) {
            CloseHandle(exclusive);
            HANDLE exitEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HESTLE_CMD_EXIT");
            if (exitEvent) {
                // A scheduled job never waits on the question: nobody may be there to answer it.
                bool release =
                    unattended || MessageBoxA(nullptr, ManagerString(IDS_HESTLE_QUESTION), "KOV",
                                              MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
                if (release) SetEvent(exitEvent);
                CloseHandle(exitEvent);
                if (!release) return 0;
            }
        }
    }
    if (count_ > 0) return ++count_;
    lastError_ = 0;
    auto step = [this](const char *text) {
        if (progress) progress(text);
    };
    step(ManagerString(IDS_SPLASH_SEARCH));
    if (!Bind()) {
        lastError_ = 54;
        return 0;
    }
    auto getId = ENC(ENC_GET_ID);
    auto initialize = ENC(ENC_Initialize);
    auto lastError = ENC(ENC_Get_Last_Error);
    auto release = ENC(ENC_RELEASE_ID);
    // Only these two entries are required. Without the last-error entry a failure is reported as
    // 1, and without the release entry the id is simply dropped.
    if (!getId || !initialize) {
        lastError_ = 54;
        Unbind();
        return 0;
    }
    int id = 0;
    if (getId(&id) != 0) {
        lastError_ = lastError ? lastError(0) : 1;
        Unbind();
        return 0;
    }
    // ChooseCodec and the calls after it pass client_, so it is set first. The choice's result is
    // not tested: with no usable card, the initialize call decides whether the open fails.
    client_ = id;
    ChooseCodec();
    step(ManagerString(IDS_SPLASH_INITIALIZE));
    if (initialize(client_) != 0) {
        lastError_ = lastError ? lastError(client_) : 1;
        // The release entry lives in the library, so it must be called before Unbind.
        if (release) release(client_);
        client_ = 0;
        Unbind();
        return 0;
    }
    step(ManagerString(IDS_SPLASH_PRESET));
    if (auto source = ENC(ENC_Get_Video_Input_Source)) {
        int mask = 0;
        // If the query fails, the flags given by SetCardFlags or the default 3 stay in force.
        if (source(client_, &mask) == 0) cardFlags_ = static_cast<uint32_t>(mask);
    }
    if (auto config = ENC(ENC_Get_Codec_Config)) {
        Codec_Config a = {0, cardNumber_ > 0 ? cardNumber_ : 1, 0, 0}, b = a;
        if (config(client_, &a) == 0 && config(client_, &b) == 0) {
            // Bit 13 is passed on as 0 or 1, and bit 14 creates the mutex: flags 0x6000 pass 1 and
            // create it, 0x4000 pass 0 and create it.
            BRAKEL_InitValue(cardFlags_, "KOV7200", (a.flags >> 13) & 1);
            if (a.flags & 0x4000) hestle_ = CreateMutexA(nullptr, FALSE, "HESTLE_GRENLO");
        }
    }
    BRAKEL_SerializeTunerInfo(0, 0);
    BRAKEL_SetTunerParam(0, client_);
    BRAKEL_SetTunerParam(1, client_);
    // The count must be set before the setters below, which would otherwise only store their
    // values.
    count_ = 1;
    ApplyInput();
    // Each new session starts at full level, while mute, audio mode and channel carry over from
    // before.
    SetLevels(255, 255);
    SetMute(mute_);
    if (cardFlags_ & 4) {
        SetAudioMode(audioMode_);
        if (channel_) Tune(band_, channel_, fineTune_);
    }
    return count_;
}

int CCardSession::CloseCaptureCard()
{
    if (count_ <= 0) return 0;
    if (--count_ > 0) return 1;
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // The teardown runs for the last holder only. The three encoder calls need both client_ and
    // the loaded library, so the id is cleared and the library freed after them. The callback
    // comes last and finds IsOpen() false.
    if (hestle_) CloseHandle(hestle_);
    hestle_ = nullptr;
    if (auto destroy = ENC(ENC_Destroy_Overlay_Window)) destroy(client_);
    if (auto terminate = ENC(ENC_Terminate)) terminate(client_);
    if (auto release = ENC(ENC_RELEASE_ID)) release(client_);
    client_ = 0;
    Unbind();
    SetCursor(cursor);
    if (closed) closed();
    return 0;
}

// The wanted input (a tuner without a tuner is composite) in the picture system of the settings,
// with the stored picture settings; the input the card reports afterwards.
int CCardSession::ApplyInput()
{
    auto get = ENC(ENC_Get_Video_Parameter);
    auto set = ENC(ENC_Set_Video_Parameter);
    if (!get || !set) return input_;
    // The current parameters are read first so that the fields not set here go back unchanged. The
    // standard is touched only for PAL.
    Video_Parameter p = {};
    if (get(client_, &p) != 0) return input_;
    if (PictureSystemIsPal()) p.standard = 1;
    int input = input_;
    // With input_ 2 and card flags 3, input 0 is sent; input_ itself is left for the caller to
    // change.
    if (input == 2 && !(cardFlags_ & 4)) input = 0;
    p.input = input;
    set(client_, &p);
    BRAKEL_ParameterDialog(client_, nullptr, 0x10000011);
    Video_Parameter now = {};
    return get(client_, &now) == 0 ? now.input : input_;
}

int CCardSession::SelectInput(int input)
{
    input_ = input;
    // The card's answer replaces the wish, so a later open asks for what the card reported.
    if (count_ > 0) input_ = ApplyInput();
    return input_;
}

void CCardSession::SetLevels(int left, int right)
{
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    left_ = clamp(left);
    right_ = clamp(right);
    if (count_ <= 0) return;
    auto get = ENC(ENC_Get_Audio_Parameter);
    auto set = ENC(ENC_Set_Audio_Parameter);
    Audio_Parameter p = {};
    if (get && set && get(client_, &p) == 0) {
        p.leftLevel = left_;
        p.rightLevel = right_;
        set(client_, &p);
    }
}

void CCardSession::SetMute(bool on)
{
    mute_ = on;
    if (count_ <= 0) return;
    auto get = ENC(ENC_Get_Audio_Parameter);
    auto set = ENC(ENC_Set_Audio_Parameter);
    Audio_Parameter p = {};
    // Written only when the state differs, which spares the card a needless set.
    if (get && set && get(client_, &p) == 0 && p.inputSelect != (on ? 1 : 0)) {
        p.inputSelect = on ? 1 : 0;
        set(client_, &p);
    }
}

void CCardSession::SetAudioMode(int mode)
{
    audioMode_ = mode;
    if (count_ <= 0) return;
    if (auto set = ENC(TUNER_SET_AudioMode)) set(client_, mode);
}

bool CCardSession::Tune(int band, uint32_t channel, int fineTune)
{
    // Any band but 2 becomes 1, so 4 is stored as 1.
    band_ = band == 2 ? 2 : 1;
    channel_ = channel;
    fineTune_ = fineTune;
    // Storing alone counts as success: the next open tunes to it if the card has a tuner. Channel
    // 0 means none chosen.
    if (count_ <= 0 || !channel) return true;
    // The record's fine tune goes to the card's channel table before the channel is tuned.
    if (auto param = ENC(TUNER_SET_ChannelParam)) {
        // The entry takes an address, so it gets a copy and fineTune_ cannot be altered.
        int fine = fineTune_;
        param(client_, band_, static_cast<int>(channel), &fine);
    }
    auto select = ENC(TUNER_SELECT_Channel);
    Tuner_Channel_Info info = {};
    return select && select(client_, static_cast<int>(channel), band_, &info, nullptr) == 0;
}
