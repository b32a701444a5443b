// CRingBuffer. The storage block begins with a small control block holding the
// count of buffers that share the storage and its mutex, and how far the
// storage has ever been written; m_storage points just past it. A buffer whose
// storage allocation failed owns its mutex alone. Large storage is a block of
// whole pages, so that the send queue can give the pages of its drained
// storage back (DiscardDrainedPages).
#include "zeffram/ring_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

// Storage of this size (capacity + 1) or more lies in a block of whole pages
// from plat::PagesAllocate, whose pages plat::PagesDiscard may give back;
// smaller storage comes from malloc.
constexpr unsigned int kPagedStorageBytes = 0x10000;

struct SharedHeader {
    std::atomic<unsigned int> sharers;
    // Storage bytes [0, written) have been written at least once, through any
    // of the sharers (under their common mutex). The reports read no further:
    // bytes never written are never read, and end the content like a zero.
    std::atomic<unsigned int> written;
};

// Keeps the storage as aligned as malloc's own result.
constexpr std::size_t kHeaderBytes = (sizeof(SharedHeader) + alignof(std::max_align_t) - 1) /
                                     alignof(std::max_align_t) * alignof(std::max_align_t);

SharedHeader* HeaderOf(unsigned char* storage) {
    return static_cast<SharedHeader*>(static_cast<void*>(storage - kHeaderBytes));
}

std::size_t BlockBytes(unsigned int storageSize) {
    return kHeaderBytes + storageSize;
}

void* AllocateBlock(unsigned int storageSize) {
    return storageSize >= kPagedStorageBytes ? zf::plat::PagesAllocate(BlockBytes(storageSize))
                                             : std::malloc(BlockBytes(storageSize));
}

void FreeBlock(void* block, unsigned int storageSize) {
    if (storageSize >= kPagedStorageBytes) {
        zf::plat::PagesFree(block, BlockBytes(storageSize));
    } else {
        std::free(block);
    }
}

// The reports' limit: storage past it has never been written.
unsigned int Written(unsigned char* storage) {
    return HeaderOf(storage)->written.load(std::memory_order_acquire);
}

// The report up to the opening quote of the content, and what follows the
// content. The numbers are printed signed, as the report always has.
constexpr std::size_t kReportHeadBytes = 160;
constexpr char kReportTail[] = "\"\n";

std::size_t FormatReportHead(char (&out)[kReportHeadBytes], unsigned int size, unsigned int canRead,
                             unsigned int canWrite, unsigned int readPos, unsigned int writePos) {
    const int length =
        std::snprintf(out, sizeof out,
                      "Total Size:%d\nBytes can read:%d\nBytes can write:%d\nRead Ptr:%d\nWrite "
                      "Ptr:%d\nBuffer Content:\"",
                      static_cast<int>(size), static_cast<int>(canRead), static_cast<int>(canWrite),
                      static_cast<int>(readPos), static_cast<int>(writePos));
    return static_cast<std::size_t>(length);
}

void WriteAsciiWide(std::FILE* stream, const char* text, std::size_t length) {
    zwchar wide[kReportHeadBytes];
    for (std::size_t i = 0; i < length; ++i) {
        wide[i] = static_cast<zwchar>(static_cast<unsigned char>(text[i]));
    }
    zf::plat::WriteWideText(stream, wide, length);
}

// The counts are read without the lock (snapshots, by design), while the
// positions change under it: position stores and lock-free loads are atomic,
// so a snapshot is always a position that existed.
unsigned int LoadPos(const unsigned int& pos) {
    return __atomic_load_n(&pos, __ATOMIC_ACQUIRE);
}
void StorePos(unsigned int& pos, unsigned int value) {
    __atomic_store_n(&pos, value, __ATOMIC_RELEASE);
}

}  // namespace

CRingBuffer::CRingBuffer()
    : m_storage(nullptr), m_readPos(0), m_writePos(0), m_size(0), m_mutex(nullptr) {}

CRingBuffer::CRingBuffer(const CRingBuffer& other) : CRingBuffer() {
    *this = other;
}

