// CNetPackage: typed, bounds-checked writes and reads over one byte buffer.
// The typed paths are a bounds test and a copy of at most 8 bytes; only the
// string operations allocate (one temporary each).
#include "zeffram/net_package.h"

#include <cstring>
#include <memory>

#include "platform/platform.h"

namespace {

// The u16 count of a string limits both its UTF-8 bytes and its code units.
const unsigned int kMaxStringBytes = 0xFFFF;
const std::size_t kMaxStringUnits = 0xFFFF;
// UTF-8 needs at most three bytes per UTF-16 code unit (a surrogate pair,
// two units, takes four).
const std::size_t kUtf8BytesPerUnit = 3;
const unsigned int kCountBytes = 2;

static_assert(sizeof(float) == 4, "float must be a 32-bit IEEE 754 value");
static_assert(sizeof(long long) == 8, "long long must be 64 bits");

void Reverse(unsigned char* bytes, unsigned int n) {
    for (unsigned int i = 0; i < n / 2; ++i) {
        const unsigned char t = bytes[i];
        bytes[i] = bytes[n - 1 - i];
        bytes[n - 1 - i] = t;
    }
}

unsigned int Min(unsigned int a, unsigned int b) {
    return a < b ? a : b;
}

}  // namespace

CNetPackage::CNetPackage()
    : m_version(0),
      m_command(0),
      m_capacity(0),
      m_data(nullptr),
      m_position(0),
      m_reverse(false),
      m_codePage(936),
      m_ownsBuffer(false) {}

CNetPackage::~CNetPackage() {
    Destroy();
}

CNetPackage::CNetPackage(const CNetPackage& other)
    : m_version(other.m_version),
      m_command(other.m_command),
      m_capacity(other.m_capacity),
      m_data(other.m_data),
      m_position(other.m_position),
      m_reverse(other.m_reverse),
      m_codePage(other.m_codePage),
      m_ownsBuffer(false) {}

CNetPackage& CNetPackage::operator=(const CNetPackage& other) {
    // Assigning a package to itself must not drop its ownership (the buffer
    // would never be released).
    if (this == &other) return *this;
    m_version = other.m_version;
    m_command = other.m_command;
    m_capacity = other.m_capacity;
    m_data = other.m_data;
    m_position = other.m_position;
    m_reverse = other.m_reverse;
    m_codePage = other.m_codePage;
    m_ownsBuffer = false;
    return *this;
}

bool CNetPackage::Create(unsigned short version, unsigned short command, int size, void* buffer) {
    if (size < 0) return false;
    // The buffer first: when allocation fails nothing has changed.
    const bool created = Create(static_cast<unsigned int>(size), buffer, false);
    m_version = version;
    m_command = command;
    return created;
}

bool CNetPackage::Create(unsigned int size, void* buffer, bool reverse) {
    // A buffer owned from an earlier Create is not released here; the caller
    // destroys the package first.
    if (buffer != nullptr) {
        m_data = static_cast<unsigned char*>(buffer);
        m_ownsBuffer = false;
    } else {
        m_data = new unsigned char[size];
        m_ownsBuffer = true;
    }
    m_capacity = size;
    m_position = 0;
    m_reverse = reverse;
    return true;
}

void CNetPackage::Destroy() {
    if (m_ownsBuffer && m_data != nullptr) delete[] m_data;
    m_data = nullptr;
    m_ownsBuffer = false;
    m_capacity = 0;
    m_position = 0;
}

void* CNetPackage::GetData() const {
    return m_data;
}
unsigned int CNetPackage::GetDataSize() const {
    return m_position;
}
unsigned short CNetPackage::GetVer() const {
    return m_version;
}
unsigned short CNetPackage::GetCmd() const {
    return m_command;
}
void CNetPackage::SetCodePage(int codePage) {
    m_codePage = codePage;
}
int CNetPackage::GetCodePage() const {
    return m_codePage;
}
void CNetPackage::ResetAccessPointer() {
    m_position = 0;
}

bool CNetPackage::IsEnd() const {
    return m_position == m_capacity;
}
unsigned int CNetPackage::BytesLeft() const {
    return m_capacity - m_position;
}
void CNetPackage::StepIn(unsigned int n) {
    m_position += n;
}

void CNetPackage::Push(const void* source, unsigned int n) {
    if (n != 0) std::memcpy(m_data + m_position, source, n);
    m_position += n;
}

void CNetPackage::Pop(void* destination, unsigned int n) {
    if (n != 0) std::memcpy(destination, m_data + m_position, n);
    m_position += n;
}

void CNetPackage::ReverseBytes(char* bytes, unsigned int n) const {
    Reverse(reinterpret_cast<unsigned char*>(bytes), n);
}

bool CNetPackage::WriteTyped(const void* value, unsigned int width) {
    if (m_capacity - m_position < width) return false;
    unsigned char* at = m_data + m_position;
    std::memcpy(at, value, width);
    if (m_reverse) Reverse(at, width);
    m_position += width;
    return true;
}

