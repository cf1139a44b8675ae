// Values that must read back as written: parameter-file values with line ends are refused, and a
// CHANNEL.DAT band name that fills its 128 bytes reads as the 127 characters the writer keeps.
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include "channeltable.h"
#include "inifile.h"
#include "paramfile.h"

using namespace brakel;

namespace {

std::string TestDir() {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + "brakel_file_values\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// Reads through the Windows profile call rather than the library, so the check does not lean on
// the code under test. The default text tells an absent key from an empty one.
std::string Profile(const std::string& file, const char* section, const char* key) {
  char buf[512];
  GetPrivateProfileStringA(section, key, "<missing>", buf, sizeof buf, file.c_str());
  return buf;
}

TEST(FileValues, ParameterValuesWithLineEndsAreNotWritten) {
  const std::string pra = TestDir() + "values.pra";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // library opens it.
  std::ofstream(pra, std::ios::binary | std::ios::trunc) << "[TV]\r\nProgramTitle=old\r\n[MPEG]\r\nKind=2\r\n";
  // Covers a CR LF pair, a lone LF and a CR at the very end. Written as it stands, the first would
  // add a second [MPEG] section with Kind=0.
  const char* bad[] = {"News\r\n[MPEG]\r\nKind=0", "a\nKind=0", "cr\r"};
  for (const char* title : bad) {
    EXPECT_FALSE(IniSetString(pra.c_str(), "TV", "ProgramTitle", title)) << title;
    WriteProgramTitle(pra.c_str(), title);
    WriteOutputName(pra.c_str(), "album", title);
    EXPECT_EQ("old", ReadProgramTitle(pra.c_str())) << title;
    EXPECT_EQ("<missing>", Profile(pra, "OUTPUT", "album")) << title;
    EXPECT_EQ(2, ReadKind(pra.c_str())) << title;
  }
  // A plain value still goes through, so the refusals above come from the line ends and not from a
  // file that cannot be written.
  EXPECT_TRUE(IniSetString(pra.c_str(), "TV", "ProgramTitle", "new"));
  EXPECT_EQ("new", ReadProgramTitle(pra.c_str()));
}

TEST(FileValues, FullBandNameReadsBackAsTheWriterKeepsIt) {
  const std::string file = TestDir() + "CHANNEL.DAT", copy = TestDir() + "COPY.DAT";
  TvTable().Clear();
  CatvTable().Clear();
  TvTable().name = "Tokyo";
  CatvTable().name = "Cable";
  ASSERT_TRUE(SaveChannelFile(file));
  std::string bytes;
  {
    std::ifstream f(file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    bytes = s.str();
  }
  // Confirms that the TV band name starts at byte 68 before the next line overwrites 128 bytes
  // there.
  ASSERT_EQ(std::string("Tokyo"), bytes.c_str() + 68);
  memset(&bytes[68], 'N', 128);  // the TV band name without its NUL
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_TRUE(LoadChannelFile(file));
  EXPECT_EQ(std::string(127, 'N'), TvTable().name);
  ASSERT_TRUE(SaveChannelFile(copy));
  // Cleared so that the name checked below can only come from the copy.
  TvTable().name = "";
  ASSERT_TRUE(LoadChannelFile(copy));
  EXPECT_EQ(std::string(127, 'N'), TvTable().name);
  EXPECT_EQ("Cable", CatvTable().name);
}

}  // namespace
