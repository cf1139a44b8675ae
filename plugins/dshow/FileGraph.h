// The file player's graph: the graph's own file rendering, then its video end reshaped for the
// Lumio chain (the maker's MPEG decoders and renderer), the Ivarel still-capture filter and the
// choice between a direct video renderer and an Overlay Mixer. One attempt, repeated once with
// an optional filter switched off when that filter fails.
#pragma once
#include "PlayerEngine.h"

// The Lumio decoders' configuration interface (video and audio each under their own IID).
struct ILumioDecoderConfig : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Get(int *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(int value) = 0;
};

extern const CLSID CLSID_LumioVideoDecoder;     // {0F97A596-6BF1-4162-8657-25255513EBAE}
extern const CLSID CLSID_LumioAudioDecoder;     // {8016CD92-AAAB-4482-9505-100831FE94E4}
extern const CLSID CLSID_LumioRenderer;         // {2E42FF7E-7EDD-4307-B501-CC2044FB1C54}
extern const CLSID CLSID_LumioConverter;        // {0EE38626-6CC5-4FB0-8C34-83B93AD0D0EC}
extern const IID IID_LumioVideoDecoderConfig;   // {E59897BD-7A42-442A-B781-E898375ADF09}
extern const IID IID_LumioAudioDecoderConfig;   // {EC15FC14-E4AE-41A4-8F12-22E6AE71171A}

class FileGraph : public PlayerGraphRecipe {
public:
    // The options of the next build ("DS" values; "UseLumio" and "UseIvSCap" by bit value 8).
    struct Options {
        int useLumio = 0, useIvSCap = 0, everyMode = 0, deinterlace = 0;
    };
    void SetOptions(const Options &o) { options_ = o; }
    const Options &GetOptions() const { return options_; }
    bool Build(IGraphBuilder *graph, const wchar_t *path, IBaseFilter **still) override;
    // What the last build did: the still pictures come from the still-capture filter, and an
    // Overlay Mixer stands before the video renderer.
    bool StillFromFilter() const { return stillFromFilter_; }

private:
    enum Outcome { kDone, kFailed, kRetryWithoutLumio, kRetryWithoutStill };
    Outcome Attempt(IGraphBuilder *graph, const wchar_t *path, bool lumio, bool still,
                    IBaseFilter **stillOut);
    void AddLumioDecoders(IGraphBuilder *graph);
    Options options_;
    bool stillFromFilter_ = false;
};
