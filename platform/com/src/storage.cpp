// Structured storage in memory: a byte array over a global memory block, and
// storages whose streams are streams on global memory. A root storage on a
// byte array writes its whole tree there when committed, in a format of our
// own:
//   "NDSTG1" storage
//   storage  = count:u32 element*
//   element  = type:u8 (1 storage, 2 stream) nameLength:u32 name:u32[nameLength]
//              (storage | size:u64 bytes[size])
// Numbers little-endian; names as code points.
#include <com/ref_counted.h>
#include <com/storage.h>
#include <com/task_memory.h>
#include <kernel/global_memory.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Private interface ids that only these two classes answer to. GetHGlobalFromILockBytes and
// Serialise query for them to tell their own objects from other implementations and to get the
// concrete type.
inline constexpr IID IID_HGlobalLockBytesImpl = {
    0x6B0C2E41, 0x93A7, 0x4F0E, {0xA1, 0x5C, 0x7E, 0x22, 0x9D, 0x04, 0xC3, 0x18}};
inline constexpr IID IID_MemoryStorageImpl = {
    0x6B0C2E42, 0x93A7, 0x4F0E, {0xA1, 0x5C, 0x7E, 0x22, 0x9D, 0x04, 0xC3, 0x18}};

// Every committed array starts with these six bytes; StgOpenStorageOnILockBytes refuses anything
// else.
constexpr char kMagic[6] = {'N', 'D', 'S', 'T', 'G', '1'};
// Parse gives up on storages nested deeper than this, which bounds its recursion.
constexpr int kMaxDepth = 64;

// A byte array on a moveable global block. size_ is the array's logical size, and the block can be
// larger because SetSize never shrinks it. mem_ changes whenever a grow reallocates the block.
class HGlobalLockBytes final : public com::RefCounted<ILockBytes> {
public:
    HGlobalLockBytes(HGLOBAL mem, bool deleteOnRelease, ULONGLONG size)
        : mem_(mem), deleteOnRelease_(deleteOnRelease), size_(size) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        const bool known =
            riid == IID_IUnknown || riid == IID_ILockBytes || riid == IID_HGlobalLockBytesImpl;
        return com::HandOut(known ? this : nullptr, object);
    }

    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        // Reading at or past the end succeeds with 0 bytes read.
        if (offset.QuadPart >= size_ || size == 0) return S_OK;
        // Clamped to what remains: with size_ 10, offset 8 and size 5, it reads 2 bytes.
        const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(size, size_ - offset.QuadPart));
        auto* bytes = static_cast<BYTE*>(GlobalLock(mem_));
        if (!bytes) return STG_E_READFAULT;
        std::memcpy(buffer, bytes + offset.QuadPart, n);
        GlobalUnlock(mem_);
        if (read) *read = n;
        return S_OK;
    }

    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG size,
                    ULONG* written) override {
        if (written) *written = 0;
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        if (size == 0) return S_OK;
        const ULONGLONG end = offset.QuadPart + size;
        // The end offset wrapped past 2^64, so no size could hold it.
        if (end < offset.QuadPart) return STG_E_MEDIUMFULL;
        // Writing past the end grows the array first; any gap is zero-filled by GMEM_ZEROINIT.
        if (end > size_) {
            ULARGE_INTEGER grown;
            grown.QuadPart = end;
            if (HRESULT hr = SetSize(grown); FAILED(hr)) return hr;
        }
        auto* bytes = static_cast<BYTE*>(GlobalLock(mem_));
        if (!bytes) return STG_E_MEDIUMFULL;
        std::memcpy(bytes + offset.QuadPart, buffer, size);
        GlobalUnlock(mem_);
        if (written) *written = size;
        return S_OK;
    }

    HRESULT Flush() override { return S_OK; }

    HRESULT SetSize(ULARGE_INTEGER size) override {
        // Checked before the cast to SIZE_T, which could otherwise truncate the size.
        if (size.QuadPart > SIZE_MAX) return STG_E_MEDIUMFULL;
        if (size.QuadPart > GlobalSize(mem_)) {
            HGLOBAL grown = GlobalReAlloc(mem_, static_cast<SIZE_T>(size.QuadPart),
                                          GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (!grown) return STG_E_MEDIUMFULL;
            mem_ = grown;
        }
        // Shrinking only lowers size_; the block keeps its bytes.
        size_ = size.QuadPart;
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = size_;
        return S_OK;
    }

    // Returns the current block without taking a reference; a later write that grows the array can
    // replace it.
    HGLOBAL Block() const { return mem_; }

private:
    ~HGlobalLockBytes() {
        // With deleteOnRelease false the caller keeps owning the block.
        if (deleteOnRelease_) GlobalFree(mem_);
    }

    HGLOBAL mem_;
    bool deleteOnRelease_;
    ULONGLONG size_;
};

