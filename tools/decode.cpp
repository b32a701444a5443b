#include "tools/decode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "protocol/frames.h"

namespace zf {
namespace tools {
namespace {

// Consumed bytes are dropped from the front of the buffer once this many have
// gathered.
const std::size_t kCompactBytes = 1 << 16;

// True when b is the first byte of one of the sender's frame markers.
bool CanBeginMarker(Sender sender, unsigned char b) {
    for (const bool v110 : {false, true}) {
        if (b == static_cast<unsigned char>(frames::Marker(sender, v110))) return true;
    }
    return false;
}

std::string Decimal(unsigned long long v) {
    return std::to_string(v);
}

std::string HexNumber(unsigned v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

std::string HexByte(unsigned char b, const char* prefix) {
    static const char kDigits[] = "0123456789abcdef";
    return std::string(prefix) + kDigits[b >> 4] + kDigits[b & 0xF];
}

// Hex digits without separators, as digests are usually written.
std::string HexDigits(const unsigned char* p, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += HexByte(p[i], "");
    return text;
}

std::uint64_t LittleEndian(const unsigned char* p, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

std::string SignedDecimal(std::uint64_t v, std::size_t width) {
    const unsigned bits = static_cast<unsigned>(8 * width);
    if (bits < 64 && (v >> (bits - 1)) != 0) {
        // Two's complement of a narrower field: extend the sign.
        v |= ~std::uint64_t{0} << bits;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    return text;
}

std::string ReadField(const req::Field& field, const unsigned char* p, std::size_t left,
                      std::size_t* used, std::string* problem) {
    const std::size_t countWidth = req::CountWidth(field.kind);
    if (countWidth == 0) {
        const std::size_t width = req::FixedWidth(field.kind);
        if (left < width) {
            *problem = "payload ends inside " + std::string(field.name) + ": " + Decimal(width) +
                       " bytes needed, " + Decimal(left) + " left";
            return std::string();
        }
        *used = width;
        switch (field.kind) {
            case req::kDigest:
                if (std::all_of(p, p + width, [](unsigned char b) { return b == 0; })) {
                    return "redacted";
                }
                return HexDigits(p, width);
            case req::kI32:
            case req::kI64:
                return SignedDecimal(LittleEndian(p, width), width);
            default:
                return Decimal(LittleEndian(p, width));
        }
    }
    if (left < countWidth) {
        *problem = "payload ends inside the count of " + std::string(field.name);
        return std::string();
    }
    const std::size_t count = static_cast<std::size_t>(LittleEndian(p, countWidth));
    if (left - countWidth < count) {
        *problem = "payload ends inside " + std::string(field.name) + ": count " + Decimal(count) +
                   ", " + Decimal(left - countWidth) + " bytes left";
        return std::string();
    }
    *used = countWidth + count;
    return QuoteText(p + countWidth, count);
}

// Length of the valid UTF-8 sequence at p (n bytes available), 0 if invalid.
std::size_t Utf8Sequence(const unsigned char* p, std::size_t n) {
    const unsigned char b = p[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (n < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::size_t MaxPayload(Sender sender, bool v110) {
    if (sender == Sender::kClient) {
        return v110 ? frames::kV110MaxPayload : frames::kSendQueueSize - frames::kV100HeaderSize;
    }
    return v110 ? frames::kReceiveBufferSize - frames::kTrailerSize : frames::kReceiveBufferSize;
}

Bytes BuildFrame(Sender sender, bool v110, std::uint16_t command, std::uint32_t sequence,
                 const Bytes& payload) {
    const std::uint16_t marker = frames::Marker(sender, v110);
    if (v110) {
        Bytes frame(frames::kV110HeaderSize + payload.size() + frames::kTrailerSize);
        std::copy(payload.begin(), payload.end(), frame.begin() + frames::kV110HeaderSize);
        frames::SealV110(frame.data(), marker, command, sequence, payload.size());
        return frame;
    }
    Bytes frame(frames::kV100HeaderSize);
    frames::PutV100Header(frame.data(), marker, command,
                          static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// ---- FrameDecoder -------------------------------------------------------------

FrameDecoder::FrameDecoder(Sender sender) : m_sender(sender) {}

void FrameDecoder::Feed(const unsigned char* bytes, std::size_t n) {
    Compact();
    m_buffer.insert(m_buffer.end(), bytes, bytes + n);
}

void FrameDecoder::Finish() {
    m_finished = true;
}

void FrameDecoder::Compact() {
    if (m_start >= kCompactBytes || m_start == m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
}

void FrameDecoder::AddGarbage(std::size_t n) {
    if (m_garbageSize == 0) m_garbageOffset = m_consumed;
    for (std::size_t i = 0; i < n && m_garbageHead.size() < kHeadBytes; ++i) {
        m_garbageHead.push_back(m_buffer[m_start + i]);
    }
    m_garbageSize += n;
    m_start += n;
    m_consumed += n;
}

bool FrameDecoder::TakeGarbage(Event* event) {
    if (m_garbageSize == 0) return false;
    *event = Event();
    event->kind = Event::kGarbage;
    event->offset = m_garbageOffset;
    event->size = m_garbageSize;
    event->head.swap(m_garbageHead);
    m_garbageHead.clear();
    m_garbageSize = 0;
    return true;
}

bool FrameDecoder::Next(Event* event) {
    for (;;) {
        const std::size_t avail = m_buffer.size() - m_start;
        const unsigned char* p = m_buffer.data() + m_start;
        std::size_t headerSize = 0;
        if (avail >= 2) {
            headerSize = frames::HeaderSize(m_sender, p);
            if (headerSize == 0) {
                AddGarbage(1);
                continue;
            }
        } else if (avail == 1 && !CanBeginMarker(m_sender, p[0])) {
            AddGarbage(1);
            continue;
        }
        const bool headerComplete = headerSize != 0 && avail >= headerSize;
        frames::Header header;
        std::size_t needed = 0;  // whole frame, once the header is complete
        if (headerComplete) {
            header = frames::ReadHeader(m_sender, p);
            if (header.length > MaxPayload(m_sender, header.v110)) {
                AddGarbage(1);
                continue;
            }
            needed = headerSize + static_cast<std::size_t>(header.BodySize());
        }
        if (needed == 0 || avail < needed) {
            // A frame (or a marker) begun but not complete, or nothing at all.
            if (TakeGarbage(event)) return true;
            if (!m_finished || avail == 0) return false;
            *event = Event();
            event->kind = Event::kTruncated;
            event->offset = m_consumed;
            event->size = avail;
            event->needed = needed;
            event->head.assign(p, p + std::min(avail, kHeadBytes));
            if (headerComplete) {
                event->frame.v110 = header.v110;
                event->frame.command = header.command;
                event->frame.sequence = header.sequence;
            }
            m_start += avail;
            m_consumed += avail;
            return true;
        }
        if (TakeGarbage(event)) return true;

        *event = Event();
        event->kind = Event::kFrame;
        event->offset = m_consumed;
        event->size = needed;
        Frame& frame = event->frame;
        frame.v110 = header.v110;
        frame.command = header.command;
        frame.sequence = header.sequence;
        frame.offset = m_consumed;
        frame.wireSize = needed;
        const std::size_t length = header.length;
        frame.payload.assign(p + headerSize, p + headerSize + length);
        if (header.v110) {
            frame.trailer = frames::GetU32(p + headerSize + length);
            frame.expectedTrailer = frames::Crc(p, headerSize + length);
            frames::Scramble(frame.payload.data(), length,
                             static_cast<unsigned char>(frame.sequence));
        }
        event->head.assign(p, p + std::min(needed, kHeadBytes));
        m_start += needed;
        m_consumed += needed;
        return true;
    }
}

// ---- Readable forms -------------------------------------------------------------

std::string Hex(const unsigned char* bytes, std::size_t n, std::size_t maxBytes) {
    std::string text;
    const std::size_t shown = std::min(n, maxBytes);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) text += ' ';
        text += HexByte(bytes[i], "");
    }
    if (shown < n) text += " ... (" + Decimal(n - shown) + " more)";
    return text;
}

std::string QuoteText(const unsigned char* bytes, std::size_t n) {
    std::string text = "\"";
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = bytes[i];
        if (b == '"' || b == '\\') {
            text += '\\';
            text += static_cast<char>(b);
            ++i;
            continue;
        }
        const std::size_t length = Utf8Sequence(bytes + i, n - i);
        if (length == 0 || b < 0x20 || b == 0x7F) {
            text += HexByte(b, "\\x");
            ++i;
            continue;
        }
        text.append(reinterpret_cast<const char*>(bytes + i), length);
        i += length;
    }
    return text + "\"";
}

std::string CommandName(std::uint16_t command) {
    const req::Command* entry = req::FindCommand(command);
    if (entry == nullptr) return HexNumber(command, 4);
    return std::string(entry->method) + " (" + HexNumber(command, 4) + ")";
}

PayloadReading ReadRequestPayload(std::uint16_t command, const unsigned char* payload,
                                  std::size_t length) {
    PayloadReading reading;
    reading.command = req::FindCommand(command);
    if (reading.command == nullptr) return reading;
    std::size_t at = 0;
    for (std::size_t i = 0; i < reading.command->fieldCount; ++i) {
        const req::Field& field = reading.command->fields[i];
        std::size_t used = 0;
        std::string value = ReadField(field, payload + at, length - at, &used, &reading.problem);
        if (!reading.problem.empty()) return reading;
        reading.fields.push_back({field.name, value});
        at += used;
    }
    if (at < length) {
        reading.problem = Decimal(length - at) + " bytes after the last field: " +
                          Hex(payload + at, length - at, FrameDecoder::kHeadBytes);
    }
    return reading;
}

std::string DescribeFrame(const Frame& frame) {
    std::string line = frame.v110 ? "V110 " : "V100 ";
    line += CommandName(frame.command);
    if (frame.v110) line += " seq " + Decimal(frame.sequence);
    line += " len " + Decimal(frame.payload.size());
    if (frame.v110) {
        line += " trailer " + HexNumber(frame.trailer, 8);
        line += frame.TrailerOk() ? " ok"
                                  : " BAD (expected " + HexNumber(frame.expectedTrailer, 8) + ")";
    }
    const PayloadReading reading =
        ReadRequestPayload(frame.command, frame.payload.data(), frame.payload.size());
    if (reading.command == nullptr) {
        if (!frame.payload.empty()) line += ": " + Hex(frame.payload.data(), frame.payload.size());
        return line;
    }
    if (!reading.fields.empty()) line += ":";
    for (const FieldValue& field : reading.fields) line += " " + field.name + "=" + field.value;
    std::vector<std::string> notes;
    if ((reading.command->frame == req::kV110) != frame.v110) {
        notes.push_back(std::string("the catalogue sends it as ") +
                        (reading.command->frame == req::kV110 ? "V110" : "V100"));
    }
    if (!reading.problem.empty()) notes.push_back(reading.problem);
    for (const std::string& note : notes) line += " [" + note + "]";
    return line;
}

std::string DescribeEvent(const Event& event) {
    const std::string at = "offset " + Decimal(event.offset) + ": ";
    switch (event.kind) {
        case Event::kFrame:
            return at + DescribeFrame(event.frame);
        case Event::kGarbage:
            return at + "garbage, " + Decimal(event.size) + " bytes skipped: " +
                   Hex(event.head.data(), event.head.size(), FrameDecoder::kHeadBytes) +
                   (event.size > event.head.size() ? " ..." : "");
        case Event::kTruncated:
            break;
    }
    std::string line = at + "truncated frame, " + Decimal(event.size) + " bytes";
    if (event.needed != 0) {
        line += " of " + Decimal(event.needed) + " (" + (event.frame.v110 ? "V110 " : "V100 ") +
                CommandName(event.frame.command) + ")";
    } else {
        line += ", header incomplete";
    }
    return line + ": " + Hex(event.head.data(), event.head.size(), FrameDecoder::kHeadBytes) +
           (event.size > event.head.size() ? " ..." : "");
}

bool IsProblem(Sender sender, const Event& event) {
    if (event.kind != Event::kFrame) return true;
    const Frame& frame = event.frame;
    if (frame.v110 && !frame.TrailerOk()) return true;
    // The catalogue lays out requests; a server's answers have no layout here.
    return sender == Sender::kClient &&
           !ReadRequestPayload(frame.command, frame.payload.data(), frame.payload.size())
                .problem.empty();
}

StreamReport DecodeStream(Sender sender, const Bytes& bytes) {
    StreamReport report;
    FrameDecoder decoder(sender);
    decoder.Feed(bytes.data(), bytes.size());
    decoder.Finish();
    Event event;
    while (decoder.Next(&event)) {
        if (event.kind == Event::kFrame) ++report.frames;
        if (IsProblem(sender, event)) ++report.problems;
        report.events.push_back(std::move(event));
    }
    return report;
}

namespace {

// The first four bytes of a pcap file (either byte order, microsecond or
// nanosecond time stamps) or of a pcapng file's section header block. No
// frame begins so: a frame's first two bytes are its marker.
bool IsCaptureStart(const unsigned char* bytes, std::size_t n) {
    static const unsigned char kMagics[][4] = {{0xD4, 0xC3, 0xB2, 0xA1},
                                               {0xA1, 0xB2, 0xC3, 0xD4},
                                               {0x4D, 0x3C, 0xB2, 0xA1},
                                               {0xA1, 0xB2, 0x3C, 0x4D},
                                               {0x0A, 0x0D, 0x0D, 0x0A}};
    if (n < 4) return false;
    for (const auto& magic : kMagics) {
        if (std::memcmp(bytes, magic, 4) == 0) return true;
    }
    return false;
}

}  // namespace

FileReport DecodeFile(Sender sender, std::FILE* file,
                      const std::function<void(const Event&)>& visit) {
    static const std::size_t kChunkBytes = 1 << 16;
    FileReport report;
    FrameDecoder decoder(sender);
    const auto drain = [&] {
        Event event;
        while (decoder.Next(&event)) {
            visit(event);
            if (event.kind == Event::kFrame) ++report.frames;
            if (IsProblem(sender, event)) ++report.problems;
        }
    };
    std::vector<unsigned char> chunk(kChunkBytes);
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
        if (report.bytes == 0 && IsCaptureStart(chunk.data(), n)) {
            report.bytes = n;
            report.capture = true;
            return report;
        }
        report.bytes += n;
        decoder.Feed(chunk.data(), n);
        drain();
        if (n < chunk.size()) {
            if (std::ferror(file) != 0) report.readError = errno != 0 ? errno : EIO;
            break;
        }
    }
    decoder.Finish();
    drain();
    return report;
}

std::string CountOf(std::size_t n, const std::string& singular) {
    return Decimal(n) + " " + singular + (n == 1 ? "" : "s");
}

}  // namespace tools
}  // namespace zf
