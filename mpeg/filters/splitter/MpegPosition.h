// "MediaPosition": duration, current position and seeking of the splitter in seconds.
#pragma once
#include "CoreSplitter.h"

class CMpegSplitterFilter;
class CMpegStreamList;

// Where the pull of the splitter restarts: a seek names a byte, the pull reads from the
// 4096-byte boundary at or below it and drops the bytes before it; a pause from running moves
// the restart byte to where the pulled bytes end, counted from where the pull began.
class CResumePoint {
public:
    // A seek's restart byte.
    void SeekTo(LONGLONG byte)
    {
        resume_ = byte;
        pulledFrom_ = -1;
    }
    // The pull starts: the rounded byte it reads from, and the bytes it drops there.
    LONGLONG PullStart(LONG *skip)
    {
        LONGLONG rounded = resume_ & ~LONGLONG(4095);
        *skip = LONG(resume_ - rounded);
        pulledFrom_ = rounded;
        return rounded;
    }
    // The pull consumed this many bytes more; VideoCD restarts at a sector after its head.
    void Advance(LONGLONG bytes, bool videoCd, LONGLONG head)
    {
        if (pulledFrom_ >= 0) resume_ = pulledFrom_;
        pulledFrom_ = -1;
        resume_ += bytes;
        if (videoCd && resume_ > head) resume_ = head + (resume_ - head) / 2352 * 2352;
    }
    LONGLONG Byte() const { return resume_; }

private:
    LONGLONG resume_ = 0;
    LONGLONG pulledFrom_ = -1;  // where the running pull began; -1: counted from resume_
};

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
    CResumePoint resume_;   // where a start from stopped reads from
    LONGLONG past_ = -1;    // 100 ns from the resume byte's group to the seek's target; -1: none
};
