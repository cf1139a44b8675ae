// Native tests of the MPEG video decoder core against ffmpeg's decoder on streams made at
// test time by ffmpeg (MPEG-1, MPEG-2 progressive and interlaced frame pictures, open and
// closed GOPs), by rewriting ffmpeg streams into field pictures, and by writing dual-prime P
// pictures behind an intra picture of ffmpeg's.
#include "PackedWrite.h"
#include "Vimbrel.h"
#include "VimbrelTables.h"

#include <gtest/gtest.h>
#include "TestKit.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> yuv;     // planar 4:2:0, tightly packed
    std::vector<uint8_t> packed;  // YUY2 as written by the write call
    int64_t pts = 0;
    int type = 0;
    bool progressive = true;
};

struct Collector {
    VimbrelDecoder *dec = nullptr;
    std::vector<Picture> pictures;
    int refuseAfter = -1;  // refuse the picture with this index
    bool packed = false;
};

int32_t VIMBRELAPI OnPicture(void *user, const VimbrelPicture *p, const VimbrelPlanes *q)
{
    Collector *c = static_cast<Collector *>(user);
    if (c->refuseAfter >= 0 && int(c->pictures.size()) == c->refuseAfter) return -1;
    Picture pic;
    pic.width = p->width;
    pic.height = p->height;
    pic.pts = p->pts;
    pic.type = int(p->type);
    pic.progressive = p->progressive != 0;
    int cw = (p->width + 1) / 2, ch = (p->height + 1) / 2;
    for (int y = 0; y < p->height; ++y)
        pic.yuv.insert(pic.yuv.end(), p->luma + y * q->lumaStride,
                       p->luma + y * q->lumaStride + p->width);
    for (const uint8_t *plane : {p->cb, p->cr})
        for (int y = 0; y < ch; ++y)
            pic.yuv.insert(pic.yuv.end(), plane + y * q->chromaStride,
                           plane + y * q->chromaStride + cw);
    if (c->packed) {
        pic.packed.assign(size_t(p->width) * 2 * p->height, 0);
        VimbrelWrite w = PackedWrite(p, q, pic.packed.data(), p->width * 2);
        if (VimbrelWritePicture(c->dec, &w) != 1) return -1;
    }
    c->pictures.push_back(std::move(pic));
    return 0;
}

struct DecodeResult {
    std::vector<Picture> pictures;
    int errors = 0;
    int refusals = 0;
};

// Feeds the stream in pieces of the given size, then the flush pair.
DecodeResult DecodeBytes(const std::vector<uint8_t> &data, size_t piece, bool packed = false,
                         int refuseAt = -1)
{
    Collector c;
    c.packed = packed;
    c.refuseAfter = refuseAt;
    c.dec = CreateDecoderFor(&c, OnPicture);
    EXPECT_NE(nullptr, c.dec);
    DecodeResult r;
    if (!c.dec) return r;
    for (size_t pos = 0; pos < data.size(); pos += piece) {
        size_t n = std::min(piece, data.size() - pos);
        int32_t res = VimbrelDecode(c.dec, data.data() + pos, uint32_t(n), VIMBREL_NO_PTS);
        if (res < 0)
            ++r.errors;
        else if (res == 0)
            ++r.refusals;
    }
    int32_t res = VimbrelFlushBegin(c.dec);
    if (res < 0)
        ++r.errors;
    else if (res == 0)
        ++r.refusals;
    EXPECT_EQ(1, VimbrelFlushEnd(c.dec));
    VimbrelDestroy(c.dec);
    r.pictures = std::move(c.pictures);
    return r;
}

std::vector<std::vector<uint8_t>> FfmpegFrames(const std::string &path, int w, int h)
{
    std::string raw;
    raw = qvtest::RunHostCommand("ffmpeg -nostdin -v error -threads 1 -i '" + path +
                                 "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -")
              .out;
    size_t frame = size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2);
    std::vector<std::vector<uint8_t>> out;
    for (size_t pos = 0; pos + frame <= raw.size(); pos += frame)
        out.emplace_back(raw.begin() + long(pos), raw.begin() + long(pos + frame));
    return out;
}

double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double se = 0;
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    if (se == 0) return 99.0;
    return 10.0 * log10(255.0 * 255.0 * double(n) / se);
}

// Mean signed difference of a against b: the inverse DCTs' rounding differences cancel out,
// a prediction that rounds one step off does not.
double Bias(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double sum = 0;
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) sum += double(a[i]) - double(b[i]);
    return n ? sum / double(n) : 0;
}

// Lowest PSNR over the pictures both decoders gave, in display order, and the largest bias of
// a picture.
struct Match {
    size_t ours = 0, theirs = 0;
    double minPsnr = 99.0, meanPsnr = 0;
    double maxBias = 0;
};

