// The C interface's library calls: start-up, debug lines, version, error
// text and the command catalogue.
#include <cstring>
#include <mutex>

#include "capi/text.h"
#include "platform/platform.h"
#include "protocol/catalogue.h"
#include "zeffram/c.h"
#include "zeffram/zeffram.h"

namespace {

// Holds the C receiver and its context together on the heap, because the C++ receiver is given a
// single context pointer. ForwardDebugLine casts that pointer back to this type.
struct DebugTarget {
    zf_debug_fn function;
    void* context;
};

// Lines come as UTF-16 and go on as UTF-8.
void ForwardDebugLine(const zwchar* line, void* context) {
    const DebugTarget* target = static_cast<const DebugTarget*>(context);
    // A line whose conversion throws is dropped, so a lack of memory here costs that line and does
    // not reach the library code that reported it.
    try {
        const std::string utf8 = zf::capi::ToUtf8(line, zf::plat::WideLength(line));
        target->function(utf8.c_str(), target->context);
    } catch (...) {
    }
}

// Serialises zf_set_debug_receiver: without it, two calls could both see the same old target and
// delete it twice.
std::mutex g_debugLock;
DebugTarget* g_debugTarget = nullptr;

// Taken from the array itself, so the index checks below follow the catalogue when it grows or
// shrinks.
constexpr std::size_t kCommandCount = sizeof zf::req::kCatalogue / sizeof zf::req::kCatalogue[0];

}  // namespace

extern "C" {

int zf_init(const char* log_path) {
    try {
        return InitZeffram(log_path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void zf_uninit(void) {
    UninitZeffram();
}

void zf_set_debug_receiver(zf_debug_fn receiver, void* context) {
    try {
        std::lock_guard<std::mutex> guard(g_debugLock);
        // Allocated before the switch: if new throws, the old receiver and its target stay in use.
        // A null receiver allocates nothing and turns the lines off.
        DebugTarget* next = receiver != nullptr ? new DebugTarget{receiver, context} : nullptr;
        SetZefframDebugReceiver(next != nullptr ? &ForwardDebugLine : nullptr, next);
        // No line is delivered to the old target any more.
        delete g_debugTarget;
        g_debugTarget = next;
    } catch (...) {
    }
}

const char* zf_version(int* major, int* minor, int* patch) {
    return GetZefframVersion(major, minor, patch);
}

const char* zf_reset_text(int reason, int error) {
    try {
        return GetZefframResetText(reason, error);
    } catch (...) {
        // A literal, so the pointer stays valid after the return and the caller never gets null
        // from the failure path.
        return "the connection was reset";
    }
}

const char* zf_error_text(int error) {
    try {
        return GetZefframErrorText(error);
    } catch (...) {
        return "unknown error";
    }
}

size_t zf_command_count(void) {
    return kCommandCount;
}

int zf_command_info(size_t index, uint16_t* code, const char** method, int* frame_kind,
                    size_t* field_count) {
    if (index >= kCommandCount) return 0;
    const zf::req::Command& command = zf::req::kCatalogue[index];
    // Each output pointer may be null when the caller does not want that value; for an index out
    // of range none of them is written.
    if (code != nullptr) *code = command.code;
    if (method != nullptr) *method = command.method;
    // Two outcomes only: kV110 becomes ZF_FRAME_V110, and every other frame value becomes
    // ZF_FRAME_V100.
    if (frame_kind != nullptr)
        *frame_kind = command.frame == zf::req::kV110 ? ZF_FRAME_V110 : ZF_FRAME_V100;
    if (field_count != nullptr) *field_count = command.fieldCount;
    return 1;
}

int zf_command_field(size_t index, size_t field, const char** name, int* kind) {
    // The index is tested first, since the field test already reads the catalogue entry at that
    // index.
    if (index >= kCommandCount || field >= zf::req::kCatalogue[index].fieldCount) return 0;
    const zf::req::Field& f = zf::req::kCatalogue[index].fields[field];
    if (name != nullptr) *name = f.name;
    if (kind != nullptr) *kind = static_cast<int>(f.kind);
    return 1;
}

// Searches from the front with an exact, case-sensitive comparison, so the first of several equal
// names wins. The result is 32 bits wide so that -1 for an unknown or null name cannot equal a
// 16-bit code.
int32_t zf_command_code(const char* method) {
    if (method == nullptr) return -1;
    for (const zf::req::Command& command : zf::req::kCatalogue) {
        if (std::strcmp(command.method, method) == 0) return command.code;
    }
    return -1;
}

}  // extern "C"

// The field kinds of the header are the catalogue's own numbers.
static_assert(ZF_FIELD_U8 == zf::req::kU8 && ZF_FIELD_U32 == zf::req::kU32 &&
                  ZF_FIELD_I32 == zf::req::kI32 && ZF_FIELD_I64 == zf::req::kI64 &&
                  ZF_FIELD_TEXT == zf::req::kText && ZF_FIELD_DIGEST == zf::req::kDigest &&
                  ZF_FIELD_SHORT_TEXT == zf::req::kShortText,
              "ZF_FIELD_* must match zf::req::FieldKind");

// The reset causes and the proxy's error number are the C++ interface's own.
static_assert(ZF_RESET_NONE == CNetConnection::kResetNone &&
                  ZF_RESET_PEER_CLOSED == CNetConnection::kResetPeerClosed &&
                  ZF_RESET_SOCKET_ERROR == CNetConnection::kResetSocketError &&
                  ZF_RESET_MALFORMED_FRAME == CNetConnection::kResetMalformedFrame,
              "ZF_RESET_* must match CNetConnection::ResetReason");
static_assert(ZF_ERROR_PROXY_HANDSHAKE == kZefframErrorProxyHandshake,
              "ZF_ERROR_PROXY_HANDSHAKE must match kZefframErrorProxyHandshake");
