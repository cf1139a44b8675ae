// CIniDocument, CRegistryKey, CBufferedFile and the file helpers on real files and Wine's
// real registry.
#include "BufferedFile.h"
#include "IniDocument.h"
#include "PathHelpers.h"
#include "RegistryKey.h"
#include "TestKit.h"
#include "TextHelpers.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

namespace {

// Returns "<missing>" when GetString reports false. WineProfileString gives the same text for an
// absent key, so a single string comparison checks both presence and value.
std::string DocString(const CIniDocument &doc, const char *section, const char *key)
{
    // Longer values would be cut to 255 characters. The chosen text is copied into the returned
    // string before buf goes out of scope.
    char buf[256];
    return doc.GetString(section, key, "<missing>", buf, sizeof buf) ? buf : "<missing>";
}

// Lines the parser must keep: a comment before the first section, text after "]", a comment
// without "=", a blank line, LF-only line ends and a last line without any line end.
const char kMixedFile[] = "; leading comment\r\n"
                          "[General] trailing note\n"
                          "Name=Quorvex\r\n"
                          "; comment without equals\r\n"
                          "Path=C:\\Video\n"
                          "Count=42\r\n"
                          "[broken head\r\n"
                          "After=broken\r\n"
                          "\r\n"
                          "[Other]\n"
                          "Key=v1\r\n"
                          "Last=end";

// What Save must make of kMixedFile: the same lines in the same order, each ended by CR LF,
// including the last one, which had no line end.
const char kMixedFileCrLf[] = "; leading comment\r\n"
                              "[General] trailing note\r\n"
                              "Name=Quorvex\r\n"
                              "; comment without equals\r\n"
                              "Path=C:\\Video\r\n"
                              "Count=42\r\n"
                              "[broken head\r\n"
                              "After=broken\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "Key=v1\r\n"
                              "Last=end\r\n";

// Covers names in another case, a key below a header without "]" (it still belongs to General), a
// comment line used as a key, a missing key and a missing section.
const struct {
    const char *section, *key;
} kMixedKeys[] = {{"General", "Name"},
                  {"general", "PATH"},
                  {"General", "Count"},
                  {"General", "After"},
                  {"Other", "Key"},
                  {"Other", "Last"},
                  {"General", "; comment without equals"},
                  {"Other", "Missing"},
                  {"Nowhere", "Name"}};

}  // namespace

// Wine's own profile reader supplies the expected value for each entry of kMixedKeys, so the
// parser is measured against the system's behaviour and not against a hand-written table.
TEST(IniDocument, ReadsEveryLineAsWineDoes)
{
    std::string dir = qvtest::FreshDirWindows("ini_read");
    for (const char *variant : {"as-is", "lf-only"}) {
        std::string text = kMixedFile;
        // Each pass drops the CR of the first remaining pair, so the search runs out once only
        // bare LFs are left.
        if (std::string(variant) == "lf-only")
            for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 1);
        std::string file = dir + variant + ".ini";
        qvtest::WriteFileText(file, text);
        CIniDocument doc;
        ASSERT_TRUE(doc.Load(file.c_str())) << variant;
        for (const auto &k : kMixedKeys)
            EXPECT_EQ(qvtest::WineProfileString(file, k.section, k.key),
                      DocString(doc, k.section, k.key))
                << variant << " [" << k.section << "] " << k.key;
        // Fixed values are checked too, because the comparison above would also succeed if both
        // readers answered "<missing>".
        EXPECT_EQ(42, doc.GetInt("General", "Count", -1)) << variant;
        EXPECT_EQ("end", DocString(doc, "Other", "Last")) << variant;
    }
}

