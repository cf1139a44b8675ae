#include "MpegPosition.h"

#include "MpegSplitter.h"

namespace {
const LONGLONG kLeadingPictures = 3;  // B pictures an open group may show before its first I
}  // namespace

CMpegPosition::CMpegPosition(CMpegSplitterFilter *filter, CMpegStreamList *list)
    : CSplitterPosition(filter), filter_(filter), list_(list)
{}

HRESULT STDMETHODCALLTYPE CMpegPosition::get_Duration(REFTIME *t)
{
    if (!t) return E_POINTER;
    CAutoLock hold(filter_->Lock());
    *t = double(list_->Duration()) * 1e-7;
    return S_OK;
}

// Every request seeks, the same time as the last one too: a client seeking back to where it
// started expects the data again.
HRESULT STDMETHODCALLTYPE CMpegPosition::put_CurrentPosition(REFTIME seconds)
{
    CAutoLock hold(filter_->Lock());
    LONGLONG t = LONGLONG(seconds * 10000000.0);
    if (t < 0 || t > list_->Duration()) return E_INVALIDARG;
    LONGLONG found = 0, restart = 0;
    HRESULT hr = list_->Seek(t, &found, &restart);
    if (FAILED(hr)) return hr;
    current_ = t;  // the picture shown is the target's, not the group's first
    // The first pictures of an open group need the previous group's: a target among them
    // restarts one group earlier.
    LONGLONG frame = list_->FrameDuration();
    if (found > 0 && frame > 0 && t - found < kLeadingPictures * frame) {
        LONGLONG earlier = 0, earlierRestart = 0;
        if (SUCCEEDED(list_->Seek(found - 1, &earlier, &earlierRestart)) && earlier < found) {
            found = earlier;
            restart = earlierRestart;
        }
    }
    resume_ = restart;
    past_ = t - found;
    return SeekPull();
}

// Pull from the 4096-byte boundary at or below the resume byte, dropping the bytes before it.
HRESULT CMpegPosition::SeekPull()
{
    LONGLONG rounded = resume_ & ~LONGLONG(4095);
    list_->SetRestartSkip(LONG(resume_ - rounded));
    list_->SetRestartTarget(past_);
    return filter_->SetPullRange(rounded, filter_->StopByte());
}

void CMpegPosition::Advance(LONGLONG bytes)
{
    CAutoLock hold(filter_->Lock());
    double rate = list_->BitRate();
    if (rate > 0) current_ += LONGLONG(double(bytes) * 8 * 10000000 / rate);
    if (current_ > list_->Duration()) current_ = list_->Duration();
    resume_ += bytes;
    past_ = -1;  // resumed where the bytes ended, not at a group
    // VideoCD data is walked sector by sector from a sector's start.
    LONGLONG head = list_->HeadMargin();
    if (list_->IsVideoCd() && resume_ > head) resume_ = head + (resume_ - head) / 2352 * 2352;
}

void CMpegPosition::ApplyResume()
{
    CAutoLock hold(filter_->Lock());
    if (resume_ > 0) SeekPull();
}
