// The skin tag reader and interpreter on worked examples and on hostile input: attribute
// limits, over-long names, values and picture paths.
#include "SkinModel.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using namespace skin;

// Pictures by path: the sizes a test gives, handles counted so leaks show.
class FakeLoader : public SkinPictureLoader {
public:
    // Keys are whole paths, folder included; a path not listed gives an empty picture, which is
    // how a test plays a missing file.
    std::map<std::string, std::pair<int, int>> files;
    std::map<uint32_t, std::pair<int, int>> resources;
    // Make adds one and Release takes one off, so zero after a model's scope means that the
    // pictures handed out have all come back.
    int live = 0;
    // Set before the lookup, so even a failed load leaves its path here; still empty after a clear
    // means no load was tried.
    std::string lastPath;

    SkinPicture LoadFile(const std::string &path) override
    {
        lastPath = path;
        auto it = files.find(path);
        return it == files.end() ? SkinPicture() : Make(it->second);
    }
    SkinPicture LoadResource(uint32_t id) override
    {
        auto it = resources.find(id);
        return it == resources.end() ? SkinPicture() : Make(it->second);
    }
    void Release(SkinPicture &p) override
    {
        // The picture is emptied after it is counted, so a second release of the same object, or
        // of one that never loaded, leaves the count alone.
        if (p.handle) --live;
        p = SkinPicture();
    }

private:
    SkinPicture Make(std::pair<int, int> size)
    {
        ++live;
        SkinPicture p;
        // The handle only has to be non-null here. As live also goes down, a later picture can get
        // the number of an earlier one, so handles do not identify pictures.
        p.handle = reinterpret_cast<void *>(uintptr_t(0x1000 + live));
        p.width = size.first;
        p.height = size.second;
        return p;
    }
};

// The folder is the front part of the keys in FakeLoader::files, so image="play.bmp" is looked up
// as C:\Q\Skin\T\play.bmp.
void Parse(CSkin &m, const std::string &text)
{
    SkinMemorySource src(text.data(), text.size());
    m.ParseFile(src, "C:\\Q\\Skin\\T");
}

TEST(SkinTag, ReaderRules)
{
    // name1 and value1 are compared even when count is 1, so the empty strings there demand an
    // empty second slot. In the case x=1 y="2" the 1 and the y stand in the value outside quotes
    // and are lost; the second "=" reopens the name and the 2 joins the x.
    struct Case {
        std::string text;
        int count;
        std::string name0, value0, name1, value1;
    } cases[] = {
        {"<button=\"play\" x=\"5\">", 2, "button", "play", "x", "5"},
        {"text <x =\"1\">", 1, "x ", "1", "", ""},  // blank before "=" stays in the name
        {"<x= \"1\">", 1, "x", "1", "", ""},        // blank after "=" is ignored
        {"<color text=\"#FF\r\n0000\">", 1, "color text", "#FF0000", "",
         ""},  // control bytes dropped
        {"<x=1 y=\"2\">", 1, "x2", "", "",
         ""},  // unquoted value ignored; the second "=" turns back to the name
        {"<!-- a comment -->", 0, "", "", "", ""},
        {"<>", 0, "", "", "", ""},
        {"no tag at all", 0, "", "", "", ""},
        {"<x=\"1\"", 1, "x", "1", "", ""},  // end of file inside the tag
    };
    for (const Case &c : cases) {
        SkinMemorySource src(c.text.data(), c.text.size());
        SkinTag tag;
        EXPECT_EQ(c.count, CSkin::ReadTag(src, tag)) << c.text;
        if (c.count == 0) continue;
        EXPECT_EQ(c.name0, tag.names[0]) << c.text;
        EXPECT_EQ(c.value0, tag.values[0]) << c.text;
        EXPECT_EQ(c.name1, tag.names[1]) << c.text;
        EXPECT_EQ(c.value1, tag.values[1]) << c.text;
    }
}

