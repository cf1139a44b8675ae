/*
 * Edits a working copy of one input's picture settings and gives it back to the caller only on OK.
 * OnInitDialog fills the copy and disables what the board or input lacks. Loading a file or the
 * application's values changes work_ and calls ShowValues to refresh the controls. The volume is
 * not edited here, so each of these paths takes care to keep it.
 */
#include "inputparamdlg.h"
#include "libstate.h"
#include "picturefile.h"
#include "strings.h"
#include "userio.h"

namespace brakel {

namespace {
// Labels and value texts of brightness, contrast, hue, saturation, sharpness and filter.
const UINT kLabels[6] = {3160, 3161, 3162, 3163, 3164, 3168};
// Index i links kLabels, kValues, ChipControl and the values array in ShowValues; all four must
// keep the same order.
const UINT kValues[6] = {3006, 3007, 3008, 3009, 3010, 3011};
// Of these only hue and saturation exist on a board with the decoder chip.
bool ChipControl(int i)
{
    return i == 2 || i == 3;
}
}  // namespace

CInputParamDialog::CInputParamDialog(InputPictureSettings *record, int input)
    : CBaseDlg(IDD), caller_(record), work_(*record), input_(input),
      chip_(Lib().pictureControl), ghostReducer_(Lib().ghostReducer)
{}

INT_PTR CInputParamDialog::Run(HWND parent)
{
    HINSTANCE module = LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
    return ShowModal(module, parent, 0);
}

void CInputParamDialog::OnInitDialog()
{
    // Copied again here, so the dialog starts from what the caller's record holds when it opens,
    // not when the object was built.
    work_ = *caller_;
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(3043));
    SendDlgItemMessageA(hwnd, 3145, BM_SETIMAGE, IMAGE_ICON, (LPARAM)icon);
    if (chip_) {
        for (int i = 0; i < 6; ++i)
            if (!ChipControl(i)) EnableItem(hwnd, kLabels[i], false);
        if (input_ == 1) EnableItem(hwnd, IDC_PROC_YC, false);
    } else {
        for (UINT id = IDC_PROC_NONE; id <= IDC_PROC_NR_HIGH; ++id) EnableItem(hwnd, id, false);
    }
    // Ghost reduction needs a board that has it and one of the two tuner inputs, 2 or 3.
    EnableItem(hwnd, 4075, ghostReducer_ && input_ != 0 && input_ != 1);
    ShowValues();
}

void CInputParamDialog::ShowValues()
{
    const int values[6] = {work_.brightness, work_.contrast,  work_.hue,
                           work_.saturation, work_.sharpness, work_.filter};
    for (int i = 0; i < 6; ++i) {
        if (chip_ && !ChipControl(i))
            SetDlgItemTextA(hwnd, kValues[i], "");
        else
            SetItemNumber(hwnd, kValues[i], values[i]);
    }
    // A radio click is not stored in work_ before Ok, so this replaces a click not yet confirmed
    // with what work_ holds.
    CheckRadioIndex(hwnd, IDC_PROC_NONE, IDC_PROC_NR_HIGH,
                    ProcessingIndexOf(work_.fYcNr, work_.w003c, work_.w003d));
    ghostCheck_ = work_.fGR != 0;
    CheckDlgButton(hwnd, 4075, ghostCheck_ ? BST_CHECKED : BST_UNCHECKED);
}

void CInputParamDialog::LoadFile()
{
    std::string path;
    if (!ChooseParamFile(hwnd, false, folder_, &path)) return;
    if (!ParamFileUsable(path)) {
        ShowUserMessage(hwnd, LoadLibString(32850), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!ParamFileSuitsBoard(path, chip_)) {
        ShowUserMessage(hwnd, LoadLibString(32928), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The volume is put back after the read, so a parameter file cannot change it.
    int32_t volume = work_.volume;
    ReadInputPictureKeys(input_, &work_, path.c_str());
    work_.volume = volume;
    folder_ = FolderOfPath(path);
    ShowValues();
}

void CInputParamDialog::TakeApplicationValues()
{
    int32_t volume = work_.volume;
    // A null path in place of a file name selects the application's values.
    ReadInputPictureKeys(input_, &work_, nullptr);
    work_.volume = volume;
    ShowValues();
}

void CInputParamDialog::Ok()
{
    ApplyProcessingIndex(CheckedRadioIndex(hwnd, IDC_PROC_NONE, IDC_PROC_NR_HIGH), &work_.fYcNr,
                         &work_.w003c, &work_.w003d);
    work_.fGR = ghostCheck_ ? 1 : 0;
    // Takes the caller's volume as it is now, so a change made while the dialog was open survives
    // the copy of the whole record.
    int32_t volume = caller_->volume;
    *caller_ = work_;
    caller_->volume = volume;
    EndDialog(hwnd, IDOK);
}

void CInputParamDialog::OnCommand(UINT id, UINT)
{
    switch (id) {
    case 3145: LoadFile(); break;
    case 4000: TakeApplicationValues(); break;
    // Ok reads ghostCheck_ and not the button, so each click has to be recorded here.
    case 4075: ghostCheck_ = IsDlgButtonChecked(hwnd, 4075) == BST_CHECKED; break;
    case IDOK: Ok(); break;
    case IDCANCEL: EndDialog(hwnd, IDCANCEL); break;
    default: break;
    }
}

}  // namespace brakel