// One element of a storage: a stream (its bytes on global memory) or a
// storage.
struct Element {
    std::wstring name;
    // Exactly one of stream and storage is set. The element holds one reference to it, which
    // ReleaseElement drops.
    IStream* stream = nullptr;
    IStorage* storage = nullptr;
};

// A storage as a list of elements in creation order, with names matched exactly. Only a root
// storage, made on an ILockBytes, writes anything: its Commit serialises the whole tree below it.
// Sub-storages hold no array, so their Commit does nothing.
class MemoryStorage final : public com::RefCounted<IStorage> {
public:
    // `bytes`: the array a root storage commits to (null for sub-storages).
    explicit MemoryStorage(ILockBytes* bytes) : bytes_(bytes) {
        if (bytes_) bytes_->AddRef();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        const bool known =
            riid == IID_IUnknown || riid == IID_IStorage || riid == IID_MemoryStorageImpl;
        return com::HandOut(known ? this : nullptr, object);
    }

    HRESULT CreateStream(LPCWSTR name, DWORD mode, DWORD, DWORD, IStream** stream) override {
        if (!stream) return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        // An existing element with the same name is destroyed first when STGM_CREATE is set;
        // otherwise the call fails.
        if (HRESULT hr = MakeRoom(name, mode); FAILED(hr)) return hr;
        IStream* created = nullptr;
        if (HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &created); FAILED(hr)) return hr;
        // The element keeps the reference from CreateStreamOnHGlobal, and the AddRef below gives
        // the caller its own.
        elements_.push_back(Element{name, created, nullptr});
        created->AddRef();
        *stream = created;
        return S_OK;
    }

    HRESULT OpenStream(LPCWSTR name, void*, DWORD, DWORD, IStream** stream) override {
        if (!stream) return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        Element* element = Find(name);
        if (!element || !element->stream) return STG_E_FILENOTFOUND;
        IStream* clone = nullptr;
        // A clone shares the element's bytes but has its own seek pointer. Resetting it to the
        // start means each opener reads from the beginning, and the element's own position is
        // untouched.
        if (HRESULT hr = element->stream->Clone(&clone); FAILED(hr)) return hr;
        LARGE_INTEGER start{};
        clone->Seek(start, STREAM_SEEK_SET, nullptr);
        *stream = clone;
        return S_OK;
    }

    HRESULT CreateStorage(LPCWSTR name, DWORD mode, DWORD, DWORD, IStorage** storage) override {
        if (!storage) return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        if (HRESULT hr = MakeRoom(name, mode); FAILED(hr)) return hr;
        auto* created = new (std::nothrow) MemoryStorage(nullptr);
        if (!created) return E_OUTOFMEMORY;
        elements_.push_back(Element{name, nullptr, created});
        created->AddRef();
        *storage = created;
        return S_OK;
    }

    HRESULT OpenStorage(LPCWSTR name, IStorage*, DWORD, SNB, DWORD, IStorage** storage) override {
        if (!storage) return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        Element* element = Find(name);
        if (!element || !element->storage) return STG_E_FILENOTFOUND;
        // Returns the same object, not a copy, so changes made through it are part of this tree.
        element->storage->AddRef();
        *storage = element->storage;
        return S_OK;
    }

    HRESULT CopyTo(DWORD excludeIidCount, const IID*, SNB exclude, IStorage* target) override {
        if (!target) return STG_E_INVALIDPOINTER;
        // Interface exclusions are not supported.
        if (excludeIidCount) return STG_E_INVALIDPARAMETER;
        if (target == this) return STG_E_ACCESSDENIED;
        // Each stream is copied whole from its start and each storage by recursing into it.
        // Because of STGM_CREATE, each element replaces any element of the same name in the
        // target.
        for (const Element& element : elements_) {
            if (Excluded(exclude, element.name)) continue;
            if (element.stream) {
                IStream* to = nullptr;
                HRESULT hr = target->CreateStream(element.name.c_str(),
                                                  STGM_CREATE | STGM_READWRITE, 0, 0, &to);
                if (FAILED(hr)) return hr;
                hr = CopyStream(element.stream, to);
                to->Release();
                if (FAILED(hr)) return hr;
            } else {
                IStorage* to = nullptr;
                HRESULT hr = target->CreateStorage(element.name.c_str(),
                                                   STGM_CREATE | STGM_READWRITE, 0, 0, &to);
                if (FAILED(hr)) return hr;
                hr = element.storage->CopyTo(0, nullptr, nullptr, to);
                to->Release();
                if (FAILED(hr)) return hr;
            }
        }
        return S_OK;
    }

    HRESULT Commit(DWORD) override {
        if (!bytes_) return S_OK;
        std::vector<BYTE> out(kMagic, kMagic + sizeof kMagic);
        if (HRESULT hr = Serialise(out); FAILED(hr)) return hr;
        // WriteAt takes a ULONG length, so a larger tree cannot be written in one call.
        if (out.size() > 0xFFFFFFFFu) return STG_E_MEDIUMFULL;
        ULARGE_INTEGER size;
        size.QuadPart = out.size();
        // Setting the size first drops any bytes left over from a larger earlier commit.
        if (HRESULT hr = bytes_->SetSize(size); FAILED(hr)) return hr;
        ULONG written = 0;
        if (HRESULT hr = bytes_->WriteAt(ULARGE_INTEGER{}, out.data(),
                                         static_cast<ULONG>(out.size()), &written);
            FAILED(hr))
            return hr;
        return bytes_->Flush();
    }

    HRESULT DestroyElement(LPCWSTR name) override {
        for (auto it = elements_.begin(); it != elements_.end(); ++it) {
            if (name && it->name == name) {
                // Drops the element's reference; a caller still holding the stream or storage
                // keeps its own.
                ReleaseElement(*it);
                elements_.erase(it);
                return S_OK;
            }
        }
        return STG_E_FILENOTFOUND;
    }

    HRESULT EnumNames(ULONG index, LPOLESTR* name, DWORD* type) override {
        if (!name || !type) return STG_E_INVALIDPOINTER;
        *name = nullptr;
        // S_FALSE past the last element ends the enumeration.
        if (index >= elements_.size()) return S_FALSE;
        const Element& element = elements_[index];
        const std::size_t bytes = (element.name.size() + 1) * sizeof(wchar_t);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*name) return E_OUTOFMEMORY;
        std::memcpy(*name, element.name.c_str(), bytes);
        *type = element.stream ? STGTY_STREAM : STGTY_STORAGE;
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STORAGE;
        return S_OK;
    }

    // Reads a tree written by Commit; false for anything else.
    bool Parse(const BYTE*& at, const BYTE* end, int depth) {
        // Appends to this storage the elements read from [at, end) and moves `at` past them;
        // `depth` counts nesting from the root.
        if (depth > kMaxDepth) return false;
        ULONGLONG count = 0;
        if (!Number(at, end, 4, count)) return false;
        for (ULONGLONG i = 0; i < count; ++i) {
            if (at >= end) return false;
            const BYTE type = *at++;
            ULONGLONG length = 0;
            // Each name unit takes 4 bytes, so length must fit in what remains: with 10 bytes
            // left, a length of 3 needs 12 and fails. This check is what lets the loop below read
            // units without testing Number's result.
            if (!Number(at, end, 4, length) || length > static_cast<ULONGLONG>(end - at) / 4)
                return false;
            std::wstring name;
            for (ULONGLONG c = 0; c < length; ++c) {
                ULONGLONG unit = 0;
                Number(at, end, 4, unit);
                name.push_back(static_cast<wchar_t>(unit));
            }
            if (type == STGTY_STREAM) {
                ULONGLONG size = 0;
                if (!Number(at, end, 8, size) || size > static_cast<ULONGLONG>(end - at))
                    return false;
                IStream* stream = nullptr;
                // Because of STGM_CREATE, a name repeated in the data replaces the earlier
                // element.
                if (FAILED(CreateStream(name.c_str(), STGM_CREATE, 0, 0, &stream))) return false;
                ULONG written = 0;
                // The stream is written in one call. size fits in a ULONG because the whole input
                // is at most 0xFFFFFFFF bytes.
                const HRESULT hr = stream->Write(at, static_cast<ULONG>(size), &written);
                stream->Release();
                if (FAILED(hr)) return false;
                at += size;
            } else if (type == STGTY_STORAGE) {
                IStorage* storage = nullptr;
                if (FAILED(CreateStorage(name.c_str(), STGM_CREATE, 0, 0, &storage))) return false;
                // The cast holds because CreateStorage has just made a MemoryStorage.
                const bool ok = static_cast<MemoryStorage*>(storage)->Parse(at, end, depth + 1);
                storage->Release();
                if (!ok) return false;
            } else {
                return false;
            }
        }
        return true;
    }

