// The product detection library over the simulated card, through the setup library's
// forwarders. Each run sets the card's boards (KOV72_SIMULATOR) and the answers it expects
// (QV_EXPECT: "tuner=..,counted=..,name=..,type=..,typeResult=..").
#include "SetupExports.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {
std::map<std::string, std::string> Expected()
{
    std::map<std::string, std::string> out;
    const char *text = std::getenv("QV_EXPECT");
    std::string all = text ? text : "";
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        std::string item = all.substr(at, end - at);
        size_t eq = item.find('=');
        if (eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
        at = end + 1;
    }
    return out;
}

std::string QuorvexIni()
{
    char folder[MAX_PATH];
    GetWindowsDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\Quorvex.ini";
}
}  // namespace

TEST(Quendle, AnswersForTheBoardsOfTheCard)
{
    auto expected = Expected();
    if (expected.empty()) GTEST_SKIP() << "run by the board runs";
    qvtest::PutBinOnPath();

    int counted = -1;
    EXPECT_EQ(std::atoi(expected["tuner"].c_str()), CheckKovTuner(&counted));
    EXPECT_EQ(std::atoi(expected["counted"].c_str()), counted);
    EXPECT_EQ(std::atoi(expected["tuner"].c_str()), CheckKovTuner(nullptr)) << "no count asked";

    char name[32];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(std::atoi(expected["counted"].c_str()), GetProductName(name, sizeof name));
    EXPECT_EQ(expected["name"], name);
    char tiny[4];
    std::memset(tiny, 'x', sizeof tiny);
    GetProductName(tiny, sizeof tiny);
    EXPECT_EQ(expected["name"].substr(0, 3), tiny) << "cut to the buffer";
    std::memset(tiny, 'x', sizeof tiny);
    GetProductName(tiny, 0);
    GetProductName(tiny, -5);
    EXPECT_EQ('x', tiny[0]) << "no room: nothing written";

    // The probe switches the external tuner unit off and puts the file back as it was.
    std::string ini = QuorvexIni();
    WritePrivateProfileStringA("KOV.Zorbin.conf", "HESTLE", "2", ini.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
    std::vector<unsigned char> before = qvtest::ReadFileBytes(ini);
    char type[32];
    std::memset(type, 'x', sizeof type);
    EXPECT_EQ(std::atoi(expected["typeResult"].c_str()), GetProductType(1, type, sizeof type));
    if (expected["typeResult"] == "1") {
        EXPECT_EQ(expected["type"], type);
    }
    EXPECT_EQ(before, qvtest::ReadFileBytes(ini));

    std::memset(type, 'x', sizeof type);
    EXPECT_EQ(0, GetProductType(2, type, sizeof type)) << "a single board";
    EXPECT_EQ('x', type[0]);
    EXPECT_EQ(before, qvtest::ReadFileBytes(ini));
    // A missing value comes back as the default, 1, once the driver library attached (without
    // an attach nothing is touched).
    WritePrivateProfileStringA("KOV.Zorbin.conf", "HESTLE", nullptr, ini.c_str());
    GetProductType(1, type, sizeof type);
    EXPECT_EQ(expected["counted"] == "1" ? "1" : "<missing>",
              qvtest::WineProfileString(ini, "KOV.Zorbin.conf", "HESTLE"));
    WritePrivateProfileStringA("KOV.Zorbin.conf", "HESTLE", nullptr, ini.c_str());
}
