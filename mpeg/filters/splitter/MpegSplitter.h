// "Quorvex MPEG Splitter Filter": detects and describes an MPEG stream with the parser
// engine's splitter build, makes one output pin per elementary stream, cuts the pulled bytes
// into time-stamped payload samples in place, and seeks through its position object.
#pragma once
#include <memory>

#include "BaseSplitter.h"
#include "MpegParser.h"
#include "MpegPsScan.h"

class CMpegSplitterFilter;
class CMpegPosition;

class CMpegStreamList : public CStreamList {
 public:
  explicit CMpegStreamList(CMpegSplitterFilter* filter);
  ~CMpegStreamList() override;
  HRESULT Open(IAsyncReader* reader) override;
  HRESULT GetReadSize(LONG* size, LONG* count) override;
  HRESULT Start() override;
  HRESULT Demux(BYTE* data, LONG length, LONG* consumed) override;
  IMediaPosition* GetPosition() override;

  // Seeks the engine to t (100 ns): the found time and the restart byte.
  HRESULT Seek(LONGLONG t, LONGLONG* found, LONGLONG* restart);
  // The next Start drops this many bytes instead of the head margin (a seek remainder).
  void SetRestartSkip(LONG skip) { restartSkip_ = skip; }
  LONGLONG Duration() const { return scan_ ? scan_->duration : 0; }
  int Type() const { return type_; }

 private:
  struct Output {
    uint8_t cls;
    CSplitterOutputPin* pin;
  };
  static void OnOutput(void* self, DVK_OUTPUT* out);
  void Deliver(const DVK_OUTPUT& out);
  HRESULT MakePins();

  CMpegSplitterFilter* filter_;
  std::unique_ptr<dvk::CMpegPsScan> scan_;
  std::unique_ptr<dvk::CMpegParser> parser_;
  int type_ = -1;
  Output outputs_[2] = {};
  int outputCount_ = 0;
  int chosenSub_ = -1;
  LONGLONG esStart_ = 0;      // 90 kHz: the first sample time of an elementary stream
  LONGLONG pts_ = DVK_NO_TIME;
  LONGLONG ptsBase_ = DVK_NO_TIME;
  LONG skip_ = 0;
  LONG restartSkip_ = -1;
  HRESULT deliverResult_ = S_OK;
  CMpegPosition* position_ = nullptr;
};

class CMpegSplitterFilter : public CBaseSplitterFilter {
 public:
  static CUnknown* Create(IUnknown* outer, HRESULT* hr);
  CMpegSplitterFilter(IUnknown* outer, HRESULT* hr);
  HRESULT CheckInputType(const CMediaType* mt) override;
  CStreamList* CreateStreamList() override;
  CCritSec* Lock() { return &filterLock_; }
  // The stop byte of the pull range (the stream's length).
  LONGLONG StopByte();
};
