#include "MpegSplitter.h"

#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <new>

#include "MpegFormats.h"
#include "MpegGuids.h"
#include "MpegPosition.h"
#include "PirelGuids.h"

using namespace dvk;

namespace {

constexpr LONG kReadSize = 0x8000;
constexpr LONG kReadCount = 16;

// The engine's stream reader over the upstream IAsyncReader: one SyncRead per block.
class CAsyncStreamReader : public IStreamReader {
 public:
  explicit CAsyncStreamReader(IAsyncReader* r) : reader_(r) { reader_->AddRef(); }
  ~CAsyncStreamReader() override { reader_->Release(); }
  int64_t Length() const override {
    LONGLONG total = 0, avail = 0;
    reader_->Length(&total, &avail);
    return avail < total ? avail : total;
  }
  int Read(int64_t offset, uint8_t* buffer, uint32_t length) override {
    return reader_->SyncRead(offset, LONG(length), buffer) == S_OK ? kOk : kEndOfData;
  }

 private:
  IAsyncReader* reader_;
};

}  // namespace

CMpegStreamList::CMpegStreamList(CMpegSplitterFilter* filter) : filter_(filter) {}

CMpegStreamList::~CMpegStreamList() { delete position_; }

HRESULT CMpegStreamList::Open(IAsyncReader* reader) {
  try {
    scan_.reset(new CMpegPsScan(std::unique_ptr<IStreamReader>(new CAsyncStreamReader(reader))));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  int r = scan_->ParseStream(0);
  type_ = scan_->type;
  if (r != kOk) return SplitterResult(r, type_ == DVK_MPEG_UNKNOWN);
  HRESULT hr = MakePins();
  if (FAILED(hr)) return hr;
  try {
    parser_.reset(new CMpegParser(type_, &CMpegStreamList::OnOutput, this));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  bool audio = false, video = false;
  for (int i = 0; i < outputCount_; ++i) (outputs_[i].cls == 0xE0 ? video : audio) = true;
  parser_->SetOutputs(audio, video, chosenSub_);
  return S_OK;
}

HRESULT CMpegStreamList::MakePins() {
  const DVK_AUDIO_INFO& a = scan_->audio;
  const DVK_VIDEO_INFO& v = scan_->video;
  bool es = type_ != DVK_MPEG_PROGRAM && type_ != DVK_MPEG_VIDEOCD;
  if (a.format >= 0 && (!es || type_ != DVK_MPEG_VIDEO_ES)) {
    CMediaType mt;
    const wchar_t* name = nullptr;
    if (!MakeAudioType(a, &mt, &name)) return E_OUTOFMEMORY;
    CSplitterOutputPin* pin = nullptr;
    HRESULT hr = filter_->CreateOutputPin(name, mt, &pin);
    if (FAILED(hr)) return hr;
    outputs_[outputCount_++] = Output{uint8_t(a.format == 0 ? 0xC0 : 0xBD), pin};
    if (a.format != 0) chosenSub_ = a.substream_id;
    const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    if (es && w->nAvgBytesPerSec) esStart_ = 4096LL * 90000 / w->nAvgBytesPerSec;
  }
  if (v.version != 0 && (!es || type_ == DVK_MPEG_VIDEO_ES)) {
    CMediaType mt;
    if (!MakeVideoType(v, scan_->sequenceHeader, &mt)) return E_OUTOFMEMORY;
    CSplitterOutputPin* pin = nullptr;
    HRESULT hr = filter_->CreateOutputPin(L"MPEG Video Payload", mt, &pin);
    if (FAILED(hr)) return hr;
    outputs_[outputCount_++] = Output{0xE0, pin};
    const std::vector<uint8_t>& s = scan_->sequenceHeader;
    // vbv_buffer_size_value (10 bits) x 16 kbit of buffering at the stream's bit rate.
    if (es && s.size() >= 12 && v.bit_rate > 0) {
      LONGLONG vbv = (s[10] & 0x1F) << 5 | s[11] >> 3;
      esStart_ = vbv * 16384 * 90000 / v.bit_rate;
    }
  }
  return outputCount_ ? S_OK : HRESULT(0x80040240);
}

HRESULT CMpegStreamList::GetReadSize(LONG* size, LONG* count) {
  *size = kReadSize;
  *count = kReadCount;
  return S_OK;
}

HRESULT CMpegStreamList::Start() {
  if (parser_) parser_->Reset();
  skip_ = restartSkip_ >= 0 ? restartSkip_ : LONG(scan_ ? scan_->headMargin : 0);
  restartSkip_ = -1;
  deliverResult_ = S_OK;
  if (type_ == DVK_MPEG_PROGRAM || type_ == DVK_MPEG_VIDEOCD) {
    ptsBase_ = pts_ = DVK_NO_TIME;
  } else {
    ptsBase_ = 0;
    pts_ = esStart_;
  }
  return S_OK;
}

void CMpegStreamList::OnOutput(void* self, DVK_OUTPUT* out) {
  static_cast<CMpegStreamList*>(self)->Deliver(*out);
}

void CMpegStreamList::Deliver(const DVK_OUTPUT& out) {
  if (deliverResult_ != S_OK) return;
  CSplitterOutputPin* pin = nullptr;
  for (int i = 0; i < outputCount_; ++i)
    if (outputs_[i].cls == out.stream_id) pin = outputs_[i].pin;
  if (!pin) return;
  LONGLONG pts = out.pts != DVK_NO_TIME ? out.pts : pts_;
  REFERENCE_TIME t = 0;
  bool timed = pts != DVK_NO_TIME;
  if (timed) {
    if (ptsBase_ == DVK_NO_TIME) ptsBase_ = pts - 30000;
    // Modulo 2^33 as a signed 33-bit number: a wrapped PTS stays continuous.
    LONGLONG d = (pts - ptsBase_) & ((1LL << 33) - 1);
    if (d >= (1LL << 32)) d -= 1LL << 33;
    t = d * 10000000 / 90000;
  }
  pts_ = DVK_NO_TIME;
  HRESULT hr = pin->Deliver(out.data, LONG(out.length), timed ? &t : nullptr);
  // An unconnected pin (S_FALSE) only drops its own stream.
  if (FAILED(hr)) deliverResult_ = hr;
}

HRESULT CMpegStreamList::Demux(BYTE* data, LONG length, LONG* consumed) {
  *consumed = length;
  LONG drop = skip_ < length ? skip_ : length;
  skip_ -= drop;
  if (length - drop > 0 && parser_) parser_->Demux(data + drop, size_t(length - drop), 0);
  return deliverResult_;
}

IMediaPosition* CMpegStreamList::GetPosition() {
  if (!scan_) return nullptr;
  if (!position_) position_ = new (std::nothrow) CMpegPosition(filter_, this);
  return position_;
}

HRESULT CMpegStreamList::Seek(LONGLONG t, LONGLONG* found, LONGLONG* restart) {
  MP_SEEK s;
  memset(&s, 0, sizeof s);
  s.time = t;
  int r = scan_->Seek(&s, DVK_SEEK_REFTIME, 0);
  if (r != kOk) return SplitterResult(r, false);
  *found = s.found_time;
  *restart = type_ == DVK_MPEG_VIDEOCD ? s.system_pos
             : type_ == DVK_MPEG_VIDEO_ES ? s.gop_pos
                                          : s.packet_pos;
  return S_OK;
}

CUnknown* CMpegSplitterFilter::Create(IUnknown* outer, HRESULT* hr) {
  return new (std::nothrow) CMpegSplitterFilter(outer, hr);
}

CMpegSplitterFilter::CMpegSplitterFilter(IUnknown* outer, HRESULT* hr)
    : CBaseSplitterFilter("MPEG Splitter Filter", outer, CLSID_QuorvexMpegSplitter, hr) {}

HRESULT CMpegSplitterFilter::CheckInputType(const CMediaType* mt) {
  if (mt->majortype != MEDIATYPE_Stream) return S_FALSE;
  const GUID* ok[] = {&GUID_NULL, &MEDIASUBTYPE_MPEG1System, &MEDIASUBTYPE_MPEG1VideoCD,
                      &MEDIASUBTYPE_MPEG1Video, &MEDIASUBTYPE_MPEG1Audio, &QV_MEDIASUBTYPE_MPEG2_VIDEO,
                      &QV_MEDIASUBTYPE_MPEG2_AUDIO, &QV_MEDIASUBTYPE_MPEG2_PROGRAM,
                      &QV_MEDIASUBTYPE_DOLBY_AC3, &QV_MEDIASUBTYPE_DVD_LPCM_AUDIO};
  for (const GUID* g : ok)
    if (mt->subtype == *g) return S_OK;
  return S_FALSE;
}

CStreamList* CMpegSplitterFilter::CreateStreamList() { return new (std::nothrow) CMpegStreamList(this); }

LONGLONG CMpegSplitterFilter::StopByte() {
  IAsyncReader* r = Input()->Reader();
  LONGLONG total = 0, avail = 0;
  if (r) r->Length(&total, &avail);
  return total;
}
