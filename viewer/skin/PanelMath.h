// Arithmetic of the panel and the video window, kept free of Windows calls: slider geometry,
// mixer steps, video-window sizing, the picture rectangle with overscan, the hover button's
// auto-repeat timing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skin {

// MulDiv: a * b / c rounded half away from zero, -1 when c is 0 or the result overflows.
int32_t MulDiv32(int32_t a, int32_t b, int32_t c);

struct IntRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Slider: value from a track x (clamped to the track; min for a zero-width track or min = max)
// and the thumb rectangle for a value.
struct SliderGeometry {
    int32_t width = 0, height = 0, thumbWidth = 0, thumbHeight = 0;
    IntRect track;
    void Layout(int32_t w, int32_t h, int32_t thumbW, int32_t thumbH, bool haveThumb,
                int sliderType);
};
int32_t SliderValueFromX(const SliderGeometry &g, int32_t x, int32_t minimum, int32_t maximum,
                         int32_t limit);
IntRect SliderThumbRect(const SliderGeometry &g, int32_t value, int32_t minimum, int32_t maximum);

// Mixer: the steps the viewer works in for a control of cSteps steps; 0 when the control is
// unusable (cSteps 0 or 1).
int32_t MixerWorkingSteps(uint32_t cSteps);
// One volume operation on a raw control value (0 up, 1 down, 2 read, 4 write `volume`):
// returns the new volume 0..1000 and the raw value to write back.
bool MixerVolumeStep(int op, int32_t steps, uint32_t maximum, uint32_t rawValue, int32_t volume,
                     int32_t *newVolume, uint32_t *newRaw);

// The mixer device for the Sound Mapper's playback name: the first whose product name contains
// it (both lower-cased); device 0 for an empty name or no match; -1 without devices.
int ChooseMixerDevice(const std::string &playbackName,
                      const std::vector<std::string> &productNames);

// Video-window size for a source size and picture ratio (fix aspect, use size ratio).
struct VideoSizing {
    bool fixAspect = true, useSizeRatio = true, fullScreen = false;
    int32_t ratioW = 4, ratioH = 3, percent = 100;
    int32_t clientW = 0, clientH = 0;  // current client size
    int32_t workW = 0, workH = 0;      // work area of the nearest monitor
};
void ComputeVideoWindowSize(const VideoSizing &s, int32_t srcW, int32_t srcH, int32_t *outW,
                            int32_t *outH);
// The picture inside a window rectangle less margins, centred at the ratio (compared by
// cross-multiplying in 64 bits).
IntRect ComputeVideoRect(const IntRect &window, const IntRect &margins, bool fixAspect,
                         int32_t ratioW, int32_t ratioH);
// Overscan margins in tenths of a percent, each clamped to 0..999, widen the rectangle.
IntRect AddOverscan(const IntRect &r, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t ClampOverscan(int32_t tenths);

// The rectangles of a colour-key region of 32-bit pixels 0x00RRGGBB (top byte ignored; the key
// is a COLORREF 0x00BBGGRR): one per run of non-key pixels in a row, full rows without any key
// pixel joined into one rectangle. Right and bottom are exclusive. Stops once more than `most`
// rectangles were found (the list then holds most + 1).
std::vector<IntRect> ColourRegionRects(const uint32_t *pixels, int32_t width, int32_t height,
                                       int32_t stridePixels, uint32_t keyColourRef,
                                       size_t most = SIZE_MAX);
// One rectangle per row from its first to its last pixel that differs from key, rows of equal
// spans joined: the coarse shape of a picture with too many runs.
std::vector<IntRect> ColourRegionSpans(const uint32_t *pixels, int32_t width, int32_t height,
                                       int32_t stride, uint32_t key);

// Time-shift position slider: recorded length T (lowered by 5100, not below 0), play position
// p, earliest buffered position s, the slider's position v and working maximum M. Returns the
// new working maximum; *limit gets T. In 64 bits; M = s and v = 0 divide by nothing.
int32_t TimeShiftSliderMaximum(int32_t T, int32_t p, int32_t s, int32_t v, int32_t M,
                               int32_t *limit);

// Auto-repeat of a held hover button: the first command at once, the next after 200 ms, then
// every 40 ms. Returns the delay until the repeat after `sent` commands (sent >= 1).
uint32_t HoverRepeatDelay(uint32_t sent);

}  // namespace skin