// Saves twice: first unedited over the loaded file, which shows that only line ends change, then
// edited under a new name, which shows where changed, new and removed lines go.
TEST(IniDocument, SaveWritesBackKeptLinesInPlaceWithCrLf)
{
    std::string dir = qvtest::FreshDirWindows("ini_save");
    std::string file = dir + "mixed.ini";
    qvtest::WriteFileText(file, kMixedFile);
    CIniDocument doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ(kMixedFileCrLf, qvtest::ReadFileText(file));

    // An existing key is changed on its own line. A new key goes after the last non-blank line of
    // its section, so New lands below After=broken and above the blank line. A new section goes to
    // the end of the file.
    doc.SetString("General", "Path", "D:\\Rec");
    doc.SetInt("General", "New", -7);
    doc.SetString("Other", "Key", "");  // an empty value is not written
    doc.SetString("Added", "A", "1");
    EXPECT_TRUE(doc.IsModified());
    std::string copy = dir + "copy.ini";
    ASSERT_TRUE(doc.Save(copy.c_str()));
    // Saving under another name clears the modified flag and makes that name the document's own,
    // so a later Save without an argument goes there.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_STREQ(copy.c_str(), doc.FileName());
    EXPECT_EQ("; leading comment\r\n"
              "[General] trailing note\r\n"
              "Name=Quorvex\r\n"
              "; comment without equals\r\n"
              "Path=D:\\Rec\r\n"
              "Count=42\r\n"
              "[broken head\r\n"
              "After=broken\r\n"
              "New=-7\r\n"
              "\r\n"
              "[Other]\r\n"
              "Last=end\r\n"
              "[Added]\r\n"
              "A=1\r\n",
              qvtest::ReadFileText(copy));
    // Reading the copy back through Wine proves that other users of the profile functions see the
    // edits, and that the emptied Key is really gone.
    EXPECT_EQ("D:\\Rec", qvtest::WineProfileString(copy, "General", "Path"));
    EXPECT_EQ("-7", qvtest::WineProfileString(copy, "General", "New"));
    EXPECT_EQ("<missing>", qvtest::WineProfileString(copy, "Other", "Key"));
    EXPECT_EQ("1", qvtest::WineProfileString(copy, "Added", "A"));
}

TEST(IniDocument, FirstSectionAndFirstKeyWin)
{
    std::string file = qvtest::FreshDirWindows("ini_dup") + "dup.ini";
    qvtest::WriteFileText(file, "[A]\r\nx=1\r\nx=3\r\n[A]\r\nx=2\r\ny=5\r\n");
    CIniDocument doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    EXPECT_EQ(1, doc.GetInt("A", "x", 0));
    // Later sections of the same name are never searched.
    EXPECT_EQ(-1, doc.GetInt("A", "y", -1));
    // The setter must pick the same line as the getter: x=1 becomes x=9, while x=3 and the second
    // section's x=2 stay untouched.
    doc.SetInt("A", "x", 9);
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ("[A]\r\nx=9\r\nx=3\r\n[A]\r\nx=2\r\ny=5\r\n", qvtest::ReadFileText(file));
}

TEST(IniDocument, NumbersAndBuffers)
{
    std::string file = qvtest::FreshDirWindows("ini_values") + "values.ini";
    // The values cover leading blanks, trailing letters, no digits at all, text longer than the
    // buffer, and two double-byte characters in four bytes.
    qvtest::WriteFileText(
        file, "[S]\r\nn=  -12abc\r\nw=abc\r\nlong=abcdefgh\r\nkana=\x82\xa0\x82\xa2\r\n");
    CIniDocument doc;
    EXPECT_EQ(5, doc.GetInt("S", "n", 5)) << "not loaded: default";
    ASSERT_TRUE(doc.Load(file.c_str()));
    EXPECT_EQ(-12, doc.GetInt("S", "n", 5));
    // The default stands in only for a missing key. A key whose text has no number yields 0, not
    // 5.
    EXPECT_EQ(0, doc.GetInt("S", "w", 5));

    char buf[8];
    // The marker bytes reveal any write beyond the four bytes that the calls below announce,
    // although buf itself is larger.
    std::memset(buf, '#', sizeof buf);
    EXPECT_TRUE(doc.GetString("S", "long", "d", buf, 4));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ('#', buf[4]) << "wrote past the given size";
    // False means that the default was used. The default is cut like a stored value: three
    // characters and the terminator.
    EXPECT_FALSE(doc.GetString("S", "none", "default-too-long", buf, 4));
    EXPECT_STREQ("def", buf);
    // Which bytes start a double-byte character depends on the ANSI code page, so the check makes
    // sense only under 932.
    if (GetACP() == 932) {
        // Three bytes hold one and a half double-byte characters: only the whole one is kept.
        EXPECT_TRUE(doc.GetString("S", "kana", "", buf, 4));
        EXPECT_STREQ("\x82\xa0", buf);
    }
}

