using System;
using System.Threading;
using Zeffram;

/// <summary>The options as properties: their defaults, what they read back, the
/// earlier setter methods that forward to them, and the heartbeat they start.</summary>
static class OptionTests
{
    [Test]
    public static void OptionsReadBackAndStartWithTheBindingsDefaults()
    {
        using (var lobby = new LobbyConnection("127.0.0.1", 1))
        {
            Assert.Equal(Pacing.Throughput, lobby.Pacing, "the bindings' pacing");
            Assert.Equal(false, lobby.AddressRacing, "address racing");
            Assert.Equal(TimeSpan.FromSeconds(21), lobby.ConnectTimeout, "the connect time-out");
            Assert.True(lobby.HeartbeatInterval == null && lobby.Socks == null, "no heartbeat, no proxy");
            lobby.ConnectTimeout = TimeSpan.FromMilliseconds(250);
            Assert.Equal(TimeSpan.FromMilliseconds(250), lobby.ConnectTimeout, "a time-out set");
            lobby.ConnectTimeout = TimeSpan.Zero;
            Assert.Equal(TimeSpan.FromSeconds(21), lobby.ConnectTimeout, "Zero restores the default");
#pragma warning disable 618  // the earlier setters still work
            lobby.SetConnectTimeout(TimeSpan.FromSeconds(3));
            Assert.Equal(TimeSpan.FromSeconds(3), lobby.ConnectTimeout, "SetConnectTimeout forwards");
            lobby.UseSocks(5, "127.0.0.1", 1080, "user", "pw");
#pragma warning restore 618
            Assert.Equal("user", lobby.Socks.User, "UseSocks forwards");
            Assert.Throws<ArgumentOutOfRangeException>(() => lobby.ConnectTimeout = TimeSpan.FromDays(30), "30 days");
            Assert.Throws<ZefframException>(() => lobby.Socks = new SocksProxy(6, "127.0.0.1", 1080), "SOCKS6");
        }
    }

    [Test]
    public static void TheHeartbeatIntervalStartsAndEndsTheHeartbeat()
    {
        using (var server = new CaptureServer())
        using (var lobby = new LobbyConnection("127.0.0.1", server.Port) { HeartbeatInterval = TimeSpan.FromMilliseconds(50) })
        {
            lobby.Connect();
            server.Accept();
            for (int i = 0; i < 3; ++i)
                Assert.Equal((ushort)4, server.ReadFrame().Item1, "heartbeat " + i);
            lobby.HeartbeatInterval = null;  // returns once the heartbeat thread has ended
            Assert.True(lobby.HeartbeatInterval == null, "off");
        }
    }
}
