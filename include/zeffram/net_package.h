// CNetPackage: a descriptor of one byte buffer with typed, bounds-checked
// writes and reads at one access position. Builds command payloads field by
// field and takes received payloads apart.
//
// Encoding: typed values little-endian with no gaps (big-endian when the
// reverse flag is set); strings as a u16 byte count followed by UTF-8 bytes,
// an empty string as nothing at all. No write or read ever goes past the
// capacity.
//
// Ownership: a package owns its buffer only when Create allocated it; a buffer
// passed to Create is borrowed and never released. Assignment never takes
// ownership.
//
// Thread safety: none; one package is used by one thread at a time.
#ifndef ZEFFRAM_NET_PACKAGE_H_
#define ZEFFRAM_NET_PACKAGE_H_

#include "zeffram/export.h"

class ZEFFRAM_API CNetPackage {
public:
    CNetPackage();
    ~CNetPackage();

    // version, command, size in bytes, buffer (null: allocate size bytes).
    bool Create(unsigned short version, unsigned short command, int size, void* buffer);
    void Destroy();

    void* GetData() const;
    unsigned int GetDataSize() const;
    unsigned short GetVer() const;
    unsigned short GetCmd() const;
    void SetCodePage(int codePage);
    int GetCodePage() const;
    void ResetAccessPointer();

    unsigned int CopyTo(void* destination, unsigned int n) const;
    unsigned int WriteRaw(const void* source, unsigned int n);
    unsigned int ReadRaw(void* destination, unsigned int n);
    // Refuses (0, nothing written) a text of 65,536+ units or over 65,535 UTF-8 bytes.
    unsigned int WriteString(const zwchar* text);
    unsigned int ReadString(zwstring& text);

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

    // Copies describe the same bytes and never own them: only the package
    // that allocated a buffer releases it.
    CNetPackage(const CNetPackage& other);
    CNetPackage& operator=(const CNetPackage& other);

protected:
    // size, buffer (null: allocate), reverse flag; version and command stay.
    bool Create(unsigned int size, void* buffer, bool reverse);
    bool IsEnd() const;
    unsigned int BytesLeft() const;
    // REQUIRES (StepIn, Push, Pop): n <= BytesLeft(). Not checked.
    void StepIn(unsigned int n);
    void Push(const void* source, unsigned int n);
    void Pop(void* destination, unsigned int n);
    void ReverseBytes(char* bytes, unsigned int n) const;

private:
    bool WriteTyped(const void* value, unsigned int width);
    bool ReadTyped(void* value, unsigned int width);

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
