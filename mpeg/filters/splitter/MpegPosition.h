// "MediaPosition": duration, current position and seeking of the splitter in seconds.
#pragma once
#include "CoreSplitter.h"

class CMpegSplitterFilter;
class CMpegStreamList;

class CMpegPosition : public CSplitterPosition {
public:
    CMpegPosition(CMpegSplitterFilter *filter, CMpegStreamList *list);

    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME *t) override;
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME t) override;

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
    LONGLONG resume_ = 0;   // byte a start from stopped reads from
    LONGLONG past_ = -1;    // 100 ns from the resume byte's group to the seek's target; -1: none
};
