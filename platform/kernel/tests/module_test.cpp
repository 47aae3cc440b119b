/*
 * Tests the module loader. Shared objects are loaded by Windows-style names, matched without
 * regard to case, from beside the executable. Loads and frees are counted, exports are looked up,
 * and each module's resources are found under its own handle. Missing, foreign or truncated files
 * fail with ERROR_MOD_NOT_FOUND, and LOAD_WITH_ALTERED_SEARCH_PATH finds a module's dependencies
 * in its own folder. The executable path and the temp path are checked too.
 */
#include <gtest/gtest.h>
#include <kernel/kernel.h>

#include <cwchar>
#include <fstream>
#include <string>

namespace {

using AnswerFn = int (*)();

TEST(Modules, LoadByNameIgnoresCaseAndFindsExportsAndResources) {
    // Beside the test executable; the name differs in case from the file.
    HMODULE module = LoadLibraryW(L"testmod.DLL");
    ASSERT_NE(module, nullptr);
    // TestModuleAnswer is the export of test_module.cpp, which returns 42.
    auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(module, "TestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    SetLastError(0);
    // Clearing the error first shows that ERROR_PROC_NOT_FOUND comes from this lookup.
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // The module's own resources are found under its handle, not the executable's.
    HRSRC own = FindResourceW(module, MAKEINTRESOURCEW(1), L"typelib");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(module, own))),
                          SizeofResource(module, own)),
              "module-own-resource");
    // A null handle searches the executable, which has no such resource.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);

    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
    // The path shows the file's own spelling, TestMod.dll, not the requested testmod.DLL.
    EXPECT_NE(std::wcsstr(path, L"/TestMod.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"TESTMOD.dll"), module);

    EXPECT_TRUE(FreeLibrary(module));
    // One load is balanced by one free; a second free finds no module.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Loading the same file twice gives the same handle. Exports stay resolvable until the second
// free.
TEST(Modules, TwoLoadsNeedTwoFrees) {
    HMODULE a = LoadLibraryExW(L"TestMod.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    HMODULE b = LoadLibraryW(L"TestMod.dll");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_NE(GetProcAddress(b, "TestModuleAnswer"), nullptr);
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(GetProcAddress(b, "TestModuleAnswer"), nullptr);
}

TEST(Modules, MissingAndBrokenModulesFailWithModNotFound) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A file that is not a shared object.
    EXPECT_EQ(LoadLibraryW(L"/proc/self/status"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // An empty name also fails; its error code is not checked.
    EXPECT_EQ(LoadLibraryW(L""), nullptr);
}

TEST(Modules, AlteredSearchPathFindsTheModulesOwnLibraries) {
    // Putting L"" before the narrow macro literal makes the whole concatenated literal wide.
    const std::wstring module = std::wstring(L"" NETDIAG_ALTPATH_DIR) + L"/AltMod.dll";
    // Its library lies in no folder the loader searches by itself.
    EXPECT_EQ(LoadLibraryExW(module.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // With the flag, AltMod.dll finds its dependency in its own folder. AltModuleValue returns 7 ×
    // 6 = 42.
    HMODULE loaded = LoadLibraryExW(module.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(loaded, nullptr);
    auto value = reinterpret_cast<AnswerFn>(GetProcAddress(loaded, "AltModuleValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 42);
    EXPECT_TRUE(FreeLibrary(loaded));

    // A module cut short is refused, its dependency list read safely.
    const std::string whole = NETDIAG_ALTPATH_DIR "/AltMod.dll";
    // Copies the first size bytes of the real module to a temporary file, padding with zeros if
    // the file is shorter. Every copy must be refused, and a failure message prints which size
    // failed.
    for (const std::size_t size : {16, 200, 5000}) {
        const std::string broken = ::testing::TempDir() + "Broken.dll";
        std::ifstream in(whole, std::ios::binary);
        std::string bytes(size, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        std::ofstream(broken, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(size));
        const std::wstring wide(broken.begin(), broken.end());
        EXPECT_EQ(LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr)
            << size;
    }
}

TEST(Modules, ExecutablePathAndTempPath) {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(path[0], L'/');
    EXPECT_NE(std::wcsstr(path, L"kernel_test"), nullptr);

    wchar_t small[4] = {};
    // A 4-character buffer receives 3 characters and a terminator. The call returns the buffer
    // size, 4, and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small[3], L'\0');

    wchar_t temp[MAX_PATH] = {};
    // t counts characters without the terminator, which is why the size needed below is t + 1.
    DWORD t = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(t, 0u);
    EXPECT_EQ(temp[t - 1], L'/');
    EXPECT_EQ(GetTempPathW(1, temp), t + 1);  // too small: the size needed
}

}  // namespace
