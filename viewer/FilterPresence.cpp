/*
 * Tests filter names against the software encoder's fixed names and searches DirectShow device
 * categories for an installed filter or a TV-audio device. Both searches take the same path: the
 * system device enumerator, a class enumerator for one category, then one moniker at a time until
 * the first match. They create COM objects, so COM must already be initialized on the calling
 * thread. Nothing is cached, so each search enumerates afresh.
 */
#include "FilterPresence.h"
#include <uuids.h>
#include <cstring>

namespace {
// A null name counts as no match, so the name tests built on this accept null.
int Equal(const char *name, const char *expected)
{
    return name && !strcmp(name, expected) ? 1 : 0;
}
}

int IsVideoEncoderName(const char *name)
{
    return Equal(name, "Ivarel MPEG Video Encoder");
}
int IsAudioEncoderName(const char *name)
{
    return Equal(name, "Ivarel MPEG Audio Encoder");
}
int IsMultiplexerName(const char *name)
{
    return Equal(name, "Ivarel Multiplexer");
}

int IsSoftwareEncoderPair(const char *video, const char *audio)
{
    return video && audio && IsVideoEncoderName(video) && IsAudioEncoderName(audio) ? 1 : 0;
}

int IsSoftwareEncoderTriple(const char *video, const char *audio, const char *multiplexer)
{
    return IsSoftwareEncoderPair(video, audio) && IsMultiplexerName(multiplexer) ? 1 : 0;
}

bool ShowCompressorDialog(HWND window, IBaseFilter *compressor, int kind)
{
    if (!compressor) return false;
    IAMVfwCompressDialogs *dialogs = nullptr;
    if (FAILED(compressor->QueryInterface(IID_IAMVfwCompressDialogs, reinterpret_cast<void **>(&dialogs))) ||
        !dialogs)
        return false;
    bool shown = SUCCEEDED(dialogs->ShowDialog(kind, window));
    dialogs->Release();
    return shown;
}

int FindDirectShowFilter(REFCLSID category, const char *friendlyName, IBaseFilter **filter)
{
    // Cleared before any step can fail, so a 0 result leaves null here.
    if (filter) *filter = nullptr;
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&devices))))
        return 0;
    IEnumMoniker *monikers = nullptr;
    int found = 0;
    // An empty category yields S_FALSE with a null enumerator, which SUCCEEDED would let through,
    // hence the exact S_OK.
    if (devices->CreateClassEnumerator(category, &monikers, 0) == S_OK && monikers) {
        IMoniker *moniker = nullptr;
        // found is tested before Next, so no moniker is fetched and left unreleased after a match;
        // of duplicate names, the first wins.
        while (!found && monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag *bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                 reinterpret_cast<void **>(&bag)))) {
                VARIANT value;
                VariantInit(&value);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) {
                    char name[1024] = "";
                    WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, name, sizeof name, nullptr,
                                        nullptr);
                    name[sizeof name - 1] = 0;
                    if (!strcmp(name, friendlyName)) {
                        // Set before the bind: 1 means the name is present, and a failed
                        // BindToObject still returns 1, so callers must test *filter.
                        found = 1;
                        if (filter)
                            moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                  reinterpret_cast<void **>(filter));
                    }
                }
                // Frees the string; valid after a failed Read too, because VariantInit ran first.
                VariantClear(&value);
                bag->Release();
            }
            moniker->Release();
        }
        monikers->Release();
    }
    devices->Release();
    return found;
}

bool FindTvAudioInterface(IAMTVAudio **place)
{
    if (!place) return false;
    *place = nullptr;
    CLSID category;
    if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"{A799A802-A46D-11D0-A18C-00A02401DCD4}"),
                               &category)))
        return false;
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&devices))))
        return false;
    IEnumMoniker *monikers = nullptr;
    if (devices->CreateClassEnumerator(category, &monikers, 0) == S_OK && monikers) {
        IMoniker *moniker = nullptr;
        while (!*place && monikers->Next(1, &moniker, nullptr) == S_OK) {
            IAMTVAudio *audio = nullptr;
            if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IAMTVAudio,
                                                reinterpret_cast<void **>(&audio))) &&
                audio) {
                // The mode word must carry bit 27: 0x8000001 is accepted, 0x0000001 is not. An
                // accepted device's reference passes to the caller through *place and ends the
                // loop; other devices are released here.
                long mode = 0;
                // The external tuner unit answers with its presence bit.
                if (SUCCEEDED(audio->get_TVAudioMode(&mode)) && (mode & 0x8000000))
                    *place = audio;
                else
                    audio->Release();
            }
            moniker->Release();
        }
        monikers->Release();
    }
    devices->Release();
    return *place != nullptr;
}