TEST(IniDocument, LoadFailures)
{
    std::string dir = qvtest::FreshDirWindows("ini_fail");
    CIniDocument doc;
    EXPECT_FALSE(doc.Load((dir + "missing.ini").c_str()));
    qvtest::WriteFileText(dir + "empty.ini", "");
    // A file without content counts as a failed load, just like a missing one, and IsLoaded stays
    // false.
    EXPECT_FALSE(doc.Load((dir + "empty.ini").c_str()));
    EXPECT_FALSE(doc.IsLoaded());
    // A document that was never loaded has no file name, so Save without an argument has no target
    // and must report false.
    CIniDocument unnamed;
    EXPECT_FALSE(unnamed.Save());
}

TEST(IniDocument, DoubleByteNamesAreNotCaseFolded)
{
    if (GetACP() != 932) GTEST_SKIP() << "needs code page 932";
    std::string file = qvtest::FreshDirWindows("ini_dbcs") + "dbcs.ini";
    // 0x83 0x41 and 0x83 0x61 are two different katakana whose trail bytes look like A and a.
    qvtest::WriteFileText(file, "[\x83\x41]\r\nk=1\r\n");
    CIniDocument doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    // The key still matches in another case ("K" finds k), so folding is active for single-byte
    // letters during this very lookup.
    EXPECT_EQ(1, doc.GetInt("\x83\x41", "K", 0));
    // Folding byte by byte would turn the trail byte 0x41 into 0x61, match the wrong section and
    // return 1.
    EXPECT_EQ(0, doc.GetInt("\x83\x61", "k", 0));
}

namespace {
// Gives each test a registry key name of its own process and removes the key afterwards. The tests
// create the key themselves, and since they share the name within one run, anything left behind
// would leak into the next test.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs apart. name is the short form that CRegistryKey
        // completes itself, path the full form below HKEY_CURRENT_USER; both must denote the same
        // key.
        name = "QvCommonTest" + std::to_string(GetCurrentProcessId());
        path = "Software\\Quorvex\\" + name;
    }
    void TearDown() override
    {
        // Deepest key first, because RegDeleteKeyA refuses a key that still has subkeys. Failures
        // for keys a test never made are ignored. A test that creates other subkeys needs them
        // added here.
        RegDeleteKeyA(HKEY_CURRENT_USER, (path + "\\Sub\\Deeper").c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, (path + "\\Sub").c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
        HKEY k;
        // Success is the failure case here: if the key can still be opened, one of the deletes did
        // not work.
        EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k))
            << "test key left behind";
    }
    std::string name, path;
};
}  // namespace

// Writes one value through the short name and reads it through every other form, so the forms are
// shown to reach the same key.
TEST_F(RegistryTest, OpenResolvesNamesBelowTheProductKey)
{
    CRegistryKey key;
    // Without the create flag an absent key stays absent. The object then holds a null handle, its
    // getters return the default and its setters return false.
    EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, name.c_str(), nullptr, false, KEY_READ));
    EXPECT_EQ(nullptr, key.Handle());
    EXPECT_EQ(7u, key.GetDword(nullptr, "v", 7));
    EXPECT_FALSE(key.SetDword(nullptr, "v", 1));

    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, name.c_str(), nullptr, true, KEY_READ | KEY_WRITE));
    // SetDword creates the missing subkey Sub by itself; nothing else in this test does.
    ASSERT_TRUE(key.SetDword("Sub", "v", 0x12345678));
    // The same value through the other two name forms.
    CRegistryKey full(HKEY_CURRENT_USER, (path + "\\Sub").c_str(), KEY_READ, false);
    EXPECT_EQ(0x12345678u, full.GetDword(nullptr, "v", 0));
    CRegistryKey parented;
    ASSERT_TRUE(parented.Open(HKEY_CURRENT_USER, "Sub", path.c_str(), false, KEY_READ));
    // An empty subkey name means the opened key itself, as nullptr does above.
    EXPECT_EQ(0x12345678u, parented.GetDword("", "v", 0));
    // The plain API read catches a mistake that SetDword and GetDword might share. size must hold
    // the buffer size before the query, which then replaces it with the stored size.
    DWORD raw = 0, size = sizeof raw;
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, (path + "\\Sub").c_str(), 0, KEY_READ, &k));
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(&raw), &size));
    RegCloseKey(k);
    EXPECT_EQ(0x12345678u, raw);
}