TEST(SkinTag, HostileTagsAreBounded)
{
    std::string many = "<button=\"play\"";
    for (int i = 0; i < 300; ++i)
        many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    many += " x=\"77\"><button=\"stop\" x=\"3\">";
    SkinMemorySource src(many.data(), many.size());
    SkinTag tag;
    // The tag has 302 attributes and is cut to the limit, not refused. Slot 0 holds button, so
    // slot n holds a(n-1) and slot 127 holds a126.
    EXPECT_EQ(kMaxSkinAttributes, CSkin::ReadTag(src, tag));
    EXPECT_EQ("a126", tag.names[127]);
    // Both tags come from one source, so this call finds stop only if the first call read on to
    // the end of its own tag, past x="77".
    EXPECT_EQ(2, CSkin::ReadTag(src, tag)) << "the dropped attributes end with their tag";
    EXPECT_EQ("stop", tag.values[0]);

    std::string longName =
        "<" + std::string(5000, 'n') + "=\"v\" x=\"" + std::string(5000, '7') + "\" y=\"4\">";
    SkinMemorySource src2(longName.data(), longName.size());
    // A refused attribute still counts and keeps its slot with an empty name, so y stays third:
    // the 5000-letter name empties slot 0 and the 5000-digit value slot 1.
    EXPECT_EQ(3, CSkin::ReadTag(src2, tag));
    EXPECT_EQ("", tag.names[0]);
    EXPECT_EQ("", tag.names[1]) << "an over-long value refuses its attribute";
    EXPECT_EQ("y", tag.names[2]);

    std::string path;
    // The separator counts too: 200 + 1 + 60 is 261 and too long, while 200 + 1 + 58 is 259 and
    // just fits.
    EXPECT_FALSE(JoinSkinPath(std::string(200, 'f'), std::string(60, 'p'), path));
    EXPECT_TRUE(JoinSkinPath(std::string(200, 'f'), std::string(58, 'p'), path));
    EXPECT_EQ(kMaxSkinText, path.size());
}