CRingBuffer::~CRingBuffer() {
    Destroy();
}

bool CRingBuffer::Create(unsigned int capacity) {
    Destroy();
    m_mutex = zf::plat::MutexCreate();
    if (m_mutex == nullptr) return false;
    // The storage size is a 32-bit count: the largest capacity is one less.
    const std::uint64_t size = std::uint64_t{capacity} + 1;
    if (size > UINT32_MAX) return false;
    void* block = AllocateBlock(static_cast<unsigned int>(size));
    if (block == nullptr) return false;
    new (block) SharedHeader{{1}, {0}};
    m_storage = static_cast<unsigned char*>(block) + kHeaderBytes;
    m_size = static_cast<unsigned int>(size);
    m_readPos = 0;
    m_writePos = 0;
    return true;
}

void CRingBuffer::Destroy() {
    if (m_storage != nullptr) {
        SharedHeader* header = HeaderOf(m_storage);
        if (header->sharers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            zf::plat::MutexClose(m_mutex);
            header->~SharedHeader();
            FreeBlock(header, m_size);
        }
    } else if (m_mutex != nullptr) {
        zf::plat::MutexClose(m_mutex);
    }
    m_storage = nullptr;
    m_mutex = nullptr;
    m_readPos = 0;
    m_writePos = 0;
    m_size = 0;
}

CRingBuffer& CRingBuffer::operator=(const CRingBuffer& other) {
    if (this == &other) return *this;
    // Count the new sharer before letting go, in case both already share.
    if (other.m_storage != nullptr) {
        HeaderOf(other.m_storage)->sharers.fetch_add(1, std::memory_order_relaxed);
    }
    Destroy();
    if (other.m_storage != nullptr) {
        m_storage = other.m_storage;
        m_readPos = other.m_readPos;
        m_writePos = other.m_writePos;
        m_size = other.m_size;
        m_mutex = other.m_mutex;
    }
    return *this;
}

unsigned int CRingBuffer::BytesCanRead() {
    if (m_size == 0) return 0;
    const unsigned int r = LoadPos(m_readPos);
    const unsigned int w = LoadPos(m_writePos);
    return r <= w ? w - r : m_size - r + w;
}

unsigned int CRingBuffer::BytesCanWrite() {
    if (m_size == 0) return 0;
    const unsigned int r = LoadPos(m_readPos);
    const unsigned int w = LoadPos(m_writePos);
    return r > w ? r - w - 1 : m_size - w + r - 1;
}

bool CRingBuffer::ReadRaw(void* destination, unsigned int n) {
    if (destination == nullptr) return false;
    zf::plat::MutexHold hold(m_mutex);
    if (n > BytesCanRead()) return false;
    if (n == 0) return true;
    unsigned char* out = static_cast<unsigned char*>(destination);
    if (std::uint64_t{m_readPos} + n <= m_size) {
        std::memcpy(out, m_storage + m_readPos, n);
        StorePos(m_readPos, m_readPos + n);
    } else {
        const unsigned int tail = m_size - m_readPos;
        std::memcpy(out, m_storage + m_readPos, tail);
        std::memcpy(out + tail, m_storage, n - tail);
        StorePos(m_readPos, n - tail);
    }
    return true;
}

bool CRingBuffer::WriteRaw(const void* source, unsigned int n) {
    if (source == nullptr) return false;
    zf::plat::MutexHold hold(m_mutex);
    if (n > BytesCanWrite()) return false;
    if (n == 0) return true;
    const unsigned char* in = static_cast<const unsigned char*>(source);
    unsigned int reached;
    if (std::uint64_t{m_writePos} + n <= m_size) {
        std::memcpy(m_storage + m_writePos, in, n);
        reached = m_writePos + n;
        StorePos(m_writePos, m_writePos + n);
    } else {
        const unsigned int tail = m_size - m_writePos;
        std::memcpy(m_storage + m_writePos, in, tail);
        std::memcpy(m_storage, in + tail, n - tail);
        reached = m_size;
        StorePos(m_writePos, n - tail);
    }
    std::atomic<unsigned int>& written = HeaderOf(m_storage)->written;
    if (reached > written.load(std::memory_order_relaxed)) {
        written.store(reached, std::memory_order_release);
    }
    return true;
}

