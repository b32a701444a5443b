// Many connections in one process to one loopback server: 1,200 of them, so
// that (with the server's own sockets) descriptor numbers pass 1,024 and any
// fixed-size descriptor set would overflow. Each logs in and sends frames of
// both kinds, and gets every one echoed back; nothing may be lost, memory
// stays bounded, and the traffic log that all daemon threads share holds
// every byte sent with no credential digest in clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/client_frames.h"
#include "support/connection_peer.h"
#include "support/pacing.h"
#include "support/poll_server.h"
#include "support/scratch_dir.h"
#include "support/test_os.h"
#include "support/wait.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"
#include "zeffram/zeffram.h"

namespace {

using zf::test::Bytes;
using zf::test::Fnv1a;
using zf::test::PollServer;

const std::size_t kConnections = 1200;
const std::size_t kFramesEach = 4;
// Resident memory a connection may add on top of what the process had (its
// daemon thread's touched stack and the touched part of its send queue, with
// room for the sanitizers' shadow memory).
const std::size_t kBytesPerConnection = 1024 * 1024;

class EchoCounter : public IClientListener {
  public:
    bool OnCommand(CNetConnection*, unsigned short, unsigned short, unsigned int length,
                   unsigned char* payload) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_checksum = Fnv1a(payload, length, m_checksum);
        ++m_frames;
        return true;
    }
    void OnReset(CNetConnection*) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_resets;
    }
    std::pair<std::size_t, std::uint32_t> Seen() {
        std::lock_guard<std::mutex> guard(m_lock);
        return {m_frames, m_checksum};
    }
    int Resets() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_resets;
    }

  private:
    std::mutex m_lock;
    std::size_t m_frames = 0;
    std::uint32_t m_checksum = 2166136261u;
    int m_resets = 0;
};

const zwstring& Password() {
    static const zwstring password = zf::test::Wide("stress-secret");
    return password;
}

// The 16 bytes that a Login puts on the wire for Password().
Bytes PasswordDigest() {
    CNetConnection scratch;
    scratch.Login(zf::test::Wide("u").c_str(), Password().c_str(), Password().c_str());
    const Bytes frame = CNetConnectionTestPeer::TakeQueued(scratch);
    const std::size_t at = 8 + 2 + 1;  // header, text count, "u"
    return Bytes(frame.begin() + at, frame.begin() + at + 16);
}

// The frames of connection i: sizes and contents differ per connection, so
// every connection has its own checksum; the last frame is a V110 one.
std::vector<std::vector<unsigned char>> PayloadsOf(std::size_t i) {
    std::vector<std::vector<unsigned char>> payloads;
    for (std::size_t f = 0; f < kFramesEach; ++f) {
        std::vector<unsigned char> p(16 + (i * 37 + f * 101) % 1500);
        for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<unsigned char>(i + f * 7 + k);
        p[0] = static_cast<unsigned char>(i);
        p[1] = static_cast<unsigned char>(i >> 8);
        payloads.push_back(p);
    }
    return payloads;
}

