// ClearSendQueue after a send step that ended anywhere inside a frame: the
// rest of that frame stays queued whole (header rest, payload, trailer), and
// only the frames behind it go.
#include <gtest/gtest.h>

#include <vector>

#include "support/bytes.h"
#include "support/connection_peer.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
typedef CNetConnectionTestPeer Peer;

TEST(SendQueueClearing, KeepsTheRestOfAFrameCutAnywhere) {
    // A small frame in front of the cut one and another behind it.
    unsigned char small[] = {1, 2, 3};
    unsigned char payload[] = {4, 5, 6, 7, 8};
    const unsigned int kSmall = 8 + sizeof small;
    struct Case {
        bool v110;         // the frame that is cut
        unsigned int cut;  // its bytes already gone out
    };
    const unsigned int kV100 = 8 + sizeof payload;
    const unsigned int kV110 = 12 + sizeof payload + 4;
    const Case cases[] = {
        {false, 1},
        {false, 2},
        {false, 3},
        {false, 7},
        {false, 8},
        {false, kV100 - 1},
        {true, 1},
        {true, 2},
        {true, 11},
        {true, 12},
        {true, 12 + sizeof payload},
        {true, kV110 - 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.v110 ? "V110" : "V100") << " cut after " << k.cut);
        CNetConnection c;
        ASSERT_TRUE(c.SendCommand_V100(1, sizeof small, small));
        if (k.v110) {
            ASSERT_TRUE(c.SendCommand_V110(2, sizeof payload, payload));
        } else {
            ASSERT_TRUE(c.SendCommand_V100(2, sizeof payload, payload));
        }
        ASSERT_TRUE(c.SendCommand_V100(3, sizeof small, small));
        const unsigned int cutFrame = k.v110 ? kV110 : kV100;
        ASSERT_EQ(Peer::QueuedBytes(c), kSmall + cutFrame + kSmall);

        Peer::TakeAsSent(c, kSmall + k.cut);
        EXPECT_EQ(c.ClearSendQueue(), kSmall);
        EXPECT_EQ(Peer::QueuedBytes(c), cutFrame - k.cut);
    }
}

}  // namespace
