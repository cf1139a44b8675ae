// Fixture: a fresh simulated card, and every handle released at the end.
#pragma once
#include "YarnelTestUtil.h"
#include <gtest/gtest.h>
#include <vector>

struct StatusLog {
    static std::vector<uint32_t> codes;
    static std::vector<uint32_t> errors;
    static void WINAPI Status(uint32_t, uint32_t code) { codes.push_back(code); }
    static void WINAPI Error(uint32_t, uint32_t value) { errors.push_back(value); }
};

class YarnelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = &InstallFakeDriver();
        StatusLog::codes.clear();
        StatusLog::errors.clear();
    }
    void TearDown() override
    {
        for (uint32_t h = 1; h <= 70; ++h)
            ENC_RELEASE_ID(h);
    }
    // A new handle initialised in media mode 0 (or the given one).
    uint32_t NewClient(int media = 0)
    {
        int id = 0;
        EXPECT_EQ(0, ENC_GET_ID(&id));
        EXPECT_EQ(0, ENC_Set_Callback(id, StatusLog::Status, StatusLog::Error, nullptr, nullptr, nullptr));
        EXPECT_EQ(0, ENC_Initialize_Ex(id, media, nullptr)) << "error " << ENC_Get_Last_Error(id);
        return static_cast<uint32_t>(id);
    }
    FakeDriver *fake = nullptr;
};
