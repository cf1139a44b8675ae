// The input picture settings of one schedule item, chosen from a parameter file or the
// application's values, with the decoder chip's processing and ghost reduction. The card is not
// touched; only the caller's record changes, on OK.
#pragma once
#include "BaseDlg.h"
#include "paramfile.h"
#include <string>

namespace brakel {

class CInputParamDialog : public CBaseDlg {
public:
    enum { IDD = 3045 };
    // input: 0 composite, 1 S-video, 2 tuner, 3 CATV tuner.
    CInputParamDialog(InputPictureSettings *record, int input);
    // IDOK or IDCANCEL.
    INT_PTR Run(HWND parent);

    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;

private:
    void ShowValues();
    void LoadFile();
    void TakeApplicationValues();
    void Ok();

    InputPictureSettings *caller_;
    InputPictureSettings work_;
    int input_;
    std::string folder_;
    bool chip_, ghostReducer_;
    bool ghostCheck_ = false;
};

}  // namespace brakel
