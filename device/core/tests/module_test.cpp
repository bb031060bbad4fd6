// crt.h comes first: its RAND_MAX must be seen before the C library's macro.
#include "device/core/crt.h"

#include "device/core/module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "device/core/files.h"

namespace {

TEST(GetModuleFileName, NamesTheRunningProgramInDeviceForm) {
    char16_t name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, wcslen(name));
    EXPECT_EQ(name[0], u'\\');
    EXPECT_EQ(std::u16string(name).find(u'/'), std::u16string::npos);

    // The same file as the one the kernel runs, found through the path.
    struct stat named {}, running {};
    ASSERT_EQ(::stat(device::host_path(name).c_str(), &named), 0);
    ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
    EXPECT_EQ(named.st_ino, running.st_ino);
    EXPECT_EQ(named.st_dev, running.st_dev);
}

TEST(GetModuleFileName, CutsANameThatDoesNotFit) {
    char16_t full[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, full, MAX_PATH), 5u);
    char16_t small[5];
    wcscpy(small, u"xxxx");
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(std::u16string(small), std::u16string(full, 4));
}

TEST(GetModuleFileName, KnowsNoOtherModule) {
    char16_t name[MAX_PATH] = {};
    int other = 0;
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&other), name, MAX_PATH), 0u);
    EXPECT_EQ(GetModuleFileNameW(nullptr, name, 0), 0u);
}

}  // namespace
