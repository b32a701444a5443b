/// \file
/// CNetPackage: builds command payloads field by field and takes received
/// payloads apart.
#ifndef ZEFFRAM_NET_PACKAGE_H_
#define ZEFFRAM_NET_PACKAGE_H_

#include "zeffram/export.h"

/// A descriptor of one byte buffer with typed, bounds-checked writes and
/// reads at one access position.
///
/// Encoding: typed values little-endian with no gaps (big-endian when the
/// reverse flag of the protected Create is set); a string as a u16 byte count
/// followed by its UTF-8 bytes, no terminator.
///
/// \warning An empty string is written as nothing at all, not even a count,
/// unlike the text fields of the request methods, which write the count 0.
/// A reader that expects a count there takes the next field's first two bytes
/// for it. Write a count of your own (`<< (unsigned short)0`) where the other
/// side expects one, or keep texts non-empty.
///
/// No write or read ever goes past the capacity. A typed write or read
/// without room for its whole value does nothing, and the operators drop
/// that result: compare GetDataSize() with what you expected, or check the
/// values.
///
/// Ownership: a package owns its buffer only when Create allocated it; a
/// buffer passed to Create is borrowed and never released, and the package is
/// valid only as long as that buffer. Copies never take ownership.
///
/// Thread safety: none; one package is used by one thread at a time.
/// Allocation failure (Create without a buffer, the string operations)
/// throws std::bad_alloc with the package unchanged.
class ZEFFRAM_API CNetPackage {
  public:
    /// An empty package: no buffer, version 0, command 0, code page 936.
    CNetPackage();
    /// Releases the buffer if the package owns it (as Destroy).
    ~CNetPackage();

    /// Describes a buffer from its first byte, with the access position at 0
    /// and little-endian values.
    ///
    /// \param version the frame version for CNetConnection::SendNetPackage:
    ///     0x0100 sends a V100 frame, any other value a V110 frame. A reader
    ///     passes 0x0100.
    /// \param command the command code to send the payload with.
    /// \param size the buffer's capacity in bytes.
    /// \param buffer the bytes to describe (borrowed: a received payload is
    ///     read in place), or null to allocate size bytes that the package
    ///     owns.
    /// \return false, with nothing changed, for a negative size; true
    ///     otherwise. A buffer the package owned from an earlier Create is not
    ///     released: Destroy it first.
    bool Create(unsigned short version, unsigned short command, int size, void* buffer);
    /// Releases the buffer if the package owns it and leaves the package
    /// empty (no buffer, capacity and access position 0); version, command
    /// and code page stay. A second call does nothing more.
    void Destroy();

    /// The buffer, or null for an empty package.
    void* GetData() const;
    /// The access position: the bytes written so far when building, the
    /// bytes read so far when reading.
    unsigned int GetDataSize() const;
    /// The version given to Create.
    unsigned short GetVer() const;
    /// The command given to Create.
    unsigned short GetCmd() const;
    /// Stores a code page number for the caller; no operation uses it
    /// (strings are always UTF-8).
    void SetCodePage(int codePage);
    /// The stored code page number (936 unless set).
    int GetCodePage() const;
    /// Moves the access position back to the first byte, to read what was
    /// written.
    void ResetAccessPointer();

