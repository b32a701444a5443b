// The C interface's package calls.
#include <cstring>
#include <new>

#include "capi/guard.h"
#include "capi/handles.h"
#include "capi/text.h"

using zf::capi::Guard;
using zf::capi::GuardVoid;

namespace {

// Typed writes and reads: the C++ operators write or read a value only when
// all its bytes fit, which BytesLeft tells beforehand.
template <typename T>
int Write(zf_package* package, T value) noexcept {
    // T chooses the C++ operator and also the number of bytes tested. With 3 bytes left, a 4-byte
    // value returns 0 and nothing is written, while a 2-byte value still goes in.
    return Guard(package, 0, [&](zf_package& p) {
        if (p.BytesLeft() < sizeof value) return 0;
        p << value;
        return 1;
    });
}

// Wire is the type the C++ operator reads and is named by the caller; T follows from the output
// pointer. They are separate because the fixed-width C types need not be the exact types the
// operators are declared for.
template <typename Wire, typename T>
int Read(zf_package* package, T* value) noexcept {
    if (value == nullptr) return 0;
    return Guard(package, 0, [&](zf_package& p) {
        Wire read{};
        // On failure neither the position nor *value changes, so the caller can try a shorter
        // type.
        if (p.BytesLeft() < sizeof read) return 0;
        p >> read;
        *value = static_cast<T>(read);
        return 1;
    });
}

}  // namespace

