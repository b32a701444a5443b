using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using Zeffram;

static class ConnectionTests
{
    static string Hex(byte[] bytes) => BitConverter.ToString(bytes).Replace("-", "").ToLowerInvariant();

    // The mock server's default answer: status 0 and "<Method> ok".
    static void AssertReply(Frame frame, ushort command, string method)
    {
        Assert.True(!frame.IsReset, "a frame, not a reset");
        Assert.Equal(command, frame.Command, "the reply's command");
        using (var reply = frame.Package())
        {
            Assert.Equal(0u, reply.ReadU32(), "the reply's status");
            Assert.Equal(method + " ok", reply.ReadString(), "the reply's text");
        }
    }

    [Test]
    public static void EveryRequestQueuesItsBytes()
    {
        using (var server = new CaptureServer())
        using (var lobby = new LobbyConnection("127.0.0.1", server.Port))
        {
            lobby.Connect();
            server.Accept();
            foreach (var request in RequestTable.Cases)
            {
                request.Call(lobby);
                lobby.Flush();
                var frame = server.ReadFrame();
                Assert.Equal(request.Command, frame.Item1, request.Name + " command");
                Assert.Equal(request.Numbered, frame.Item2, request.Name + " frame kind");
                Assert.Equal(request.Payload, Hex(frame.Item3), request.Name + " payload");
            }
        }
    }

    [Test]
    public static void RefusedRequestThrowsAndQueuesNothing()
    {
        using (var lobby = new LobbyConnection("127.0.0.1", 1))
        {
            var error = Assert.Throws<ZefframException>(
                () => lobby.SendChatMsg(1, 2, new string('x', 65536), 3, 4), "a text over its limit");
            Assert.Equal(0, error.Error, "a refusal has no error number");
            Assert.True(error.Message.Contains("SendChatMsg"), error.Message);
            Assert.Equal(0, lobby.ClearSendQueue(), "bytes queued");
            lobby.Dispose();
            Assert.Throws<ObjectDisposedException>(() => lobby.GetClientVer(), "a request after Dispose");
        }
    }

    [Test]
    public static void ConnectFailureCarriesTheErrorNumber()
    {
        int port;
        using (var server = new CaptureServer())
            port = server.Port;  // closed again: nothing listens there now
        using (var lobby = new LobbyConnection("127.0.0.1", port))
        {
            var error = Assert.Throws<ZefframException>(lobby.Connect, "connecting to a closed port");
            Assert.Equal(10061, error.Error, "the error number");
            Assert.Equal("10061 connection refused", error.ErrorText, "the error text");
        }
    }

    [Test]
    public static void ARefusingProxyLeavesLastErrorAndSetsProxyError()
    {
        // A SOCKS5 proxy that accepts no method of the greeting.
        var proxy = new System.Net.Sockets.TcpListener(System.Net.IPAddress.Loopback, 0);
        proxy.Start();
        var answering = new Thread(() =>
        {
            using (var client = proxy.AcceptSocket())
            {
                client.ReceiveTimeout = Wait.DeadlineMs;
                var greeting = new byte[4];
                for (int done = 0; done < 4;)
                    done += client.Receive(greeting, done, 4 - done, System.Net.Sockets.SocketFlags.None);
                client.Send(new byte[] { 0x05, 0xFF });
                client.Receive(greeting);  // until the library closes
            }
        });
        answering.Start();
        try
        {
            using (var lobby = new LobbyConnection("192.168.1.10", 443))
            {
                lobby.UseSocks(5, "127.0.0.1", (ushort)((System.Net.IPEndPoint)proxy.LocalEndpoint).Port);
                var error = Assert.Throws<ZefframException>(lobby.Connect, "connecting through the proxy");
                Assert.Equal(Native.ErrorProxyHandshake, error.Error, "the exception's number");
                Assert.Equal(Native.ErrorProxyHandshake, lobby.ProxyError, "ProxyError");
                Assert.Equal(0, lobby.LastError, "LastError, unchanged");
            }
        }
        finally
        {
            answering.Join(Wait.DeadlineMs);
            proxy.Stop();
        }
    }

