// Structured storage in memory: a tree copied into a compound file on a byte
// array, committed, and read back from the array's bytes.
#include <com/storage.h>
#include <com/task_memory.h>
#include <gtest/gtest.h>
#include <kernel/global_memory.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a compound file on a memory-backed byte array and copies its tree into a second one, then
// commits. It reads the second one's raw bytes into a fresh array and checks that the streams and
// the sub-storage come back intact. Write creates or replaces a stream, Read returns a stream's
// whole content or "<missing>", and ArrayBytes copies every byte of an ILockBytes. A second test
// damages saved bytes in several ways and expects STG_E_INVALIDHEADER, with the output set to
// null, each time.
void Write(IStorage* storage, const wchar_t* name, const std::string& bytes) {
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, storage->CreateStream(name, STGM_CREATE | STGM_READWRITE, 0, 0, &stream));
    ULONG written = 0;
    ASSERT_EQ(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    stream->Release();
}

std::string Read(IStorage* storage, const wchar_t* name) {
    IStream* stream = nullptr;
    // Any open failure maps to "<missing>", so callers cannot tell an absent stream from any other
    // error.
    if (FAILED(storage->OpenStream(name, nullptr, STGM_READ, 0, &stream))) return "<missing>";
    std::string bytes;
    char buffer[7];  // small, so reads span several calls
    // Reads until a call fails or returns zero bytes. The 40000-byte stream takes 5715 calls that
    // return data, at most 7 bytes each.
    for (ULONG read = 0; SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read;)
        bytes.append(buffer, read);
    stream->Release();
    return bytes;
}

std::vector<BYTE> ArrayBytes(ILockBytes* bytes) {
    STATSTG stat{};
    EXPECT_EQ(S_OK, bytes->Stat(&stat, STATFLAG_NONAME));
    // The array's logical size comes from Stat; STATFLAG_NONAME asks for no name, so there is
    // nothing to free.
    std::vector<BYTE> all(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    // An empty array skips ReadAt, since data() of an empty vector may be null.
    if (!all.empty())
        bytes->ReadAt(ULARGE_INTEGER{}, all.data(), static_cast<ULONG>(all.size()), &read);
    return all;
}

TEST(Storage, CopiedIntoAMemoryCompoundFileRoundTrips) {
    // The source: streams (one empty, one with zeros and bytes above 127) and
    // a sub-storage.
    ILockBytes* sourceBytes = nullptr;
    IStorage* source = nullptr;
    ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, &sourceBytes));
    ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytes(sourceBytes, 0x1012, 0, &source));
    // The explicit length 13 keeps the zero byte and everything after it: 6 bytes, then the zero,
    // 2 high bytes and 4 for "tail". A C string would stop at the zero.
    const std::string body(
        "a=1&b=\0\xff\xfe"
        "tail",
        13);
    Write(source, L"body", body);
    Write(source, L"empty", "");
    IStorage* folder = nullptr;
    ASSERT_EQ(S_OK, source->CreateStorage(L"文件夹", STGM_CREATE | STGM_READWRITE, 0, 0, &folder));
    Write(folder, L"inner", std::string(40000, 'x'));
    folder->Release();

    // As a POST body in a storage is taken: copied into a new compound file
    // on memory, committed, the bytes read back.
    ILockBytes* bytes = nullptr;
    IStorage* copy = nullptr;
    ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes));
    ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytes(
                        bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &copy));
    // CopyTo with no exclusions copies every stream and sub-storage of source into copy. Commit
    // then writes the tree into the array.
    ASSERT_EQ(S_OK, source->CopyTo(0, nullptr, nullptr, copy));
    ASSERT_EQ(S_OK, copy->Commit(STGC_DEFAULT));
    const std::vector<BYTE> serialised = ArrayBytes(bytes);
    // The serialised file must hold at least all the stream data, 13 + 40000 bytes, plus its own
    // structures.
    ASSERT_GT(serialised.size(), body.size() + 40000);
    HGLOBAL block = nullptr;
    ASSERT_EQ(S_OK, GetHGlobalFromILockBytes(bytes, &block));
    // The HGLOBAL under the array may be larger than the size Stat reports, but must not be
    // smaller.
    ASSERT_GE(GlobalSize(block), serialised.size());
    // The source objects are released before reopening, so the checks below rely only on the
    // copied bytes.
    copy->Release();
    source->Release();
    sourceBytes->Release();

    // The same bytes on a fresh array open as the same tree.
    ILockBytes* again = nullptr;
    ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, &again));
    ULONG written = 0;
    ASSERT_EQ(S_OK, again->WriteAt(ULARGE_INTEGER{}, serialised.data(),
                                   static_cast<ULONG>(serialised.size()), &written));
    IStorage* opened = nullptr;
    ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(again, nullptr, STGM_READ, nullptr, 0, &opened));
    EXPECT_EQ(body, Read(opened, L"body"));
    EXPECT_EQ("", Read(opened, L"empty"));
    IStorage* inner = nullptr;
    ASSERT_EQ(S_OK, opened->OpenStorage(L"文件夹", nullptr, STGM_READ, nullptr, 0, &inner));
    EXPECT_EQ(std::string(40000, 'x'), Read(inner, L"inner"));
    inner->Release();
    LPOLESTR name = nullptr;
    DWORD type = 0;
    // The returned name is task memory, so it is freed with CoTaskMemFree.
    ASSERT_EQ(S_OK, opened->EnumNames(2, &name, &type));
    EXPECT_STREQ(L"文件夹", name);
    EXPECT_EQ(STGTY_STORAGE, type);
    CoTaskMemFree(name);
    opened->Release();
    again->Release();
    bytes->Release();
}

TEST(Storage, DamagedBytesAreRefused) {
    ILockBytes* bytes = nullptr;
    IStorage* storage = nullptr;
    ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes));
    ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE, 0, &storage));
    Write(storage, L"s", "0123456789");
    ASSERT_EQ(S_OK, storage->Commit(STGC_DEFAULT));
    storage->Release();
    // good holds the committed bytes of a storage with one 10-byte stream. Each damaged case
    // starts from it.
    const std::vector<BYTE> good = ArrayBytes(bytes);
    bytes->Release();

    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases = {{"empty", {}},
                               {"other header", good},
                               {"cut short", good},
                               {"trailing bytes", good},
                               {"huge stream size", good}};
    // The first header byte is changed.
    cases[1].bytes[0] = 'X';
    // Three bytes are cut from the end.
    cases[2].bytes.resize(good.size() - 3);
    // One extra zero byte is appended.
    cases[3].bytes.push_back(0);
    cases[4].bytes[good.size() - 10 - 1] = 0x7f;  // top byte of the stream's size
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ILockBytes* array = nullptr;
        ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, &array));
        ULONG written = 0;
        // The empty case writes nothing, leaving a zero-length array.
        if (!c.bytes.empty())
            array->WriteAt(ULARGE_INTEGER{}, c.bytes.data(), static_cast<ULONG>(c.bytes.size()),
                           &written);
        // A non-null sentinel shows that a failed open sets the output to null.
        IStorage* opened = reinterpret_cast<IStorage*>(1);
        EXPECT_EQ(STG_E_INVALIDHEADER,
                  StgOpenStorageOnILockBytes(array, nullptr, STGM_READ, nullptr, 0, &opened));
        EXPECT_EQ(nullptr, opened);
        array->Release();
    }
}

}  // namespace