TEST_F(RegistryTest, DwordsAreReadOnlyFromFourByteDwordValues)
{
    CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_WRITE, true);
    ASSERT_NE(nullptr, key.Handle());
    const BYTE two[2] = {1, 2};
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The size of a REG_SZ value includes the terminator: four digits and one zero byte.
    RegSetValueExA(key.Handle(), "text", 0, REG_SZ, reinterpret_cast<const BYTE *>("1234"), 5);
    RegSetValueExA(key.Handle(), "short", 0, REG_BINARY, two, sizeof two);
    RegSetValueExA(key.Handle(), "wide", 0, REG_BINARY, eight, sizeof eight);
    // The right size with the wrong type. It must be refused as well, so testing the size alone
    // would not be enough.
    RegSetValueExA(key.Handle(), "bin4", 0, REG_BINARY, eight, 4);
    for (const char *v : {"text", "short", "wide", "bin4", "absent"})
        EXPECT_EQ(99u, key.GetDword(nullptr, v, 99)) << v;
    EXPECT_EQ(99u, key.GetDword("NoSuchSub", "text", 99));
    // All bits set is an ordinary value and must not be taken for an error mark. The default of 0
    // makes a failed read visible.
    EXPECT_TRUE(key.SetDword(nullptr, "n", 0xFFFFFFFF));
    EXPECT_EQ(0xFFFFFFFFu, key.GetDword(nullptr, "n", 0));
}

TEST_F(RegistryTest, SettersReportTheRealWriteResult)
{
    {
        // The key has to exist before it can be opened with KEY_READ alone and without the create
        // flag, which gives a valid handle that cannot write.
        CRegistryKey create(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_WRITE, true);
    }
    CRegistryKey readOnly(HKEY_CURRENT_USER, path.c_str(), KEY_READ, false);
    ASSERT_NE(nullptr, readOnly.Handle());
    EXPECT_FALSE(readOnly.SetDword(nullptr, "n", 1));
    EXPECT_FALSE(readOnly.SetString(nullptr, "s", "x"));
    // The default comes back, so the refused write left no value behind.
    EXPECT_EQ(5u, readOnly.GetDword(nullptr, "n", 5));
}

TEST_F(RegistryTest, StringsEndWithinTheBuffer)
{
    CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), KEY_READ | KEY_WRITE, true);
    // Creates both levels, Sub and Deeper, in one call.
    ASSERT_TRUE(key.SetString("Sub\\Deeper", "s", "C:\\Video"));
    char buf[16];
    // The result is the length without the terminator: "C:\Video" has 8 characters.
    EXPECT_EQ(8, key.GetString("Sub\\Deeper", "s", buf, sizeof buf, "def"));
    EXPECT_STREQ("C:\\Video", buf);
    // Sub exists but has no such value. The default is copied, yet the result is 0, so callers can
    // tell it from stored text. A null default gives an empty string.
    EXPECT_EQ(0, key.GetString("Sub", "s", buf, sizeof buf, "def"));
    EXPECT_STREQ("def", buf);
    EXPECT_EQ(0, key.GetString("Missing", "s", buf, sizeof buf, nullptr));
    EXPECT_STREQ("", buf);
    // Too long for the buffer: the read fails and the default stays.
    EXPECT_EQ(0, key.GetString("Sub\\Deeper", "s", buf, 4, "ab"));
    EXPECT_STREQ("ab", buf);
    // Stored without a terminator and exactly as long as the buffer: cut to fit.
    RegSetValueExA(key.Handle(), "raw", 0, REG_BINARY, reinterpret_cast<const BYTE *>("abcd"), 4);
    std::memset(buf, '#', sizeof buf);
    // Four stored bytes fit the size given, so unlike the case before the read succeeds. The last
    // byte then makes room for the terminator, leaving "abc" and a length of 3.
    EXPECT_EQ(3, key.GetString(nullptr, "raw", buf, 4, nullptr));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ('#', buf[4]);
}