Match CompareFile(const std::string &path, const DecodeResult &r)
{
    Match m;
    m.ours = r.pictures.size();
    if (r.pictures.empty()) return m;
    auto ref = FfmpegFrames(path, r.pictures[0].width, r.pictures[0].height);
    m.theirs = ref.size();
    size_t n = std::min(m.ours, m.theirs);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        double p = Psnr(r.pictures[i].yuv, ref[i]);
        m.minPsnr = std::min(m.minPsnr, p);
        m.maxBias = std::max(m.maxBias, fabs(Bias(r.pictures[i].yuv, ref[i])));
        sum += p;
    }
    m.meanPsnr = n ? sum / double(n) : 0;
    return m;
}

// Floors against ffmpeg: both decoders follow the standard's arithmetic, differing only in the
// inverse DCT's rounding (drift bounded by the GOP length). Measured lowest 58.5 dB (interlaced,
// bottom first, 15-picture GOPs), most pictures near 70 dB, and a picture's mean signed
// difference under 0.018. A prediction that rounds one step off (a half-sample or a bidirectional
// average) drifts down a group of pictures to 51-55 dB, and its pictures lean one way: a mean
// difference of 0.07 to 0.45. Each stream below has its own floor a little under its measured
// lowest picture; kPsnrFloor serves the streams of the other tests.
const double kPsnrFloor = 56.0;
const double kBiasCeiling = 0.03;

struct VideoCase {
    const char *name;
    const char *file;
    std::string make;
    double floor;  // dB: the stream's measured lowest picture, less 2.5 to 3 dB
};

const char *kSource = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi "
                      "-i mandelbrot=size=720x480:rate=30000/1001 -filter_complex "
                      "\"[0:v][1:v]blend=all_mode=average,noise=alls=12:allf=t";

TEST(Vimbrel, MatchesFfmpeg)
{
    const std::string d = qvtest::OutputDir();
    const std::string src = std::string(kSource) + "\" -t 2";
    const VideoCase cases[] = {
        {"MPEG-1 352x240", "m1.m1v",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x240:rate=30000/1001 -t 2 "
         "-c:v mpeg1video -b:v 1500k -g 15 -bf 2 m1.m1v",
         64.0},
        {"MPEG-2 progressive, closed GOPs", "p_closed.m2v",
         "ffmpeg -nostdin -v error -y " + src +
             " -c:v mpeg2video -b:v 8M -g 12 -bf 2 "
             "-flags +cgop -sc_threshold 1000000000 p_closed.m2v",
         59.0},
        {"MPEG-2 progressive, open GOPs, alternate scan", "p_open.m2v",
         "ffmpeg -nostdin -v error -y " + src +
             " -c:v mpeg2video -b:v 6M -g 9 -bf 2 "
             "-alternate_scan 1 -intra_vlc 1 -non_linear_quant 1 -qmax 28 p_open.m2v",
         59.0},
        {"MPEG-2 interlaced frame pictures, top first", "i_top.m2v",
         "ffmpeg -nostdin -v error -y " + src +
             " -c:v mpeg2video -b:v 8M -g 12 -bf 2 "
             "-flags +ilme+ildct -top 1 i_top.m2v",
         59.0},
        {"MPEG-2 interlaced frame pictures, bottom first", "i_bottom.m2v",
         "ffmpeg -nostdin -v error -y " + src +
             " -c:v mpeg2video -b:v 4M -g 15 -bf 3 "
             "-flags +ilme+ildct -top 0 i_bottom.m2v",
         kPsnrFloor},
        {"MPEG-2 intra only, 4:2:0 at 10 bits DC", "intra.m2v",
         "ffmpeg -nostdin -v error -y " + src +
             " -c:v mpeg2video -q:v 3 -g 1 "
             "-dc 10 intra.m2v",
         62.0},
    };
    for (const VideoCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, qvtest::RunHostCommand("cd '" + d + "' && " + c.make).status) << c.make;
        std::vector<uint8_t> data = qvtest::ReadFileBytes(d + "/" + c.file);
        ASSERT_GT(data.size(), 10000u);
        DecodeResult r = DecodeBytes(data, 4093);
        EXPECT_EQ(0, r.errors);
        Match m = CompareFile(d + "/" + c.file, r);
        EXPECT_EQ(m.theirs, m.ours);
        EXPECT_GT(m.ours, 50u);
        EXPECT_GE(m.minPsnr, c.floor) << "mean " << m.meanPsnr;
        EXPECT_LE(m.maxBias, kBiasCeiling);
        printf("%-50s %3zu pictures, PSNR min %.2f mean %.2f dB, bias at most %.5f\n", c.name,
               m.ours, m.minPsnr, m.meanPsnr, m.maxBias);
    }
}

