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

    void Advance(LONGLONG bytes) override;
    // No pull range is set before a seek or a pause from running.
    void ApplyResume() override;

private:
    HRESULT SeekPull();

    CMpegSplitterFilter *filter_;
    CMpegStreamList *list_;
    LONGLONG resume_ = 0;   // byte a start from stopped reads from
    LONGLONG past_ = -1;    // 100 ns from the resume byte's group to the seek's target; -1: none
};
