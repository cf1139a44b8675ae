// CIniDocument on text forms beyond plain CR LF ANSI: NUL bytes, double-byte names whose trail
// byte is "]", a UTF-8 byte order mark, CR-only line ends, and names that would not read back.
// Wine's own profile reader is the oracle where it reads the form.
#include "IniDocument.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Gives an absent key the same marker as WineProfileString, so the two can be compared directly.
// GetString's result tells whether the key was found, and a present but empty key therefore gives
// "".
std::string DocString(const CIniDocument &doc, const char *section, const char *key)
{
    char buf[256];
    return doc.GetString(section, key, "<missing>", buf, sizeof buf) ? buf : "<missing>";
}

} // namespace

TEST(IniTextForms, SaveKeepsBytesAfterANulAndEmptyValues)
{
    std::string file = qvtest::FreshDirWindows("ini_zero_byte") + "zero.ini";
    const char bytes[] = "[A]\r\nk=a\0b\r\nnote\0x\r\nempty=\r\nlast=1\r\n";
    // The length drops the closing NUL but keeps the two inside; built from the bare literal, the
    // text would stop at "k=a".
    const std::string text(bytes, sizeof bytes - 1);
    qvtest::WriteFileText(file, text);
    CIniDocument doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    // Nothing was changed, so the file must come back byte for byte, with what follows each NUL.
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ(text, qvtest::ReadFileText(file));
    ASSERT_TRUE(doc.Load(file.c_str()));
    EXPECT_EQ(1, doc.GetInt("A", "last", -1));
    // An empty value is a present key, not a missing one.
    EXPECT_EQ("", DocString(doc, "A", "empty"));
}

TEST(IniTextForms, DoubleByteSectionWithTrailByte5DIsFoundAndNotDuplicated)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "needs code page 932";
    // 0x83 0x5D is one katakana character whose trail byte is "]".
    const char section[] = "\x83\x5D\x83\x5D";
    std::string file = qvtest::FreshDirWindows("ini_5d") + "5d.ini";
    // A search by single bytes would end the first name at its second byte, 0x5D, and cut both
    // names to a lone 0x83. Read by characters, the two sections stay distinct, and "tail" is not
    // part of the second name.
    qvtest::WriteFileText(file, std::string("[") + section + "]\r\nk=1\r\n[\x83\x5D]tail\r\nk=2\r\n");
    CIniDocument doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    EXPECT_EQ(qvtest::WineProfileString(file, section, "k"), DocString(doc, section, "k"));
    EXPECT_EQ("1", DocString(doc, section, "k"));
    EXPECT_EQ("2", DocString(doc, "\x83\x5D", "k"));
    // The change must replace k=1 in place. If the section weren't recognised, a second one with
    // the same name would be added at the end.
    doc.SetInt(section, "k", 5);
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ(std::string("[") + section + "]\r\nk=5\r\n[\x83\x5D]tail\r\nk=2\r\n", qvtest::ReadFileText(file));
}

TEST(IniTextForms, Utf8MarkedFileReadsInTheCodePageAndKeepsItsMark)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "needs code page 932";
    // The caller's side works in code page bytes and the file in UTF-8, so each lookup and each
    // save needs the conversion in the right direction.
    std::string file = qvtest::FreshDirWindows("ini_bom") + "bom.ini";
    // Section and value "テスト" in UTF-8; the system code page holds it as 83 65 83 58 83 67.
    const std::string utf8Name = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", sjisName = "\x83\x65\x83\x58\x83\x67";
    const std::string text = "\xEF\xBB\xBF[First]\r\nk=1\r\n[" + utf8Name + "]\r\nv=" + utf8Name + "\r\n";
    qvtest::WriteFileText(file, text);
    CIniDocument doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    EXPECT_EQ(qvtest::WineProfileString(file, "First", "k"), DocString(doc, "First", "k"));
    // Section and key are matched without regard to case.
    EXPECT_EQ("1", DocString(doc, "first", "K"));
    EXPECT_EQ(qvtest::WineProfileString(file, sjisName.c_str(), "v"), DocString(doc, sjisName.c_str(), "v"));
    EXPECT_EQ(sjisName, DocString(doc, sjisName.c_str(), "v"));
    ASSERT_TRUE(doc.Save());
    // Unchanged text must return to its UTF-8 bytes, mark included, and not to the code page form
    // it was read in.
    EXPECT_EQ(text, qvtest::ReadFileText(file));
    // Name and value are passed in code page bytes; the saved line must hold the value in UTF-8
    // and follow the last line of its section.
    doc.SetString(sjisName.c_str(), "w", sjisName.c_str());
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ(text + "w=" + utf8Name + "\r\n", qvtest::ReadFileText(file));
    EXPECT_EQ(sjisName, qvtest::WineProfileString(file, sjisName.c_str(), "w"));
}

TEST(IniTextForms, CrOnlyLinesAreLines)
{
    std::string file = qvtest::FreshDirWindows("ini_cr") + "cr.ini";
    qvtest::WriteFileText(file, "; note\r[A]\rk=1\r\r[B]\rm=two\r");
    CIniDocument doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    // Each key is compared with Wine's answer first and with a fixed value below, so agreement on
    // "<missing>" can't pass.
    for (auto key : {std::make_pair("A", "k"), std::make_pair("B", "m")})
        EXPECT_EQ(qvtest::WineProfileString(file, key.first, key.second), DocString(doc, key.first, key.second))
            << key.first << " " << key.second;
    EXPECT_EQ(1, doc.GetInt("A", "k", -1));
    EXPECT_EQ("two", DocString(doc, "B", "m"));
    ASSERT_TRUE(doc.Save());
    // Saving turns each CR into CR LF, and the empty line between the sections survives.
    EXPECT_EQ("; note\r\n[A]\r\nk=1\r\n\r\n[B]\r\nm=two\r\n", qvtest::ReadFileText(file));
}

TEST(IniTextForms, NamesAndValuesThatWouldNotReadBackAreRefused)
{
    std::string file = qvtest::FreshDirWindows("ini_refuse") + "refuse.ini";
    qvtest::WriteFileText(file, "[S]\r\nk=1\r\n");
    // Each entry would change its meaning when read again. The first value would start a section
    // T, the key "a=b" would read as key a with value "b=1", the key "[T]" would look like a
    // section head, and "S]x" would end at its bracket as S.
    const struct {
        const char *section, *key, *value;
    } refused[] = {{"S", "k", "1\r\n[T]\r\nx=2"}, {"S", "k", "a\nb"}, {"S]x", "k", "1"}, {"S\r", "k", "1"},
                   {"S", "a=b", "1"},           {"S", "[T]", "1"},  {"S", "k\n", "1"}};
    CIniDocument doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    for (const auto &r : refused) {
        EXPECT_FALSE(doc.Set(r.section, r.key, r.value)) << r.section << "/" << r.key;
        // SetString gives the test no result to check, so the unmodified state and the saved text
        // below show that it refused as well.
        doc.SetString(r.section, r.key, r.value);
    }
    if (GetACP() == 932) { // a lone lead byte would take the closing "]" of the head line
        EXPECT_FALSE(doc.Set("S\x83", "k", "1"));
    }
    // A refused call must not mark the document as changed either.
    EXPECT_FALSE(doc.IsModified());
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ("[S]\r\nk=1\r\n", qvtest::ReadFileText(file));
}