    [Test]
    public static void PolledFramesArriveInOrder()
    {
        using (var server = new MockServer())
        using (var lobby = new LobbyConnection("127.0.0.1", server.Port))
        {
            Frame none;
            Assert.True(!lobby.TryPoll(out none), "an empty inbox");
            var clock = System.Diagnostics.Stopwatch.StartNew();
            Assert.True(lobby.Poll(TimeSpan.FromMilliseconds(450)) == null, "nothing within the time-out");
            Assert.True(clock.ElapsedMilliseconds >= 400, "Poll waited its time-out, across slices");
            Assert.True(lobby.InboxHandle != new IntPtr(-1), "the inbox's handle");
            if (Environment.OSVersion.Platform != PlatformID.Win32NT)
                Assert.Throws<PlatformNotSupportedException>(() => lobby.InboxWaitHandle.ToString(), "a descriptor here");
            lobby.Connect();
            lobby.GetClientVer();
            lobby.Login("alice", "secret", "second secret");
            AssertReply(lobby.Poll(Wait.Deadline), 0x1C, "GetClientVer");
            var task = lobby.PollAsync(Wait.Deadline);
            Assert.True(task.Wait(Wait.DeadlineMs + 5000), "PollAsync completes");
            AssertReply(task.Result, 2, "Login");
            Assert.True(lobby.Poll(TimeSpan.Zero) == null, "nothing more");
        }
    }

    [Test]
    public static void EventsAreRaisedOnTheDaemonThread()
    {
        using (var server = new MockServer())
        using (var lobby = new LobbyConnection("127.0.0.1", server.Port, Delivery.Events))
        {
            var frames = new List<Frame>();
            int threadId = 0;
            lobby.FrameReceived += (sender, e) =>
            {
                lock (frames)
                    frames.Add(e.Frame);
                threadId = Thread.CurrentThread.ManagedThreadId;
            };
            lobby.Connect();
            lobby.GetClientVer();
            lobby.Login("alice", "secret", "second secret");
            Wait.Until(() => { lock (frames) return frames.Count == 2; }, "two frames");
            AssertReply(frames[0], 0x1C, "GetClientVer");
            AssertReply(frames[1], 2, "Login");
            Assert.True(threadId != Thread.CurrentThread.ManagedThreadId, "raised on another thread");
            Assert.Throws<InvalidOperationException>(() => lobby.Poll(TimeSpan.Zero), "polling without an inbox");
        }
    }

    [Test]
    public static void ResetsCarryTheirReason()
    {
        foreach (bool abort in new[] { false, true })
        {
            using (var server = new CaptureServer())
            using (var polled = new LobbyConnection("127.0.0.1", server.Port, Delivery.Poll | Delivery.Events))
            {
                Frame raised = null;
                polled.ConnectionReset += (sender, e) => raised = e.Frame;
                polled.Connect();
                server.Accept();
                if (abort)
                    server.Reset();
                else
                    server.Close();
                var reset = polled.Poll(Wait.Deadline);
                Assert.True(reset != null && reset.IsReset, "a reset");
                Wait.Until(() => raised != null, "the reset event");
                foreach (var frame in new[] { reset, raised })
                {
                    if (abort)
                    {
                        Assert.Equal(ResetCause.SocketError, frame.ResetCause, "an aborted connection's cause");
                        Assert.True(frame.ResetError != 0, "an aborted connection has an error number");
                        Assert.True(frame.ResetReason.StartsWith("the connection failed: socket error " + frame.ResetError),
                                    frame.ResetReason);
                    }
                    else
                    {
                        Assert.Equal(ResetCause.PeerClosed, frame.ResetCause, "an orderly close's cause");
                        Assert.Equal(0, frame.ResetError, "an orderly close has no error number");
                        Assert.Equal("the server closed the connection", frame.ResetReason, "its reason");
                    }
                }
            }
        }
    }

