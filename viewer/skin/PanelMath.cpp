/*
 * Holds the panel's arithmetic apart from windows and devices: slider positions, mixer steps,
 * picture sizes, overscan, the shape of a picture without its key colour, and timing. The
 * functions keep no state and depend on their arguments alone. Products are widened to 64 bits
 * where they could overflow, and bad sizes give a plain fallback such as the minimum, the
 * unchanged rectangle or an empty list.
 */
#include "PanelMath.h"

#include <climits>

namespace skin {

int32_t MulDiv32(int32_t a, int32_t b, int32_t c)
{
    // As with the Win32 MulDiv, -1 stands for a zero divisor or a result that does not fit, so it
    // cannot be told from a true -1.
    if (c == 0) return -1;
    int64_t p = int64_t(a) * b;
    bool negative = (p < 0) != (c < 0);
    uint64_t up = p < 0 ? uint64_t(-p) : uint64_t(p),
             uc = c < 0 ? uint64_t(-int64_t(c)) : uint64_t(c);
    // Adding half the divisor to magnitudes rounds halves away from zero: -5 x 1 / 2 becomes (5 +
    // 1) / 2 = 3, then -3.
    uint64_t q = (up + uc / 2) / uc;
    if (q > uint64_t(INT32_MAX)) return -1;
    return negative ? -int32_t(q) : int32_t(q);
}

void SliderGeometry::Layout(int32_t w, int32_t h, int32_t thumbW, int32_t thumbH, bool haveThumb,
                            int sliderType)
{
    width = w;
    height = h;
    thumbWidth = haveThumb ? thumbW : 9;
    thumbHeight = haveThumb ? thumbH : h;
    // Type 2 has no thumb width, so its track reaches both window edges.
    if (sliderType == 2) thumbWidth = 0;
    // Half a thumb stays free at each end so that the thumb fits when centred there. Width 100
    // with the default thumb of 9 gives a track from 4 to 95.
    track.left = thumbWidth / 2;
    track.right = w - 1 - thumbWidth / 2;
    // A thin band around the middle: height 20 gives 8 to 11. The tests keep it inside a very low
    // window; height 2 gives 0 to 1.
    track.top = h / 2 < 2 ? 0 : h / 2 - 2;
    track.bottom = h - 1 < h / 2 + 1 ? h - 1 : h / 2 + 1;
}

int32_t SliderValueFromX(const SliderGeometry &g, int32_t x, int32_t minimum, int32_t maximum,
                         int32_t limit)
{
    int32_t span = g.track.right - g.track.left;
    if (span <= 0 || maximum <= minimum) return minimum;
    if (x < g.track.left) x = g.track.left;
    if (x > g.track.right) x = g.track.right;
    // On a track from 4 to 95 with range 0 to 1000, x = 50 gives 46 x 1000 / 91 = 505, rounded
    // down.
    int64_t v = minimum + (int64_t(maximum) - minimum) * (x - g.track.left) / span;
    if (v > limit) v = limit;
    // The minimum is applied after the limit and wins when the limit lies below it.
    return int32_t(v < minimum ? minimum : v);
}

IntRect SliderThumbRect(const SliderGeometry &g, int32_t value, int32_t minimum, int32_t maximum)
{
    IntRect r;
    int64_t offset = 0;
    if (maximum > minimum)
        offset = int64_t(g.track.right - g.track.left) * (int64_t(value) - minimum) /
                 (int64_t(maximum) - minimum);
    // The inverse of SliderValueFromX, again rounding down: 505 gives offset 45, a left edge of 45
    // and a centre at 49, one pixel short of the original 50.
    int64_t left = g.track.left + offset - g.thumbWidth / 2;
    r.left = left < 0 ? 0 : int32_t(left);
    r.top = (g.height - g.thumbHeight) / 2;
    if (r.top < 0) r.top = 0;
    r.right = r.left + g.thumbWidth - 1;
    if (r.right > g.width - 1) r.right = g.width - 1;
    // Edges are inclusive, so a thumb of width 0 would end before its start; it becomes a single
    // column.
    if (r.right < r.left) r.right = r.left;
    r.bottom = r.top + g.thumbHeight - 1;
    if (r.bottom > g.height - 1) r.bottom = g.height - 1;
    return r;
}

int32_t MixerWorkingSteps(uint32_t cSteps)
{
    // A result of 0 makes MixerVolumeStep refuse the change. Otherwise the intervals between steps
    // count, brought down to 100, 50 or 25: 65 steps are 64 intervals and give 50, while 16 give
    // 15.
    if (cSteps < 2) return 0;
    uint32_t s = cSteps - 1;
    if (s >= 100) return 100;
    if (s > 49) return 50;
    if (s > 24) return 25;
    return int32_t(s);
}

bool MixerVolumeStep(int op, int32_t steps, uint32_t maximum, uint32_t rawValue, int32_t volume,
                     int32_t *newVolume, uint32_t *newRaw)
{
    if (steps <= 0) return false;
    // The current level is first put on the step grid, so repeated steps land on the same
    // positions. With 50 steps, maximum 65535 and raw value 32768 the position is 25; op 0 makes
    // it 26, which gives volume 520 and raw value 34078.
    int64_t step;
    if (op == 4)
        step = (int64_t(volume) * steps + 500) / 1000;
    else if (maximum == 0)
        step = 0;
    else
        step = (int64_t(steps) * rawValue + maximum / 2) / maximum;
    if (op == 0)
        ++step;
    else if (op == 1)
        --step;
    // The ends hold: a step below 0 or beyond the last stays at the end and still returns true.
    if (step < 1) step = 0;
    if (step > steps) step = steps;
    *newVolume = int32_t((step * 1000 + steps / 2) / steps);
    *newRaw = uint32_t((step * maximum + steps / 2) / steps);
    return true;
}

int ChooseMixerDevice(const std::string &playbackName, const std::vector<std::string> &productNames)
{
    if (productNames.empty()) return -1;
    auto lower = [](std::string t) {
        for (char &c : t)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return t;
    };
    std::string want = lower(playbackName);
    if (want.empty()) return 0;
    // The name may be any part of a product name, ignoring ASCII case, and the first match wins.
    // No name or no match gives device 0; -1 is left for an empty list.
    for (size_t i = 0; i < productNames.size(); ++i)
        if (lower(productNames[i]).find(want) != std::string::npos) return int(i);
    return 0;
}

void ComputeVideoWindowSize(const VideoSizing &s, int32_t w0, int32_t h0, int32_t *outW,
                            int32_t *outH)
{
    int32_t w, h;
    int64_t rw = s.ratioW, rh = s.ratioH;
    bool fromClient = s.fullScreen || !s.useSizeRatio;
    if (s.fixAspect && rw > 0 && rh > 0) {
        if (fromClient) {
            w = s.clientW;
            h = s.clientH;
            // Inside a given client area the picture can only shrink: 800 by 500 at 4:3 becomes
            // 667 by 500. Cross products compare the ratios without division.
            if (rw * h < int64_t(w) * rh)
                w = MulDiv32(h, int32_t(rw), int32_t(rh));
            else if (rw * h > int64_t(w) * rh)
                h = MulDiv32(w, int32_t(rh), int32_t(rw));
        } else {
            w = w0;
            h = h0;
            // From the picture's own size the short side grows instead, so no pixels are lost: 720
            // by 480 at 4:3 becomes 720 by 540.
            if (rw * h0 < int64_t(w0) * rh)
                h = MulDiv32(w0, int32_t(rh), int32_t(rw));
            else if (rw * h0 > int64_t(w0) * rh)
                w = MulDiv32(h0, int32_t(rw), int32_t(rh));
            w = MulDiv32(w, s.percent, 100);
            h = MulDiv32(h, s.percent, 100);
            // Width is fitted first, then the height that results, and each step scales the other
            // side too. 1080 by 810 in a work area of 1024 by 768 becomes exactly 1024 by 768.
            if (s.workW > 0 && w > s.workW) {
                h = MulDiv32(h, s.workW, w);
                w = s.workW;
            }
            if (s.workH > 0 && h > s.workH) {
                w = MulDiv32(w, s.workH, h);
                h = s.workH;
            }
        }
    } else if (fromClient) {
        w = s.clientW;
        h = s.clientH;
    } else {
        // Without a fixed ratio the work area is not applied. A negative result, such as the -1 of
        // an overflow, is replaced by the original size below.
        w = MulDiv32(w0, s.percent, 100);
        h = MulDiv32(h0, s.percent, 100);
    }
    *outW = w < 0 ? w0 : w;
    *outH = h < 0 ? h0 : h;
}

IntRect ComputeVideoRect(const IntRect &window, const IntRect &m, bool fixAspect, int32_t rw,
                         int32_t rh)
{
    IntRect r;
    // The second rectangle holds four margin widths, not a position.
    r.left = window.left + m.left;
    r.top = window.top + m.top;
    r.right = window.right - m.right;
    r.bottom = window.bottom - m.bottom;
    int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    if (!fixAspect || rw <= 0 || rh <= 0 || w <= 0 || h <= 0) return r;
    if (int64_t(rw) * h > w * rh) {  // wider picture: bars above and below
        // A 16:9 picture in 800 by 600 gets height 450 and bars of 75 above and below.
        int64_t nh = int64_t(rh) * w / rw;
        r.top += int32_t((h - nh) / 2);
        r.bottom = r.top + int32_t(nh);
    } else if (int64_t(rw) * h < w * rh) {
        int64_t nw = int64_t(rw) * h / rh;
        r.left += int32_t((w - nw) / 2);
        r.right = r.left + int32_t(nw);
    }
    return r;
}

int32_t ClampOverscan(int32_t tenths)
{
    return tenths < 0 ? 0 : tenths > 999 ? 999 : tenths;
}

IntRect AddOverscan(const IntRect &r, int32_t l, int32_t t, int32_t rt, int32_t b)
{
    // The limit of 999 keeps the divisors below at 1 or more.
    l = ClampOverscan(l);
    t = ClampOverscan(t);
    rt = ClampOverscan(rt);
    b = ClampOverscan(b);
    int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    auto clamp32 = [](int64_t v) {
        return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    IntRect o;
    // The part is measured against the enlarged size: width 900 with 100 tenths of a percent moves
    // the left edge by 900 x 100 / 900 = 100, which is 10 percent of the resulting 1000.
    o.left = clamp32(r.left - w * l / (1000 - l));
    o.right = clamp32(r.right + w * rt / (1000 - rt));
    o.top = clamp32(r.top - h * t / (1000 - t));
    o.bottom = clamp32(r.bottom + h * b / (1000 - b));
    return o;
}

std::vector<IntRect> ColourRegionRects(const uint32_t *pixels, int32_t width, int32_t height,
                                       int32_t stride, uint32_t key, size_t most)
{
    std::vector<IntRect> rects;
    if (!pixels || width <= 0 || height <= 0 || stride < width) return rects;
    // A COLORREF has red in the low byte, a 32-bit bitmap pixel has blue there, so the two are
    // swapped: 0x0000FF is compared as 0xFF0000. The top byte is ignored.
    const uint32_t k = ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
    auto isKey = [&](int32_t x, int32_t y) {
        return (pixels[int64_t(y) * stride + x] & 0xFFFFFF) == k;
    };
    auto rowClear = [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x)
            if (isKey(x, y)) return false;
        return true;
    };
    for (int32_t y = 0; y < height;) {
        // Neighbouring rows without the key join into one rectangle, which keeps the list short
        // for mostly solid pictures.
        if (rowClear(y)) {
            int32_t end = y + 1;
            while (end < height && rowClear(end)) ++end;
            rects.push_back(IntRect{0, y, width, end});
            y = end;
            continue;
        }
        for (int32_t x = 0; x < width;) {
            if (isKey(x, y)) {
                ++x;
                continue;
            }
            // In a mixed row each run between key pixels becomes a rectangle one pixel high. The
            // early return leaves most + 1 entries and an unfinished shape, so the caller has to
            // compare the size.
            int32_t start = x;
            while (x < width && !isKey(x, y)) ++x;
            rects.push_back(IntRect{start, y, x, y + 1});
            if (rects.size() > most) return rects;  // the caller shapes it another way
        }
        ++y;
    }
    return rects;
}

std::vector<IntRect> ColourRegionSpans(const uint32_t *pixels, int32_t width, int32_t height,
                                       int32_t stride, uint32_t key)
{
    std::vector<IntRect> rects;
    if (!pixels || width <= 0 || height <= 0 || stride < width) return rects;
    const uint32_t k = ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t *row = pixels + int64_t(y) * stride;
        int32_t first = 0, last = width;
        while (first < width && (row[first] & 0xFFFFFF) == k) ++first;
        // A row made of the key alone adds nothing; past this test some pixel differs, so the scan
        // from the right needs no bound.
        if (first == width) continue;
        while ((row[last - 1] & 0xFFFFFF) == k) --last;
        // One rectangle a row from the first to the last visible pixel, extended down while both
        // ends stay the same. Key pixels between them are kept, the price for at most one entry a
        // row.
        if (!rects.empty() && rects.back().bottom == y && rects.back().left == first &&
            rects.back().right == last)
            rects.back().bottom = y + 1;
        else
            rects.push_back(IntRect{first, y, last, y + 1});
    }
    return rects;
}

int32_t TimeShiftSliderMaximum(int32_t T, int32_t p, int32_t s, int32_t v, int32_t M,
                               int32_t *limit)
{
    // The limit is T less 5100, not below 0: 65100 gives 60000 and 5000 gives 0. The maximum
    // starts as the larger of M and that limit.
    int64_t t = int64_t(T) - 5100;
    if (t < 0) t = 0;
    *limit = int32_t(t);
    int64_t m = M < t ? t : M;
    // Equal ends would divide by zero here, and a zero v would do so below.
    if (m != s) {
        int64_t shown = (int64_t(v) - s) * 1000 / (m - s),
                played = (int64_t(p) - s) * 1000 / (m - s);
        if (shown > played && v != 0) {
            int64_t grown = m * p / v;
            if (grown >= m && grown <= INT32_MAX) m = grown;
        }
    }
    return int32_t(m);
}

uint32_t HoverRepeatDelay(uint32_t sent)
{
    // Counts 0 and 1 both give the long wait; from 2 on the repeat runs at the short one.
    return sent <= 1 ? 200 : 40;
}

}  // namespace skin