TEST(BufferedFile, ReadsBytesAcrossRefillsAndWrites)
{
    std::string file = qvtest::FreshDirWindows("buffered") + "bytes.bin";
    // Ten bytes through a buffer of four force refills after bytes 4 and 8 and end with a partly
    // filled buffer.
    CBufferedFile out(4);
    ASSERT_TRUE(out.Open(file.c_str(), CBufferedFile::ModeWrite));
    EXPECT_TRUE(out.WriteString("abcdefghij"));
    // WriteString leaves out the terminator, so ten characters count as ten bytes.
    EXPECT_EQ(10, out.ByteCount());
    out.Close();

    CBufferedFile in(4);
    ASSERT_TRUE(in.Open(file.c_str(), CBufferedFile::ModeRead));
    std::string got;
    // c must be an int: the end mark -1 would otherwise be confused with a byte of 0xFF.
    for (int c; (c = in.ReadByte()) != -1;) got += static_cast<char>(c);
    EXPECT_EQ("abcdefghij", got);
    EXPECT_EQ(10, in.ByteCount());
    in.Close();

    CBufferedFile keep;
    // ModeWriteKeep does not empty the file. Writing starts at offset 0, so "XY" replaces "ab" and
    // the other eight bytes survive.
    ASSERT_TRUE(keep.Open(file.c_str(), CBufferedFile::ModeWriteKeep));
    EXPECT_TRUE(keep.WriteString("XY"));
    keep.Close();
    EXPECT_EQ("XYcdefghij", qvtest::ReadFileText(file));
    EXPECT_FALSE(in.Open((file + ".missing").c_str(), CBufferedFile::ModeRead));
}

TEST(FileHelpers, ExistenceNamesAndProfileInts)
{
    std::string dir = qvtest::FreshDirWindows("files");
    qvtest::WriteFileText(dir + "Some Long Name.txt", "x");
    EXPECT_TRUE(FileExists((dir + "Some Long Name.txt").c_str()));
    // A wildcard pattern counts as existing when some file matches it.
    EXPECT_TRUE(FileExists((dir + "*.txt").c_str()));
    EXPECT_FALSE(FileExists((dir + "none.txt").c_str()));
    EXPECT_TRUE(PathExists("C:\\"));
    // Relies on the test environment having no drive Q:.
    EXPECT_FALSE(PathExists("Q:\\"));
    EXPECT_TRUE(PathExists((dir + "Some Long Name.txt").c_str()));

    for (const char *name :
         {"a.mpg", "A.M2P", "b.mpeg", "c.dat", "d.mp2", "e.mpv", "f.mpa", "g.m2v", "h.m2a"})
        EXPECT_TRUE(IsMpegFileName(name)) << name;
    // Only the final extension of the file name counts, and it must match in full: ".mpg" before
    // ".bak", the longer ".m2ts" and a folder called mpg are all refused.
    for (const char *name : {"a.avi", "a.mpg.bak", "a.m2ts", "mpg\\a"})
        EXPECT_FALSE(IsMpegFileName(name)) << name;

    std::string ini = dir + "p.ini";
    EXPECT_TRUE(WriteProfileInt("S", "k", -40, ini.c_str()));
    // GetPrivateProfileIntA returns an unsigned number; the cast brings -40 back.
    EXPECT_EQ(-40, static_cast<int>(GetPrivateProfileIntA("S", "k", 0, ini.c_str())));
}