private:
    ~MemoryStorage() {
        // Releases every element's reference and then the array's. Commit is not called here, so
        // uncommitted changes are not written.
        for (Element& element : elements_) ReleaseElement(element);
        if (bytes_) bytes_->Release();
    }

    static void ReleaseElement(Element& element) {
        if (element.stream) element.stream->Release();
        if (element.storage) element.storage->Release();
    }

    // The SNB is a list of names ended by null; a null list excludes nothing.
    static bool Excluded(SNB exclude, const std::wstring& name) {
        for (; exclude && *exclude; ++exclude)
            if (name == *exclude) return true;
        return false;
    }

    // Reads little-endian: bytes 01 02 00 00 with size 4 give 0x0201, which is 513. It fails
    // without moving `at` when fewer than `size` bytes remain.
    static bool Number(const BYTE*& at, const BYTE* end, int size, ULONGLONG& value) {
        if (end - at < size) return false;
        value = 0;
        for (int i = 0; i < size; ++i) value |= static_cast<ULONGLONG>(at[i]) << (8 * i);
        at += size;
        return true;
    }

    // Writes the low byte first and keeps only `size` bytes of the value.
    static void Put(std::vector<BYTE>& out, ULONGLONG value, int size) {
        for (int i = 0; i < size; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
    }

    // The whole stream, from its start; its own position is left alone.
    static HRESULT ReadAll(IStream* stream, std::vector<BYTE>& bytes) {
        IStream* reader = nullptr;
        if (HRESULT hr = stream->Clone(&reader); FAILED(hr)) return hr;
        reader->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        BYTE buffer[16384];
        HRESULT hr = S_OK;
        for (;;) {
            ULONG read = 0;
            hr = reader->Read(buffer, sizeof buffer, &read);
            if (FAILED(hr)) break;
            bytes.insert(bytes.end(), buffer, buffer + read);
            // A read of 0 bytes or a result of S_FALSE marks the end of the stream.
            if (read == 0 || hr == S_FALSE) {
                hr = S_OK;
                break;
            }
        }
        reader->Release();
        return hr;
    }

    static HRESULT CopyStream(IStream* from, IStream* to) {
        std::vector<BYTE> bytes;
        if (HRESULT hr = ReadAll(from, bytes); FAILED(hr)) return hr;
        ULARGE_INTEGER none{};
        // The target is emptied and rewound so it ends up holding exactly the source's bytes.
        to->SetSize(none);
        to->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        if (bytes.empty()) return S_OK;
        if (bytes.size() > 0xFFFFFFFFu) return STG_E_MEDIUMFULL;
        ULONG written = 0;
        return to->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    }

    // Writes the element count, then each element in creation order, recursing into sub-storages.
    // Each name unit is written as 4 bytes whatever the width of wchar_t.
    HRESULT Serialise(std::vector<BYTE>& out) const {
        Put(out, elements_.size(), 4);
        for (const Element& element : elements_) {
            out.push_back(static_cast<BYTE>(element.stream ? STGTY_STREAM : STGTY_STORAGE));
            Put(out, element.name.size(), 4);
            for (wchar_t c : element.name) Put(out, static_cast<ULONGLONG>(c), 4);
            if (element.stream) {
                std::vector<BYTE> bytes;
                if (HRESULT hr = ReadAll(element.stream, bytes); FAILED(hr)) return hr;
                Put(out, bytes.size(), 8);
                out.insert(out.end(), bytes.begin(), bytes.end());
            } else {
                MemoryStorage* child = nullptr;
                // A sub-storage from another implementation cannot be serialised.
                if (FAILED(element.storage->QueryInterface(IID_MemoryStorageImpl,
                                                           reinterpret_cast<void**>(&child))))
                    return STG_E_INVALIDFUNCTION;
                const HRESULT hr = child->Serialise(out);
                // Balances the reference that QueryInterface added.
                child->Release();
                if (FAILED(hr)) return hr;
            }
        }
        return S_OK;
    }

    Element* Find(LPCWSTR name) {
        if (!name) return nullptr;
        for (Element& element : elements_)
            if (element.name == name) return &element;
        return nullptr;
    }

    HRESULT MakeRoom(LPCWSTR name, DWORD mode) {
        // Empty and null names are refused for new elements.
        if (!name || !*name) return STG_E_INVALIDNAME;
        if (Find(name)) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            DestroyElement(name);
        }
        return S_OK;
    }

    ILockBytes* bytes_;
    std::vector<Element> elements_;
};

}  // namespace

