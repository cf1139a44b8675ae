/*
 * Drives an external TV tuner unit through three DirectShow filters found by device category. The
 * constructor enumerates them, picks one per category, applies stored sound settings and keeps
 * interface pointers whose references the device lists own until the destructor. Tuning, routing
 * and audio calls then go to those pointers under the unit's critical section and skip a filter
 * that was not found. The process-wide unit is a shared_ptr behind a separate mutex: callers take
 * a reference, so replacing or dropping the unit leaves theirs usable.
 */
#include "HestleUnit.h"
#include <uuids.h>
#include <mutex>
#include <cstring>

namespace {

const char kSettingsKey[] = "Software\\Quorvex\\Tuner Control";
// The order is fixed by the property ids: entry i is sent as (i + 1) << 24, so HESTLE_VOLUME at
// index 2 becomes 0x3000000, the same as kPropertyVolume.
const char *const kPropertyValues[6] = {"HESTLE_BASS",    "HESTLE_TREBLE", "HESTLE_VOLUME",
                                        "HESTLE_BALANCE", "HESTLE_SENS",   "HESTLE_GHOST"};
const DWORD kPropertyVolume = 0x3000000;
const long kModeStereo = 2, kModeMono = 1, kModeLangA = 0x10, kModeLangB = 0x20, kModeLangC = 0x40;
const long kPresentBit = 0x8000000;
const unsigned long kPoweredBit = 0x80000000u;

// Scoped hold on the unit's lock, so the early returns in the methods below release it too.
class CUnitGuard {
public:
    explicit CUnitGuard(CRITICAL_SECTION *lock) : lock(lock) { EnterCriticalSection(lock); }
    ~CUnitGuard() { LeaveCriticalSection(lock); }
    CUnitGuard(const CUnitGuard &) = delete;
    CUnitGuard &operator=(const CUnitGuard &) = delete;

private:
    CRITICAL_SECTION *lock;
};

// Fails on a null key, a missing value, another type or a string over 255 bytes, and then leaves
// *out unchanged.
bool ReadString(HKEY key, const char *name, std::string *out)
{
    char buffer[256];
    // One byte is held back because registry strings may be stored without a terminator: a value
    // that fills 255 bytes still gets its zero at buffer[255].
    DWORD type = 0, size = sizeof buffer - 1;
    if (!key ||
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    buffer[size] = 0;
    *out = buffer;
    return true;
}

// *out is meaningful only after true: a 4-byte value of another type is copied before the type
// test rejects it.
bool ReadDword(HKEY key, const char *name, DWORD *out)
{
    DWORD type = 0, size = sizeof *out;
    return key &&
           RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(out), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
}

// Reads name and class id from the device's property bag; true when both reads worked.
bool ReadDeviceProperties(IMoniker *moniker, HestleUnit::DeviceEntry *entry)
{
    IPropertyBag *bag = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                      reinterpret_cast<void **>(&bag))))
        return false;
    bool ok = true;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) {
        WideCharToMultiByte(CP_ACP, 0, value.bstrVal, -1, entry->friendlyName,
                            sizeof entry->friendlyName - 1, nullptr, nullptr);
        // A name that does not fit may be left without a terminator, and the strstr and comparison
        // in Setup need one.
        entry->friendlyName[sizeof entry->friendlyName - 1] = 0;
    } else {
        ok = false;
    }
    // Frees the name's string and resets the variant to empty before it is reused for the class
    // id.
    VariantClear(&value);
    if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR)
        CLSIDFromString(value.bstrVal, &entry->clsid);
    else
        ok = false;
    VariantClear(&value);
    bag->Release();
    return ok;
}

// Guards the g_unit pointer alone; calls on the unit itself are serialised by the unit's own lock.
std::mutex g_unitMutex;
std::shared_ptr<HestleUnit> g_unit;

}  // namespace

HestleUnit::HestleUnit()
{
    // Must precede Setup, which calls SetProperty and so already enters this lock.
    InitializeCriticalSection(&lock);
    Setup();
}

HestleUnit::~HestleUnit()
{
    // Each entry in these lists owns one reference. The copies in "all" share it without an
    // AddRef, so releasing through that list as well would release twice.
    for (auto *list : {&tuners, &audios, &crossbars})
        for (DeviceEntry &entry : *list) entry.object->Release();
    DeleteCriticalSection(&lock);
}

// Marks one entry as selected and clears the others. *chosen points into the vector, so the list
// must not grow afterwards; Setup chooses after enumeration has ended.
void HestleUnit::Choose(std::vector<DeviceEntry> &list, DeviceEntry *entry,
                        const DeviceEntry **chosen)
{
    for (DeviceEntry &e : list) e.selected = &e == entry;
    *chosen = entry;
}

