/*
 * Tunes channels for the channel pages and runs their two dialogs. The scan progress is modeless:
 * the scanning code opens it, moves it along and polls its cancel flag while pumping messages. The
 * detail dialog edits a caller's record in place; its slider acts on the tuner at once, while the
 * name is stored on OK. Both rely on the band code helpers or on state set before the window is
 * created.
 */
#include "channeldlgs.h"
#include "encoderlib.h"
#include "libstate.h"
#include "strings.h"
#include <commctrl.h>
#include <cstring>

namespace brakel {

int BandCodeOfTag(const char *tag)
{
    // Compares four bytes without looking for a NUL, so the tag must have four readable bytes, and
    // "TV" needs its two trailing spaces.
    if (memcmp(tag, "TV  ", 4) == 0) return 1;
    if (memcmp(tag, "CATV", 4) == 0) return 2;
    return 4;
}

int BandCodeOfRecordBand(int band)
{
    // The reverse of the mapping Scan uses when it fills a record's band.
    return band == 0 ? 1 : band == 1 ? 2 : 4;
}

int TuneRecord(int client, ChannelRecord *record, int flags)
{
    Tuner_Channel_Info info{};
    int r = EncCall(TUNER_SELECT_Channel, client, record->channel, flags, &info,
                    (const char *)nullptr);
    // A failed call leaves the record as it was.
    if (r == 0) {
        memcpy(record->descriptor, &info.band, sizeof record->descriptor);
        record->fineTune = (int32_t)info.words[6];  // record byte 36 = information byte 32
    }
    return r;
}

// ---- Scan progress ------------------------------------------------------------------------

HWND CScanProgressDialog::Open(HWND owner, int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
    // No real percentage is -1, so the first SetPos writes the text. These fields are set before
    // the window is created because OnInitDialog reads them.
    shown_ = -1;
    cancel_ = false;
    HINSTANCE module = LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
    HWND w = ShowModeless(module, owner, 0);
    if (w) ShowWindow(w, SW_SHOW);
    return w;
}

void CScanProgressDialog::Close()
{
    if (hwnd) DestroyWindow(hwnd);
}

void CScanProgressDialog::OnInitDialog()
{
    SetWindowTextW(hwnd, LoadLibStringW(captionId_).c_str());
    HWND bar = GetDlgItem(hwnd, 1003);
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(lower_ & 0xFFFF, upper_ & 0xFFFF));
    SendMessageA(bar, PBM_SETSTEP, 10, 0);
    SetPos(lower_);
}

int CScanProgressDialog::Percent(int p, int lower, int upper)
{
    // An empty range gives 0 and avoids a division by zero; otherwise position 3 of 0..12 gives
    // 25.
    if (upper <= lower) return 0;
    int percent = (p - lower) * 100 / (upper - lower);
    return percent == 100 ? 100 : percent % 100;
}

void CScanProgressDialog::SetPos(int p)
{
    if (!hwnd) return;
    SendDlgItemMessageA(hwnd, 1003, PBM_SETPOS, p, 0);
    int percent = Percent(p, lower_, upper_);
    if (percent == shown_) return;
    shown_ = percent;
    char text[16];
    wsprintfA(text, "%d%c", percent, '%');
    SetDlgItemTextA(hwnd, 1004, text);
}

bool CScanProgressDialog::TakeCancel()
{
    bool c = cancel_;
    // Cleared on reading, so one press of Cancel is reported once.
    cancel_ = false;
    return c;
}

void CScanProgressDialog::OnCommand(UINT id, UINT)
{
    if (id == IDCANCEL) cancel_ = true;  // Enter (IDOK) does nothing
}

// ---- Detail setting -----------------------------------------------------------------------

INT_PTR CChannelDetailDialog::Run(HWND parent)
{
    HINSTANCE module = LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
    return ShowModal(module, parent, 0);
}

void CChannelDetailDialog::OnInitDialog()
{
    SendDlgItemMessageA(hwnd, 3118, EM_LIMITTEXT, sizeof record_->name - 1, 0);
    // One byte longer than the field, so a name that fills the field still ends with a NUL.
    char name[sizeof record_->name + 1] = {0};
    memcpy(name, record_->name, sizeof record_->name);
    SetDlgItemTextA(hwnd, 3118, name);
    HWND slider = GetDlgItem(hwnd, 3011);
    SendMessageA(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 40));
    // The slider runs 0..40 with its middle at 20 for no correction, so a fine tune of -5 stands
    // at 15.
    SendMessageA(slider, TBM_SETPOS, TRUE, record_->fineTune + 20);
    uint32_t flags = 0;
    // The slider and its reset button are hidden when the board flags cannot be read or have bit
    // 0x4000 set.
    if (!ReadBoardFlags(client_, &flags) || (flags & 0x4000)) {
        for (int id : {3011, 3012}) {
            ShowWindow(GetDlgItem(hwnd, id), SW_HIDE);
            EnableWindow(GetDlgItem(hwnd, id), FALSE);
        }
    }
}

void CChannelDetailDialog::OnHScroll(HWND control, UINT, int position)
{
    if (GetDlgCtrlID(control) != 3011) return;
    int fine = position - 20;
    int band = BandCodeOfRecordBand(record_->band);
    // The new value is set before the channel is tuned again, and TuneRecord then puts the tuner's
    // value in the record. Cancel does not undo this.
    EncCall(TUNER_SET_ChannelParam, client_, band, record_->channel, &fine);
    TuneRecord(client_, record_, band | 0x40);
}

void CChannelDetailDialog::OnCommand(UINT id, UINT)
{
    switch (id) {
    case 3012: {
        int fine = 0;
        int band = BandCodeOfRecordBand(record_->band);
        EncCall(TUNER_SET_ChannelParam, client_, band, record_->channel, &fine);
        TuneRecord(client_, record_, band);
        SendDlgItemMessageA(hwnd, 3011, TBM_SETPOS, TRUE, 20);
        break;
    }
    case IDOK: {
        char name[sizeof record_->name] = {0};
        GetDlgItemTextA(hwnd, 3118, name, sizeof name);  // at most 127 bytes and the NUL
        // Clearing the whole field removes the tail of a longer old name.
        memset(record_->name, 0, sizeof record_->name);
        memcpy(record_->name, name, strlen(name));
        EndDialog(hwnd, IDOK);
        break;
    }
    case IDCANCEL: EndDialog(hwnd, IDCANCEL); break;
    default: break;
    }
}

}  // namespace brakel