TEST(FileHelpers, ExpandLongPathTakesNamesFromDisk)
{
    std::string dir = qvtest::FreshDirWindows("expand");
    CreateDirectoryA((dir + "Mixed Case Folder").c_str(), nullptr);
    qvtest::WriteFileText(dir + "Mixed Case Folder\\File Name.TXT", "x");
    // The lower-case path still finds the file because names are matched without case, so only a
    // lookup of the stored names can give the expected spelling.
    std::string lower = dir + "mixed case folder\\file name.txt";
    char out[MAX_PATH];
    ASSERT_TRUE(ExpandLongPath(lower.c_str(), out));
    EXPECT_STREQ((dir + "Mixed Case Folder\\File Name.TXT").c_str(), out);
    EXPECT_FALSE(ExpandLongPath((dir + "missing\\file.txt").c_str(), out));
    EXPECT_FALSE(ExpandLongPath("nobackslash", out));
    // The optional last argument is the size of out. A path that does not fit makes the call fail
    // instead of being cut.
    EXPECT_FALSE(ExpandLongPath(lower.c_str(), out, 10));
}

TEST(FileHelpers, ShellFoldersAndShortcuts)
{
    // COM must be running before the shell link object is created, and it stays up until
    // ResolveShortcut has finished.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    char windows[MAX_PATH], special[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    ASSERT_TRUE(GetSpecialFolderPath(nullptr, CSIDL_WINDOWS, special));
    // The two calls may spell the same folder in different case, so the comparison ignores it.
    EXPECT_TRUE(EqualNoCase(windows, special)) << windows << " / " << special;

    std::string dir = qvtest::FreshDirWindows("shortcut");
    std::string target = dir + "target.txt", link = dir + "target.lnk";
    qvtest::WriteFileText(target, "x");
    IShellLinkA *sl = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkA, reinterpret_cast<void **>(&sl))));
    sl->SetPath(target.c_str());
    // The same object writes the link file through its second interface. Save takes a wide path,
    // hence the conversion, and each of the two interface pointers needs its own Release.
    IPersistFile *pf = nullptr;
    ASSERT_TRUE(SUCCEEDED(sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&pf))));
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
    ASSERT_TRUE(SUCCEEDED(pf->Save(wide, TRUE)));
    pf->Release();
    sl->Release();

    char resolved[MAX_PATH];
    WIN32_FIND_DATAA fd{};
    ASSERT_TRUE(ResolveShortcut(link.c_str(), resolved, &fd));
    EXPECT_TRUE(EqualNoCase(target.c_str(), resolved)) << resolved;
    // An ordinary file is refused even though it exists. The find data pointer may be null.
    EXPECT_FALSE(ResolveShortcut(target.c_str(), resolved, nullptr)) << "not a link";
    CoUninitialize();
}

TEST_F(RegistryTest, EnumeratesDeletesAndTestsValuesAndKeys)
{
    CRegistryKey key;
    // On an object that was never opened, each of these calls must fail quietly or return the
    // default.
    EXPECT_FALSE(key.HasValue("A")) << "no key open";
    EXPECT_FALSE(key.SetValue("A", REG_DWORD, "\1\0\0\0", 4));
    char entry[64];
    EXPECT_FALSE(key.EnumKey(0, entry, sizeof entry));
    EXPECT_EQ("def", key.GetStringValue("", "A", "def"));

    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, name.c_str(), nullptr, true, KEY_ALL_ACCESS));
    DWORD one = 1;
    ASSERT_TRUE(key.SetValue("A", REG_DWORD, &one, sizeof one));
    ASSERT_TRUE(key.SetString("", "B", "text"));
    ASSERT_TRUE(key.SetString("Sub", "C", "below"));

    std::vector<std::string> names;
    DWORD type = 0;
    // The index runs from 0 until EnumValue returns false. The registry promises no order, so the
    // names are sorted before comparing. C is not listed because it lies in Sub.
    for (DWORD i = 0; key.EnumValue(i, entry, sizeof entry, &type); ++i) names.push_back(entry);
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), names);
    ASSERT_TRUE(key.EnumKey(0, entry, sizeof entry));
    EXPECT_STREQ("Sub", entry);
    EXPECT_FALSE(key.EnumKey(1, entry, sizeof entry));

    DWORD got = 0, size = sizeof got;
    EXPECT_TRUE(key.QueryValue("A", &type, &got, &size));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(1u, got);
    EXPECT_TRUE(key.HasValue("A"));
    EXPECT_FALSE(key.HasValue("Missing"));
    EXPECT_TRUE(key.HasSubKey("Sub"));
    EXPECT_FALSE(key.HasSubKey("Missing"));
    EXPECT_EQ("below", key.GetStringValue("Sub", "C", "def"));

    EXPECT_TRUE(key.DeleteValue("A"));
    // Deleting a value that is already gone reports false, so the result tells whether something
    // was removed.
    EXPECT_FALSE(key.DeleteValue("A"));
    EXPECT_FALSE(key.HasValue("A"));
    EXPECT_TRUE(key.DeleteKey("Sub"));
    EXPECT_FALSE(key.HasSubKey("Sub"));
}

