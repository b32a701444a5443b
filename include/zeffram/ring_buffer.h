/// \file
/// CRingBuffer: the fixed-capacity byte queue that every CNetConnection uses
/// as its send queue.
#ifndef ZEFFRAM_RING_BUFFER_H_
#define ZEFFRAM_RING_BUFFER_H_

#include <cstdio>

#include "zeffram/export.h"

/// CRingBuffer: a fixed-capacity first-in first-out queue of bytes in one
/// contiguous block, guarded by one mutex. Every CNetConnection uses one as its
/// send queue.
///
/// Invariants (r = read position, w = write position, S = storage size =
/// capacity + 1):
///   - bytes to read  = w - r          when r <= w, else S - r + w
///   - free room      = r - w - 1      when r > w,  else S - w + r - 1
///   - the two add up to the capacity; r == w means empty; a full queue holds
///     exactly capacity bytes. Positions lie in 0..S; S behaves like 0.
///   - a buffer without storage has capacity 0: nothing to read, no room.
/// Reads and writes are all or nothing: a write to a queue without room for all
/// of it returns false at once and changes nothing; it never blocks or grows.
///
/// Thread safety: ReadRaw, WriteRaw, BackRead, CommitRead and
/// DiscardDrainedPages hold the mutex for their whole work, so many writers
/// and one reader may work at once; Lock joins several of them into one
/// step. The counts and the debug reports take no lock and are snapshots.
/// Create, Destroy and assignment run while no other thread uses the buffer.
class ZEFFRAM_API CRingBuffer {
  public:
    /// A buffer without storage or mutex (capacity 0) until Create.
    CRingBuffer();
    /// Shares other's storage and mutex, as assignment does.
    CRingBuffer(const CRingBuffer& other);
    /// Lets go of the storage and mutex as Destroy does.
    ~CRingBuffer();

    /// Creates the mutex and capacity + 1 bytes of storage; both positions 0.
    /// On a buffer that already has storage or a mutex, Create first lets go
    /// of them as Destroy does, then creates new ones.
    /// REQUIRES: no other thread uses the buffer.
    /// \return false when the mutex or the storage could not be had (the
    ///     buffer then has no room).
    bool Create(unsigned int capacity);
    /// Frees the storage and closes the mutex (or, while another object still
    /// shares them, only lets go of them); a second call does nothing.
    /// REQUIRES: no other thread uses the buffer.
    void Destroy();

    /// The bytes queued: a snapshot, taken without the lock.
    unsigned int BytesCanRead();
    /// The free room: a snapshot, taken without the lock.
    unsigned int BytesCanWrite();

    /// Takes exactly n bytes out, in the order they went in, under the mutex;
    /// false, with nothing moved, for a null pointer or fewer than n bytes
    /// queued. n == 0 succeeds. Never blocks beyond the mutex.
    bool ReadRaw(void* destination, unsigned int n);
    /// Appends exactly n bytes under the mutex; false, with nothing moved, for
    /// a null pointer or less than n bytes of room. n == 0 succeeds. Never
    /// blocks beyond the mutex, never grows.
    bool WriteRaw(const void* source, unsigned int n);

    /// Makes the last n bytes read readable again, ahead of everything else.
    /// REQUIRES: n <= bytes taken by the caller's most recent ReadRaw and
    /// n <= BytesCanWrite() at the moment of the call. Not checked.
    void BackRead(unsigned int n);

    /// Writes a six-line report to stream: storage size (capacity + 1), bytes
    /// to read, free room, read and write positions, and the storage from its
    /// first byte as text up to a zero byte. A snapshot, taken without the
    /// lock.
    void PrintDebugInfoA(FILE* stream);
    /// The same report with the storage as UTF-16 text: written as UTF-16 on
    /// Windows and as UTF-8 elsewhere.
    void PrintDebugInfoW(FILE* stream);

    /// Shares the source's storage and mutex, with the positions they have at
    /// that moment; afterwards each object moves its own positions. Storage
    /// and mutex are reference-counted: the last sharer's Destroy (or
    /// destructor) releases them, the others only let go. The target's own
    /// storage, if any, is let go first.
    CRingBuffer& operator=(const CRingBuffer& other);

    /// \name The reader's steps
    /// Additions, for the one reader that sends queued bytes straight from
    /// the storage.
    /// @{

    /// Takes the buffer's mutex, so that several calls of this thread form
    /// one step that no other thread's read or write comes between (the
    /// mutex is recursive: the calls take it again). Every Lock is matched
    /// by one Unlock on the same thread. A buffer without a mutex does
    /// nothing.
    void Lock();
    /// Lets go of what Lock took.
    void Unlock();
    /// The queued bytes where they lie in the storage: *first points to
    /// *firstLength bytes from the read position, *second to *secondLength
    /// bytes from the storage's start (0 bytes unless the queued bytes wrap
    /// round its end), in queue order. Writers never touch them, so they stay
    /// valid and unchanged until this reader takes them out (ReadRaw,
    /// CommitRead, or a Destroy). A snapshot of the count, like BytesCanRead.
    /// \return *firstLength + *secondLength.
    unsigned int ReadableSpans(const unsigned char** first, unsigned int* firstLength,
                               const unsigned char** second, unsigned int* secondLength);
    /// Takes n bytes out without copying them: what a reader does once it
    /// has used them in place through ReadableSpans. false, with nothing
    /// moved, when fewer than n bytes are queued. Under the mutex.
    bool CommitRead(unsigned int n);
    /// Gives the pages of an empty buffer's storage back to the system, all
    /// but the page where the next write goes, so that an idle queue holds
    /// no memory; the storage stays usable (given-back pages read as zero),
    /// the positions stay. Does nothing while bytes are queued, or for
    /// storage below 64 KiB, which is not page-backed. Under the mutex.
    void DiscardDrainedPages();
    /// @}

  protected:
    /// For derived classes: the storage byte at the read position.
    void* GetReadPtr();
    /// For derived classes: the storage byte at the write position.
    void* GetWritePtr();

  private:
    unsigned char* m_storage;
    unsigned int m_readPos;
    unsigned int m_writePos;
    unsigned int m_size;
    void* m_mutex;
};

#endif  // ZEFFRAM_RING_BUFFER_H_
