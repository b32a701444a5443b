// Points a connection at a loopback lobby-server fixture, with the pacing of
// the run (support/pacing.h). Header-only, so that
// suites linking the shared library and the static archive can both use it.
#ifndef ZEFFRAM_TESTS_SUPPORT_POINT_AT_H_
#define ZEFFRAM_TESTS_SUPPORT_POINT_AT_H_

#include "support/lobby_server.h"
#include "support/pacing.h"
#include "zeffram/net_connection.h"

namespace zf {
namespace test {

inline void PointAt(CNetConnection& c, const LobbyServer& server) {
    ApplyTestPacing(c);
    c.SetServer(LobbyServer::Host(), server.Port(), false);
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_POINT_AT_H_
