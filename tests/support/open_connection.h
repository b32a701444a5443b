// OpenConnection: the fixture of the tests that begin with an open
// connection: a loopback lobby server, a connection pointed at it with a
// recording listener, opened in SetUp. Members are destroyed connection
// first, so that the daemon thread has ended before the listener and the
// server go. Header-only, for suites on either library.
#ifndef ZEFFRAM_TESTS_SUPPORT_OPEN_CONNECTION_H_
#define ZEFFRAM_TESTS_SUPPORT_OPEN_CONNECTION_H_

#include <gtest/gtest.h>

#include "support/lobby_server.h"
#include "support/point_at.h"
#include "support/recording_listener.h"
#include "zeffram/net_connection.h"

namespace zf {
namespace test {

class OpenConnection : public ::testing::Test {
  protected:
    void SetUp() override {
        PointAt(conn, server);
        conn.AddClientListener(&listener);
        ASSERT_TRUE(conn.Connect());
    }

    LobbyServer server;
    RecordingListener listener;
    CNetConnection conn;
};

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_OPEN_CONNECTION_H_
