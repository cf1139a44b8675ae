// MPEG-1 / MPEG-2 main profile video decoder: start-code framing of fed bytes, picture
// decoding into 4:2:0 frame buffers, display reordering.
#ifndef VIMBREL_CORE_H
#define VIMBREL_CORE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

namespace vimbrel {

struct Tables;

struct Frame {
    std::vector<uint8_t> mem;
    uint8_t *plane[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
    int width = 0, height = 0;  // picture size (the planes may be larger)
    int type = 0;               // 1 I, 2 P, 3 B
    bool progressive = true;
    bool topFirst = true;
    bool hasPts = false;
    int64_t pts = 0;
    bool shown = false;
};

// Picture ready for display; the callback returns false to stop.
using OutputFn = std::function<bool(const Frame &)>;

enum class Status { Ok, Refused, Error };

class Decoder {
public:
    explicit Decoder(OutputFn out);
    // Sequence header bytes (from the start code on, extensions may follow).
    bool Prime(const uint8_t *data, size_t bytes);
    Status Feed(const uint8_t *data, size_t bytes, bool hasPts, int64_t pts);
    Status Drain();  // decodes what is buffered, shows the held picture
    void Forget();   // drops buffered bytes and references
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    struct PtsMark {
        size_t offset;
        int64_t pts;
    };
    struct Bits;

    Status Units(bool final);
    bool Unit(const uint8_t *p, size_t bytes, size_t offset);
    bool SequenceHeader(const uint8_t *p, size_t bytes);
    bool Extension(const uint8_t *p, size_t bytes);
    bool PictureHeader(const uint8_t *p, size_t bytes, size_t offset);
    bool StartPicture();
    void FinishFrame();
    bool Slice(const uint8_t *p, size_t bytes, int row);
    bool Allocate();
    Frame *FreeFrame();
    bool Show(Frame *f);

    // Macroblock work.
    // One motion vector; with dmv, the dual-prime differential after each component.
    bool MotionVector(Bits &b, int r, int s, int *dmv = nullptr);
    // The opposite-parity vectors of a dual-prime macroblock from its vector and differential.
    void DualPrimeVectors(const int *dmv);
    void Predict(int mbx, int mby, int dir, bool average);
    void PredictMb(int mbx, int mby);
    void SetQuant(int scale);  // quantiser scale and the weights it multiplies
    bool Block(Bits &b, int index, bool intra, int16_t *blk);
    void PutBlocks(int mbx, int mby, int cbp, bool intra);

    OutputFn out_;
    const Tables *tables_;
    bool refused_ = false;

    // Buffered stream bytes; unitStart_ is the start code of the unit being collected.
    std::vector<uint8_t> in_;
    size_t inBytes_ = 0;
    size_t unitStart_ = SIZE_MAX;
    size_t scanPos_ = 0;
    std::vector<PtsMark> marks_;

    // Sequence.
    bool haveSequence_ = false;
    bool mpeg2_ = false;
    int width_ = 0, height_ = 0, mbWidth_ = 0, mbHeight_ = 0;
    int frameRateCode_ = 0;
    bool progressiveSequence_ = true;
    uint8_t intraQ_[64], nonIntraQ_[64];  // raster order
    bool brokenLink_ = false;

    // Picture.
    bool havePicture_ = false;     // header seen, slices may follow
    bool pictureStarted_ = false;  // first slice handled
    bool skipPicture_ = false;
    int type_ = 0;
    bool picHasPts_ = false;
    int64_t picPts_ = 0;
    int fCode_[2][2] = {{1, 1}, {1, 1}};
    bool fullPel_[2] = {false, false};
    int dcPrecision_ = 0, structure_ = 3;
    bool topFirst_ = true, framePredFrameDct_ = true, concealment_ = false;
    bool qScaleType_ = false, intraVlc_ = false, alternateScan_ = false;
    bool progressiveFrame_ = true;
    bool secondField_ = false;
    int lastFieldStructure_ = 0;  // structure of a decoded first field waiting for its pair
    int lastFieldType_ = 0;
    bool error_ = false;

    // Frames.
    std::unique_ptr<Frame> pool_[4];
    Frame *cur_ = nullptr;
    Frame *ref_[2] = {nullptr, nullptr};  // older, newer
    int64_t lastPts_ = 0;
    bool haveLastPts_ = false;

    // Macroblock state.
    int qScale_ = 1;
    // The quantiser scale times each weight (raster order); mulScale_ is the scale they were
    // made for, -1 when the matrices changed since.
    uint16_t mulIntra_[64], mulInter_[64];
    int mulScale_ = -1;
    int dcPred_[3] = {0, 0, 0};
    int pmv_[2][2][2];       // [r][s][t]
    int mv_[2][2][2];        // vectors of the current macroblock
    int fieldSelect_[2][2];  // [r][s]
    // Dual prime: the opposite-parity vectors (frame pictures: the top field's from the bottom
    // reference field, then the bottom field's from the top; field pictures: the first).
    int dualMv_[2][2];
    int mbFlags_ = 0, motionType_ = 0, lastFlags_ = 0, lastMotionType_ = 0;
    bool dctType_ = false;
    alignas(16) int16_t blocks_[6][64];
    bool dcOnly_[6] = {false, false, false, false, false, false};
};

}  // namespace vimbrel

#endif