extern "C" {

zf_package* zf_package_create(uint16_t version, uint16_t command, int32_t size, void* buffer,
                              int reverse) {
    // Must come first: the reverse branch converts size to unsigned, where -1 would become
    // 4294967295.
    if (size < 0) return nullptr;
    try {
        // Owns the package until release, so a refused Create or an exception frees it.
        std::unique_ptr<zf_package> p(new zf_package);
        if (reverse == 0) {
            if (!p->Create(version, command, size, buffer)) return nullptr;
        } else {
            // The public Create sets version and command (over no bytes, so it
            // allocates nothing); the protected one, which keeps them, sets the
            // storage and the reverse flag.
            p->Create(version, command, 0, p.get());
            if (!p->Create(static_cast<unsigned int>(size), buffer, true)) return nullptr;
            // Kept in the handle itself, for zf_package_is_reverse to report.
            p->reverse = true;
        }
        // From here the caller owns the package and frees it with zf_package_destroy.
        return p.release();
    } catch (...) {
        return nullptr;
    }
}

void zf_package_destroy(zf_package* package) {
    // Null is accepted, as delete ignores it.
    delete package;
}

void* zf_package_data(zf_package* package) {
    // The cast makes Guard's result type void*; a bare nullptr would give it the type nullptr_t.
    return Guard(package, static_cast<void*>(nullptr), [](zf_package& p) { return p.GetData(); });
}

uint32_t zf_package_size(zf_package* package) {
    return Guard(package, 0u, [](zf_package& p) { return p.GetDataSize(); });
}

uint32_t zf_package_capacity(zf_package* package) {
    // The sum of the data size and the bytes left at the access position: 12 of data with 88 left
    // gives 100.
    return Guard(package, 0u, [](zf_package& p) { return p.GetDataSize() + p.BytesLeft(); });
}

uint16_t zf_package_version(zf_package* package) {
    return Guard(package, uint16_t{0}, [](zf_package& p) { return p.GetVer(); });
}

uint16_t zf_package_command(zf_package* package) {
    return Guard(package, uint16_t{0}, [](zf_package& p) { return p.GetCmd(); });
}

int zf_package_is_reverse(zf_package* package) {
    return Guard(package, 0, [](zf_package& p) { return p.reverse ? 1 : 0; });
}

void zf_package_reset_position(zf_package* package) {
    GuardVoid(package, [](zf_package& p) { p.ResetAccessPointer(); });
}

void zf_package_set_code_page(zf_package* package, int32_t code_page) {
    GuardVoid(package, [=](zf_package& p) { p.SetCodePage(code_page); });
}

int32_t zf_package_code_page(zf_package* package) {
    return Guard(package, int32_t{0}, [](zf_package& p) { return p.GetCodePage(); });
}

int zf_package_write_i8(zf_package* package, int8_t value) {
    // int8_t is normally signed char, a type distinct from char, so the cast settles which
    // operator is used. The other integer writes cast for the same reason.
    return Write(package, static_cast<char>(value));
}
int zf_package_write_u8(zf_package* package, uint8_t value) {
    return Write(package, static_cast<unsigned char>(value));
}
int zf_package_write_i16(zf_package* package, int16_t value) {
    return Write(package, static_cast<short>(value));
}
int zf_package_write_u16(zf_package* package, uint16_t value) {
    return Write(package, static_cast<unsigned short>(value));
}
int zf_package_write_i32(zf_package* package, int32_t value) {
    return Write(package, static_cast<int>(value));
}
int zf_package_write_u32(zf_package* package, uint32_t value) {
    return Write(package, static_cast<unsigned int>(value));
}
int zf_package_write_f32(zf_package* package, float value) {
    return Write(package, value);
}
int zf_package_write_i64(zf_package* package, int64_t value) {
    // int64_t is long on some platforms and long long on others; the cast selects the same
    // operator on both.
    return Write(package, static_cast<long long>(value));
}
int zf_package_write_u64(zf_package* package, uint64_t value) {
    return Write(package, static_cast<unsigned long long>(value));
}

int zf_package_read_i8(zf_package* package, int8_t* value) {
    // Read as char, then cast to int8_t: the byte 0xFF arrives as -1 even where plain char is
    // unsigned and holds 255.
    return Read<char>(package, value);
}
int zf_package_read_u8(zf_package* package, uint8_t* value) {
    return Read<unsigned char>(package, value);
}
int zf_package_read_i16(zf_package* package, int16_t* value) {
    return Read<short>(package, value);
}
int zf_package_read_u16(zf_package* package, uint16_t* value) {
    return Read<unsigned short>(package, value);
}
int zf_package_read_i32(zf_package* package, int32_t* value) {
    return Read<int>(package, value);
}
int zf_package_read_u32(zf_package* package, uint32_t* value) {
    return Read<unsigned int>(package, value);
}
int zf_package_read_f32(zf_package* package, float* value) {
    return Read<float>(package, value);
}
int zf_package_read_i64(zf_package* package, int64_t* value) {
    return Read<long long>(package, value);
}
int zf_package_read_u64(zf_package* package, uint64_t* value) {
    return Read<unsigned long long>(package, value);
}

uint32_t zf_package_write_raw(zf_package* package, const void* data, uint32_t n) {
    // Null data gives 0 before the package is touched, whatever n is. Otherwise the result is the
    // count that WriteRaw returns.
    if (data == nullptr) return 0;
    return Guard(package, 0u, [&](zf_package& p) { return p.WriteRaw(data, n); });
}

uint32_t zf_package_read_raw(zf_package* package, void* buffer, uint32_t n) {
    if (buffer == nullptr) return 0;
    return Guard(package, 0u, [&](zf_package& p) { return p.ReadRaw(buffer, n); });
}

uint32_t zf_package_copy_to(zf_package* package, void* buffer, uint32_t n) {
    if (buffer == nullptr) return 0;
    return Guard(package, 0u, [&](zf_package& p) { return p.CopyTo(buffer, n); });
}

uint32_t zf_package_write_string(zf_package* package, const char* text) {
    return Guard(package, 0u, [&](zf_package& p) {
        const zf::capi::WideArg wide(text);
        // A null text is written as the empty text, whereas one that cannot be converted returns 0
        // and writes nothing.
        return wide.Ok() ? p.WriteString(wide.Get()) : 0u;
    });
}

// The text is read from a copy (same bytes, same position) first, so that a
// buffer too small leaves the package as it was.
int zf_package_read_string(zf_package* package, char* buffer, size_t capacity, size_t* length) {
    // Three results: 0 when no string could be read, ZF_POLL_TOO_SMALL when the buffer is missing
    // or too short, and 1 when the text was copied. Only the last moves the package's position; an
    // exception on the way also leaves it in place and gives 0.
    return Guard(package, 0, [&](zf_package& p) {
        CNetPackage ahead(p);
        zwstring text;
        const unsigned int consumed = ahead.ReadString(text);
        if (consumed == 0) return 0;
        const std::string utf8 = zf::capi::ToUtf8(text.data(), text.size());
        // Set before the buffer is tested, so a first call with a null buffer tells the size. The
        // length leaves out the terminator: for 5 bytes of text the second call needs a capacity
        // of 6.
        if (length != nullptr) *length = utf8.size();
        if (buffer == nullptr || capacity < utf8.size() + 1) return ZF_POLL_TOO_SMALL;
        std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
        // Advances by the bytes consumed in the package, not by the UTF-8 length, which can differ
        // from it.
        p.StepIn(consumed);
        return 1;
    });
}

}  // extern "C"