    [Test]
    public static void AMalformedFrameIsAReset()
    {
        using (var server = new CaptureServer())
        using (var lobby = new LobbyConnection("127.0.0.1", server.Port))
        {
            lobby.Connect();
            server.Accept();
            server.Send(new byte[] { 0x47, 0x45, 0x54, 0x20, 0x2F, 0x20, 0x48, 0x54 });  // "GET / HT"
            var reset = lobby.Poll(Wait.Deadline);
            Assert.True(reset != null && reset.IsReset, "a reset");
            Assert.Equal(ResetCause.MalformedFrame, reset.ResetCause, "its cause");
            Assert.Equal(0, reset.ResetError, "no socket error");
        }
    }

    [Test]
    public static void HandlerExceptionsStayManaged()
    {
        using (var server = new MockServer())
        using (var lobby = new LobbyConnection("127.0.0.1", server.Port, Delivery.Events))
        {
            var failures = new List<Exception>();
            int frames = 0;
            lobby.FrameReceived += (sender, e) =>
            {
                if (Interlocked.Increment(ref frames) == 1)
                    throw new ApplicationException("from the handler");
            };
            lobby.HandlerFailed += error => { lock (failures) failures.Add(error); };
            lobby.Connect();
            lobby.GetClientVer();
            lobby.GetClientVer();
            Wait.Until(() => Volatile.Read(ref frames) == 2, "the frame after the failing one");
            lock (failures)
                Assert.True(failures.Count == 1 && failures[0] is ApplicationException, "the failure reported");
        }
    }

    [Test]
    public static void DisposeWhileAHandlerRuns()
    {
        using (var server = new MockServer())
        {
            // From another thread: Dispose returns only after the handler has.
            var lobby = new LobbyConnection("127.0.0.1", server.Port, Delivery.Events);
            var entered = new ManualResetEventSlim();
            bool handlerDone = false;
            lobby.FrameReceived += (sender, e) =>
            {
                entered.Set();
                Thread.Sleep(300);
                handlerDone = true;
            };
            lobby.Connect();
            lobby.GetClientVer();
            Assert.True(entered.Wait(Wait.DeadlineMs), "the handler runs");
            lobby.Dispose();
            Assert.True(handlerDone, "Dispose waited for the handler");

            // From inside the handler itself.
            var inner = new LobbyConnection("127.0.0.1", server.Port, Delivery.Events);
            var disposed = new ManualResetEventSlim();
            inner.FrameReceived += (sender, e) =>
            {
                ((LobbyConnection)sender).Dispose();
                disposed.Set();
            };
            inner.Connect();
            inner.GetClientVer();
            Assert.True(disposed.Wait(Wait.DeadlineMs), "disposed inside the handler");
            Assert.Throws<ObjectDisposedException>(() => inner.GetClientVer(), "a request after Dispose");
        }
    }

    static readonly Pacing[] Pacings = { Pacing.Default, Pacing.Throughput };

    [Test]
    public static void AFullInboxLosesNothing()
    {
        const int count = 300;
        foreach (var pacing in Pacings)
        using (var server = new CaptureServer())
        using (var lobby = new LobbyConnection("127.0.0.1", server.Port, Delivery.Poll, inboxFrames: 4))
        {
            lobby.Pacing = pacing;
            lobby.Connect();
            server.Accept();
            var frames = new List<byte>();
            for (int i = 0; i < count; ++i)
                frames.AddRange(CaptureServer.ServerFrame((ushort)(0x100 + i), BitConverter.GetBytes(i)));
            var sender = new Thread(() => server.Send(frames.ToArray()));
            sender.Start();
            Wait.Until(() => lobby.Pending == 4, "a full inbox");
            for (int i = 0; i < count; ++i)
            {
                var frame = lobby.Poll(Wait.Deadline);
                Assert.True(frame != null && !frame.IsReset, pacing + " frame " + i);
                Assert.Equal((ushort)(0x100 + i), frame.Command, "frame " + i + "'s command");
                Assert.Equal(i, BitConverter.ToInt32(frame.Payload, 0), "frame " + i + "'s payload");
            }
            sender.Join();
        }
    }

