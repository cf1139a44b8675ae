/*
 * Turns .rcm files and numbered registry values into the live slots, and back again.
 * LoadProfileSlot reads a slot's file name and program path, lets TargetProfile::Load parse the
 * file, and turns to LoadDefaultProfile when no file is named. SaveAllProfiles goes the other way
 * and writes each profile file before the registry values that refer to it. Slots is shared state
 * that the settings pages edit in place, so reading the slots again is how unsaved edits are
 * dropped. ProgramFolder must be set first, because relative file names are resolved against it.
 */
#include "Profiles.h"
#include "PathHelpers.h"
#include "RegistryKey.h"
#include "TextHelpers.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

ProfileSlot Slots[kSlotCount] = {
    {"P1", {}, {}, nullptr, false}, {"P2", {}, {}, nullptr, false}, {"P3", {}, {}, nullptr, false},
    {"P4", {}, {}, nullptr, false}, {"P5", {}, {}, nullptr, false}, {"P6", {}, {}, nullptr, false},
};
ProfileSlot *const SlotTable[kSlotCount + 1] = {&Slots[0], &Slots[1], &Slots[2], &Slots[3],
                                                &Slots[4], &Slots[5], nullptr};

namespace {
struct KnownApp {
    const char *name;
    int32_t kind;
    const char *key;
    const char *program;
};
// The row order matters: the four Get...Path functions below pick their row by position, 0 to 3.
// Two rows share a program name and differ in their registry key, so the program name alone does
// not identify a row.
const KnownApp kKnownApps[] = {
    {"HALYARD", kKindViewer, "Software\\Quorvex\\Halyard", "Orvane.exe"},
    {"IvarelDVD4", kKindIvarelDvd4, "Software\\Ivarel\\IvarelDVD4", "IvarelDVD.exe"},
    {"IvarelDVD", kKindIvarelDvd, "Software\\Ivarel\\IvarelDVD", "IvarelDVD.exe"},
    {"IvarelDVR", kKindIvarelDvr, "Software\\Ivarel\\IvarelDVR", "IvarelDVR.exe"},
};

bool KnownAppPath(const KnownApp &app, char *path)
{
    // The path is put together in a local buffer, so the caller's path is left as it was when the
    // folder is missing, the joined text does not fit or no such file exists.
    CRegistryKey key(HKEY_LOCAL_MACHINE, app.key, KEY_READ, false);
    char folder[MAX_PATH] = "";
    key.GetString("", "Path", folder, sizeof folder, "");
    if (!AppendPath(folder, app.program, sizeof folder) || !FileExists(folder)) return false;
    CopyText(path, MAX_PATH, folder);
    return true;
}

std::string ReadText(const char *section, const char *key, const char *file)
{
    // The buffer holds kProfileTextMax characters and the terminator; GetPrivateProfileStringA
    // cuts longer values to fit. A missing key reads as an empty string, just like an empty value.
    char buffer[kProfileTextMax + 1] = "";
    GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, file);
    return buffer;
}

// Field n (from 0) of a comma list, at most 259 characters; empty when missing.
std::string CommaField(const char *text, int n)
{
    // Skips n commas, then takes the text up to the next comma or the end. With ",65,1,0,0" field
    // 0 is empty, field 1 is "65" and field 5 is missing, so it is empty too.
    const char *p = text;
    for (int i = 0; i < n; ++i) {
        p = strchr(p, ',');
        if (!p) return "";
        ++p;
    }
    size_t length = strcspn(p, ",");
    return std::string(p, length < 259 ? length : 259);
}

// The settings key, opened (created when missing) for each use: tests and the settings sheet
// may remove it between uses.
struct SettingsKey : CRegistryKey {
    SettingsKey() { Open(HKEY_LOCAL_MACHINE, TAMSEL_SETTINGS_KEY, "", true, KEY_READ | KEY_WRITE); }
};