TEST_F(RegistryTest, StringValueTakesOnlyTextValues)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, name.c_str(), nullptr, true, KEY_ALL_ACCESS));
    // Stored low byte first this is 31 32 33 00, a terminated "123", which is why the untyped read
    // below returns 3.
    DWORD number = 0x00333231;  // "123" as bytes
    ASSERT_TRUE(key.SetValue("Number", REG_DWORD, &number, sizeof number));
    // Six characters and the terminator.
    ASSERT_TRUE(key.SetValue("Expand", REG_EXPAND_SZ, "%TEMP%", 7));
    ASSERT_TRUE(key.SetString("", "Text", "plain"));
    char buffer[32];
    EXPECT_EQ(3, key.GetString("", "Number", buffer, sizeof buffer, "d"))
        << "the plain form reads any type";
    // The final true restricts the read to text values, so the number is refused and the default
    // is copied, with 0 as the result.
    EXPECT_EQ(0, key.GetString("", "Number", buffer, sizeof buffer, "d", true));
    EXPECT_STREQ("d", buffer);
    EXPECT_EQ("d", key.GetStringValue("", "Number", "d"));
    // GetStringValue also refuses REG_EXPAND_SZ, so unexpanded text such as %TEMP% never reaches
    // the caller here.
    EXPECT_EQ("d", key.GetStringValue("", "Expand", "d"));
    EXPECT_EQ("plain", key.GetStringValue("", "Text", "d"));
}

TEST_F(RegistryTest, RectanglesAsText)
{
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, name.c_str(), nullptr, true, KEY_ALL_ACCESS));
    ASSERT_TRUE(key.SetRect("Sub", "Full", RECT{-5, 10, 300, 200}));
    char text[64];
    key.GetString("Sub", "Full", text, sizeof text, nullptr);
    EXPECT_STREQ("-5,10,300,200", text);

    // Numbers missing from the text become 0, so "10,20" gives {10, 20, 0, 0}, and text without
    // any number still succeeds with all zeros. Only an absent value returns false.
    struct Case {
        const char *stored;  // null: no value
        bool ok;
        RECT expected;
    } cases[] = {
        {"-5,10,300,200", true, {-5, 10, 300, 200}},
        {"10,20", true, {10, 20, 0, 0}},
        {"junk", true, {0, 0, 0, 0}},
        {nullptr, false, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        const char *value = c.stored ? "R" : "Absent";
        if (c.stored) ASSERT_TRUE(key.SetString("Sub", value, c.stored));
        // The starting numbers equal the expected ones of the absent case, which proves that a
        // failed GetRect leaves the rectangle alone.
        RECT r{1, 2, 3, 4};
        EXPECT_EQ(c.ok, key.GetRect("Sub", value, &r)) << (c.stored ? c.stored : "missing");
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << (c.stored ? c.stored : "missing") << ": "
                                                << r.left << "," << r.top << "," << r.right
                                                << "," << r.bottom;
    }
}