    [Test]
    public static void StatisticsAgreeWithWhatTheServerReceived()
    {
        foreach (var pacing in Pacings)
        using (var server = new CaptureServer())
        using (var lobby = new LobbyConnection("127.0.0.1", server.Port) { Pacing = pacing })
        {
            var none = lobby.GetStatistics();
            Assert.True(none.BytesSent == 0 && none.Connects == 0 && none.SinceLastFrame == null &&
                        none.LastResetCause == ResetCause.None, pacing + ": nothing counted yet");
            lobby.GetClientVer();  // queued while closed
            Assert.Equal(8L, lobby.GetStatistics().QueuedBytes, pacing + ": the queued request");
            lobby.Connect();
            server.Accept();
            lobby.GetGameList(7);
            lobby.SendCommandV110(0x123, new byte[] { 1, 2, 3, 4, 5 });
            for (int i = 0; i < 3; ++i)
                server.ReadFrame();
            var replies = new List<byte>();
            foreach (ushort command in new ushort[] { 0x1C, 0x10, 0x123 })
                replies.AddRange(CaptureServer.ServerFrame(command, new byte[command]));
            server.Send(replies.ToArray());
            for (int i = 0; i < 3; ++i)
                Assert.True(lobby.Poll(Wait.Deadline) != null, pacing + ": reply " + i);

            var stats = default(Statistics);
            Wait.Until(() => (stats = lobby.GetStatistics()).FramesSent == 3 && stats.FramesReceived == 3,
                       "the counts");
            Assert.Equal(server.BytesRead, stats.BytesSent, pacing + ": bytes sent");
            Assert.Equal((long)replies.Count, stats.BytesReceived, pacing + ": bytes received");
            Assert.Equal(1L, stats.Connects, pacing + ": connects");
            Assert.Equal(0L, stats.Resets + stats.FramesRefused + stats.QueuedBytes,
                         pacing + ": resets, refusals, queued");
            Assert.True(stats.MostQueuedBytes >= 8, pacing + ": the high-water mark " + stats.MostQueuedBytes);
            Assert.True(stats.SinceLastFrame >= TimeSpan.Zero, pacing + ": the last frame's age");

            server.Reset();
            Assert.True(lobby.Poll(Wait.Deadline).IsReset, pacing + ": the reset");
            Wait.Until(() => lobby.GetStatistics().Resets == 1, "the reset counted");
            Assert.Equal(ResetCause.SocketError, lobby.GetStatistics().LastResetCause, pacing + ": its cause");
            lobby.ResetStatistics();
            var cleared = lobby.GetStatistics();
            Assert.Equal(0L, cleared.BytesSent + cleared.FramesReceived + cleared.Resets, pacing + ": cleared");
            Assert.True(cleared.SinceLastFrame != null, pacing + ": the last frame's time stays");
        }
    }

