// The UTF-8 / UTF-16 conversions and the request text path over arbitrary
// text. The input is read twice: as UTF-8 bytes and as UTF-16 code units
// (byte pairs, low byte first).
//
// Invariants: a size query gives the count that the conversion writes; a
// destination one short fails the call and nothing is written past it (ASan);
// UTF-8 decoding is stable after one round trip; UTF-16 -> UTF-8 -> UTF-16
// gives the text back with unpaired surrogates as U+FFFD. On the request
// path, a text field carries exactly the converted bytes and reads back with
// CNetPackage as the same text; a one-byte-count text is refused exactly when
// its UTF-8 form is over 255 bytes; the digest redactor blanks a Login's two
// digests and nothing else, wherever the stream is split.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "platform/platform.h"
#include "protocol/frames.h"
#include "protocol/log_redaction.h"
#include "support/connection_peer.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"
#include "zeffram/net_package.h"

namespace {

namespace plat = zf::plat;
typedef std::vector<unsigned char> Bytes;

const std::size_t kV100Header = 8;
const std::size_t kDigestBytes = 16;

// Converts with a destination of exactly the queried size, and checks that
// one unit less fails. Returns the converted text.
Bytes ToUtf8(const zwstring& wide) {
    const int units = static_cast<int>(wide.size());
    const int need = plat::WideToMultiByte(plat::kCodePageUtf8, wide.data(), units, nullptr, 0);
    FUZZ_CHECK(need >= 0 && (need == 0) == wide.empty());
    if (need == 0) return Bytes();
    std::vector<char> exact(static_cast<std::size_t>(need));
    FUZZ_CHECK(plat::WideToMultiByte(plat::kCodePageUtf8, wide.data(), units, exact.data(), need) ==
               need);
    if (need > 1) {
        std::vector<char> shorter(static_cast<std::size_t>(need - 1));
        FUZZ_CHECK(plat::WideToMultiByte(plat::kCodePageUtf8, wide.data(), units, shorter.data(),
                                         need - 1) == 0);
    }
    return Bytes(exact.begin(), exact.end());
}

zwstring ToWide(const Bytes& utf8) {
    const char* src = reinterpret_cast<const char*>(utf8.data());
    const int bytes = static_cast<int>(utf8.size());
    const int need = plat::MultiByteToWide(plat::kCodePageUtf8, src, bytes, nullptr, 0);
    FUZZ_CHECK(need >= 0 && need <= bytes && (need == 0) == utf8.empty());
    if (need == 0) return zwstring();
    zwstring exact(static_cast<std::size_t>(need), u'\0');
    FUZZ_CHECK(plat::MultiByteToWide(plat::kCodePageUtf8, src, bytes, &exact[0], need) == need);
    if (need > 1) {
        std::vector<zwchar> shorter(static_cast<std::size_t>(need - 1));
        FUZZ_CHECK(
            plat::MultiByteToWide(plat::kCodePageUtf8, src, bytes, shorter.data(), need - 1) == 0);
    }
    return exact;
}

bool IsHigh(zwchar u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(zwchar u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The text as it comes back from UTF-8: unpaired surrogates replaced.
zwstring Paired(const zwstring& text) {
    zwstring out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsHigh(out[i]) && i + 1 < out.size() && IsLow(out[i + 1])) {
            ++i;
        } else if (IsHigh(out[i]) || IsLow(out[i])) {
            out[i] = 0xFFFD;
        }
    }
    return out;
}

CNetConnection& Connection() {
    static CNetConnection* connection = new CNetConnection;
    return *connection;
}

Bytes TakeFrame() {
    Bytes frame = CNetConnectionTestPeer::TakeQueued(Connection());
    FUZZ_CHECK(frame.size() >= kV100Header);
    FUZZ_CHECK(frame.size() ==
               kV100Header + zf::frames::GetU32(frame.data() + zf::frames::kV100LengthOffset));
    return frame;
}

void CheckChat(const zwstring& text, const Bytes& utf8) {
    CNetConnection& c = Connection();
    FUZZ_CHECK(c.SendChatMsg(1, 2, text.c_str(), 3, 4));
    Bytes frame = TakeFrame();
    FUZZ_CHECK(frame.size() == kV100Header + 13 + 2 + utf8.size());
    FUZZ_CHECK(Bytes(frame.begin() + kV100Header + 15, frame.end()) == utf8);

    CNetPackage payload;
    FUZZ_CHECK(payload.Create(0x0100, 0x15, static_cast<int>(frame.size() - kV100Header),
                              frame.data() + kV100Header));
    unsigned int first, fourth, second;
    unsigned char fifth;
    payload >> first;
    payload >> fourth;
    payload >> fifth;
    payload >> second;
    FUZZ_CHECK(first == 1 && fourth == 3 && fifth == 4 && second == 2);
    const zwstring none = zf::test::Wide("none");
    zwstring back = none;
    FUZZ_CHECK(payload.ReadString(back) == 2 + utf8.size());
    const zwstring expected = Paired(text);
    FUZZ_CHECK(back == (text.empty() ? none : expected));
}

void CheckShortText(const zwstring& text, const Bytes& utf8) {
    const bool fits = utf8.size() <= 255;
    static const zwstring a = zf::test::Wide("a"), b = zf::test::Wide("b");
    FUZZ_CHECK(Connection().UnBindHardwareId(7, a.c_str(), text.c_str(), b.c_str()) == fits);
    if (!fits) {
        FUZZ_CHECK(CNetConnectionTestPeer::QueuedBytes(Connection()) == 0);
        return;
    }
    const Bytes frame = TakeFrame();
    const std::size_t at = kV100Header + 4 + kDigestBytes;
    FUZZ_CHECK(frame.size() == at + 1 + utf8.size() + kDigestBytes);
    FUZZ_CHECK(frame[at] == utf8.size());
    FUZZ_CHECK(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                     frame.end() - kDigestBytes) == utf8);
}

