// The traffic log's DigestRedactor over arbitrary client byte streams, split
// anywhere. Input: a count byte c, then c % 8 piece sizes, then the stream.
// The stream is fed whole, in the given pieces (repeated to the end, zero-
// length pieces included), byte by byte, and in place.
//
// Invariants: every way of feeding gives the same output; each output byte is
// the input byte or zero; nothing is read or written outside the given ranges
// (ASan: exact-size heap blocks); every call returns.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "protocol/log_redaction.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Feeds the stream in pieces of the given sizes, cycling; an empty list, or
// one of zeros only, feeds it whole. A zero size is an empty call.
Bytes Redact(const Bytes& stream, const Bytes& pieces) {
    bool anyBytes = false;
    for (unsigned char p : pieces) anyBytes = anyBytes || p != 0;
    zf::req::DigestRedactor redactor;
    Bytes out(stream.size());
    std::size_t at = 0;
    for (std::size_t piece = 0; at < stream.size(); ++piece) {
        std::size_t n = anyBytes ? pieces[piece % pieces.size()] : stream.size();
        if (n > stream.size() - at) n = stream.size() - at;
        // Exact-size copies, so that ASan sees any access outside the piece.
        const Bytes in(stream.begin() + static_cast<std::ptrdiff_t>(at),
                       stream.begin() + static_cast<std::ptrdiff_t>(at + n));
        Bytes part(n);
        unsigned char none = 0;
        redactor.Process(n == 0 ? &none : in.data(), n == 0 ? &none : part.data(), n);
        std::copy(part.begin(), part.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t count = data[0] % 8u;
    if (size < 1 + count) return 0;
    const Bytes pieces(data + 1, data + 1 + count);
    const Bytes stream(data + 1 + count, data + size);

    const Bytes whole = Redact(stream, Bytes());
    FUZZ_CHECK(whole.size() == stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) {
        FUZZ_CHECK(whole[i] == stream[i] || whole[i] == 0);
    }
    FUZZ_CHECK(Redact(stream, pieces) == whole);
    FUZZ_CHECK(Redact(stream, Bytes{1}) == whole);

    Bytes inPlace = stream;
    zf::req::DigestRedactor redactor;
    redactor.Process(inPlace.data(), inPlace.data(), inPlace.size());
    FUZZ_CHECK(inPlace == whole);
    return 0;
}
