// The dialogs of the channel pages: the progress of a channel scan and a channel's name and
// fine tuning.
#pragma once
#include "BaseDlg.h"
#include "channeltable.h"
#include "EncApi.h"

namespace brakel {

// Tuner band code of a table (1 TV, 2 CATV, 4 other) and of a record's band field.
int BandCodeOfTag(const char *tag);
int BandCodeOfRecordBand(int band);
// Tunes channel with the flags and stores the tuner's band word and fine tune in the record;
// the tuner's result (0 done).
int TuneRecord(int client, ChannelRecord *record, int flags);

// Modeless progress of a scan; Cancel sets a flag the scan reads.
class CScanProgressDialog : public CBaseDlg {
public:
    enum { IDD = 3000 };
    explicit CScanProgressDialog(UINT captionId = 3001) : CBaseDlg(IDD), captionId_(captionId) {}
    HWND Open(HWND owner, int lower, int upper);
    void Close();
    // Bar and "%d%" text of position p; the text is rewritten only when it changes.
    void SetPos(int p);
    // The cancel flag, cleared by reading it.
    bool TakeCancel();
    // The percentage shown for position p in lower..upper.
    static int Percent(int p, int lower, int upper);

    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;

private:
    UINT captionId_;
    int lower_ = 0, upper_ = 0;
    int shown_ = -1;
    bool cancel_ = false;
};

// "Detail Setting": the station name, and the fine tuning that reaches the card at once.
class CChannelDetailDialog : public CBaseDlg {
public:
    enum { IDD = 3034 };
    CChannelDetailDialog(ChannelRecord *record, int client)
        : CBaseDlg(IDD), record_(record), client_(client)
    {}
    INT_PTR Run(HWND parent);

    void OnInitDialog() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;

private:
    ChannelRecord *record_;
    int client_;
};

}  // namespace brakel
