// A stream over a global memory block: what POST bodies and small buffers
// travel in.
#include <com/ref_counted.h>
#include <com/stream.h>
#include <com/task_memory.h>
#include <kernel/global_memory.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Private interface id answered only by HGlobalStream; GetHGlobalFromStream asks for it to tell
// this implementation from other IStreams.
inline constexpr IID IID_HGlobalStreamImpl = {
    0x4F1E6B51, 0x7A1D, 0x4C39, {0x9E, 0x0B, 0x2C, 0x3D, 0x55, 0x61, 0x7A, 0x10}};

// The block and its logical size, shared between clones.
struct SharedBlock {
    // Serialises every clone's access to mem and size, and each stream's position_ too.
    std::mutex mutex;
    HGLOBAL mem = nullptr;
    // Logical stream length; SetSize can make it smaller than the allocation without reallocating.
    ULONGLONG size = 0;
    bool deleteOnRelease = false;
    ~SharedBlock() {
        // Runs when the last clone drops its shared_ptr; without deleteOnRelease the caller still
        // owns mem.
        if (deleteOnRelease) GlobalFree(mem);
    }
};

class HGlobalStream final : public com::RefCounted<IStream> {
public:
    explicit HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position = 0)
        : block_(std::move(block)), position_(position) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        const bool known = riid == IID_IUnknown || riid == IID_ISequentialStream ||
                           riid == IID_IStream || riid == IID_HGlobalStreamImpl;
        return com::HandOut(known ? this : nullptr, object);
    }

    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(block_->mutex);
        // Seeking past the end is allowed, so position_ may exceed size. With size 10, position 7
        // and a request of 8, count is 3.
        ULONGLONG left = position_ < block_->size ? block_->size - position_ : 0;
        ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(left, size));
        if (count) {
            // Grow can move the block, so it is locked afresh on each call rather than kept
            // mapped.
            auto* bytes = static_cast<BYTE*>(GlobalLock(block_->mem));
            if (!bytes) return STG_E_READFAULT;
            std::memcpy(buffer, bytes + position_, count);
            GlobalUnlock(block_->mem);
        }
        position_ += count;
        if (read) *read = count;
        // S_FALSE marks a short read, including one at the end.
        return count < size ? S_FALSE : S_OK;
    }
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        if (written) *written = 0;
        if (!size) return S_OK;
        std::lock_guard lock(block_->mutex);
        ULONGLONG end = position_ + size;
        // Compared with the allocation, not the logical size, so writes into space left by a
        // SetSize shrink need no reallocation.
        if (end > GlobalSize(block_->mem) && !Grow(end)) return STG_E_MEDIUMFULL;
        auto* bytes = static_cast<BYTE*>(GlobalLock(block_->mem));
        if (!bytes) return STG_E_MEDIUMFULL;
        std::memcpy(bytes + position_, buffer, size);
        GlobalUnlock(block_->mem);
        position_ = end;
        // Only a write ending beyond the current size extends it.
        block_->size = std::max(block_->size, end);
        if (written) *written = size;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        std::lock_guard lock(block_->mutex);
        LONGLONG base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<LONGLONG>(position_);
                break;
            case STREAM_SEEK_END:
                base = static_cast<LONGLONG>(block_->size);
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target = base + move.QuadPart;
        // Negative targets fail but positions past the end are kept: size 100, STREAM_SEEK_END and
        // -30 give 70.
        if (target < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);
        if (newPosition) newPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER newSize) override {
        std::lock_guard lock(block_->mutex);
        // Growing reallocates to exactly newSize; shrinking keeps the allocation.
        if (newSize.QuadPart > GlobalSize(block_->mem) && !Grow(newSize.QuadPart))
            return STG_E_MEDIUMFULL;
        block_->size = newSize.QuadPart;
        return S_OK;
    }
    // Reads from the current position through Read in 16 KiB stack chunks, locking per chunk and
    // advancing the position. A size of 40000 copies 16384, 16384, then 7232.
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override {
        if (!target) return STG_E_INVALIDPOINTER;
        ULONGLONG total_read = 0, total_written = 0;
        BYTE chunk[16384];
        HRESULT hr = S_OK;
        while (total_read < size.QuadPart) {
            ULONG want =
                static_cast<ULONG>(std::min<ULONGLONG>(sizeof chunk, size.QuadPart - total_read));
            ULONG got = 0;
            hr = Read(chunk, want, &got);
            if (FAILED(hr)) break;
            total_read += got;
            if (got) {
                ULONG put = 0;
                hr = target->Write(chunk, got, &put);
                // Counted before the failure check so a partial write in the failing chunk is
                // still reported.
                total_written += put;
                if (FAILED(hr)) break;
            }
            // A short read means this stream ended: stop with S_OK, not S_FALSE.
            if (got < want) {
                hr = S_OK;
                break;
            }
        }
        if (read) read->QuadPart = total_read;
        if (written) written->QuadPart = total_written;
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        std::lock_guard lock(block_->mutex);
        stat->cbSize.QuadPart = block_->size;
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }
    HRESULT Clone(IStream** clone) override {
        if (!clone) return STG_E_INVALIDPOINTER;
        // The clone shares the block and starts at this position; writes through either are seen
        // by both.
        std::lock_guard lock(block_->mutex);
        *clone = new HGlobalStream(block_, position_);
        return S_OK;
    }

    HGLOBAL Block() const { return block_->mem; }

private:
    // Exactly as large as needed, so that GlobalSize of the block is the
    // stream's size for those who read the block directly. Under the lock.
    bool Grow(ULONGLONG needed) {
        // May return a different handle; on failure the old block is untouched and callers report
        // STG_E_MEDIUMFULL.
        HGLOBAL grown = GlobalReAlloc(block_->mem, needed, GMEM_MOVEABLE);
        if (!grown) return false;
        block_->mem = grown;
        return true;
    }

    std::shared_ptr<SharedBlock> block_;
    ULONGLONG position_;
};

}  // namespace

// A given block becomes the stream whole, its allocated size taken as the stream size; otherwise a
// zero-byte moveable block is allocated. The position starts at 0.
HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    auto block = std::make_shared<SharedBlock>();
    if (mem) {
        block->mem = mem;
        block->size = GlobalSize(mem);
    } else {
        block->mem = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!block->mem) return E_OUTOFMEMORY;
    }
    block->deleteOnRelease = deleteOnRelease != FALSE;
    *stream = new HGlobalStream(std::move(block));
    return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* mem) {
    if (!stream || !mem) return E_INVALIDARG;
    void* impl = nullptr;
    // Only streams made here answer the private id; others get E_INVALIDARG.
    if (FAILED(stream->QueryInterface(IID_HGlobalStreamImpl, &impl))) return E_INVALIDARG;
    auto* ours = static_cast<HGlobalStream*>(static_cast<IStream*>(impl));
    *mem = ours->Block();
    // Balances the reference from QueryInterface; the handle stays owned by the stream.
    ours->Release();
    return S_OK;
}