HRESULT CreateILockBytesOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, ILockBytes** bytes) {
    if (!bytes) return E_INVALIDARG;
    *bytes = nullptr;
    // The array's size is the whole block's size. A null block starts an empty array on a new
    // zero-size block, and deleteOnRelease applies to that block too.
    ULONGLONG size = mem ? GlobalSize(mem) : 0;
    if (!mem) {
        mem = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!mem) return E_OUTOFMEMORY;
    }
    auto* created = new (std::nothrow) HGlobalLockBytes(mem, deleteOnRelease != FALSE, size);
    if (!created) return E_OUTOFMEMORY;
    *bytes = created;
    return S_OK;
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* mem) {
    if (!mem) return E_INVALIDARG;
    *mem = nullptr;
    if (!bytes) return E_INVALIDARG;
    HGlobalLockBytes* ours = nullptr;
    // Only arrays made by CreateILockBytesOnHGlobal answer this id.
    if (FAILED(bytes->QueryInterface(IID_HGlobalLockBytesImpl, reinterpret_cast<void**>(&ours))))
        return E_INVALIDARG;
    *mem = ours->Block();
    // Releases the reference that QueryInterface added; ownership of the block does not change.
    ours->Release();
    return S_OK;
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD, IStorage** storage) {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!bytes) return STG_E_INVALIDPOINTER;
    STATSTG stat{};
    if (HRESULT hr = bytes->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
    // A non-empty array needs STGM_CREATE and is then emptied; nothing is written to it until
    // Commit.
    if (stat.cbSize.QuadPart != 0 && !(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    if (stat.cbSize.QuadPart != 0 && FAILED(bytes->SetSize(ULARGE_INTEGER{})))
        return STG_E_MEDIUMFULL;
    auto* created = new (std::nothrow) MemoryStorage(bytes);
    if (!created) return E_OUTOFMEMORY;
    *storage = created;
    return S_OK;
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage*, DWORD, SNB, DWORD,
                                   IStorage** storage) {
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!bytes) return STG_E_INVALIDPOINTER;
    STATSTG stat{};
    if (HRESULT hr = bytes->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
    // ReadAt takes a ULONG length, so a larger array cannot be read whole.
    if (stat.cbSize.QuadPart > 0xFFFFFFFFu) return STG_E_INVALIDHEADER;
    std::vector<BYTE> all(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    if (!all.empty() &&
        FAILED(bytes->ReadAt(ULARGE_INTEGER{}, all.data(), static_cast<ULONG>(all.size()), &read)))
        return STG_E_READFAULT;
    // A short read, an array shorter than the magic, or a different prefix is rejected as not this
    // format.
    if (read != all.size() || all.size() < sizeof kMagic ||
        std::memcmp(all.data(), kMagic, sizeof kMagic) != 0)
        return STG_E_INVALIDHEADER;
    auto* opened = new (std::nothrow) MemoryStorage(bytes);
    if (!opened) return E_OUTOFMEMORY;
    const BYTE* at = all.data() + sizeof kMagic;
    // Bytes left over after the tree also count as a bad header.
    if (!opened->Parse(at, all.data() + all.size(), 0) || at != all.data() + all.size()) {
        opened->Release();
        return STG_E_INVALIDHEADER;
    }
    *storage = opened;
    return S_OK;
}
