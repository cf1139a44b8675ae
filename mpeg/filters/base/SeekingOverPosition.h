// IMediaSeeking in media time (100 ns) over an IMediaPosition (seconds): how the splitter's
// output pins answer a graph that seeks and asks durations through IMediaSeeking.
#pragma once
#include <control.h>
#include <strmif.h>

class CSeekingOverPosition : public IMediaSeeking {
public:
    // owner: the object whose references this interface counts on; position(): the object
    // that answers (may be null: not seekable); seeks(): whether SetPositions moves it (a
    // splitter seeks through one of its pins only).
    struct Source {
        virtual IMediaPosition *Position() = 0;  // no reference added
        virtual bool Seeks() = 0;
    };
    CSeekingOverPosition(IUnknown *owner, Source *source) : owner_(owner), source_(source) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        return owner_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD *caps) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD *caps) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID *format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID *format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID *format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID *format) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID *format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG *d) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG *s) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG *c) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG *target, const GUID *tf, LONGLONG source,
                                                const GUID *sf) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG *cur, DWORD cf, LONGLONG *stop,
                                           DWORD sf) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG *cur, LONGLONG *stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG *early, LONGLONG *late) override;
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double *rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG *preroll) override;

private:
    HRESULT Seconds(HRESULT (STDMETHODCALLTYPE IMediaPosition::*get)(REFTIME *), LONGLONG *out);
    IUnknown *owner_;
    Source *source_;
};