// Field pictures: ffmpeg encodes the separated fields of an interlaced source as a half-height
// intra-only sequence at twice the rate; the headers are then rewritten so that each picture
// is one field of a full-height interlaced frame (the slice data of an intra field picture is
// the same as that of a half-height frame picture).
std::vector<uint8_t> ToFieldPictures(const std::vector<uint8_t> &in, bool topFirst)
{
    // Units from start code to start code.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < in.size(); ++i)
        if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) starts.push_back(i);
    starts.push_back(in.size());
    std::vector<uint8_t> out;
    int picture = -1;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        std::vector<uint8_t> u(in.begin() + long(starts[k]), in.begin() + long(starts[k + 1]));
        uint8_t *p = u.data();
        bool header = p[3] == 0xB3 || p[3] == 0xB8 || (p[3] == 0xB5 && (p[4] >> 4) != 8);
        // Sequence and group headers may not stand between the two fields of a frame.
        if (header && (picture & 1) == 0) continue;
        if (p[3] == 0xB3) {
            int h = (((p[5] & 15) << 8) | p[6]) * 2;
            p[5] = uint8_t((p[5] & 0xF0) | (h >> 8));
            p[6] = uint8_t(h);
            p[7] = uint8_t((p[7] & 0xF0) | 4);  // 30000/1001 frames
        } else if (p[3] == 0x00) {
            ++picture;
            int tr = ((p[4] << 2) | (p[5] >> 6)) >> 1;
            p[4] = uint8_t(tr >> 2);
            p[5] = uint8_t((p[5] & 0x3F) | ((tr & 3) << 6));
        } else if (p[3] == 0xB5 && (p[4] >> 4) == 1) {
            p[5] &= ~0x08;  // interlaced sequence
        } else if (p[3] == 0xB5 && (p[4] >> 4) == 8) {
            bool first = (picture & 1) == 0;
            int structure = first == topFirst ? 1 : 2;
            p[6] = uint8_t((p[6] & 0xFC) | structure);
            p[7] &= ~0xC0;  // top_field_first, frame_pred_frame_dct
            p[8] &= ~0x80;  // progressive_frame
        }
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

TEST(Vimbrel, FieldPicturesMatchFfmpeg)
{
    const std::string d = qvtest::OutputDir();
    for (bool top : {true, false}) {
        SCOPED_TRACE(top ? "top field first" : "bottom field first");
        std::string name = top ? "fields_top" : "fields_bottom";
        std::string cmd = "cd '" + d + "' && ffmpeg -nostdin -v error -y " + std::string(kSource) +
                          ",setfield=" + (top ? "tff" : "bff") +
                          ",separatefields\" -t 2 -c:v mpeg2video -q:v 4 -g 1 -intra_vlc 1 " +
                          name + "_half.m2v";
        ASSERT_EQ(0, qvtest::RunHostCommand(cmd).status) << cmd;
        std::vector<uint8_t> data =
            ToFieldPictures(qvtest::ReadFileBytes(d + "/" + name + "_half.m2v"), top);
        std::string path = d + "/" + name + ".m2v";
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        DecodeResult r = DecodeBytes(data, 1000);
        EXPECT_EQ(0, r.errors);
        ASSERT_FALSE(r.pictures.empty());
        EXPECT_EQ(480, r.pictures[0].height);
        EXPECT_FALSE(r.pictures[0].progressive);
        Match m = CompareFile(path, r);
        EXPECT_EQ(m.theirs, m.ours);
        EXPECT_EQ(60u, m.ours);
        EXPECT_GE(m.minPsnr, kPsnrFloor) << "mean " << m.meanPsnr;
        EXPECT_LE(m.maxBias, kBiasCeiling);
        printf("field pictures, %s first: %zu frames, PSNR min %.2f mean %.2f dB\n",
               top ? "top" : "bottom", m.ours, m.minPsnr, m.meanPsnr);
    }
}

// Predicted field pictures. ffmpeg makes no field pictures, so two half-height sequences are
// encoded with the same picture types, one of the top fields and one of the bottom fields, and
// woven into one stream of field pictures: every macroblock with motion vectors gets the field
// motion type and a field select of its own parity (each field predicts from the fields of its
// parity, as its half-height sequence did). The rewriter parses each macroblock with the
// decoder's code tables and copies its bits, inserting those.
struct BitIn {
    const uint8_t *p;
    size_t bits;
    size_t pos;
    uint32_t Peek(int n) const
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            size_t q = pos + size_t(i);
            v = (v << 1) | (q < bits ? (p[q >> 3] >> (7 - (q & 7))) & 1u : 0u);
        }
        return v;
    }
};

struct BitOut {
    std::vector<uint8_t> d;
    int used = 8;
    void Put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                d.push_back(0);
                used = 0;
            }
            d.back() |= uint8_t(((v >> i) & 1) << (7 - used));
            ++used;
        }
    }
};