// Value names of a slot: "%02d.file" or "%02d.path".
std::string SlotValue(int slot, const char *format)
{
    // The slot number is the one counted from 0: slot 2 with "%02d.file" reads the value
    // "02.file".
    char name[16], buffer[MAX_PATH] = "";
    snprintf(name, sizeof name, format, slot);
    SettingsKey().GetString("", name, buffer, sizeof buffer, "");
    return buffer;
}

bool SetSlotValue(int slot, const char *format, const std::string &value)
{
    char name[16];
    snprintf(name, sizeof name, format, slot);
    return SettingsKey().SetString("", name, value.c_str());
}
}  // namespace

// The result is never kKindNone: an empty or unknown name gives kKindOther. A profile that Load
// has read therefore always has a kind other than 0.
int32_t KindFromAppName(const char *appName)
{
    for (const auto &app : kKnownApps)
        if (!strcmp(app.name, appName)) return app.kind;
    return kKindOther;
}

int32_t KindFromAppId(const char *appId)
{
    for (const auto &app : kKnownApps)
        if (EqualNoCase(app.name, appId)) return app.kind;
    return kKindOther;
}

bool GetOwnAppPath(char *path) { return KnownAppPath(kKnownApps[0], path); }
bool GetIvarelDVD4Path(char *path) { return KnownAppPath(kKnownApps[1], path); }
bool GetIvarelDVDPath(char *path) { return KnownAppPath(kKnownApps[2], path); }
bool GetIvarelDVRPath(char *path) { return KnownAppPath(kKnownApps[3], path); }

bool GetKnownAppPath(int32_t kind, char *path)
{
    for (const auto &app : kKnownApps)
        if (app.kind == kind) return KnownAppPath(app, path);
    return false;
}

std::string InManagerFolder(const char *name)
{
    std::string path = ProgramFolder;
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + name;
}

void TargetProfile::Reset()
{
    appName.clear();
    windowClass.clear();
    windowCaption.clear();
    kind = kKindNone;
    for (int i = 0; i < kButtonCount; ++i) tag[i] = vkey[i] = shift[i] = ctrl[i] = alt[i] = 0;
}

bool TargetProfile::Load(const char *file, bool absolute)
{
    std::string path = absolute ? std::string(file) : InManagerFolder(file);
    // Checked first because the profile-string calls report a missing file as empty values;
    // without this test a lost file would overwrite the profile with blanks.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const char *ini = path.c_str();
    appName = ReadText("Application", "app", ini);
    windowClass = ReadText("Application", "class", ini);
    windowCaption = ReadText("Application", "caption", ini);
    kind = KindFromAppName(appName.c_str());
    for (int i = 0; i < kButtonCount; ++i) {
        // Cleared for each button, since a profile may be loaded over an earlier one and the
        // action branch below sets nothing but the tag.
        tag[i] = vkey[i] = shift[i] = ctrl[i] = alt[i] = 0;
        std::string key = std::string("B_") + kButtonNames[i];
        std::string value = ReadText("Assign", key.c_str(), ini);
        std::string action = CommaField(value.c_str(), 0);
        if (!action.empty()) {
            // A named action wins over key values on the same line. A name the table does not know
            // gives tag 0, which leaves the button without any assignment.
            tag[i] = int32_t(ActionTagFromName(action.c_str()));
            continue;
        }
        // atoi turns a missing or empty field into 0, so a short line such as ",65" means key 65
        // without modifiers.
        vkey[i] = atoi(CommaField(value.c_str(), 1).c_str());
        shift[i] = atoi(CommaField(value.c_str(), 2).c_str());
        ctrl[i] = atoi(CommaField(value.c_str(), 3).c_str());
        alt[i] = atoi(CommaField(value.c_str(), 4).c_str());
    }
    return true;
}

