// The outside stand-ins behave as their callers rely on.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each test loads a DLL from the binary folder, finds its exports by name, asserts that they exist
// and then checks return values and the records they fill. Success is not reported in one way: the
// Tunvisk lookups return non-zero, KOV_SaveFile returns 0. One test also runs the program whose
// path a DLL supplies. Some calls build on what an earlier one stored, so their order within a
// test matters.
template <typename Fn>
Fn Proc(HMODULE m, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

TEST(Tunvisk, AreasFromThePresetTable) {
  HMODULE m = LoadLibraryA((qvtest::BinaryDirWindows() + "Tunvisk.dll").c_str());
  ASSERT_NE(nullptr, m);
  auto setIni = Proc<int (*)(const char*)>(m, "Tunvisk_SetIniFile");
  auto getChannel = Proc<int (*)(const char*, const char*, unsigned char*)>(m, "Tunvisk_GetChannel");
  auto alloc = Proc<int (*)(const unsigned char*, int, int*, char*)>(m, "Tunvisk_GetAllocChannel");
  auto wizard = Proc<int (*)(HWND, const char*, unsigned char*)>(m, "Tunvisk_SelectWizard");
  ASSERT_TRUE(setIni && getChannel && alloc && wizard);
  EXPECT_EQ(0, setIni((qvtest::BinaryDirWindows() + "missing.ini").c_str()));
  ASSERT_NE(0, setIni((qvtest::BinaryDirWindows() + "PresetTbl.ini").c_str()));
  // The record links the calls: getChannel fills it with texts at offsets 0, 15 and 30, and alloc
  // looks up a preset position in it, where position 4 has a channel and 9 has none.
  unsigned char data[424];
  ASSERT_NE(0, getChannel("Tokyo", "Tokyo Tower", data));
  EXPECT_STREQ("Kanto", (char*)data);
  EXPECT_STREQ("Tokyo", (char*)data + 15);
  EXPECT_STREQ("Tokyo Tower", (char*)data + 30);
  int channel = 0;
  char name[64] = {0};
  ASSERT_NE(0, alloc(data, 4, &channel, name));
  EXPECT_EQ(6, channel);
  EXPECT_STREQ("TBS", name);
  EXPECT_EQ(0, alloc(data, 9, &channel, name));
  EXPECT_EQ(12325, wizard(nullptr, "Kinki", data));
  EXPECT_STREQ("Osaka", (char*)data + 15);
  // The wizard has refilled the record, so the same position 4 now gives MBS instead of TBS.
  ASSERT_NE(0, alloc(data, 4, &channel, name));
  EXPECT_STREQ("MBS", name);
  FreeLibrary(m);
}

TEST(MpegKov, WritesTheInformationBlock) {
  HMODULE m = LoadLibraryA((qvtest::BinaryDirWindows() + "MpegKov.dll").c_str());
  ASSERT_NE(nullptr, m);
  auto allocKov = Proc<void* (*)(DWORD, DWORD*, const char*, const char*, DWORD*, DWORD)>(m, "KOV_AllocKov");
  auto freeKov = Proc<int (*)(void*, DWORD)>(m, "KOV_FreeKov");
  auto save = Proc<int (*)(const char*, const void*, DWORD, DWORD)>(m, "KOV_SaveFile");
  ASSERT_TRUE(allocKov && freeKov && save);
  // error starts at 1 so that the 0 expected below shows the call wrote it.
  DWORD size = 0, error = 1;
  unsigned char* block = (unsigned char*)allocKov(0x10000, &size, "Quorvex KOV7200", "C:\\rec\\a.m2p", &error, 0);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0u, error);
  ASSERT_GE(size, 552u);
  // Changed by the caller after allocation; finding it at byte 520 of the file shows that the
  // block passed in is what gets saved.
  block[520] = 1;
  std::string path = qvtest::OutputPathWindows("outside_test.kov");
  EXPECT_EQ(0, save(path.c_str(), block, size, 0));
  freeKov(block, 0);
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string bytes = s.str();
  ASSERT_EQ(size, bytes.size());
  EXPECT_EQ("KOVINFO1", bytes.substr(0, 8));
  EXPECT_STREQ("Quorvex KOV7200", bytes.c_str() + 16);
  EXPECT_STREQ("C:\\rec\\a.m2p", bytes.c_str() + 64);
  EXPECT_EQ(1, bytes[520]);
  FreeLibrary(m);
}

TEST(MorlinAndVantrel, ProgramPathAndExitCode) {
  HMODULE m = LoadLibraryA((qvtest::BinaryDirWindows() + "Morlin.dll").c_str());
  ASSERT_NE(nullptr, m);
  auto enable = Proc<int (*)(char*, int)>(m, "Morlin_EnableVantrel");
  ASSERT_NE(nullptr, enable);
  // A null buffer is accepted: the call still returns 1, without giving a path.
  EXPECT_EQ(1, enable(nullptr, 0));
  char path[MAX_PATH] = {0};
  EXPECT_EQ(1, enable(path, MAX_PATH));
  EXPECT_EQ(qvtest::BinaryDirWindows() + "Vantrel.exe", path);
  FreeLibrary(m);

  std::string log = qvtest::OutputPathWindows("outside_vantrel.log");
  DeleteFileA(log.c_str());
  // Both variables have to be set before the program starts, because a process gets its
  // environment at creation. The old log is deleted first, so the line read back comes from this
  // run.
  qvtest::ScopedEnv logTo("VANTREL_LOG", log.c_str()), exitWith("VANTREL_EXIT", "0x87770006");
  qvtest::ProgramResult run =
      qvtest::RunProgram("\"" + std::string(path) + "\" /R TV:5 duration:3 XP Full1 MAIN", 20000);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(0x87770006u, run.exitCode);
  std::ifstream f(log);
  std::string line;
  std::getline(f, line);
  EXPECT_EQ("/R TV:5 duration:3 XP Full1 MAIN", line);
}

TEST(ZunWenc, ModuleWizardSettingsAndData) {
  HMODULE m = LoadLibraryA((qvtest::BinaryDirWindows() + "ZunWENC.dll").c_str());
  ASSERT_NE(nullptr, m);
  auto setModule = Proc<int (*)(const char*, const char*)>(m, "ZWENC_SetModule");
  auto wizBitmap = Proc<HBITMAP (*)(HBITMAP)>(m, "ZWENC_WizBitmap");
  auto wizColor = Proc<COLORREF (*)(COLORREF)>(m, "ZWENC_WizTextColor");
  auto create = Proc<int (*)(HWND, void*, int, DWORD)>(m, "ZWENC_CreateData");
  ASSERT_TRUE(setModule && wizBitmap && wizColor && create);
  EXPECT_EQ(0, setModule((qvtest::BinaryDirWindows() + "NoSuchDriver.dll").c_str(), "v3ub32.ve3"));
  EXPECT_EQ(0x101, setModule((qvtest::BinaryDirWindows() + "Morlin.dll").c_str(), "v3ub32.ve3"));
  // Each call returns the colour set before and stores the new one: 0 here, 0xFFFFFF in the later
  // call. In between, ZWENC_CreateData puts the stored colour in data[3].
  EXPECT_EQ(0u, wizColor(0xFFFFFF));
  DWORD data[4] = {0};
  EXPECT_EQ(1, create(nullptr, data, 0, 0x4003));
  EXPECT_EQ(0x4003u, data[0]);
  EXPECT_EQ(1u, data[1]);
  EXPECT_EQ(0xFFFFFFu, data[3]);
  EXPECT_EQ(0xFFFFFFu, wizColor(0));
  FreeLibrary(m);
}

}  // namespace