bool CNetPackage::ReadTyped(void* value, unsigned int width) {
    if (m_capacity - m_position < width) return false;
    std::memcpy(value, m_data + m_position, width);
    if (m_reverse) Reverse(static_cast<unsigned char*>(value), width);
    m_position += width;
    return true;
}

unsigned int CNetPackage::WriteRaw(const void* source, unsigned int n) {
    if (IsEnd() || n == 0) return 0;
    const unsigned int k = Min(n, BytesLeft());
    Push(source, k);
    return k;
}

unsigned int CNetPackage::ReadRaw(void* destination, unsigned int n) {
    if (IsEnd() || n == 0) return 0;
    const unsigned int k = Min(n, BytesLeft());
    Pop(destination, k);
    return k;
}

unsigned int CNetPackage::CopyTo(void* destination, unsigned int n) const {
    if (m_data == nullptr) return 0;
    const unsigned int k = Min(n, m_capacity);
    if (k != 0) std::memcpy(destination, m_data, k);
    return k;
}

unsigned int CNetPackage::WriteString(const zwchar* text) {
    // Without room for the count nothing is written, whatever the text.
    if (text == nullptr || BytesLeft() < kCountBytes) return 0;
    const std::size_t units = zf::plat::WideLength(text);
    // Every code unit yields at least one byte, so a text this long could not
    // fit the count anyway; refusing it first keeps the temporary small and the
    // converter's int arguments in range.
    if (units == 0 || units > kMaxStringUnits) return 0;
    const std::size_t room = units * kUtf8BytesPerUnit;
    std::unique_ptr<char[]> utf8(new char[room]);
    const int converted = zf::plat::WideToMultiByte(
        zf::plat::kCodePageUtf8, text, static_cast<int>(units), utf8.get(), static_cast<int>(room));
    if (converted <= 0) return 0;
    const unsigned int n = static_cast<unsigned int>(converted);
    // A count that does not match the bytes would misalign every later field.
    if (n > kMaxStringBytes) return 0;
    const unsigned short count = static_cast<unsigned short>(n);
    WriteTyped(&count, sizeof count);
    return kCountBytes + WriteRaw(utf8.get(), n);
}

unsigned int CNetPackage::ReadString(zwstring& text) {
    const unsigned int start = m_position;
    unsigned short count = 0;
    if (!ReadTyped(&count, sizeof count)) return 0;
    if (count == 0) return kCountBytes;
    const unsigned int k = Min(count, BytesLeft());
    try {
        // Each UTF-8 byte yields at most one UTF-16 code unit.
        std::unique_ptr<zwchar[]> wide(new zwchar[k]);
        const char* utf8 = reinterpret_cast<const char*>(m_data + m_position);
        const int converted = zf::plat::MultiByteToWide(
            zf::plat::kCodePageUtf8, utf8, static_cast<int>(k), wide.get(), static_cast<int>(k));
        std::size_t length = 0;
        const std::size_t units = converted > 0 ? static_cast<std::size_t>(converted) : 0;
        while (length < units && wide[length] != 0) ++length;
        text.assign(wide.get(), length);
    } catch (...) {
        // Allocation failure: the package stays as it was.
        m_position = start;
        throw;
    }
    StepIn(k);
    return kCountBytes + k;
}

void CNetPackage::operator<<(char value) {
    WriteTyped(&value, sizeof value);
}
void CNetPackage::operator<<(unsigned char value) {
    WriteTyped(&value, sizeof value);
}
void CNetPackage::operator<<(short value) {
    WriteTyped(&value, sizeof value);
}
void CNetPackage::operator<<(unsigned short value) {
    WriteTyped(&value, sizeof value);
}
void CNetPackage::operator<<(int value) {
    WriteTyped(&value, sizeof value);
}
void CNetPackage::operator<<(unsigned int value) {
    WriteTyped(&value, sizeof value);
}
void CNetPackage::operator<<(float value) {
    WriteTyped(&value, sizeof value);
}
void CNetPackage::operator<<(long long value) {
    WriteTyped(&value, sizeof value);
}
void CNetPackage::operator<<(unsigned long long value) {
    WriteTyped(&value, sizeof value);
}
void CNetPackage::operator<<(const zwchar* text) {
    WriteString(text);
}

void CNetPackage::operator>>(char& value) {
    ReadTyped(&value, sizeof value);
}
void CNetPackage::operator>>(unsigned char& value) {
    ReadTyped(&value, sizeof value);
}
void CNetPackage::operator>>(short& value) {
    ReadTyped(&value, sizeof value);
}
void CNetPackage::operator>>(unsigned short& value) {
    ReadTyped(&value, sizeof value);
}
void CNetPackage::operator>>(int& value) {
    ReadTyped(&value, sizeof value);
}
void CNetPackage::operator>>(unsigned int& value) {
    ReadTyped(&value, sizeof value);
}
void CNetPackage::operator>>(float& value) {
    ReadTyped(&value, sizeof value);
}
void CNetPackage::operator>>(long long& value) {
    ReadTyped(&value, sizeof value);
}
void CNetPackage::operator>>(unsigned long long& value) {
    ReadTyped(&value, sizeof value);
}
void CNetPackage::operator>>(zwstring& text) {
    ReadString(text);
}
