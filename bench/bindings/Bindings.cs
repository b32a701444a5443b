// The C# side of the bindings benchmark: the requests of request.c through
// LobbyConnection, and frames received from a loopback sender through the
// C inbox called directly, LobbyConnection.Poll and the FrameReceived event;
// each request also as a bare P/Invoke of its C function.
// Prints "csharp CASE NS", "bare CASE NS" and "frames MODE PER-SECOND" lines.
using System;
using System.Diagnostics;
using System.Net;
using System.Net.Sockets;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Zeffram;

static class Bindings
{
    // The daemon thread takes at most one frame per pass of about a millisecond,
    // so a few thousand frames take seconds.
    const int Calls = 1000000, Chunk = 10000, Frames = 3000;

    // The same C functions called bare: the connection's address, texts encoded
    // beforehand. The floor that the wrapper's cost is measured against.
    [DllImport(Native.Library, EntryPoint = "zf_send_heartbeat", CallingConvention = CallingConvention.Cdecl)]
    static extern int BareHeartBeat(IntPtr connection, uint value);
    [DllImport(Native.Library, EntryPoint = "zf_login", CallingConvention = CallingConvention.Cdecl)]
    static extern int BareLogin(IntPtr connection, byte[] user, byte[] password, byte[] second);

    static byte[] Encoded(string text)
    {
        return Encoding.UTF8.GetBytes(text + "\0");
    }

    static void Main()
    {
        using (var lobby = new LobbyConnection("127.0.0.1", 1))
        {
            IntPtr raw = Handle(lobby).DangerousGetHandle();
            byte[] user = Encoded("alice"), password = Encoded("secret"), second = Encoded("second secret");
            // Each wrapper call beside its bare call, interleaved round by round.
            for (int round = 0; round < 2; ++round)
            {
                Console.WriteLine("csharp heartbeat {0:F1}", BestOfFive(lobby, i => lobby.SendHeartBeat((uint)i), Calls));
                Console.WriteLine("bare heartbeat {0:F1}", BestOfFive(lobby, i => BareHeartBeat(raw, (uint)i), Calls));
                Console.WriteLine("csharp login {0:F1}",
                                  BestOfFive(lobby, i => lobby.Login("alice", "secret", "second secret"), Calls / 10));
                Console.WriteLine("bare login {0:F1}", BestOfFive(lobby, i => BareLogin(raw, user, password, second), Calls / 10));
            }
        }
        foreach (var mode in new[] { "c-inbox", "csharp-poll", "csharp-event" })
            Console.WriteLine("frames {0} {1:F0}", mode, Receive(mode));
    }

    // Nanoseconds per call, the best of five rounds, as request.c measures.
    static double BestOfFive(LobbyConnection lobby, Action<int> request, int calls)
    {
        double best = double.MaxValue;
        for (int round = 0; round < 5; ++round)
        {
            var clock = Stopwatch.StartNew();
            for (int i = 0; i < calls; ++i)
            {
                request(i);
                if (i % Chunk == Chunk - 1)
                    lobby.ClearSendQueue();
            }
            best = Math.Min(best, clock.Elapsed.TotalMilliseconds * 1e6 / calls);
            lobby.ClearSendQueue();
        }
        return best;
    }

    // Frames per second: a sender thread writes Frames plain frames of 16 bytes.
    static double Receive(string mode)
    {
        var listener = new TcpListener(IPAddress.Loopback, 0);
        listener.Start();
        var frame = new byte[8 + 16];
        frame[1] = 1;
        frame[2] = 0x30;
        frame[4] = 16;
        var all = new byte[frame.Length * Frames];
        for (int i = 0; i < Frames; ++i)
            frame.CopyTo(all, i * frame.Length);
        var sender = new Thread(() =>
        {
            using (var client = listener.AcceptSocket())
            {
                client.Send(all);
                Thread.Sleep(Timeout.Infinite);
            }
        }) { IsBackground = true };
        sender.Start();
        int received = 0;
        var done = new ManualResetEventSlim();
        var lobby = new LobbyConnection("127.0.0.1", ((IPEndPoint)listener.LocalEndpoint).Port,
                                        mode == "csharp-event" ? Delivery.Events : Delivery.Poll);
        lobby.FrameReceived += (s, e) => { if (++received == Frames) done.Set(); };
        var clock = Stopwatch.StartNew();
        lobby.Connect();
        if (mode == "csharp-event")
            done.Wait();
        else if (mode == "csharp-poll")
            while (received < Frames)
            {
                if (lobby.Poll(10000) == null)
                    throw new Exception("no frame");
                ++received;
            }
        else
            ReceiveRaw(lobby, ref received);
        double perSecond = Frames / clock.Elapsed.TotalSeconds;
        lobby.Dispose();
        listener.Stop();
        return perSecond;
    }

    // The C inbox without the managed face: zf_inbox_poll into one buffer.
    static ConnectionHandle Handle(LobbyConnection lobby)
    {
        return (ConnectionHandle)typeof(LobbyConnection)
            .GetField("handle", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)
            .GetValue(lobby);
    }

    static void ReceiveRaw(LobbyConnection lobby, ref int received)
    {
        var handle = Handle(lobby);
        var buffer = new byte[65536];
        ushort version, command;
        uint length;
        while (received < Frames)
        {
            if (Native.zf_inbox_poll(handle, 10000, out version, out command, buffer, (uint)buffer.Length,
                                     out length) != Native.PollFrame)
                throw new Exception("no frame");
            ++received;
        }
    }
}
