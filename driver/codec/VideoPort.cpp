// The bridge's video port as the overlay link drives it: set-up with its scalers, stop, and pause.
#include "OverlayLink.h"
#include "DriverLibraryApp.h"
#include "VorlCodec.h"
#include "VorlSession.h"

namespace zorbin {

namespace {
// Indexed by the prescale p of SetupVideoPort, clamped to 16, so the last entry serves all larger
// values.
const uint32_t kHorizontalFirst[17] = {0, 2, 2, 3, 3, 3, 3, 7, 3, 3, 3, 3, 3, 3, 3, 7, 2};
const uint32_t kHorizontalSecond[17] = {0x0000, 0x0202, 0x0000, 0x0606, 0x0202, 0x0808,
                                        0x0000, 0x1E1E, 0x1616, 0x2A2A, 0x1212, 0x1212,
                                        0x1212, 0x1212, 0x0000, 0xFFFF, 0x0000};
// Both vertical tables are indexed by cc, clamped to 23. Since cc can reach 63, the clamp keeps
// the reads inside the 24 entries.
const uint32_t kVerticalFirst[24] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3,
                                     3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4};
const uint32_t kVerticalSecond[24] = {
    0x00FF, 0x0102, 0x0300, 0x0106, 0x0502, 0x0708, 0x0F00, 0x011E, 0x031C, 0x152A, 0x2D12, 0x2D12,
    0x2D12, 0x2D12, 0x2D12, 0x2D12, 0x00F0, 0x00F0, 0x00F0, 0x00F0, 0x00F0, 0x00F0, 0x00F8, 0x00F0};
}  // namespace

int32_t COverlayLink::SetupVideoPort(const VideoPortParams &v)
{
    CRegisterWindow &b = codec_.Bridge();
    const Mode m = Snapshot();
    const bool pal = codec_.FrontEnd().Pal();
    bool mode2 = codec_.Session()->Mode() == 2;
    // A zero right or bottom edge selects the full picture: 720 by 480, or by 576 for PAL.
    int32_t S = m.source[2] ? int32_t(m.source[2] - m.source[0]) : 720;
    int32_t T = m.source[3] ? int32_t(m.source[3] - m.source[1]) : (pal ? 576 : 480);
    uint32_t h = uint32_t(ReadConfInt("HYO", int(v.firstLine)));
    // While detached only the control word is renewed; no surface address, scaler or interrupt is
    // touched.
    if (m.detached) {
        b.Write(0x10, m.control);
        b.Write(0x100, 0x00040004);
        CRegisterWindow::WaitMs(100);
        b.Write(0xFC, 0x00400040);
        return 1;
    }
    // A zero width becomes 1 because W is a divisor below; a zero H is caught at its own
    // divisions.
    uint32_t A = v.surfaceBus, P = v.pitch, W = v.width ? v.width : 1, H = v.height;
    b.Write(0xFC, 0x04400400);
    b.Write(0x04, A);
    // With T = 480, H = 240 takes one field at pitch P. H = 480 takes both, interleaved: the
    // second starts one line down and each steps 2 * P.
    bool oneField = T >= int32_t(2 * H);
    if (oneField) {
        b.Write(0x00, m.frameSizeMode == 3 ? A : A + P * H + 1);
        b.Write(0x0C, P);
    } else {
        b.Write(0x00, A + P);
        b.Write(0x0C, 2 * P);
    }
    b.Write(0x08, A + P * H);
    b.Write(0x10, m.control);
    uint32_t even = uint32_t(T) & ~1u;
    bool exact = oneField ? uint32_t(T) == 2 * H : uint32_t(T) == H;
    uint32_t lines = exact ? even / 2 : uint32_t(T) / 2 + 1;
    b.Write(0x14, uint32_t(S) | lines << 16);
    // The flipped case below needs the height of the whole surface after H has been halved to
    // field lines.
    uint32_t fullH = H;
    if (!oneField) H /= 2;

    // Horizontal: prescale by powers of two, then a 1024-based step.
    uint32_t c = uint32_t(S);
    // Halving until c / W is below 4 keeps the step within its 12 bits. S = 720, W = 100: c = 360,
    // p = 1, step = 360 * 1024 / 100 = 3686.
    if (uint32_t(S) > W)
        while (c / W >= 4) c /= 2;
    uint32_t p = uint32_t(S) / c - 1;
    uint32_t step = (c * 1024 / W) & 0xFFF;
    uint32_t prescale = p == 0 ? 0x20000 : 0;
    uint32_t idx = p < 16 ? p : 16;
    b.Write(0x68, (p | kHorizontalFirst[idx] << 9) << 18 | prescale | kHorizontalSecond[idx]);
    b.Write(0x6C, step << 12 | v.left);

    // Vertical: field lines N to H.
    uint32_t N = uint32_t(T) / 2, a, bb, cc, fraction, flag;
    if (N == H) {
        a = bb = uint32_t(ReadConfInt("YP", 64));
        cc = fraction = flag = 0;
        if (a) --h;
    } else if (H && N / H >= 2) {
        // N = 240, H = 60: cc = 3, fraction = -256 & 0x3FF = 768, a = bb = 48.
        cc = (N / H - 1) & 0x3F;
        fraction = uint32_t(-int32_t(H * 1024 / N)) & 0x3FF;
        a = bb = fraction >> 4;
        flag = 0x80000000;
    } else {
        cc = 0;
        // The mask drops the whole part. N = 240, H = 200: 1228 becomes 204, so bb = 12 and a =
        // 18.
        fraction = (N * 1024 / (H ? H : 1)) & 0x3FF;
        bb = fraction >> 4;
        a = bb * 3 / 2;
        flag = 0;
    }
    // Packed from the low end: a at bit 1, bb at bit 8, cc at bit 15, fraction at bit 21, flag in
    // bit 31.
    b.Write(0x60, flag | (a | (bb | (cc | fraction << 6) << 7) << 7) << 1);
    uint32_t vi = cc < 23 ? cc : 23;
    b.Write(0x64, kVerticalFirst[vi] << 16 | kVerticalSecond[vi]);

    b.Write(0x5C, (mode2 ? (h | 0x50000) : h) << 12);
    b.Write(0x70, codec_.FrontEnd().OverlayColour());
    b.Write(0x78, v.format);
    b.Write(0x50, mode2 ? 0x700 : 0x7000000);
    b.Write(0x54, pal ? 0 : (mode2 ? 0x400 : 0x4000000));
    bool flipped = !oneField && m.interlace == 1;
    // Replaces three values written above, so it has to come after them.
    if (flipped) {
        b.Write(0x00, A + P + m.bufferDistance);
        b.Write(0x08, A + P * fullH + m.bufferDistance);
        b.Write(0x50, 0x7C00000);
    }
    b.Write(0x100, 0x06640664);
    CRegisterWindow::WaitMs(100);
    codec_.EnableSource(1, 0x400);
    b.EnableInterrupt(0x400);
    CRegisterWindow::WaitMs(100);
    b.Write(0xFC, 0x00400040);
    // Set-up starts on event 0x400 and then moves to 0x100, enabling the new source before the old
    // one goes.
    if (flipped) {
        codec_.EnableSource(1, 0x100);
        b.EnableInterrupt(0x100);
        codec_.DisableSource(0x400);
        b.DisableInterrupt(0x400);
    }
    return 1;
}

