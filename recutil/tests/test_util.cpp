#include "test_util.h"
#include "inifile.h"
#include "libstate.h"
#include "taskstore.h"
#include <vector>
#include <gtest/gtest.h>

namespace brakel_test {

std::string RunUnix(const std::string &cmd)
{
    return qvtest::RunHostCommand(cmd, 60000).Text();
}

SYSTEMTIME WriteItemOfThisMinute(const std::string &pra, const char *title)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (now.wSecond > 50) {  // keep at least ten seconds of the minute: wait for the next one
        Sleep((61 - now.wSecond) * 1000);
        GetLocalTime(&now);
    }
    qvtest::WriteFileText(pra, "");
    brakel::IniSetInt(pra.c_str(), "TV", "StartHour", now.wHour);
    brakel::IniSetInt(pra.c_str(), "TV", "StartMinute", now.wMinute);
    brakel::IniSetInt(pra.c_str(), "TV", "Duration", 1);
    brakel::IniSetString(pra.c_str(), "TV", "ProgramTitle", title);
    return now;
}

void RemoveLibraryJobs()
{
    brakel::CTaskStore store(nullptr);
    std::vector<std::wstring> names;
    if (SUCCEEDED(store.OpenEnumeration())) {
        ITask *task = nullptr;
        int id = 0;
        std::wstring name;
        while (store.FindNextJob(false, &task, &id, &name) != S_FALSE) {
            if (task) task->Release();
            task = nullptr;
            if (!name.empty()) names.push_back(name);
        }
        store.CloseEnumeration();
    }
    for (auto &n : names) store.DeleteJob(n);
}

namespace {

// The library keeps its files (the Schedule folder, CHANNEL.DAT) beside its module and takes its
// resources from it. The tests link the core into their program in bin/: a copy of a module with
// the library's resources, in the test's output folder, stands for it, so those files land there.
class LibraryInOutputFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string copy = qvtest::FreshDirWindows("library") + "library.dll";
        ASSERT_TRUE(CopyFileA(qvtest::TestPathWindows("brakel_library_anchor.dll").c_str(),
                              copy.c_str(), FALSE));
        module_ = LoadLibraryA(copy.c_str());
        ASSERT_NE(nullptr, module_) << copy;
        brakel::SetLibraryModule(module_);
    }
    void TearDown() override
    {
        brakel::SetLibraryModule(nullptr);
        if (module_) FreeLibrary(module_);
    }

private:
    HMODULE module_ = nullptr;
};

::testing::Environment *const g_library =
    ::testing::AddGlobalTestEnvironment(new LibraryInOutputFolder);

}  // namespace
}  // namespace brakel_test
