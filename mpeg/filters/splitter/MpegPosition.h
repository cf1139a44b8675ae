// "MediaPosition": duration, current position and seeking of the splitter in seconds.
#pragma once
#include <control.h>

#include "ComBase.h"
#include "DispatchBase.h"

class CMpegSplitterFilter;
class CMpegStreamList;

class CMpegPosition : public CUnknown, public IMediaPosition {
public:
    CMpegPosition(CMpegSplitterFilter *filter, CMpegStreamList *list);
    DECLARE_IUNKNOWN
    DECLARE_IDISPATCH
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    // Its references count on the filter.
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME t) override;
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Rate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Rate(double *r) override;
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG *b) override;
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG *b) override;

    // The graph paused from running after the pull consumed bytes more: the position and the
    // byte a later start resumes from move on by them.
    void Advance(LONGLONG bytes);
    // Before a start from stopped: the pull range from the resume byte (none before a seek or
    // a pause from running).
    void ApplyResume();

private:
    HRESULT SeekPull();

    CMpegSplitterFilter *filter_;
    CMpegStreamList *list_;
    LONGLONG current_ = 0;  // 100 ns
    LONGLONG resume_ = 0;   // byte a start from stopped reads from
    LONGLONG past_ = -1;    // 100 ns from the resume byte's group to the seek's target; -1: none
    CDispatchTypeInfo dispatch_{IID_IMediaPosition};
};
