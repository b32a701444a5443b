// Back-pressure set-ups: a lobby server that reads nothing until Resume(),
// and a connection whose socket takes little, so that a send is soon pushed
// back (WSAEWOULDBLOCK) and the send queue fills. Header-only, for suites on
// either library.
#ifndef ZEFFRAM_TESTS_SUPPORT_BACK_PRESSURE_H_
#define ZEFFRAM_TESTS_SUPPORT_BACK_PRESSURE_H_

#include <gtest/gtest.h>

#include <cstddef>

#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/point_at.h"
#include "zeffram/net_connection.h"

namespace zf {
namespace test {

// A server that accepts and reads only after Resume(), then `chunk` bytes a
// read; `receiveBuffer` is its sockets' SO_RCVBUF (0: the default).
inline LobbyServer::ReadPolicy PausedReader(int receiveBuffer, std::size_t chunk = 65536) {
    LobbyServer::ReadPolicy policy;
    policy.paused = true;
    policy.receiveBuffer = receiveBuffer;
    policy.chunk = chunk;
    return policy;
}

// Points `c` at `server`, connects and shrinks the connection's send buffer
// to `sendBuffer` bytes. A fatal failure when Connect fails (call it under
// ASSERT_NO_FATAL_FAILURE).
inline void ConnectWithSmallSendBuffer(CNetConnection& c, const LobbyServer& server,
                                       int sendBuffer = 16384) {
    PointAt(c, server);
    ASSERT_TRUE(c.Connect());
    CNetConnectionTestPeer::ShrinkSendBuffer(c, sendBuffer);
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_BACK_PRESSURE_H_