void HestleUnit::Setup()
{
    HKEY key = nullptr;
    // Failure is tolerated: with a null key both readers return false and the defaults stand.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_READ, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        key = nullptr;
    // The default of 1 means that a missing file or entry leaves the unit enabled.
    if (GetPrivateProfileIntA("kov.zorbin.conf", "HESTLE", 1, "quorvex.ini") == 0) {
        if (key) RegCloseKey(key);
        return;
    }
    audioMode = kModeStereo;
    ICreateDevEnum *devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&devices)))) {
        if (key) RegCloseKey(key);
        return;
    }
    struct Category {
        const GUID *category;
        const IID *iid;
        std::vector<DeviceEntry> *list;
    } categories[3] = {{&kCategoryTvTuner, &IID_IAMTVTuner, &tuners},
                       {&kCategoryTvAudio, &IID_IAMTVAudioUnit, &audios},
                       {&kCategoryCrossbar, &IID_IAMCrossbar, &crossbars}};
    bool succeeded = false;
    for (const Category &c : categories) {
        IEnumMoniker *monikers = nullptr;
        HRESULT hr = devices->CreateClassEnumerator(*c.category, &monikers, 0);
        if (FAILED(hr)) continue;
        succeeded = true;  // an empty category counts
        IMoniker *moniker = nullptr;
        // For an empty category CreateClassEnumerator returns S_FALSE, which passes FAILED, with a
        // null enumerator; hence the null tests here and at the release.
        while (monikers && monikers->Next(1, &moniker, nullptr) == S_OK) {
            DeviceEntry entry{};
            succeeded = ReadDeviceProperties(moniker, &entry);
            IUnknown *object = nullptr;
            // The pointer returned is already the category's own interface, merely held as
            // IUnknown. Its reference passes to the list entry.
            if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, *c.iid,
                                                reinterpret_cast<void **>(&object))) &&
                object) {
                entry.object = object;
                c.list->push_back(entry);
                all.push_back(entry);
            }
            moniker->Release();
        }
        if (monikers) monikers->Release();
    }
    devices->Release();

    if (succeeded) {
        std::string wanted;
        auto chooseByName = [&](std::vector<DeviceEntry> &list, const char *value,
                                const DeviceEntry **chosen) {
            if (list.empty()) return;
            // The first device is the fallback when no name is stored or none matches. If several
            // devices share the stored name, the last one wins.
            DeviceEntry *pick = &list.front();
            if (ReadString(key, value, &wanted))
                for (DeviceEntry &e : list)
                    if (wanted == e.friendlyName && e.object) pick = &e;
            Choose(list, pick, chosen);
        };
        chooseByName(tuners, "FILTER_TVTUNER", &chosenTuner);
        chooseByName(audios, "FILTER_TVAUDIO", &chosenAudio);
        if (!crossbars.empty()) {
            DeviceEntry *pick = &crossbars.front();
            // The full name ends the search at once. Otherwise the last name containing "TV" or
            // "HESTLE" wins, so "Generic TV Crossbar" followed by "HESTLE Aux Crossbar" gives the
            // second; with no match the first crossbar stays.
            for (DeviceEntry &e : crossbars) {
                if (strstr(e.friendlyName, "HESTLE TvCrossbar")) {
                    pick = &e;
                    break;
                }
                if (strstr(e.friendlyName, "TV") || strstr(e.friendlyName, "HESTLE")) pick = &e;
            }
            Choose(crossbars, pick, &chosenCrossbar);
        }
        // A plain cast is enough because each object was bound with this interface's id. These
        // pointers borrow the list's reference and are not released separately.
        if (chosenTuner) tuner = static_cast<IAMTVTuner *>(chosenTuner->object);
        if (chosenAudio) audio = static_cast<IAMTVAudioUnit *>(chosenAudio->object);
        if (chosenCrossbar) crossbar = static_cast<IAMCrossbar *>(chosenCrossbar->object);

        // Needs the audio pointer set above. Full volume goes first so that a stored
        // HESTLE_VOLUME, sent in the loop, overrides it.
        SetProperty(kPropertyVolume, 255);
        for (int i = 0; i < 6; ++i) {
            DWORD value = 0;
            if (ReadDword(key, kPropertyValues[i], &value))
                SetProperty(static_cast<DWORD>(i + 1) << 24, value);
        }
    }
    if (key) RegCloseKey(key);
}

bool HestleUnit::PresentAndPowered()
{
    DWORD bits = StateBits();
    return tuner && audio && crossbar && (bits & kPresentBit) && (bits & kPoweredBit);
}

DWORD HestleUnit::StateBits()
{
    CUnitGuard guard(&lock);
    long mode = 0;
    if (!audio || FAILED(audio->get_TVAudioMode(&mode))) return 0;
    return static_cast<DWORD>(mode) & 0xFFFF0000u;
}