TEST(SkinTag, NumbersColoursPanels)
{
    // Leading blanks and one sign are accepted and reading stops at the first non-digit. No digits
    // give 0, and a number out of range is clamped to the nearest 32-bit limit instead of
    // wrapping.
    struct {
        const char *text;
        int32_t number;
    } numbers[] = {{"  42px", 42},
                   {"-7", -7},
                   {"+3", 3},
                   {"x1", 0},
                   {"", 0},
                   {"99999999999", INT32_MAX},
                   {"-99999999999", INT32_MIN}};
    for (auto &n : numbers) EXPECT_EQ(n.number, ParseSkinNumber(n.text)) << n.text;
    // The text has red first, the result has red in the low byte. Each pair of digits is read up
    // to its first bad digit: in #1G2H3I the pairs give 1, 2 and 3, hence 0x030201. Five digits
    // give 0, extra characters are ignored, and text without # is decimal.
    struct {
        const char *text;
        uint32_t colour;
    } colours[] = {{"#00FF00", 0x00FF00},   {"65280", 0x00FF00},   {"#00FF0", 0},
                   {"#FF0000zz", 0x0000FF}, {"#0000ff", 0xFF0000}, {"#G0FF00", 0x00FF00},
                   {"#1G2H3I", 0x030201}};
    for (auto &c : colours) EXPECT_EQ(c.colour, ParseSkinColour(c.text)) << c.text;

    PanelFlags item, used;
    // Cleared before the call, so a page found set in used afterwards was marked by this one list.
    used.Fill(0);
    // A letter with a digit sets one page, and both comma and blank separate entries. The lone P
    // sets all ten of its pages in item.
    ParsePanelList("M0, R1 P", item, used);
    EXPECT_EQ(1, item.m[0]);
    EXPECT_EQ(0, item.m[1]);
    EXPECT_EQ(1, item.r[1]);
    EXPECT_EQ(0, item.r[0]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(1, item.p[i]);
    EXPECT_EQ(1, used.m[0]);
    EXPECT_EQ(1, used.r[1]);
    EXPECT_EQ(0, used.p[3]) << "a lone group letter marks no used page";
}

TEST(SkinTag, WorkedSkinExamples)
{
    FakeLoader loader;
    loader.files["C:\\Q\\Skin\\T\\play.bmp"] = {40, 72};
    loader.files["C:\\Q\\Skin\\T\\track.bmp"] = {40, 20};
    loader.files["C:\\Q\\Skin\\T\\status.bmp"] = {50, 100};
    loader.resources[170] = {30, 22};
    {
        // The inner scope destroys the model while the loader is still there, so live can be
        // checked after the destructor has released its pictures.
        CSkin m(loader);
        // The built-in entry is given before Reset and is still used by the tags parsed after it,
        // so Reset keeps the built-in table.
        m.SetBuiltIn("stop", 60, 8, 30, 22, 170);
        m.Reset(0x000000, 0xC0C0C0);
        Parse(m, "<button=\"play\" image=\"play.bmp\"> <button=\"stop\" x =\"9\">"
                 "<control=\"main\" color trans=\"#00FF00\">"
                 "<area=\"info\" x=\"4\" y=\"5\"><disp=\"status\" image=\"status.bmp\" panel=\"R\">"
                 "<slider=\"volume\" image1=\"track.bmp\" type=\"2\"><slider=\"position\" "
                 "image1=\"track.bmp\">");
        const SkinItem &play = m.buttons["play"];
        EXPECT_TRUE(play.present);
        // The tag has no div, yet play gets four frames. height stays that of the whole bitmap,
        // 72, so a single frame is 72 / 4 = 18 high.
        EXPECT_EQ(4, play.frames);
        EXPECT_EQ(18, play.height / play.frames);
        const SkinItem &stop = m.buttons["stop"];
        EXPECT_EQ(60, stop.x) << "\"x \" is no keyword";
        EXPECT_EQ(22, stop.height);
        EXPECT_EQ(1, stop.frames) << "a built-in picture has one frame";
        EXPECT_EQ(0x00FF00u, m.transparent);
        const SkinItem &info = m.areas["info"];
        // The tag gives only a position, so these are the defaults: no size, bold, align 1, and
        // the second colour passed to Reset as background.
        EXPECT_EQ(0, info.width);
        EXPECT_EQ(0, info.height);
        EXPECT_TRUE(info.bold);
        EXPECT_EQ(1, info.align);
        EXPECT_EQ(0xC0C0C0u, info.backColour);
        const SkinItem &status = m.displays["status"];
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(1, status.panel.r[i]);
            EXPECT_EQ(0, status.panel.m[i]);
            EXPECT_EQ(0, status.panel.p[i]);
        }
        // Both sliders use the 40 by 20 track. With type="2" written in the tag the height is
        // halved to 10; position has no type and keeps 20.
        EXPECT_EQ(40, m.sliders["volume"].width);
        EXPECT_EQ(10, m.sliders["volume"].height);
        EXPECT_EQ(2, m.sliders["volume"].sliderType);
        EXPECT_EQ(20, m.sliders["position"].height);
    }
    EXPECT_EQ(0, loader.live) << "every picture released";
    {
        CSkin m(loader);
        // The comment lacks its "!" but has no attribute either way. ReadTag returns 0 for it just
        // as at the end of the text, and ParseFile stops on 0.
        Parse(m, "<slider=\"volume\" image1=\"track.bmp\"><button=\"play\" x=\"1\"><-- comment -->"
                 "<button=\"stop\" x=\"2\">");
        // The height is the full 20 although sliderType is 2, so the halving follows the attribute
        // in the tag, not the stored type.
        EXPECT_EQ(20, m.sliders["volume"].height);
        EXPECT_EQ(2, m.sliders["volume"].sliderType)
            << "without type the volume slider stays type 2";
        EXPECT_TRUE(m.buttons["play"].present);
        EXPECT_FALSE(m.buttons["stop"].present) << "a tag without an attribute ends the reading";
    }
    {
        CSkin m(loader);
        std::string logos;
        // Eleven logos with x from 1 to 11: the tenth slot must still hold 10, which shows that
        // the eleventh was dropped and did not overwrite it.
        for (int i = 0; i < 11; ++i)
            logos += "<button=\"----logo\" x=\"" + std::to_string(i + 1) + "\">";
        Parse(m, logos + "<button=\"play\" div=\"-3\" image=\"play.bmp\">");
        EXPECT_EQ(10, m.logoCount);
        EXPECT_EQ(10, m.logos[9].x);
        EXPECT_EQ(1, m.buttons["play"].frames) << "a negative frame count is no divisor";
        loader.lastPath.clear();
        // The folder has 11 characters, so the joined path would be 11 + 1 + 250 = 262. lastPath
        // was cleared first because play.bmp had just set it.
        Parse(m, "<button=\"play\" image=\"" + std::string(250, 'p') + "\">");
        EXPECT_EQ("", loader.lastPath) << "a path past 259 characters is not opened";
    }
    EXPECT_EQ(0, loader.live);
}