struct Weaver {
    BitIn in;
    BitOut out;
    bool ok = true;
    uint32_t Copy(int n)
    {
        uint32_t v = in.Peek(n);
        in.pos += size_t(n);
        out.Put(v, n);
        return v;
    }
    int Vlc(const vimbrel::Vlc &v)
    {
        uint32_t w = in.Peek(32);
        const vimbrel::Vlc::Entry *e = &v.table[w >> (32 - v.primaryBits)];
        if (e->len < 0) e = &v.table[size_t(e->sym) + ((w << v.primaryBits) >> (32 + e->len))];
        if (e->sym == vimbrel::kVlcInvalid) {
            ok = false;
            return 0;
        }
        Copy(e->len);
        return e->sym;
    }
    void Coefficients(const vimbrel::DctVlc &t)
    {
        for (int guard = 0; guard < 65 && ok; ++guard) {
            uint32_t w = in.Peek(32);
            const int pb = vimbrel::DctVlc::kPrimaryBits;
            const vimbrel::DctVlc::Entry *e = &t.table[w >> (32 - pb)];
            if (e->run == vimbrel::kDctLink)
                e = &t.table[size_t(e->level) + ((w << pb) >> (32 - e->len))];
            if (e->run == vimbrel::kDctEnd) {
                Copy(e->len);
                return;
            }
            if (e->run == vimbrel::kDctInvalid)
                ok = false;
            else
                Copy(e->run == vimbrel::kDctEscape ? 24 : e->len);
        }
        ok = false;
    }
    // One slice of a picture of the given type; fCode[s][t]; parity 0 top, 1 bottom.
    void Slice(int type, const int (&fCode)[2][2], bool intraVlc, int parity)
    {
        const vimbrel::Tables &t = vimbrel::GetTables();
        Copy(32);
        Copy(5);
        while (Copy(1)) Copy(8);
        while (ok) {
            int inc;
            do inc = Vlc(t.mbAddr);
            while (ok && (inc == 34 || inc == 35));
            int flags = Vlc(t.mbType[type - 1]);
            bool intra = flags & vimbrel::kMbIntra;
            if (flags & (vimbrel::kMbForward | vimbrel::kMbBackward))
                out.Put(1, 2);  // field motion type: field
            if (flags & vimbrel::kMbQuant) Copy(5);
            for (int s = 0; s < 2; ++s) {
                if (!(flags & (s ? vimbrel::kMbBackward : vimbrel::kMbForward))) continue;
                out.Put(uint32_t(parity), 1);  // field select
                for (int c = 0; c < 2; ++c)
                    if (Vlc(t.motion) != 0) {
                        Copy(1);
                        if (fCode[s][c] > 1) Copy(fCode[s][c] - 1);
                    }
            }
            int cbp = intra ? 63 : (flags & vimbrel::kMbPattern) ? Vlc(t.cbp) : 0;
            for (int i = 0; i < 6 && ok; ++i) {
                if (!(cbp & (32 >> i))) continue;
                if (intra) {
                    Copy(Vlc(i < 4 ? t.dcLuma : t.dcChroma));
                    Coefficients(t.dct[intraVlc ? 1 : 0]);
                } else {
                    if (in.Peek(1)) Copy(2);
                    Coefficients(t.dct[0]);
                }
            }
            if (in.Peek(23) == 0 || in.pos >= in.bits) break;
        }
    }
};

struct Unit {
    std::vector<uint8_t> bytes;
};

// Units grouped by coded picture: the headers before it, then its own units.
struct CodedPicture {
    std::vector<std::vector<uint8_t>> headers, units;
};

std::vector<CodedPicture> Pictures(const std::vector<uint8_t> &s)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) at.push_back(i);
    at.push_back(s.size());
    std::vector<CodedPicture> pics(1);
    bool inPicture = false;
    for (size_t k = 0; k + 1 < at.size(); ++k) {
        std::vector<uint8_t> u(s.begin() + long(at[k]), s.begin() + long(at[k + 1]));
        uint8_t code = u[3];
        if (code == 0xB3 || code == 0xB8 || (code == 0xB5 && !inPicture)) {
            if (inPicture) {
                pics.emplace_back();
                inPicture = false;
            }
            pics.back().headers.push_back(u);
        } else if (code == 0x00) {
            if (inPicture) pics.emplace_back();
            inPicture = true;
            pics.back().units.push_back(u);
        } else if (code != 0xB7) {
            pics.back().units.push_back(u);
        }
    }
    if (!inPicture) pics.pop_back();
    return pics;
}

