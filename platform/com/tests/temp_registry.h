// Points the registry at a fresh folder for one test and removes it after.
#pragma once

#include <com/activation.h>
#include <com/registry.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A test fixture that gives each test its own temporary directory as HOME and as the parent of
// XDG_DATA_HOME, and places CoInitialize and CoUninitialize around the test. File, FileText and
// WriteFile give raw access to the registry file path under that directory, while Value and Set go
// through the registry API on HKEY_CLASSES_ROOT. SetUp must run before any helper, because dir_ is
// empty until then.
class TempRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/com-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        // dir_ keeps the resolved absolute path of the new directory.
        dir_ = std::filesystem::canonical(pattern);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
        CoInitialize(nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        std::error_code ignored;
        // Errors are ignored, so cleanup never fails a test.
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path File() const { return dir_ / "data/netdiag/classes-root.reg"; }
    std::string FileText() const {
        std::ifstream in(File(), std::ios::binary);
        // Reads the whole file as bytes; a missing file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const std::string& text) const {
        std::filesystem::create_directories(File().parent_path());
        std::ofstream(File(), std::ios::binary) << text;
    }

    // Default (or named) value of HKCR\path; "<missing>" without the key.
    static std::wstring Value(const std::wstring& path, LPCWSTR name = nullptr) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return L"<missing>";
        wchar_t buffer[512];
        // size is in bytes. A value longer than 511 characters does not fit and reads as "<no
        // value>".
        DWORD size = sizeof buffer;
        LONG status =
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
    }
    static LONG Set(const std::wstring& path, LPCWSTR name, const std::wstring& data) {
        HKEY key = nullptr;
        LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                      nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return status;
        status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return status;
    }

    std::filesystem::path dir_;
};