    [Test]
    public static void DisconnectAfterSendingDeliversEveryQueuedRequest()
    {
        const int rounds = 20;
        var limit = TimeSpan.FromMilliseconds(Wait.DeadlineMs);
        foreach (var pacing in Pacings)
        using (var server = new MockServer())
        using (var lobby = new LobbyConnection("127.0.0.1", server.Port) { Pacing = pacing })
        {
            for (int i = 0; i < rounds; ++i)
            {
                lobby.Connect();
                lobby.GetGameList((uint)i);
                int left = i % 2 == 0 ? lobby.DisconnectAfterSending(limit)
                                      : lobby.DisconnectAfterSendingAsync(limit).Result;
                Assert.Equal(0, left, pacing + ": bytes left in round " + i);
            }
            server.WaitLine("GetGameList", rounds);
            Assert.Equal((long)rounds, lobby.GetStatistics().FramesSent, pacing + ": frames sent");
            Assert.Throws<ArgumentOutOfRangeException>(() => lobby.DisconnectAfterSending(TimeSpan.FromDays(-1)),
                                                       "a negative limit");
        }
    }

    [Test]
    public static void SetServerHostTellsLiteralsFromNames()
    {
        using (var v6 = new CaptureServer(System.Net.IPAddress.IPv6Loopback))
        using (var v4 = new CaptureServer())
        using (var lobby = new LobbyConnection("127.0.0.1", 1) { AddressRacing = true })
        {
            foreach (var target in new[] { Tuple.Create("::1", v6), Tuple.Create("127.0.0.1", v4) })
            {
                lobby.SetServerHost(target.Item1, target.Item2.Port);
                lobby.Connect();
                target.Item2.Accept();
                lobby.GetClientVer();
                Assert.Equal((ushort)0x1C, target.Item2.ReadFrame().Item1, "the request reached " + target.Item1);
                lobby.Disconnect();
            }
            Assert.Throws<ArgumentOutOfRangeException>(() => lobby.SetServerHost("::1", 0), "port 0");
            lobby.SetServerHost("name.invalid", 7000);
            Assert.Equal(11001, Assert.Throws<ZefframException>(lobby.Connect, "a name that does not resolve").Error,
                         "host not found");
        }
    }

    [Test]
    public static void AStoppedTrafficLogIsReported()
    {
        if (!System.IO.File.Exists("/dev/full"))
        {
            Console.WriteLine("skipped: no /dev/full here");
            return;
        }
        Library.Init("/dev/full");  // every write fails with ENOSPC
        try
        {
            Assert.Equal(0, Library.TrafficLogError, "nothing written yet");
            using (var server = new CaptureServer())
            using (var lobby = new LobbyConnection("127.0.0.1", server.Port))
            {
                lobby.Connect();
                server.Accept();
                lobby.GetClientVer();
                Assert.Equal((ushort)0x1C, server.ReadFrame().Item1, "sending goes on");
                Wait.Until(() => Library.TrafficLogError != 0, "the log's failure");
                Assert.Equal(28, Library.TrafficLogError, "ENOSPC");
            }
        }
        finally
        {
            Library.Uninit();  // closes the log; the next connection starts the library again
        }
        Assert.Equal(0, Library.TrafficLogError, "0 once the log is closed");
    }

    [Test]
    public static void DebugLinesReachTheReceiver()
    {
        var lines = new List<string>();
        Library.SetDebugReceiver(line => { lock (lines) lines.Add(line); });
        try
        {
            using (var server = new MockServer())
            using (var lobby = new LobbyConnection("127.0.0.1", server.Port))
            {
                lobby.Connect();
                lobby.GetClientVer();
                Assert.True(lobby.Poll(Wait.Deadline) != null, "the reply");
                GC.Collect();  // the receiver's delegate must survive this
                lobby.GetClientVer();
                Assert.True(lobby.Poll(Wait.Deadline) != null, "the second reply");
            }
        }
        finally
        {
            Library.SetDebugReceiver(null);
        }
        lock (lines)
            Assert.True(lines.Count >= 4 && lines.TrueForAll(line => line.EndsWith("\n")),
                        "a line per frame sent and received, got " + lines.Count);
    }