// One field picture from a picture of a half-height sequence.
std::vector<uint8_t> FieldPicture(const CodedPicture &pic, int parity, bool &ok)
{
    std::vector<uint8_t> out;
    int type = 0, fCode[2][2] = {{15, 15}, {15, 15}};
    bool intraVlc = false;
    for (std::vector<uint8_t> u : pic.units) {
        uint8_t *p = u.data();
        if (p[3] == 0x00) {
            type = (p[5] >> 3) & 7;
            int tr = (p[4] << 2) | (p[5] >> 6);
            (void)tr;
        } else if (p[3] == 0xB5 && (p[4] >> 4) == 8) {
            fCode[0][0] = p[4] & 15;
            fCode[0][1] = p[5] >> 4;
            fCode[1][0] = p[5] & 15;
            fCode[1][1] = p[6] >> 4;
            intraVlc = (p[7] >> 3) & 1;
            p[6] = uint8_t((p[6] & 0xFC) | (parity ? 2 : 1));
            p[7] &= ~0xC0;
            p[8] &= ~0x80;
        } else if (p[3] >= 0x01 && p[3] <= 0xAF) {
            Weaver w{BitIn{u.data(), u.size() * 8, 0}, BitOut{}};
            w.Slice(type, fCode, intraVlc, parity);
            ok = ok && w.ok;
            u = w.out.d;
        }
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

std::vector<uint8_t> WeaveFields(const std::vector<uint8_t> &top,
                                 const std::vector<uint8_t> &bottom, bool topFirst, bool &ok)
{
    std::vector<CodedPicture> t = Pictures(top), b = Pictures(bottom);
    std::vector<uint8_t> out;
    ok = !t.empty() && t.size() == b.size();
    for (size_t i = 0; ok && i < t.size(); ++i) {
        for (std::vector<uint8_t> h : t[i].headers) {
            uint8_t *p = h.data();
            if (p[3] == 0xB3) {
                int height = (((p[5] & 15) << 8) | p[6]) * 2;
                p[5] = uint8_t((p[5] & 0xF0) | (height >> 8));
                p[6] = uint8_t(height);
            } else if (p[3] == 0xB5 && (p[4] >> 4) == 1) {
                p[5] &= ~0x08;
            }
            out.insert(out.end(), h.begin(), h.end());
        }
        std::vector<uint8_t> f1 = FieldPicture(topFirst ? t[i] : b[i], topFirst ? 0 : 1, ok);
        std::vector<uint8_t> f2 = FieldPicture(topFirst ? b[i] : t[i], topFirst ? 1 : 0, ok);
        out.insert(out.end(), f1.begin(), f1.end());
        out.insert(out.end(), f2.begin(), f2.end());
    }
    return out;
}

TEST(Vimbrel, PredictedFieldPicturesMatchFfmpeg)
{
    const std::string d = qvtest::OutputDir();
    for (int field = 0; field < 2; ++field) {
        std::string cmd = "cd '" + d + "' && ffmpeg -nostdin -v error -y " + std::string(kSource) +
                          ",field=" + (field ? "bottom" : "top") +
                          "\" -t 2 -c:v mpeg2video -b:v 3M "
                          "-g 12 -bf 2 -sc_threshold 1000000000 half_" +
                          std::to_string(field) + ".m2v";
        ASSERT_EQ(0, qvtest::RunHostCommand(cmd).status) << cmd;
    }
    std::vector<uint8_t> top = qvtest::ReadFileBytes(d + "/half_0.m2v"),
                         bottom = qvtest::ReadFileBytes(d + "/half_1.m2v");
    for (bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst ? "top field first" : "bottom field first");
        bool ok = false;
        std::vector<uint8_t> data = WeaveFields(top, bottom, topFirst, ok);
        ASSERT_TRUE(ok);
        std::string path = d + (topFirst ? "/pfields_top.m2v" : "/pfields_bottom.m2v");
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        DecodeResult r = DecodeBytes(data, 1500);
        EXPECT_EQ(0, r.errors);
        ASSERT_FALSE(r.pictures.empty());
        EXPECT_EQ(480, r.pictures[0].height);
        int predicted = 0;
        for (const Picture &p : r.pictures) predicted += p.type != 1;
        EXPECT_GT(predicted, 40);
        Match m = CompareFile(path, r);
        EXPECT_EQ(m.theirs, m.ours);
        EXPECT_EQ(60u, m.ours);
        EXPECT_GE(m.minPsnr, kPsnrFloor) << "mean " << m.meanPsnr;
        EXPECT_LE(m.maxBias, kBiasCeiling);
        printf("predicted field pictures, %s first: %zu frames, PSNR min %.2f mean %.2f dB\n",
               topFirst ? "top" : "bottom", m.ours, m.minPsnr, m.meanPsnr);
    }
}

// Dual-prime prediction. ffmpeg's encoder makes none, so P pictures of it are written here
// behind an interlaced intra picture of ffmpeg's: every macroblock dual prime with no residual
// (prediction only), its vector a random walk and its differential random; frame pictures with
// top and with bottom field first, then field pairs in both orders (the second field predicts
// the other parity from the first). Compared with ffmpeg's decode of the same stream.
struct DualPrimeWriter {
    BitOut out;
    uint32_t seed = 12345;
    int Random(int n)  // 0 .. n - 1
    {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    }
    void Align()
    {
        out.used = 8;  // the rest of the last byte stays zero
    }
    void StartCode(uint8_t code) { out.Put(0x100u | code, 32); }
    // motion_code within -3..3 (f_code 1: no residual).
    void MotionCode(int code)
    {
        if (code == 0) return out.Put(1, 1);
        out.Put(1, abs(code) + 1);  // 01, 001, 0001
        out.Put(code < 0 ? 1 : 0, 1);
    }
    void Dmv(int d) { d == 0 ? out.Put(0, 1) : out.Put(d > 0 ? 2 : 3, 2); }
    // structure 3 frame, 1 top field, 2 bottom field.
    void Picture(int temporalRef, int structure, bool topFirst, int mbWidth, int mbRows)
    {
        StartCode(0x00);
        out.Put(uint32_t(temporalRef), 10);
        out.Put(2, 3);       // P
        out.Put(0xFFFF, 16);  // vbv_delay
        out.Put(0, 1);       // full_pel_forward_vector
        out.Put(7, 3);       // forward_f_code
        out.Put(0, 1);       // extra_bit_picture
        Align();
        StartCode(0xB5);
        out.Put(8, 4);
        out.Put(0x11FF, 16);  // f_code 1, 1, 15, 15
        out.Put(0, 2);        // intra_dc_precision
        out.Put(uint32_t(structure), 2);
        out.Put(structure == 3 && topFirst ? 1 : 0, 1);
        out.Put(0, 1);  // frame_pred_frame_dct
        out.Put(0, 7);  // concealment .. progressive_frame, composite_display
        out.Put(0, 1);
        Align();
        for (int row = 0; row < mbRows; ++row) {
            StartCode(uint8_t(row + 1));
            out.Put(1, 5);  // quantiser_scale_code
            out.Put(0, 1);  // extra_bit_slice
            int v[2] = {0, 0};  // the vector, also the prediction (reset by the slice)
            for (int mb = 0; mb < mbWidth; ++mb) {
                out.Put(1, 1);  // address increment 1
                out.Put(1, 3);  // MC, not coded
                out.Put(3, 2);  // dual prime
                // Every prediction stays inside the picture (ffmpeg leaves out any that does
                // not): at the edges the vectors and differentials point inwards.
                bool first[2] = {mb == 0, row == 0}, last[2] = {mb == mbWidth - 1,
                                                                  row == mbRows - 1};
                for (int c = 0; c < 2; ++c) {
                    int lo = first[c] ? 2 * c : -8, hi = last[c] ? -2 * c : 8;
                    int code = Random(7) - 3;
                    if (c == 0 && mb >= mbWidth - 3)
                        code = std::min(3, std::max(-3, -v[0]));  // to 0 or below by the end
                    if (v[c] + code > hi) code = std::max(-3, hi - v[c]);
                    if (v[c] + code < lo) code = std::min(3, lo - v[c]);
                    v[c] += code;
                    MotionCode(code);
                    int dmv = Random(3) - 1;
                    if ((first[c] && dmv < 0) || (last[c] && dmv > 0)) dmv = 0;
                    Dmv(dmv);
                }
            }
            Align();
        }
    }
};

TEST(Vimbrel, DualPrimeMatchesFfmpeg)
{
    const std::string d = qvtest::OutputDir();
    const int width = 352, height = 288;
    std::string cmd = "cd '" + d +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 "
                      "-vf noise=alls=20:allf=t -frames:v 1 -c:v mpeg2video -q:v 2 "
                      "-flags +ilme+ildct -top 1 -f mpeg2video dp_intra.m2v";
    ASSERT_EQ(0, qvtest::RunHostCommand(cmd).status) << cmd;
    std::vector<uint8_t> data = qvtest::ReadFileBytes(d + "/dp_intra.m2v");
    ASSERT_GT(data.size(), 1000u);
    // A sequence end code goes behind the P pictures.
    if (data[data.size() - 4] == 0 && data[data.size() - 3] == 0 && data[data.size() - 2] == 1 &&
        data.back() == 0xB7)
        data.resize(data.size() - 4);
    DualPrimeWriter w;
    const int mbWidth = width / 16, frameRows = height / 16;
    w.Picture(1, 3, true, mbWidth, frameRows);
    w.Picture(2, 3, false, mbWidth, frameRows);
    w.Picture(3, 1, false, mbWidth, frameRows / 2);
    w.Picture(3, 2, false, mbWidth, frameRows / 2);
    w.Picture(4, 2, false, mbWidth, frameRows / 2);
    w.Picture(4, 1, false, mbWidth, frameRows / 2);
    w.StartCode(0xB7);
    data.insert(data.end(), w.out.d.begin(), w.out.d.end());
    std::string path = d + "/dual_prime.m2v";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    DecodeResult r = DecodeBytes(data, 777);
    EXPECT_EQ(0, r.errors);
    ASSERT_EQ(5u, r.pictures.size());
    auto ref = FfmpegFrames(path, width, height);
    ASSERT_EQ(5u, ref.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        double p = Psnr(r.pictures[i].yuv, ref[i]);
        EXPECT_GE(p, kPsnrFloor) << "picture " << i;
        EXPECT_LE(fabs(Bias(r.pictures[i].yuv, ref[i])), kBiasCeiling) << "picture " << i;
        printf("dual prime, picture %zu: PSNR %.2f dB\n", i, p);
    }
    // The prediction moved the picture: a decoder that copied the reference would not match.
    EXPECT_LT(Psnr(ref[0], ref[4]), 30.0);
}

// A small stream shared by the interface tests: interlaced frame pictures with B pictures.
const std::vector<uint8_t> &SmallStream()
{
    static std::vector<uint8_t> data;
    if (data.empty()) {
        std::string path = qvtest::OutputDir() + "/small.m2v";
        std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 "
                          "-t 1 -c:v mpeg2video -b:v 2M -g 10 -bf 2 -flags +ilme+ildct '" +
                          path + "'";
        if (qvtest::RunHostCommand(cmd).status == 0) data = qvtest::ReadFileBytes(path);
    }
    return data;
}

// Truncated, overwritten and garbage streams: every call returns, damaged pictures are
// reported as errors, nothing is read or written outside the buffers (sanitizers).
TEST(Vimbrel, DamagedStreamsEndWithAnError)
{
    const std::vector<uint8_t> &data = SmallStream();
    ASSERT_GT(data.size(), 10000u);
    DecodeResult whole = DecodeBytes(data, 2048);
    EXPECT_EQ(0, whole.errors);
    ASSERT_EQ(25u, whole.pictures.size());
    for (size_t cut : {size_t(5), size_t(100), data.size() / 3, data.size() - 7}) {
        std::vector<uint8_t> part(data.begin(), data.begin() + long(cut));
        DecodeResult r = DecodeBytes(part, 1024);
        EXPECT_LE(r.pictures.size(), whole.pictures.size()) << cut;
        if (cut > data.size() / 2) {
            EXPECT_GT(r.errors, 0) << "a picture cut short is an error, cut " << cut;
        }
    }
    uint32_t seed = 99;
    for (int round = 0; round < 4; ++round) {
        std::vector<uint8_t> bad = data;
        for (size_t i = 200 + size_t(round) * 37; i < bad.size(); i += 997) {
            seed = seed * 1103515245u + 12345u;
            bad[i] = uint8_t(seed >> 16);
        }
        DecodeResult r = DecodeBytes(bad, 3000);
        EXPECT_GT(r.errors, 0) << "round " << round;
        EXPECT_LE(r.pictures.size(), whole.pictures.size() + 2);
    }
    std::vector<uint8_t> noise(200000);
    for (uint8_t &b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    DecodeResult r = DecodeBytes(noise, 5000);
    EXPECT_TRUE(r.pictures.empty());
    // A start code followed by more bytes than any picture holds, without another start code:
    // dropped with an error instead of being kept.
    std::vector<uint8_t> endless(9u << 20, 0x55);
    endless[0] = 0;
    endless[1] = 0;
    endless[2] = 1;
    endless[3] = 0x01;
    r = DecodeBytes(endless, 1 << 20);
    EXPECT_GT(r.errors, 0);
    // A sequence header announcing a quantiser matrix that the stream's end cuts short.
    std::vector<uint8_t> cut = {0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x02};
    cut.resize(cut.size() + 10, 0x11);
    r = DecodeBytes(cut, cut.size());
    EXPECT_GT(r.errors, 0);
    EXPECT_TRUE(r.pictures.empty());
}

// Time stamps of the pictures in coding order come out in display order; pieces without a
// time stamp continue from the last one by the frame period.
TEST(Vimbrel, TimeStampsFollowDisplayOrder)
{
    const std::vector<uint8_t> &data = SmallStream();
    ASSERT_FALSE(data.empty());
    // Split before every picture start code; display index from the temporal reference.
    std::vector<size_t> pics;
    for (size_t i = 0; i + 3 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
            (data[i + 3] == 0 || data[i + 3] == 0xB8 || data[i + 3] == 0xB3))
            pics.push_back(i);
    Collector c;
    c.dec = CreateDecoderFor(&c, OnPicture);
    ASSERT_NE(nullptr, c.dec);
    int gopBase = 0, gopCount = 0, fed = 0;
    size_t pos = 0;
    for (size_t k = 0; k < pics.size(); ++k) {
        size_t next = k + 1 < pics.size() ? pics[k + 1] : data.size();
        const uint8_t *p = &data[pics[k]];
        int64_t pts = VIMBREL_NO_PTS;
        if (p[3] == 0xB8) {
            gopBase += gopCount;
            gopCount = 0;
        } else if (p[3] == 0) {
            int tr = (p[4] << 2) | (p[5] >> 6);
            ++gopCount;
            // Every third picture goes without a time stamp.
            if (fed++ % 3 != 2) pts = 900000 + int64_t(gopBase + tr) * 3600;
        }
        ASSERT_EQ(1, VimbrelDecode(c.dec, data.data() + pos, uint32_t(next - pos), pts));
        pos = next;
    }
    ASSERT_EQ(1, VimbrelFlushBegin(c.dec));
    ASSERT_EQ(1, VimbrelFlushEnd(c.dec));
    VimbrelDestroy(c.dec);
    ASSERT_EQ(25u, c.pictures.size());
    for (size_t i = 0; i < c.pictures.size(); ++i)
        EXPECT_EQ(900000 + int64_t(i) * 3600, c.pictures[i].pts) << i;
}

// The packed writer: YUY2 sample order, the chroma line of the same field for interlaced
// pictures; UYVY by its FOURCC; requests that do not fit are refused.
TEST(Vimbrel, WritesPackedPictures)
{
    DecodeResult r = DecodeBytes(SmallStream(), 4096, true);
    ASSERT_EQ(25u, r.pictures.size());
    for (const Picture &p : {r.pictures[0], r.pictures[7]}) {
        ASSERT_EQ(size_t(p.width) * 2 * p.height, p.packed.size());
        EXPECT_FALSE(p.progressive);
        const uint8_t *Y = p.yuv.data();
        const uint8_t *U = Y + p.width * p.height;
        const uint8_t *V = U + (p.width / 2) * (p.height / 2);
        int bad = 0;
        for (int y = 0; y < p.height; ++y) {
            int cy = ((y >> 2) << 1) | (y & 1);
            for (int x = 0; x < p.width; x += 2) {
                const uint8_t *d = &p.packed[size_t(y) * p.width * 2 + size_t(x) * 2];
                bad += d[0] != Y[y * p.width + x] || d[2] != Y[y * p.width + x + 1] ||
                       d[1] != U[cy * (p.width / 2) + x / 2] ||
                       d[3] != V[cy * (p.width / 2) + x / 2];
            }
        }
        EXPECT_EQ(0, bad);
    }
}

struct UyvyProbe {
    VimbrelDecoder *dec = nullptr;
    int calls = 0;
    int results[5] = {};
    std::vector<uint8_t> yuy2, uyvy;
};

int32_t VIMBRELAPI ProbeWrite(void *user, const VimbrelPicture *p, const VimbrelPlanes *q)
{
    UyvyProbe *u = static_cast<UyvyProbe *>(user);
    if (u->calls++) return 0;
    int stride = p->width * 2 + 64;
    u->yuy2.assign(size_t(stride) * p->height, 0xEE);
    u->uyvy.assign(size_t(stride) * p->height, 0xEE);
    VimbrelWrite w = PackedWrite(p, q, u->yuy2.data(), stride);
    w.order = VIMBREL_FOURCC('Y', 'U', 'Y', '2');
    u->results[0] = VimbrelWritePicture(u->dec, &w);
    w.dest = u->uyvy.data();
    w.order = VIMBREL_FOURCC('U', 'Y', 'V', 'Y');
    u->results[1] = VimbrelWritePicture(u->dec, &w);
    VimbrelWrite big = w;
    big.width = p->width + 2;
    u->results[2] = VimbrelWritePicture(u->dec, &big);
    VimbrelWrite narrow = w;
    narrow.destStride = p->width;
    u->results[3] = VimbrelWritePicture(u->dec, &narrow);
    VimbrelWrite other = w;
    other.format = 3;
    u->results[4] = VimbrelWritePicture(u->dec, &other);
    return 0;
}

TEST(Vimbrel, WriteRequestsOrderAndLimits)
{
    UyvyProbe u;
    u.dec = CreateDecoderFor(&u, ProbeWrite);
    ASSERT_NE(nullptr, u.dec);
    const std::vector<uint8_t> &data = SmallStream();
    ASSERT_EQ(1, VimbrelDecode(u.dec, data.data(), uint32_t(data.size()), 0));
    ASSERT_EQ(1, VimbrelFlushBegin(u.dec));
    EXPECT_EQ(1, u.results[0]);
    EXPECT_EQ(1, u.results[1]);
    EXPECT_EQ(0, u.results[2]);
    EXPECT_EQ(0, u.results[3]);
    EXPECT_EQ(0, u.results[4]);
    int stride = 352 * 2 + 64;
    for (int y = 0; y < 288; ++y) {
        const uint8_t *a = &u.yuy2[size_t(y) * stride], *b = &u.uyvy[size_t(y) * stride];
        for (int x = 0; x < 352 * 2; x += 4)
            ASSERT_TRUE(a[x] == b[x + 1] && a[x + 1] == b[x] && a[x + 2] == b[x + 3] &&
                        a[x + 3] == b[x + 2]);
        EXPECT_EQ(0xEE, a[352 * 2]) << "nothing written past the width";
    }
    // Outside a callback there is no current picture.
    VimbrelWrite w;
    memset(&w, 0, sizeof w);
    w.format = 2;
    w.dest = u.yuy2.data();
    w.destStride = stride;
    w.width = 16;
    w.height = 16;
    EXPECT_EQ(0, VimbrelWritePicture(u.dec, &w));
    VimbrelFlushEnd(u.dec);
    VimbrelDestroy(u.dec);
}

TEST(Vimbrel, RefusedPictureFailsTheCallAndCreationChecksItsRecord)
{
    DecodeResult r = DecodeBytes(SmallStream(), 4096, false, 5);
    EXPECT_GT(r.refusals, 0);
    EXPECT_EQ(0, r.errors);
    VimbrelCreate rec;
    memset(&rec, 0, sizeof rec);
    EXPECT_EQ(nullptr, VimbrelCreateDecoder(&rec)) << "no callback";
    EXPECT_EQ(nullptr, VimbrelCreateDecoder(nullptr));
    Collector c;
    rec.user = &c;
    rec.callback = OnPicture;
    const uint8_t junk[12] = {0, 0, 1, 0xB3, 0, 0, 0, 0, 0, 0, 0, 0};
    rec.sequenceHeader = junk;
    rec.sequenceHeaderBytes = sizeof junk;
    EXPECT_EQ(nullptr, VimbrelCreateDecoder(&rec)) << "zero picture size";
    // The sequence header of the stream itself (with its extension) is taken.
    const std::vector<uint8_t> &data = SmallStream();
    rec.sequenceHeader = data.data();
    rec.sequenceHeaderBytes = 22;
    VimbrelDecoder *dec = VimbrelCreateDecoder(&rec);
    ASSERT_NE(nullptr, dec);
    VimbrelDestroy(dec);
}

}  // namespace
