// The dialogs of a recording's output: the album that receives it, the name of a new album, and
// the drive with its free space.
#pragma once
#include "BaseDlg.h"
#include <windows.h>
#include <commctrl.h>
#include <cstdint>
#include <string>

namespace brakel {

class CAlbumDialog : public CBaseDlg {
public:
    enum { IDD = 3042 };
    // Works on the caller's album folder and name: the folder changes as soon as one is chosen,
    // the name on OK.
    CAlbumDialog(std::string *folder, std::string *name) : CBaseDlg(IDD), folder_(folder), name_(name) {}
    INT_PTR Run(HWND parent);
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;

private:
    void Fill();
    void ShowFolder();
    void ChooseFolder();
    void NewAlbum();
    std::string *folder_, *name_;
};

class CNewAlbumDialog : public CBaseDlg {
public:
    enum { IDD = 3025 };
    CNewAlbumDialog() : CBaseDlg(IDD) {}
    INT_PTR Run(HWND parent);
    void OnCommand(UINT id, UINT code) override;
    std::string name;
};

class CDriveInfoDialog : public CBaseDlg {
public:
    enum { IDD = 110 };
    explicit CDriveInfoDialog(const std::string &preselected) : CBaseDlg(IDD), root(preselected) {}
    INT_PTR Run(HWND parent);
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    void OnDestroy() override;
    std::string root;  // in: the drive to preselect; out: the chosen drive ("" for none)

    // The free-space text: bytes with " [ BYTE ]", or megabytes (rounded) with " [ MB ]" when the
    // count needs more than 32 bits, digits grouped by ","; false for a buffer under 5.
    static bool FreeSpaceText(uint64_t freeBytes, char *buffer, int size);

private:
    void Fill();
    HIMAGELIST images_ = nullptr;
    std::string roots_;  // the drive strings, NUL between them
};

}  // namespace brakel
