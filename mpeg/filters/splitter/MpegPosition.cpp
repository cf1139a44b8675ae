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
    if (list_->Duration() <= 0) {
        // No duration, no seeking: only the start is there to go back to.
        current_ = 0;
        resume_.SeekTo(list_->IsVideoCd() ? list_->HeadMargin() : 0);
        past_ = -1;
        return SeekPull();
    }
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
    resume_.SeekTo(restart);
    past_ = t - found;
    return SeekPull();
}

// Pull from the 4096-byte boundary at or below the resume byte, dropping the bytes before it.
HRESULT CMpegPosition::SeekPull()
{
    LONG skip = 0;
    LONGLONG rounded = resume_.PullStart(&skip);
    list_->SetRestartSkip(skip);
    list_->SetRestartTarget(past_);
    return filter_->SetPullRange(rounded, filter_->StopByte());
}

void CMpegPosition::Advance(LONGLONG bytes)
{
    CAutoLock hold(filter_->Lock());
    double rate = list_->BitRate();
    if (rate > 0) current_ += LONGLONG(double(bytes) * 8 * 10000000 / rate);
    if (current_ > list_->Duration()) current_ = list_->Duration();
    // VideoCD data is walked sector by sector from a sector's start.
    resume_.Advance(bytes, list_->IsVideoCd(), list_->HeadMargin());
    past_ = -1;  // resumed where the bytes ended, not at a group
}

void CMpegPosition::ApplyResume()
{
    CAutoLock hold(filter_->Lock());
    if (resume_.Byte() > 0) SeekPull();
}