    /// Copies min(n, capacity) bytes from the buffer's first byte, whatever
    /// the access position, and returns that count (0 for an empty package).
    unsigned int CopyTo(void* destination, unsigned int n) const;
    /// Copies min(n, bytes left) bytes in at the access position and
    /// advances it; returns the count copied.
    unsigned int WriteRaw(const void* source, unsigned int n);
    /// Copies min(n, bytes left) bytes out at the access position and
    /// advances it; returns the count copied.
    unsigned int ReadRaw(void* destination, unsigned int n);
    /// Writes a text as a u16 byte count and its UTF-8 bytes.
    ///
    /// \param text a NUL-terminated text; null counts as empty.
    /// \return the bytes written, count included. 0, with nothing written,
    ///     for an empty or null text (see the class's warning), for fewer than 2 bytes
    ///     left, or for a text of 65,536+ code units or over 65,535 UTF-8
    ///     bytes. When only part of the UTF-8 bytes fits, the full count and
    ///     the bytes that fit are written and the result is less than 2 + the
    ///     count.
    unsigned int WriteString(const zwchar* text);
    /// Reads a u16 byte count and up to that many UTF-8 bytes into text (up
    /// to a NUL in it, if any).
    ///
    /// \return the bytes consumed, count included: 0 (text unchanged) when
    ///     not even the count is left; 2 (text unchanged) for a count of 0;
    ///     less than 2 + the count when the package ends first.
    unsigned int ReadString(zwstring& text);

    /// \name Typed writes
    /// @{

    /// Writes the value's bytes (1, 2, 4 or 8; a float as its IEEE 754 bytes)
    /// at the access position, or nothing when fewer bytes are left; the text
    /// form is WriteString.
    void operator<<(char value);
    void operator<<(unsigned char value);
    void operator<<(short value);
    void operator<<(unsigned short value);
    void operator<<(int value);
    void operator<<(unsigned int value);
    void operator<<(float value);
    void operator<<(long long value);
    void operator<<(unsigned long long value);
    void operator<<(const zwchar* text);
    /// @}

    /// \name Typed reads
    /// @{

    /// Reads the value's bytes at the access position, or leaves the
    /// destination as it was when fewer bytes are left; the text form is
    /// ReadString.
    void operator>>(char& value);
    void operator>>(unsigned char& value);
    void operator>>(short& value);
    void operator>>(unsigned short& value);
    void operator>>(int& value);
    void operator>>(unsigned int& value);
    void operator>>(float& value);
    void operator>>(long long& value);
    void operator>>(unsigned long long& value);
    void operator>>(zwstring& text);
    /// @}

    /// Describes the same bytes as other, at its access position, without
    /// owning them: only the package that allocated a buffer releases it, so
    /// the copy is not used after that.
    CNetPackage(const CNetPackage& other);
    /// As the copy constructor. A buffer the target owned before is not
    /// released: Destroy it first.
    CNetPackage& operator=(const CNetPackage& other);

  protected:
    /// For derived classes: describes a buffer (null: allocate size bytes) as
    /// the public Create does, with the given byte order; version and command
    /// stay.
    ///
    /// \param size the buffer's capacity in bytes.
    /// \param buffer the bytes to describe, or null to allocate.
    /// \param reverse true stores every typed value big-endian.
    /// \return true.
    bool Create(unsigned int size, void* buffer, bool reverse);
    /// True when the access position is at the capacity.
    bool IsEnd() const;
    /// Capacity minus access position.
    unsigned int BytesLeft() const;
    /// Advances the access position by n. REQUIRES: n <= BytesLeft(); not
    /// checked.
    void StepIn(unsigned int n);
    /// Copies n bytes in at the access position and advances it. REQUIRES:
    /// n <= BytesLeft(); not checked.
    void Push(const void* source, unsigned int n);
    /// Copies n bytes out at the access position and advances it. REQUIRES:
    /// n <= BytesLeft(); not checked.
    void Pop(void* destination, unsigned int n);
    /// Reverses the order of the n bytes at bytes, in place.
    void ReverseBytes(char* bytes, unsigned int n) const;

  private:
    ZEFFRAM_LOCAL bool WriteTyped(const void* value, unsigned int width);
    ZEFFRAM_LOCAL bool ReadTyped(void* value, unsigned int width);

    unsigned short m_version;
    unsigned short m_command;
    unsigned int m_capacity;
    unsigned char* m_data;
    unsigned int m_position;
    bool m_reverse;
    int m_codePage;
    bool m_ownsBuffer;
};

#endif  // ZEFFRAM_NET_PACKAGE_H_
