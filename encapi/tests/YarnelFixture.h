// Fixture: a fresh simulated card, and every handle released at the end.
#pragma once
#include "YarnelTestUtil.h"
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

// Status and error callbacks arrive on the engine's threads, possibly after the recording has
// gone idle: readers wait (bounded) for the count they expect.
struct StatusLog {
    inline static std::mutex lock;
    inline static std::vector<uint32_t> codes;
    inline static std::vector<uint32_t> errors;
    static void WINAPI Status(uint32_t, uint32_t code)
    {
        std::lock_guard<std::mutex> g(lock);
        codes.push_back(code);
    }
    static void WINAPI Error(uint32_t, uint32_t value)
    {
        std::lock_guard<std::mutex> g(lock);
        errors.push_back(value);
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> g(lock);
        codes.clear();
        errors.clear();
    }
    // A copy once it holds at least `count` entries, or after 5 s.
    static std::vector<uint32_t> Wait(const std::vector<uint32_t> &log, size_t count)
    {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> g(lock);
                if (log.size() >= count) return log;
            }
            Sleep(10);
        }
        std::lock_guard<std::mutex> g(lock);
        return log;
    }
    static std::vector<uint32_t> Codes(size_t count) { return Wait(codes, count); }
    static std::vector<uint32_t> Errors(size_t count) { return Wait(errors, count); }
};

class YarnelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = &InstallFakeDriver();
        StatusLog::Clear();
    }
    void TearDown() override
    {
        for (uint32_t h = 1; h <= 70; ++h) ENC_RELEASE_ID(h);
    }
    // A new handle initialised in media mode 0 (or the given one).
    uint32_t NewClient(int media = 0)
    {
        int id = 0;
        EXPECT_EQ(0, ENC_GET_ID(&id));
        EXPECT_EQ(0, ENC_Set_Callback(id, StatusLog::Status, StatusLog::Error, nullptr, nullptr,
                                      nullptr));
        EXPECT_EQ(0, ENC_Initialize_Ex(id, media, nullptr)) << "error " << ENC_Get_Last_Error(id);
        return static_cast<uint32_t>(id);
    }
    FakeDriver *fake = nullptr;
};