void CheckLoginRedaction(const zwstring& text, const Bytes& utf8, std::size_t split) {
    static const zwstring secret = zf::test::Wide("secret"), other = zf::test::Wide("other");
    FUZZ_CHECK(Connection().Login(text.c_str(), secret.c_str(), other.c_str()));
    const Bytes frame = TakeFrame();
    const std::size_t digests = kV100Header + 2 + utf8.size();
    FUZZ_CHECK(frame.size() == digests + 2 * kDigestBytes);

    Bytes expected = frame;
    std::memset(expected.data() + digests, 0, 2 * kDigestBytes);
    for (std::size_t cut : {std::size_t{0}, split % (frame.size() + 1), frame.size()}) {
        zf::req::DigestRedactor redactor;
        Bytes out(frame.size());
        redactor.Process(frame.data(), out.data(), cut);
        redactor.Process(frame.data() + cut, out.data() + cut, frame.size() - cut);
        FUZZ_CHECK(out == expected);
    }
}

void CheckPackageString(const zwstring& text, const Bytes& utf8) {
    CNetPackage p;
    FUZZ_CHECK(p.Create(0x0100, 1, static_cast<int>(2 + utf8.size()), nullptr));
    const unsigned int written = p.WriteString(text.c_str());
    FUZZ_CHECK(written == (text.empty() ? 0 : 2 + utf8.size()));
    if (text.empty()) return;
    p.ResetAccessPointer();
    zwstring back;
    FUZZ_CHECK(p.ReadString(back) == written);
    FUZZ_CHECK(back == Paired(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As UTF-8: decoding is stable after one round trip.
    const Bytes bytes(data, data + size);
    const zwstring decoded = ToWide(bytes);
    const zwstring again = ToWide(ToUtf8(decoded));
    FUZZ_CHECK(again == decoded);

    // As UTF-16 code units.
    zwstring units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units.push_back(static_cast<zwchar>(data[i] | data[i + 1] << 8));
    }
    const Bytes utf8 = ToUtf8(units);
    FUZZ_CHECK(ToWide(utf8) == Paired(units));

    // The request path takes NUL-terminated texts: up to the first NUL.
    const zwstring text = units.substr(0, units.find(u'\0'));
    const Bytes textUtf8 = ToUtf8(text);
    CheckChat(text, textUtf8);
    CheckShortText(text, textUtf8);
    CheckLoginRedaction(text, textUtf8, size);
    CheckPackageString(text, textUtf8);
    return 0;
}
