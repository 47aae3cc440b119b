// The classes-root file: keys and values, malformed files, writers that die
// half-way, and writers in several processes at once.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

#include "registry_store.h"
#include "temp_registry.h"

namespace {

using RegistryTest = TempRegistry;

// Exercises the registry API against the classes-root file that TempRegistry sets up. It covers
// lookup of keys and value names regardless of case, escaped value text, enumeration, deletion and
// stale handles, and path checks. It also checks that malformed files are refused and left
// untouched, and that the file survives a writer killed halfway or several processes writing at
// once. The multi-process tests fork children that use the same file. Each child reports back
// through a pipe or its exit status, and the parent then checks the file text and values.
TEST_F(RegistryTest, KeysAndValuesWithoutRegardToCase) {
    EXPECT_EQ(L"<missing>", Value(L"A"));
    ASSERT_EQ(ERROR_SUCCESS, Set(L"Alpha\\Beta", nullptr, L"default"));
    // Different case reaches the same key. The data holds quotes, a backslash and CR LF, which
    // must survive being written to and read back from the file.
    ASSERT_EQ(ERROR_SUCCESS, Set(L"alpha\\BETA", L"Named", L"x \"quoted\" \\ back\r\nline"));
    EXPECT_EQ(L"default", Value(L"ALPHA\\beta"));
    EXPECT_EQ(L"x \"quoted\" \\ back\r\nline", Value(L"Alpha\\Beta", L"named"));
    EXPECT_EQ(L"<no value>", Value(L"Alpha"));  // created on the way, no value

    HKEY key = nullptr;
    DWORD disposition = 0;
    // Alpha already exists from the Set above, so the disposition says it was opened, not created.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Alpha", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    wchar_t small[3];
    // A three-character buffer cannot hold "default" and its terminator. The call fails with
    // ERROR_MORE_DATA and sets size to the bytes needed, 8 wide characters.
    DWORD size = sizeof small;
    HKEY beta = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, L"Beta", 0, KEY_READ, &beta));
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(beta, nullptr, nullptr, nullptr,
                                                reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(8 * sizeof(wchar_t), size);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExW(beta, L"absent", nullptr, nullptr, nullptr, &size));

    wchar_t name[16];
    DWORD length = 16;
    EXPECT_EQ(ERROR_SUCCESS,
              RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ(L"Beta", name);
    // RegEnumKeyExW overwrites length with the name's length, so it is reset to the buffer size
    // before the next call.
    length = 16;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr));

    // Alpha still has the subkey Beta, so a single-key delete is refused, while RegDeleteTreeW
    // removes the whole subtree.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Alpha"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Alpha"));
    EXPECT_EQ(L"<missing>", Value(L"Alpha"));
    // A handle to a deleted key neither reads nor brings it back.
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExW(beta, nullptr, nullptr, nullptr, nullptr, &size));
    HKEY again = nullptr;
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegCreateKeyExW(beta, L"Gamma", 0, nullptr, 0, KEY_WRITE, nullptr, &again, nullptr));
    EXPECT_EQ(L"<missing>", Value(L"Alpha"));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(beta));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    // Closing the same handle twice is reported as an error, not ignored.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));

    // Each path has an empty component: a leading, a doubled or a trailing backslash.
    const std::array<LPCWSTR, 3> badPaths{L"\\Lead", L"Two\\\\Slashes", L"Trail\\"};
    for (LPCWSTR path : badPaths)
        EXPECT_EQ(ERROR_INVALID_NAME, RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0,
                                                      KEY_WRITE, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueExW(HKEY_CLASSES_ROOT, L"v", 0, 4, nullptr, 0));
}

TEST_F(RegistryTest, MalformedFilesGiveErrorsAndAreNeverOverwritten) {
    // Each text breaks the file differently: it is empty, has a wrong header, lacks the end mark,
    // has a value before any key, has an unterminated string, has an empty path component, or has
    // text after the end mark.
    const std::array<std::string, 7> broken{
        "",
        "something else\nend\n",
        "netdiag-registry 1\n[A]\n@=\"x\"\n",  // cut before the end mark
        "netdiag-registry 1\n@=\"before any key\"\nend\n",
        "netdiag-registry 1\n[A]\n\"v\"=\"unterminated\nend\n",
        "netdiag-registry 1\n[A\\\\B]\nend\n",
        "netdiag-registry 1\n[A]\nend\n[B]\n",
    };
    for (const std::string& text : broken) {
        WriteFile(text);
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_BADDB, RegOpenKeyExW(HKEY_CLASSES_ROOT, L"A", 0, KEY_READ, &key)) << text;
        EXPECT_EQ(ERROR_BADDB, Set(L"A", nullptr, L"new")) << text;
        // A file that does not parse is never rewritten, not even by a write, so its bytes stay as
        // they were.
        EXPECT_EQ(text, FileText());
    }
    // A well-formed file for contrast. A backslash inside the brackets separates keys, and each
    // escaped quote in the value reads back as a quote.
    WriteFile("netdiag-registry 1\n[A\\B]\n@=\"\\\"b\\\"\"\nend\n");
    EXPECT_EQ(L"\"b\"", Value(L"A\\B"));
}

// A writer killed while its new file is half written leaves the old file.
TEST_F(RegistryTest, AWriterKilledHalfWayLeavesTheOldFile) {
    ASSERT_EQ(ERROR_SUCCESS, Set(L"Kept", nullptr, L"old"));
    const std::string before = FileText();
    int ready[2];
    // The pipe lets the child tell the parent that it has reached the write hook.
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook lambda captures nothing, so it reads the pipe's write end from this static.
        static int signalFd;
        signalFd = ready[1];
        // The hook signals the parent and then blocks until the child is killed, so the write
        // stops in the middle.
        com_detail::g_registryWriteHook = [] {
            (void)!write(signalFd, "x", 1);
            pause();
        };
        // Set does not return here while the hook pauses; _exit only runs if the hook is never
        // reached.
        Set(L"Kept", nullptr, std::wstring(100000, L'n'));
        _exit(0);
    }
    close(ready[1]);
    pollfd fd{ready[0], POLLIN, 0};
    // Waits up to 20 seconds for the child's byte. While the writer is stopped, the file must
    // still hold the old text.
    ASSERT_EQ(1, poll(&fd, 1, 20000)) << "the writer never reached the middle";
    EXPECT_EQ(before, FileText());
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    // The child must have died from the signal rather than exited, which proves the hook ran.
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(before, FileText());
    EXPECT_EQ(L"old", Value(L"Kept"));
    // The lock died with the writer; the next writer goes ahead.
    EXPECT_EQ(ERROR_SUCCESS, Set(L"Kept", nullptr, L"new"));
    EXPECT_EQ(L"new", Value(L"Kept"));
}

// Writers in several processes each read, change and replace the file under
// the lock, so no change is lost.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    // Three writers each add 15 keys under their own W<n> key, all in the same file.
    constexpr int kWriters = 3, kKeys = 15;
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            int failures = 0;
            for (int k = 0; k < kKeys; ++k)
                failures += Set(L"W" + std::to_wstring(w) + L"\\K" + std::to_wstring(k), nullptr,
                                L"v") != ERROR_SUCCESS;
            // The exit status counts the failed writes, so the parent expects 0.
            _exit(failures);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 45 keys must be present. A writer that replaced the file from a stale read would drop
    // another writer's keys.
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(L"v", Value(L"W" + std::to_wstring(w) + L"\\K" + std::to_wstring(k)));
}

}  // namespace