int32_t COverlayLink::StopVideoPort()
{
    CRegisterWindow &b = codec_.Bridge();
    if (!Snapshot().detached) {
        // Set-up leaves either source running, depending on the flip, so both are looked for.
        for (uint32_t bit : {0x400u, 0x100u}) {
            if (b.Read(0xDC) & bit) {
                codec_.DisableSource(bit);
                b.DisableInterrupt(bit);
            }
        }
    }
    b.Write(0xFC, 0x04400000);
    return 1;
}

int32_t COverlayLink::PauseOverlay(uint32_t pause)
{
    CRegisterWindow &b = codec_.Bridge();
    const Mode m = Snapshot();
    if (m.detached) return 1;
    // The previous state is read from the control register, not from a stored flag.
    int32_t current = (b.Read(0x10) & 8) ? 1 : 0;
    if ((pause != 0) == (current != 0)) return current;
    if (pause) {
        b.Write(0x10, m.control | 8);
        b.Write(0x100, 0x00040004);
        // Drops an event left by an earlier frame, which would end the wait at once. On a timeout
        // the pause bit stays written.
        ResetEvent(frameEvent_);
        // One frame at most: 66 ms for NTSC, 80 ms for PAL.
        if (WaitForSingleObject(frameEvent_, DWORD(2000 / codec_.FrontEnd().FrameRate())) !=
            WAIT_OBJECT_0)
            return -1;
    } else {
        b.Write(0x10, m.control);
        b.Write(0x100, 0x00040004);
        CRegisterWindow::WaitMs(100);
        b.Write(0xFC, 0x00400040);
    }
    return current;
}

}  // namespace zorbin