void CRingBuffer::BackRead(unsigned int n) {
    zf::plat::MutexHold hold(m_mutex);
    StorePos(m_readPos, m_readPos >= n ? m_readPos - n : m_size - n + m_readPos);
}

void CRingBuffer::Lock() {
    if (m_mutex != nullptr) zf::plat::MutexLock(m_mutex);
}

void CRingBuffer::Unlock() {
    if (m_mutex != nullptr) zf::plat::MutexUnlock(m_mutex);
}

unsigned int CRingBuffer::ReadableSpans(const unsigned char** first, unsigned int* firstLength,
                                        const unsigned char** second, unsigned int* secondLength) {
    zf::plat::MutexHold hold(m_mutex);
    const unsigned int queued = BytesCanRead();
    // Position S behaves like 0.
    const unsigned int r = m_readPos == m_size ? 0 : m_readPos;
    const unsigned int head = std::min(queued, m_size - r);
    *first = m_storage + r;
    *firstLength = head;
    *second = m_storage;
    *secondLength = queued - head;
    return queued;
}

bool CRingBuffer::CommitRead(unsigned int n) {
    zf::plat::MutexHold hold(m_mutex);
    if (n > BytesCanRead()) return false;
    if (n == 0) return true;
    StorePos(m_readPos,
             std::uint64_t{m_readPos} + n <= m_size ? m_readPos + n : n - (m_size - m_readPos));
    return true;
}

void CRingBuffer::DiscardDrainedPages() {
    if (m_storage == nullptr || m_size < kPagedStorageBytes) return;
    zf::plat::MutexHold hold(m_mutex);
    if (BytesCanRead() != 0) return;
    // The page of the write position stays: the next write goes there.
    const unsigned int w = m_writePos == m_size ? 0 : m_writePos;
    zf::plat::PagesDiscard(m_storage, w);
    zf::plat::PagesDiscard(m_storage + w + 1, m_size - w - 1);
}

void* CRingBuffer::GetReadPtr() {
    return m_storage + m_readPos;
}

void* CRingBuffer::GetWritePtr() {
    return m_storage + m_writePos;
}

void CRingBuffer::PrintDebugInfoA(FILE* stream) {
    char head[kReportHeadBytes];
    const std::size_t headLength = FormatReportHead(head, m_size, BytesCanRead(), BytesCanWrite(),
                                                    LoadPos(m_readPos), LoadPos(m_writePos));
    std::fwrite(head, 1, headLength, stream);
    if (m_storage != nullptr) {
        const unsigned int written = Written(m_storage);
        const void* zero = std::memchr(m_storage, 0, written);
        const std::size_t length =
            zero == nullptr
                ? written
                : static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - m_storage);
        std::fwrite(m_storage, 1, length, stream);
    }
    std::fputs(kReportTail, stream);
}

void CRingBuffer::PrintDebugInfoW(FILE* stream) {
    char head[kReportHeadBytes];
    const std::size_t headLength = FormatReportHead(head, m_size, BytesCanRead(), BytesCanWrite(),
                                                    LoadPos(m_readPos), LoadPos(m_writePos));
    WriteAsciiWide(stream, head, headLength);
    if (m_storage != nullptr) {
        // The storage as 2-byte units (malloc's alignment suits them); an odd
        // last byte is not a unit.
        const zwchar* units = static_cast<const zwchar*>(static_cast<const void*>(m_storage));
        const std::size_t unitCount = Written(m_storage) / 2;
        std::size_t length = 0;
        while (length < unitCount && units[length] != 0) ++length;
        zf::plat::WriteWideText(stream, units, length);
    }
    WriteAsciiWide(stream, kReportTail, sizeof kReportTail - 1);
}
