// The profile settings sheet: profiles page 119 (slots, assignments, presets) and page 115.
#pragma once
#include "Profiles.h"
#include <windows.h>
#include <vector>

// Runs the sheet modally; true when it ended with OK. Any other end reloads the slots from the
// registry and their files, so that no cancelled edit stays live.
bool RunSettingsSheet(HINSTANCE instance, HWND parent);

// Display texts of the virtual keys (empty: the key is not offered).
extern char KeyNames[256][16];
void BuildKeyNameTable();

// True when name can be a preset's file name in the manager's folder: not empty, none of
// \ / : * ? " < > | or control characters, no "..", no final dot or space.
bool IsValidPresetName(const char *name);

// The preset store's entries (values "00".."99" naming existing files).
std::vector<PresetEntry> ReadPresetStore();
