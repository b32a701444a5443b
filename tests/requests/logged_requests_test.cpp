// The traffic log of requests sent through a daemon thread under
// back-pressure: the server gets the real digests, the log the same bytes with
// every digest written as zeros, though frames straddle send chunks and
// chunks go back to the queue after short sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "support/back_pressure.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/wait.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"
#include "zeffram/zeffram.h"

namespace {

using zf::test::Bytes;
using zf::test::LobbyServer;
using zf::test::WaitUntil;
using zf::test::Wide;

// The same requests, in the same order, on any connection.
void QueueRequests(CNetConnection& c) {
    const zwstring pw = Wide("pw"), a = Wide("a"), b = Wide("b"), text = Wide("text");
    Bytes filler(3100);
    for (unsigned int i = 0; i < 150; ++i) {
        const zwstring user = Wide("player" + std::to_string(i));
        ASSERT_TRUE(c.Login(user.c_str(), pw.c_str(), a.c_str()));
        ASSERT_TRUE(c.BanMac(i, text.c_str(), -1));
        ASSERT_TRUE(c.Signup(i, a.c_str(), b.c_str(), 7));
        ASSERT_TRUE(c.UnBindHardwareId(i, b.c_str(), text.c_str(), pw.c_str()));
        ASSERT_TRUE(c.ConfirmBankOperation(i, 1, pw.c_str(), a.c_str(), -2, 3));
        ASSERT_TRUE(c.AccessBank(i, 5, b.c_str()));
        ASSERT_TRUE(c.BindHardwareId(i, a.c_str()));
        // Filler of varying length moves the frames across chunk boundaries.
        for (std::size_t k = 0; k < filler.size(); ++k) {
            filler[k] = static_cast<unsigned char>(i + k);
        }
        ASSERT_TRUE(c.SendCommand_V100(0x30, 2000 + 7 * i, filler.data()));
    }
}

TEST(TrafficLog, DigestsAreZeroInTheLogAndRealOnTheWire) {
    const std::string path = "zeffram_requests_traffic_log.bin";
    ASSERT_TRUE(InitZeffram(path.c_str()));

    CNetConnection reference;
    reference.ResetCounter();
    ASSERT_NO_FATAL_FAILURE(QueueRequests(reference));
    const Bytes queued = CNetConnectionTestPeer::TakeQueued(reference);

    LobbyServer server(zf::test::PausedReader(65536, 8192));
    {
        CNetConnection connection;
        connection.ResetCounter();
        ASSERT_NO_FATAL_FAILURE(zf::test::ConnectWithSmallSendBuffer(connection, server));
        ASSERT_NO_FATAL_FAILURE(QueueRequests(connection));
        // Natively the paused server makes the socket push back, so chunks go
        // out in part; Wine's sockets may buffer all of it, which only makes
        // the case easier.
        WaitUntil([&] { return connection.GetLastError() == zf::plat::kWsaWouldBlock; }, 5000);
        server.Resume();
        ASSERT_TRUE(server.WaitForBytes(queued.size(), 0, 60000));
        connection.Disconnect();
        ASSERT_TRUE(connection.WaitForDisconnecting(20000));
    }
    UninitZeffram();

    EXPECT_TRUE(server.Received() == queued) << "the server got other bytes than were queued";

    // md5 of the UTF-16LE forms of "pw", "a", "b".
    Bytes expected = queued;
    std::size_t digests = 0;
    for (const char* hex : {"d29e9e1676c2b9d01b1e10adce084822", "4144e195f46de78a3623da7364d04f11",
                            "bf8e8f60e722e92c7ed8303916591ab4"}) {
        Bytes digest;
        for (int i = 0; i < 32; i += 2) {
            digest.push_back(
                static_cast<unsigned char>(std::stoul(std::string(hex + i, 2), nullptr, 16)));
        }
        for (auto at = expected.begin(); (at = std::search(at, expected.end(), digest.begin(),
                                                           digest.end())) != expected.end();) {
            at = std::fill_n(at, digest.size(), 0);
            ++digests;
        }
    }
    EXPECT_EQ(digests, 150u * 10u);

    std::ifstream file(path, std::ios::binary);
    const Bytes logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged.size(), queued.size());
    EXPECT_TRUE(logged == expected) << "the log differs from the traffic with digests blanked";
    file.close();
    std::remove(path.c_str());
}

}  // namespace
