// The media library store: HKCU Software\Quorvex\HALYARD\PlayList, one sub-key per item.
#pragma once
#include "Frelik.h"

extern const char kStoreKeyPath[];     // "Software\Quorvex\HALYARD\PlayList"
extern const char kStorePathBelow[];   // "HALYARD\PlayList", the part below "Software\Quorvex\"
extern const char kSettingsKeyPath[];  // the viewer's settings key

// "YYYYMMDDhhmmss-nnn" of the recording time and AssistIndex (buffer of 32 bytes).
void FormatItemKey(const MLIB_ITEM &item, char *key);
// Copies a text into a field of size bytes: bounded, double-byte safe, terminated.
void CopyField(char *field, size_t size, const char *text);
#define MLIB_COPY(field, text) CopyField(field, sizeof(field), text)

class CMediaStore {
public:
    CMediaStore();  // opens or creates the store key
    ~CMediaStore();
    CMediaStore(const CMediaStore &) = delete;
    CMediaStore &operator=(const CMediaStore &) = delete;

    HKEY Key() const { return key; }
    // Writes the item's thirteen values. With newKey the first free counter becomes AssistIndex
    // (written back); false with no write when 000..999 are all taken.
    bool StoreItem(MLIB_ITEM *item, bool newKey);
    // Reads a sub-key; false when its values do not rebuild its name. clearRecording drops
    // Status bit 0. A negative Length is measured when a plug-in is loaded.
    bool LoadItem(const char *subKey, MLIB_ITEM *item, bool clearRecording);
    bool EnumSubKey(DWORD index, char *name, DWORD size);
    bool DeleteSubKey(const char *name);
    bool SubKeyExists(const char *name);

private:
    HKEY key = nullptr;
};

// Fills Length through BLF_GetFileTime of a plug-in already loaded in this process
// ("Ustrel.dll" for MPEG files, "Ostrel.dll" otherwise); unchanged without one.
void MeasureItemLength(MLIB_ITEM *item);
// Sends the item to the viewer's video window; true when the viewer accepted.
bool SendMediaPlayRequest(HWND sender, const MLIB_ITEM &item);
