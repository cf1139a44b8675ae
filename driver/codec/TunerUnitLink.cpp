// The external tuner unit as the library uses it: created and checked for power by the board
// query, destroyed by the last detach, and taken by the codec for one call at a time.
#include "TunerUnitLink.h"
#include "DriverLibraryApp.h"
#include "HestleUnit.h"
#include "VorlCodec.h"

namespace zorbin {

namespace {

// COM for the unit's filters on the calling thread, for the length of one use.
struct ComScope {
    bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ~ComScope()
    {
        if (initialised) CoUninitialize();
    }
};

LONG retriesLeft = 30;  // power retries of the process; -1 once the message was shown

// The unit while it is present and powered, else null.
std::shared_ptr<HestleUnit> PresentUnit()
{
    std::shared_ptr<HestleUnit> unit = AcquireHestleUnit();
    return unit && unit->PresentAndPowered() ? unit : nullptr;
}

}  // namespace

uint32_t TunerUnitBoardFlags(uint32_t board, uint32_t &recordFlags)
{
    ComScope com;
    if (std::shared_ptr<HestleUnit> unit = AcquireHestleUnit()) {
        DWORD state = unit->StateBits();
        if ((state & 0x8000000) && !(state & 0x80000000) && retriesLeft > 0) {
            while (--retriesLeft > 0) {
                unit.reset();
                DestroyHestleUnit();
                Sleep(1000);
                RecreateHestleUnit();
                unit = AcquireHestleUnit();
                if (unit && (unit->StateBits() & 0x80000000)) break;
            }
            if (retriesLeft == 0) {
                App().UserMessage(L"HESTLEユニットに、AC電源アダプタを接続してください。",
                                  L"ZORBIN", MB_ICONERROR);
                retriesLeft = -1;
            }
        }
    } else {
        if (recordFlags & 0x4000) return recordFlags & ~0x15000u;
        if (recordFlags == 0) return 0;
        if (ReadConfInt("HESTLE", 1)) RecreateHestleUnit();
    }
    std::shared_ptr<HestleUnit> unit = AcquireHestleUnit();
    if (unit && board == 1 && unit->PresentAndPowered()) recordFlags |= 0x15000;
    return recordFlags;
}

void TunerUnitDetached()
{
    DestroyHestleUnit();
}

bool CTunerUnitLink::Input(uint32_t input)
{
    ComScope com;
    std::shared_ptr<HestleUnit> unit = PresentUnit();
    if (!unit) return false;
    unit->RouteInput(int(input));
    if (input == 8) unit->SetProperty(0x6000000, codec_.FrontEnd().TunerUnitSwitch());
    return true;
}

bool CTunerUnitLink::Tune(long channel, uint32_t bandFlags)
{
    ComScope com;
    std::shared_ptr<HestleUnit> unit = PresentUnit();
    if (!unit) return false;
    unit->Tune(channel, bandFlags);
    unit->SetProperty(0x6000000, codec_.FrontEnd().TunerUnitSwitch());
    return true;
}

bool CTunerUnitLink::Present()
{
    ComScope com;
    return PresentUnit() != nullptr;
}

bool CTunerUnitLink::Switch()
{
    ComScope com;
    std::shared_ptr<HestleUnit> unit = PresentUnit();
    if (unit) unit->SetProperty(0x6000000, codec_.FrontEnd().TunerUnitSwitch());
    return unit != nullptr;
}

bool CTunerUnitLink::AudioMode(uint32_t flags)
{
    ComScope com;
    std::shared_ptr<HestleUnit> unit = PresentUnit();
    if (unit) unit->SetAudioMode(flags);
    return unit != nullptr;
}

int32_t CTunerUnitLink::AudioStatus()
{
    ComScope com;
    std::shared_ptr<HestleUnit> unit = PresentUnit();
    return unit ? unit->AvailableAudio() : -1;
}

}  // namespace zorbin
