// The ".pvs" skin description: the tag reader and the value forms. Portable (no Windows
// headers), so that the native build runs it under the sanitizers and the fuzzer.
//
// A tag runs from "<" to the next ">" and holds name="value" attributes. Skin files are outside
// input: a tag keeps at most kMaxSkinAttributes attributes (later ones are read and dropped), and
// an attribute whose name or value is longer than kMaxSkinText bytes is refused (it still counts,
// but with an empty name and value it matches nothing).
#pragma once

#include <cstdint>
#include <string>

namespace skin {

const int kMaxSkinAttributes = 128;
const size_t kMaxSkinText = 259;  // Paths are kept in buffers of 260.

// Byte source of the reader: Next() yields 0..255, or -1 at the end.
class SkinByteSource {
public:
    virtual ~SkinByteSource() = default;
    virtual int Next() = 0;
};

class SkinMemorySource : public SkinByteSource {
public:
    SkinMemorySource(const void *data, size_t size)
        : data_(static_cast<const unsigned char *>(data)), size_(size)
    {}
    int Next() override { return pos_ < size_ ? data_[pos_++] : -1; }

private:
    const unsigned char *data_;
    size_t size_;
    size_t pos_ = 0;
};

struct SkinTag {
    int count = 0;  // complete attributes kept
    std::string names[kMaxSkinAttributes];
    std::string values[kMaxSkinAttributes];
};

// The reader of the next tag is CSkin::ReadTag (SkinModel.h).

// Decimal number as strtol base 10 reads it; no number reads as 0; saturates at the int range.
int32_t ParseSkinNumber(const std::string &text);
// "#RRGGBB" (fewer than six characters: black; a pair that is not hexadecimal reads its
// hexadecimal prefix, so "#G0..." gives 0 for red) or a decimal COLORREF. Result 0x00BBGGRR.
uint32_t ParseSkinColour(const std::string &text);

// The ten page flags of the three panel groups M, R and P.
struct PanelFlags {
    int32_t m[10];
    int32_t r[10];
    int32_t p[10];
    void Fill(int32_t v)
    {
        for (int i = 0; i < 10; ++i) m[i] = r[i] = p[i] = v;
    }
};

// Sets the item's flags from a panel list ("M0,R1,P") and marks the used pages in `used`.
void ParsePanelList(const std::string &text, PanelFlags &item, PanelFlags &used);

// The attribute keywords a tag is interpreted by.
enum SkinKeyword {
    kKeyX,
    kKeyY,
    kKeyXs,
    kKeyYs,
    kKeyImage,
    kKeyImage1,
    kKeyImage2,
    kKeyDiv,
    kKeyType,
    kKeyPanel,
    kKeyColorTrans,
    kKeyColorText,
    kKeyColorBack,
    kKeyColorLight,
    kKeyColorShadow,
    kKeyColorGrayed,
    kKeyFontSize,
    kKeyAlign,
    kKeyBlink,
    kKeyScroll,
    kKeyBold,
    kKeyColorSelText,
    kKeyColorSelBack,
    kKeyColorSelLight,
    kKeyColorSelShadow,
    kKeyColorSlider,
    kSkinKeywordCount
};
int FindSkinKeyword(const std::string &name);  // -1 when no keyword

// A tag's attributes by keyword: later attributes of one name replace earlier ones.
struct SkinAttributes {
    std::string kind, subject;
    bool given[kSkinKeywordCount] = {};
    std::string value[kSkinKeywordCount];

    void Read(const SkinTag &tag);
    bool Has(SkinKeyword k) const { return given[k]; }
    const std::string &Get(SkinKeyword k) const { return value[k]; }
    int32_t Number(SkinKeyword k) const { return given[k] ? ParseSkinNumber(value[k]) : 0; }
};

// "%s\\%s": a picture path in the skin folder; false (and nothing) when it would not fit in
// kMaxSkinText characters.
bool JoinSkinPath(const std::string &folder, const std::string &name, std::string &out);

}  // namespace skin