    [Test]
    public static void ManyConnectionsOnManyThreadsWithCollections()
    {
        using (var server = new MockServer())
        {
            for (int round = 0; round < 3; ++round)
            {
                var failures = new List<string>();
                var threads = Enumerable.Range(0, 8).Select(t => new Thread(() =>
                {
                    try
                    {
                        for (int i = 0; i < 4; ++i)
                        {
                            var received = new CountdownEvent(1);
                            var events = new LobbyConnection("127.0.0.1", server.Port, Delivery.Events);
                            events.FrameReceived += (s, e) => { if (!received.IsSet) received.Signal(); };
                            events.Connect();
                            events.Login("user" + t, "secret", "second");
                            using (var polled = new LobbyConnection("127.0.0.1", server.Port))
                            {
                                polled.Connect();
                                polled.GetClientVer();
                                AssertReply(polled.Poll(Wait.Deadline), 0x1C, "GetClientVer");
                            }
                            if (!received.Wait(Wait.DeadlineMs))
                                throw new AssertionFailed("no event");
                            if (i % 2 == 0)
                                events.Dispose();
                            // else left to the finalizer, with its daemon thread running
                        }
                    }
                    catch (Exception error)
                    {
                        lock (failures)
                            failures.Add(error.ToString());
                    }
                })).ToList();
                threads.ForEach(thread => thread.Start());
                threads.ForEach(thread => thread.Join());
                GC.Collect();
                GC.WaitForPendingFinalizers();
                Assert.True(failures.Count == 0, string.Join("\n", failures));
            }
        }
    }
}

static class PackageTests
{
    [Test]
    public static void TypedValuesRoundTrip()
    {
        foreach (bool reverse in new[] { false, true })
        {
            using (var package = new Package(0x123, 64, reverse: reverse))
            {
                package.WriteU8(0xAB);
                package.WriteI16(-2);
                package.WriteU32(0x01020304);
                package.WriteI64(-(1L << 40));
                package.WriteF32(1.5f);
                package.WriteString("grüße");
                Assert.Equal(reverse ? "01020304" : "04030201",
                             BitConverter.ToString(package.ToArray(), 3, 4).Replace("-", ""), "byte order");
                package.ResetPosition();
                Assert.Equal((byte)0xAB, package.ReadU8(), "u8");
                Assert.Equal((short)-2, package.ReadI16(), "i16");
                Assert.Equal(0x01020304u, package.ReadU32(), "u32");
                Assert.Equal(-(1L << 40), package.ReadI64(), "i64");
                Assert.Equal(1.5f, package.ReadF32(), "f32");
                Assert.Equal("grüße", package.ReadString(), "string");
                Assert.Equal(3 + 4 + 8 + 4 + 2 + 7, package.Position, "position");
            }
        }
    }

    [Test]
    public static void ReadsAndWritesBeyondTheEndThrow()
    {
        using (var package = Package.Wrap(new byte[] { 1, 2, 3 }))
        {
            Assert.Throws<InvalidOperationException>(() => package.ReadU32(), "a u32 from 3 bytes");
            Assert.Equal((ushort)0x0201, package.ReadU16(), "nothing was read by the failed read");
            Assert.Throws<InvalidOperationException>(() => package.WriteU16(7), "a u16 into 1 byte");
            Assert.Equal(new string('x', 300), Package.Wrap(
                                                   LongText(300)).ReadString(), "a text longer than the first buffer");
        }
    }

    static byte[] LongText(int n)
    {
        var bytes = new byte[2 + n];
        BitConverter.GetBytes((ushort)n).CopyTo(bytes, 0);
        for (int i = 0; i < n; ++i)
            bytes[2 + i] = (byte)'x';
        return bytes;
    }

    [Test]
    public static void TheLibraryReportsItsVersion()
    {
        Assert.True(System.Text.RegularExpressions.Regex.IsMatch(Library.Version, @"^\d+\.\d+\.\d+"), Library.Version);
        Assert.Equal("10061 connection refused", Library.ErrorText(10061), "an error text");
        Assert.Equal(0, Library.TrafficLogError, "no traffic log, no failure");
    }
}
