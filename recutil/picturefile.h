// Picture parameter files (".zun", section [INPUT]) as the picture dialogs load and save them,
// the decoder chip's processing choices, and small dialog helpers they share.
#pragma once
#include "EncApi.h"
#include <windows.h>
#include <string>

namespace brakel {

// The radio group 14000..14003: none, Y/C separation, noise reduction low and high.
enum : UINT { IDC_PROC_NONE = 14000, IDC_PROC_YC = 14001, IDC_PROC_NR_LOW = 14002,
              IDC_PROC_NR_HIGH = 14003 };
constexpr uint16_t kNoiseLow3c = 24840, kNoiseLow3d = 2504, kNoiseHigh3c = 25096,
                   kNoiseHigh3d = 2576;

// Radio index of a chip mode and register pair: 1 for mode 1, 2 for mode 2 with the low pair,
// 3 for mode 2 with another pair; -1 for any other mode (the callers choose what that shows).
int ProcessingIndexOf(int mode, uint16_t reg3c, uint16_t reg3d);
// Sets mode and register pair for a radio index 0..3 (index 1 keeps the pair).
void ApplyProcessingIndex(int index, int32_t *mode, uint16_t *reg3c, uint16_t *reg3d);

// A parameter file is usable when it exists and holds 1 to 32767 bytes.
bool ParamFileUsable(const std::string &path);
// "ParamType" 0 loads only without the chip, 1 only with it, anything else everywhere.
bool ParamFileSuitsBoard(const std::string &path, bool boardHasChip);
// Drive and folder of a path, with its final backslash.
std::string FolderOfPath(const std::string &path);

// The open or save-as dialog for ".zun" files starting in folder; false when cancelled.
bool ChooseParamFile(HWND owner, bool save, const std::string &folder, std::string *path);

// Dialog helpers.
void SetItemNumber(HWND dlg, int id, int value);  // "%d"
void EnableItem(HWND dlg, int id, bool enable);
void ShowItem(HWND dlg, int id, bool show);       // hidden controls are disabled as well
void CheckRadioIndex(HWND dlg, UINT first, UINT last, int index);  // -1 clears the group
int CheckedRadioIndex(HWND dlg, UINT first, UINT last);            // -1 when none is checked

}  // namespace brakel
