// The tuner settings sheet: the TV and CATV channel pages and the overlay's channel display.
#pragma once
#include "BaseDialog.h"
#include "channelpage.h"
#include <memory>
#include <string>

namespace brakel {

class CTunerDispOptionPage : public CBasePropPage {
public:
    // compact: template 3051 (the station modes hidden), else 105.
    CTunerDispOptionPage(int client, bool compact);
    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT controlId, NMHDR *header) override;

    // The address used when none is stored.
    static const char kDefaultGuideSite[];

private:
    void EnableSizeRadios();
    void Apply();
    int client_;
    std::string guideSite_;
};

class QPvTunerSheet : public CBasePropSheet {
public:
    // selector: -1 display options only; 0, 1 and others the channel pages and the display
    // options, 1 showing CATV first; -2, -3 the channel pages only (TV, CATV first). Cards of
    // the second series get the display options alone.
    QPvTunerSheet(int selector, bool compact, HWND parent, int client);
    ~QPvTunerSheet() override;
    // IDOK or IDCANCEL; a sheet without pages says so and answers IDCANCEL.
    int RunSheet();
    void OnInitDialog() override;

private:
    static LRESULT CALLBACK SheetProc(HWND w, UINT m, WPARAM wp, LPARAM lp);
    void PlaceAtStoredPosition();
    std::string caption_;
    std::unique_ptr<CTunerChannelPage> tv_, catv_;
    std::unique_ptr<CTunerDispOptionPage> display_;
    std::string tabTitles_[3];
    int titled_ = 0;
    HWND parentWindow_;
    WNDPROC oldProc_ = nullptr;
};

}  // namespace brakel