TEST(ManyConnections, TwelveHundredEchoEveryFrameWithBoundedMemory) {
    ASSERT_GE(zf::plat::RaiseDescriptorLimit(2 * kConnections + 256), 2 * kConnections + 64)
        << "the test needs descriptors for both ends of every connection";
    const Bytes digest = PasswordDigest();
    // A folder of this run's own: test runs of other builds may be going on
    // at the same time.
    zf::test::ScratchDir dir;
    const std::string log = dir.File("traffic.log");
    ASSERT_TRUE(InitZeffram(log.c_str()));
    PollServer server;
    const std::size_t residentBefore = zf::test::ResidentBytes();
    std::size_t sentBytes = 0;

    std::vector<std::unique_ptr<CNetConnection>> connections;
    std::vector<std::unique_ptr<EchoCounter>> listeners;
    std::vector<std::pair<std::size_t, std::uint32_t>> expected;
    for (std::size_t i = 0; i < kConnections; ++i) {
        connections.push_back(std::make_unique<CNetConnection>());
        listeners.push_back(std::make_unique<EchoCounter>());
        CNetConnection& c = *connections.back();
        zf::test::ApplyTestPacing(c);
        c.SetServer(PollServer::Host(), server.Port(), false);
        c.AddClientListener(listeners.back().get());
        ASSERT_TRUE(c.Connect()) << "connection " << i << ", error " << c.GetLastError();
        const zwstring user =
            zf::test::Wide("player" + std::string(1, static_cast<char>('A' + i % 26)));
        ASSERT_TRUE(c.Login(user.c_str(), Password().c_str(), Password().c_str()));
        // Its payload: the user as a counted text (ASCII here), two digests.
        Bytes login = {static_cast<unsigned char>(user.size()), 0};
        for (zwchar unit : user) login.push_back(static_cast<unsigned char>(unit));
        login.insert(login.end(), digest.begin(), digest.end());
        login.insert(login.end(), digest.begin(), digest.end());
        sentBytes += 8 + login.size();
        std::uint32_t checksum = Fnv1a(login.data(), login.size());
        const auto payloads = PayloadsOf(i);
        for (std::size_t f = 0; f < payloads.size(); ++f) {
            auto p = payloads[f];
            const unsigned int n = static_cast<unsigned int>(p.size());
            ASSERT_TRUE(f + 1 < payloads.size() ? c.SendCommand_V100(0x40, n, p.data())
                                                : c.SendCommand_V110(0x4040, n, p.data()));
            checksum = Fnv1a(p.data(), p.size(), checksum);
            sentBytes += (f + 1 < payloads.size() ? 8 : 16) + p.size();
        }
        expected.emplace_back(1 + kFramesEach, checksum);
    }
    ASSERT_TRUE(server.WaitForClients(kConnections, 60000));
    ASSERT_TRUE(server.WaitForFrames(kConnections * (1 + kFramesEach), 120000))
        << server.FramesReceived() << " frames arrived";

    // Every echo is back, whole and in order, on its own connection.
    for (std::size_t i = 0; i < kConnections; ++i) {
        ASSERT_TRUE(zf::test::WaitUntil(
            [&] { return listeners[i]->Seen().first >= 1 + kFramesEach; }, 60000))
            << "connection " << i << " got " << listeners[i]->Seen().first << " echoes";
        EXPECT_EQ(listeners[i]->Seen(), expected[i]) << "connection " << i;
        EXPECT_EQ(listeners[i]->Resets(), 0);
    }
    const std::size_t residentOpen = zf::test::ResidentBytes();
    if (residentBefore != 0 && residentOpen > residentBefore) {
        RecordProperty("resident_bytes_added",
                       static_cast<int>((residentOpen - residentBefore) >> 10));
        EXPECT_LT(residentOpen - residentBefore, kConnections * kBytesPerConnection);
    }

    // And the server got every frame of every client, in order.
    std::vector<std::pair<std::size_t, std::uint32_t>> received;
    for (const auto& s : server.Stats()) {
        EXPECT_FALSE(s.malformed);
        received.emplace_back(s.frames, s.checksum);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_TRUE(received == expected);

    // Closing them all from several threads at once.
    std::vector<std::thread> closers;
    for (std::size_t t = 0; t < 4; ++t) {
        closers.emplace_back([&, t] {
            for (std::size_t i = t; i < kConnections; i += 4) connections[i].reset();
        });
    }
    for (auto& t : closers) t.join();
    for (auto& l : listeners) EXPECT_EQ(l->Resets(), 0);
    UninitZeffram();

    std::ifstream in(log, std::ios::binary);
    const Bytes logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(logged.size(), sentBytes) << "every chunk sent, logged once";
    EXPECT_TRUE(std::search(logged.begin(), logged.end(), digest.begin(), digest.end()) ==
                logged.end())
        << "a credential digest reached the traffic log";
}

}  // namespace