// The caller must hold the lock. Takes the first input pin of the wanted connector type and
// connects it to the first output that accepts it; without such a pin nothing changes.
void HestleUnit::RouteInputLocked(int input)
{
    if (!crossbar) return;
    long type = input == 5   ? PhysConn_Video_Composite
                : input == 6 ? PhysConn_Video_SVideo
                : input == 8 ? PhysConn_Video_Tuner
                             : input;
    long outputs = 0, inputs = 0;
    if (FAILED(crossbar->get_PinCounts(&outputs, &inputs))) return;
    for (long in = 0; in < inputs; ++in) {
        long related = 0, pinType = 0;
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, in, &related, &pinType)) || pinType != type)
            continue;
        // CanRoute answers S_FALSE for an impossible route, which SUCCEEDED would accept, so the
        // test is for S_OK.
        for (long out = 0; out < outputs; ++out)
            if (crossbar->CanRoute(out, in) == S_OK) {
                crossbar->Route(out, in);
                return;
            }
        return;
    }
}

void HestleUnit::RouteInput(int input)
{
    CUnitGuard guard(&lock);
    RouteInputLocked(input);
}

void HestleUnit::Tune(long channel, DWORD bandFlags)
{
    CUnitGuard guard(&lock);
    if (!tuner) return;
    long type = static_cast<long>(bandFlags);
    // Just the low three bits select the band: 0x11 & 7 is 1, antenna. For other values the whole
    // flag word is passed on as the input type.
    if ((bandFlags & 7) == 1)
        type = TunerInputAntenna;
    else if ((bandFlags & 7) == 2)
        type = TunerInputCable;
    long connected = 0;
    tuner->get_ConnectInput(&connected);
    // The input type goes before the channel because the same channel number stands for different
    // frequencies on antenna and cable.
    tuner->put_InputType(connected, static_cast<TunerInputType>(type));
    tuner->put_Channel(channel, -1, -1);
    if (audio) {
        // Sends the mode last stored by SetAudioMode again after the channel change, then routes
        // the tuner input.
        audio->put_TVAudioMode(static_cast<long>(audioMode));
        RouteInputLocked(8);
    }
}

void HestleUnit::SetAudioMode(DWORD flags)
{
    CUnitGuard guard(&lock);
    long mode;
    switch (flags & 0x70000) {
    case 0x10000: mode = kModeLangA; break;
    case 0x20000: mode = kModeLangB; break;
    case 0x30000:
        // Language C is sent in two steps, stereo first. Only the second is remembered, so a later
        // Tune sends 0x40 alone.
        if (audio) audio->put_TVAudioMode(kModeStereo);
        mode = kModeLangC;
        break;
    case 0x40000: mode = kModeMono; break;
    default: mode = kModeStereo; break;
    }
    // Stored even without an audio filter, so AudioMode() still reports the request.
    audioMode = static_cast<DWORD>(mode);
    if (audio) audio->put_TVAudioMode(mode);
}

BYTE HestleUnit::AvailableAudio()
{
    CUnitGuard guard(&lock);
    // Stays 0 without a filter, which gives 192. The tests below run in order of preference: modes
    // 3, stereo and mono together, answers 0.
    long modes = 0;
    if (audio) audio->GetAvailableTVAudioModes(&modes);
    if (modes & kModeStereo) return 0;
    if (modes & kModeMono) return 64;
    if (modes & (kModeLangA | kModeLangB | kModeLangC)) return 128;
    return 192;
}

void HestleUnit::SetProperty(DWORD id, DWORD value)
{
    CUnitGuard guard(&lock);
    // Properties share the call used for audio modes but occupy the high 16 bits: id 0x1000000
    // with value 0x12 is sent as 0x01120000.
    if (audio) audio->put_TVAudioMode(static_cast<long>(id | (value & 0xFF) << 16));
}

std::shared_ptr<HestleUnit> AcquireHestleUnit()
{
    std::lock_guard<std::mutex> hold(g_unitMutex);
    return g_unit;
}

void RecreateHestleUnit()
{
    // Built before the mutex is taken, so device enumeration does not hold up AcquireHestleUnit,
    // which hands out the old unit meanwhile.
    auto fresh = std::make_shared<HestleUnit>();
    std::shared_ptr<HestleUnit> old;
    {
        std::lock_guard<std::mutex> hold(g_unitMutex);
        old = g_unit;
        g_unit = fresh;
    }
    // old goes here, or with the last codec thread still holding it.
}

void DestroyHestleUnit()
{
    // Declared before the guard and therefore destroyed after it: if this is the last reference,
    // the filters are released with the mutex already free.
    std::shared_ptr<HestleUnit> old;
    std::lock_guard<std::mutex> hold(g_unitMutex);
    old.swap(g_unit);
}