bool TargetProfile::Save(const char *fullPath) const
{
    // The && chain stops at the first failed write, and ok then keeps the button loop from
    // starting.
    bool ok = WritePrivateProfileStringA("Application", "app", appName.c_str(), fullPath) &&
              WritePrivateProfileStringA("Application", "class", windowClass.c_str(), fullPath) &&
              WritePrivateProfileStringA("Application", "caption", windowCaption.c_str(),
                                         fullPath);
    for (int i = 0; ok && i < kButtonCount; ++i) {
        char value[320];
        // Field 0 is the action name, empty for tag 0, which is what Load tests. Key 65 with Shift
        // becomes ",65,1,0,0"; an unassigned button is written as ",0,0,0,0", replacing any older
        // line for it.
        snprintf(value, sizeof value, "%s,%d,%d,%d,%d", ActionNameFromTag(RcActionTag(tag[i])),
                 int(vkey[i]), int(shift[i]), int(ctrl[i]), int(alt[i]));
        std::string key = std::string("B_") + kButtonNames[i];
        ok = WritePrivateProfileStringA("Assign", key.c_str(), value, fullPath) != FALSE;
    }
    return ok;
}

HWND TargetProfile::FindTargetWindow() const
{
    return FindWindowA(windowClass.empty() ? nullptr : windowClass.c_str(),
                       windowCaption.empty() ? nullptr : windowCaption.c_str());
}

void LoadDefaultProfile(int slot)
{
    ProfileSlot &s = Slots[slot];
    char path[MAX_PATH];
    if (slot == 0 && GetOwnAppPath(path)) {
        // The path goes into the registry rather than into the slot, because LoadProfileSlot reads
        // the path value after this call and would overwrite a path set here.
        SetSlotValue(slot, "%02d.path", path);
        s.loaded = s.profile.Load("halyard.rcm", false);
        return;
    }
    // Reset sets the kind to kKindNone, which makes SaveAllProfiles and the settings page treat
    // the slot as unused whatever its loaded flag says.
    s.profile.Reset();
}

void LoadProfileSlot(int slot)
{
    ProfileSlot &s = Slots[slot];
    SetCurrentDirectoryA(ProgramFolder.c_str());
    std::string file = SlotValue(slot, "%02d.file");
    // A name with a backslash is taken as a full path; a bare name such as "App01.rcm" is looked
    // up in the manager's folder.
    if (!file.empty())
        s.loaded = s.profile.Load(file.c_str(), file.find('\\') != std::string::npos);
    else
        LoadDefaultProfile(slot);
    s.programPath = SlotValue(slot, "%02d.path");
}

int LoadAllProfiles()
{
    int count = 0;
    // count is both the index of the slot being loaded and, once the null entry ends the loop, the
    // result.
    for (ProfileSlot *const *slot = SlotTable; *slot; ++slot, ++count) LoadProfileSlot(count);
    return count;
}

bool SaveAllProfiles()
{
    bool all = true;
    for (int n = 0; n < kSlotCount; ++n) {
        ProfileSlot &s = Slots[n];
        // Both conditions mark an unused slot. Its emptied file value sends the next
        // LoadProfileSlot to LoadDefaultProfile; the path value is left alone.
        if (!s.loaded || s.profile.kind == kKindNone) {
            SetSlotValue(n, "%02d.file", "");
            continue;
        }
        char file[16];
        // File names count from 1 and registry values from 0: slot 0 is saved in "App01.rcm" and
        // named by "00.file".
        snprintf(file, sizeof file, "App%02d.rcm", n + 1);
        // The registry names the new file only once it is written.
        if (!s.profile.Save(InManagerFolder(file).c_str())) {
            all = false;
            continue;
        }
        SetSlotValue(n, "%02d.file", file);
        SetSlotValue(n, "%02d.path", s.programPath);
    }
    return all;
}

DWORD ReadExitNoVelt() { return SettingsKey().GetDword("", "ExitNoVelt", 1); }

bool WriteExitNoVelt(DWORD value) { return SettingsKey().SetDword("", "ExitNoVelt", value); }