// The built-in skin: the layout's places, the resource pictures of every item that has one, and
// a file's tag naming a button without a picture taking the built-in picture and place.
TEST(SkinTag, BuiltInSkin)
{
    FakeLoader loader;
    // Only the ids listed here load. A built-in item whose picture has another id stays absent, as
    // record does below.
    for (uint32_t id : {161u, 162u, 182u, 192u}) loader.resources[id] = {18, 16};
    loader.resources[170] = {13, 11};
    loader.resources[178] = {280, 114};
    {
        CSkin m(loader);
        EXPECT_EQ(280, m.background.width) << "the background resource from the reset";
        m.CompleteBuiltIn();
        const SkinItem &play = m.buttons["play"];
        EXPECT_TRUE(play.present);
        EXPECT_EQ(28, play.x);
        EXPECT_EQ(70, play.y);
        EXPECT_EQ(1, play.frames);
        const SkinItem &power = m.buttons["power"];
        EXPECT_TRUE(power.present);
        EXPECT_EQ(13, power.width) << "a size of 0 takes the bitmap's";
        EXPECT_EQ(11, power.height);
        EXPECT_TRUE(m.areas["playtime"].present);
        EXPECT_EQ(55, m.areas["playtime"].width);
        EXPECT_FALSE(m.areas["info"].present) << "the info area has no built-in picture";
        EXPECT_FALSE(m.buttons["record"].present) << "a missing resource leaves it out";
        EXPECT_TRUE(m.displays["audio"].present);
        EXPECT_EQ(140, m.displays["audio"].x);
        EXPECT_FALSE(m.sliders["position"].present);
        // Taken just before the deletion, so the difference counts only the item pictures; the
        // background and the displays stay loaded.
        int held = loader.live;
        m.DeleteItemPictures();
        EXPECT_EQ(held - 6, loader.live) << "play, stop, power and the three time areas' digits go";
        EXPECT_TRUE(m.displays["audio"].image.Loaded()) << "a display keeps its picture";
        // present outlives the picture, so it says that the skin has the item and not that its
        // image is loaded.
        EXPECT_TRUE(m.buttons["play"].present);
        Parse(m, "<disp=\"status\" panel=\"R1 P3\">");
        // Group and page are moved off zero so that the checks after Reset can tell a cleared
        // selection from one never changed.
        m.selection.group = 2;
        m.selection.page[2] = 3;
        EXPECT_EQ(1, m.selection.used.r[1]);
        m.Reset(0, 0);
        EXPECT_FALSE(m.buttons["play"].present) << "a reset starts again";
        EXPECT_EQ(0, m.selection.used.r[1]) << "another skin's pages are not kept";
        EXPECT_EQ(0, m.selection.used.p[3]);
        EXPECT_EQ(1, m.selection.used.m[0]) << "page 0 is always used";
        EXPECT_EQ(0, m.selection.group);
        EXPECT_EQ(0, m.selection.page[2]);
        // The bare tag brings stop back with its built-in place and picture. CompleteBuiltIn is
        // not called again after the reset, so play stays absent.
        Parse(m, "<button=\"stop\">");
        EXPECT_TRUE(m.buttons["stop"].present);
        EXPECT_TRUE(m.buttons["stop"].image.Loaded());
        EXPECT_EQ(10, m.buttons["stop"].x);
        EXPECT_EQ(16, m.buttons["stop"].height);
        EXPECT_FALSE(m.buttons["play"].present) << "only the tags of a file count";
    }
    EXPECT_EQ(0, loader.live) << "every picture released";
}

}  // namespace
