// A channel page of the tuner settings sheet: the channel table of one band with its list, the
// twelve preset boxes, the scan, the reception area through the channel-search component and the
// name and fine tuning of a channel.
#pragma once
#include "BaseDialog.h"
#include "channeldlgs.h"
#include "channeltable.h"
#include <string>

namespace brakel {

class CTunerChannelPage : public CBasePropPage {
public:
    enum { IDD = 103 };
    // Channels of this page beyond which a scan stops (preset slots hold one byte).
    static const int kScanLimit = 255;

    CTunerChannelPage(CChannelTable *table, int client);
    ~CTunerChannelPage() override;

    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT controlId, NMHDR *header) override;
    void OnApplyPage();
    void Scan();

    CChannelTable *Table() const { return table_; }

private:
    typedef int (*SetIniFileFn)(const char *);
    typedef int (*GetChannelFn)(const char *, const char *, unsigned char *);
    typedef int (*GetAllocChannelFn)(const unsigned char *, int, int *, char *);
    typedef int (*SelectWizardFn)(HWND, const char *, unsigned char *);
    template <typename Fn> Fn Tunvisk(const char *name) const
    {
        return tunvisk_ ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(tunvisk_, name)))
                        : nullptr;
    }

    HWND List() const { return GetDlgItem(hwnd, 3010); }
    HWND PresetBox(int k) const;  // k = 1..12
    void FillList();
    void SetRow(int item, const ChannelRecord &r, bool insert);
    void FillPresetBox(int k);
    void RefreshPresetsKeeping();
    void RefreshPresetsFromArea();
    void ApplyAreaNames();
    void EnablePresets(bool enable);
    int SelectedRecord() const;
    void SetLock(bool enabled);
    void ShowArea();
    void SelectLocation();
    void OnItemChanged(const NMLISTVIEW *n);
    void OnDoubleClick();

    CChannelTable *table_;
    int client_;
    int bandCode_;
    HMODULE tunvisk_ = nullptr;
    std::string iniPath_;
    unsigned char station_[424] = {0};
    std::string area_[3];  // Group, Prefecture, Receive as shown
    HIMAGELIST images_ = nullptr;
    int lockImage_ = 0;
    int restoreInput_ = -1;
    CScanProgressDialog progress_;
};

}  // namespace brakel