TEST(BufferedFile, SeeksFromEachOriginAndReadsLittleEndian)
{
    std::string file = qvtest::FreshDirWindows("buffered64") + "words.bin";
    CBufferedFile out;
    ASSERT_TRUE(out.Open(file.c_str(), CBufferedFile::ModeWrite));
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ASSERT_TRUE(out.Write(bytes, sizeof bytes));
    out.Close();

    CBufferedFile in(4);
    ASSERT_TRUE(in.Open(file.c_str(), CBufferedFile::ModeRead));
    EXPECT_EQ(7, in.GetSize());
    // The first byte is the low one: 01 02 reads as 0x0201.
    EXPECT_EQ(0x0201, in.ReadWord());
    // Four bytes were buffered, two handed out: "current" is the position reached by reading.
    EXPECT_EQ(3, in.Seek(1, 1));
    // Starts at offset 3, the last byte of the four-byte buffer, and takes 04 to 07 across the
    // refill.
    EXPECT_EQ(0x07060504u, in.ReadDword());
    // All seven bytes are consumed, but the end is reported only after a read has come up short,
    // as the next one does.
    EXPECT_FALSE(in.AtEnd());
    EXPECT_EQ(0u, in.ReadDword()) << "only nothing left";
    EXPECT_TRUE(in.AtEnd());
    // Origin 2 counts from the end: 7 - 2 = 5, where 06 07 follow.
    EXPECT_EQ(5, in.Seek(-2, 2));
    EXPECT_FALSE(in.AtEnd()) << "a seek clears the end";
    EXPECT_EQ(0x0706, in.ReadWord());
    // Origin 3 counts from the start of the file. Only 1 to 3 are valid; 0 and 4 give -1.
    EXPECT_EQ(0, in.Seek(0, 3));
    EXPECT_EQ(0x01, in.ReadByte());
    EXPECT_EQ(-1, in.Seek(0, 0));
    EXPECT_EQ(-1, in.Seek(0, 4));
    in.Close();

    // Positions past 4 GiB (a sparse file).
    std::string big = qvtest::FreshDirWindows("buffered64") + "big.bin";
    CBufferedFile large;
    ASSERT_TRUE(large.Open(big.c_str(), CBufferedFile::ModeWrite));
    // 5 GiB needs more than 32 bits. Cut to 32 bits it would become 1 GiB, so a lost high half
    // shows up in the returned position.
    const LONGLONG fiveGiB = 5LL << 30;
    EXPECT_EQ(fiveGiB, large.Seek(fiveGiB, 3));
    ASSERT_TRUE(large.Write("x", 1));
    // One byte written at offset 5 GiB makes the file exactly one byte longer than that offset.
    EXPECT_EQ(fiveGiB + 1, large.GetSize());
    large.Close();
    DeleteFileA(big.c_str());
}

TEST(FileHelpers, ExtensionsLastCharactersAndDriveRoots)
{
    // A dot in a folder name is no extension, only the last dot of the file name counts, and a
    // name that starts with its only dot is all extension.
    struct Case {
        const char *path, *extension;
    } cases[] = {
        {"C:\\dir\\file.mpg", ".mpg"}, {"C:\\dir.x\\file", ""}, {"a.b.c", ".c"}, {"", ""},
        {"C:\\dir\\.hidden", ".hidden"},
    };
    for (const Case &c : cases) EXPECT_STREQ(c.extension, GetExtension(c.path)) << c.path;
    EXPECT_STREQ("\\", LastChar("C:\\dir\\"));
    EXPECT_STREQ("", LastChar(""));

    EXPECT_TRUE(IsMpegFileName("a.DAT"));
    // The second argument decides whether ".dat" is accepted. The other extensions are unaffected,
    // as ".M2V" shows.
    EXPECT_FALSE(IsMpegFileName("a.DAT", false));
    EXPECT_TRUE(IsMpegFileName("a.M2V", false));

    EXPECT_TRUE(PathExists("C:\\"));
    // With the second argument true a bare drive such as "C:" is accepted, but a missing drive or
    // folder is still refused.
    EXPECT_TRUE(PathExists("C:", true));
    EXPECT_FALSE(PathExists("R:", true)) << "no such drive";
    EXPECT_FALSE(PathExists("C:\\no such folder", true));
}
