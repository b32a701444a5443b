// Reading lobby traffic for people: a frame decoder that cuts a byte stream
// (a socket, a traffic log) into frames, and the readable forms of frames and
// payloads. Payloads of requests are read by the command catalogue
// (protocol/catalogue.h), so that every field shows under its name: texts as
// quoted text, digests as hex ("redacted" when all 16 bytes are zero, as the
// traffic log writes them), integers as decimal numbers.
//
// The decoder takes any input: bytes that cannot begin a frame (an unknown
// frame marker, a length over the limit of its kind) are reported as garbage
// and skipped until a frame marker that makes sense; a frame cut by the end of
// the stream is reported as truncated. It never reads outside its buffer, and
// it holds at most one frame (of at most the limit of its kind) at a time.
//
// Thread safety: a FrameDecoder is used by one thread at a time; the free
// functions keep no state.
#ifndef ZEFFRAM_TOOLS_DECODE_H_
#define ZEFFRAM_TOOLS_DECODE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/frames.h"

namespace zf {
namespace tools {

typedef std::vector<unsigned char> Bytes;

// Which side wrote the stream: the frame markers and size limits differ.
using Sender = frames::Sender;

struct Frame {
    bool v110 = false;
    std::uint16_t command = 0;
    std::uint32_t sequence = 0;         // V110 only
    Bytes payload;                      // V110: de-scrambled, without the trailer
    std::uint32_t trailer = 0;          // V110: as received
    std::uint32_t expectedTrailer = 0;  // V110: computed over the received bytes
    std::size_t offset = 0;             // stream offset of the frame's first byte
    std::size_t wireSize = 0;           // bytes on the wire, header and trailer included

    bool TrailerOk() const { return trailer == expectedTrailer; }
};

struct Event {
    enum Kind { kFrame, kGarbage, kTruncated };
    Kind kind = kFrame;
    Frame frame;             // kFrame
    std::size_t offset = 0;  // stream offset of the first byte
    std::size_t size = 0;    // kGarbage: bytes skipped; kTruncated: bytes present
    // kTruncated: the frame's whole size when its header is complete, else 0.
    std::size_t needed = 0;
    Bytes head;  // the first bytes (at most kHeadBytes), for display
};

class FrameDecoder {
  public:
    static constexpr std::size_t kHeadBytes = 16;

    explicit FrameDecoder(Sender sender);

    // Appends the next n bytes of the stream.
    void Feed(const unsigned char* bytes, std::size_t n);
    // Marks the end of the stream: what is left becomes a truncated frame or
    // garbage.
    void Finish();
    // The next event in stream order; false when more bytes are needed (or,
    // after Finish, when everything has been reported). Garbage is reported
    // as soon as it is followed by a frame or the bytes fed so far are used
    // up, so a long run may come in several events.
    bool Next(Event* event);

  private:
    bool TakeGarbage(Event* event);
    void AddGarbage(std::size_t n);
    void Compact();

    Sender m_sender;
    Bytes m_buffer;
    std::size_t m_start = 0;     // first byte not yet consumed
    std::size_t m_consumed = 0;  // stream offset of m_buffer[m_start]
    bool m_finished = false;
    std::size_t m_garbageOffset = 0;
    std::size_t m_garbageSize = 0;
    Bytes m_garbageHead;
};

// The largest payload a frame of that kind may carry from that sender: what
// a send queue (client V100), a V110 staging area (client V110) or the
// client's receive buffer (server frames) holds.
std::size_t MaxPayload(Sender sender, bool v110);

// Builds a whole frame with the sender's marker (a V110 payload is scrambled
// and gets its trailer).
// REQUIRES: payload.size() <= MaxPayload(sender, v110).
Bytes BuildFrame(Sender sender, bool v110, std::uint16_t command, std::uint32_t sequence,
                 const Bytes& payload);

struct FieldValue {
    std::string name;
    std::string value;  // readable form
};

// A payload read by the catalogue layout of its command.
struct PayloadReading {
    const req::Command* command = nullptr;  // null: no request sends this code
    std::vector<FieldValue> fields;         // the fields that were complete
    std::string problem;                    // empty when the payload is the layout exactly
};

PayloadReading ReadRequestPayload(std::uint16_t command, const unsigned char* payload,
                                  std::size_t length);

// One line for a frame, e.g.
//   V100 Login (0x0002) len 37: user="abc" password=redacted secondPassword=...
//   V110 BanMac (0x4003) seq 1 len 12 trailer 0x1A2B3C4D ok: first=1 third=-1 text="ab"
// Payloads of codes not in the catalogue show as hex.
std::string DescribeFrame(const Frame& frame);
// One line for any event (garbage and truncated frames say so).
std::string DescribeEvent(const Event& event);

// "01 02 ff"; at most maxBytes bytes, then "... (N more)".
std::string Hex(const unsigned char* bytes, std::size_t n, std::size_t maxBytes = 64);
// Text bytes as a double-quoted string: valid UTF-8 stays, quotes and
// backslashes are escaped, control characters and invalid bytes become \xNN.
std::string QuoteText(const unsigned char* bytes, std::size_t n);
// "Login (0x0002)" or "0x0077" for a code not in the catalogue.
std::string CommandName(std::uint16_t command);

// True for an event that is no sound frame: garbage, a truncated frame, a bad
// V110 trailer, or (from a client) a request whose payload does not fit its
// catalogue layout.
bool IsProblem(Sender sender, const Event& event);

// A whole stream, decoded at once.
struct StreamReport {
    std::vector<Event> events;
    std::size_t frames = 0;
    std::size_t problems = 0;  // events for which IsProblem holds
};
StreamReport DecodeStream(Sender sender, const Bytes& bytes);

// A stream read from a file in chunks, each event handed to visit as it is
// decoded: memory holds one chunk and at most one frame, whatever the size.
struct FileReport {
    std::size_t bytes = 0;
    std::size_t frames = 0;
    std::size_t problems = 0;
    int readError = 0;  // errno of a read that failed (0: read to the end)
    // The stream begins as a packet capture (pcap or pcapng) does, which is
    // no traffic log: nothing of it is decoded.
    bool capture = false;
};
FileReport DecodeFile(Sender sender, std::FILE* file,
                      const std::function<void(const Event&)>& visit);

// "1 frame", "2 frames".
std::string CountOf(std::size_t n, const std::string& singular);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_DECODE_H_
