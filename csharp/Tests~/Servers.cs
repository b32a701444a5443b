using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Text.RegularExpressions;
using System.Threading;

static class Wait
{
    // Generous: the suite must pass on a loaded two-core machine.
    public const int DeadlineMs = 20000;
    public static readonly TimeSpan Deadline = TimeSpan.FromMilliseconds(DeadlineMs);

    public static void Until(Func<bool> condition, string what)
    {
        var clock = Stopwatch.StartNew();
        while (!condition())
        {
            if (clock.ElapsedMilliseconds > DeadlineMs)
                throw new AssertionFailed("timed out waiting for " + what);
            Thread.Sleep(5);
        }
    }
}

/// <summary>One loopback client at a time: reads the frames it sends, sends it
/// bytes, closes or resets it.</summary>
sealed class CaptureServer : IDisposable
{
    readonly TcpListener listener;
    Socket client;

    /// <summary>Listens on a port of its own at address (127.0.0.1 unless given).</summary>
    public CaptureServer(IPAddress address = null)
    {
        listener = new TcpListener(address ?? IPAddress.Loopback, 0);
        listener.Start();
    }

    /// <summary>The bytes read from the client so far.</summary>
    public long BytesRead { get; private set; }

    public int Port => ((IPEndPoint)listener.LocalEndpoint).Port;

    public void Accept()
    {
        client = listener.AcceptSocket();
        client.ReceiveTimeout = Wait.DeadlineMs;
    }

    byte[] Read(int count)
    {
        var bytes = new byte[count];
        for (int done = 0; done < count;)
        {
            int n = client.Receive(bytes, done, count - done, SocketFlags.None);
            if (n == 0)
                throw new EndOfStreamException("the client closed");
            done += n;
        }
        BytesRead += count;
        return bytes;
    }

    /// <summary>The next frame the client sent: command, whether numbered, payload
    /// (de-scrambled).</summary>
    public Tuple<ushort, bool, byte[]> ReadFrame()
    {
        var head = Read(2);
        bool numbered = head[1] == 0x10;
        var rest = Read(numbered ? 10 : 6);
        ushort command = BitConverter.ToUInt16(rest, 0);
        uint sequence = numbered ? BitConverter.ToUInt32(rest, 2) : 0;
        int length = (int)BitConverter.ToUInt32(rest, numbered ? 6 : 2);
        var payload = Read(length);
        if (numbered)
        {
            for (int i = 0; i < length; ++i)
                payload[i] ^= (byte)sequence;
            Read(4);  // the CRC trailer
        }
        return Tuple.Create(command, numbered, payload);
    }

    /// <summary>A plain frame as a server sends it.</summary>
    public static byte[] ServerFrame(ushort command, byte[] payload)
    {
        var frame = new byte[8 + payload.Length];
        frame[1] = 1;
        BitConverter.GetBytes(command).CopyTo(frame, 2);
        BitConverter.GetBytes((uint)payload.Length).CopyTo(frame, 4);
        payload.CopyTo(frame, 8);
        return frame;
    }

    public void Send(byte[] bytes)
    {
        for (int done = 0; done < bytes.Length;)
            done += client.Send(bytes, done, bytes.Length - done, SocketFlags.None);
    }

    public void Close() => client.Close();

    public void Reset()
    {
        client.LingerState = new LingerOption(true, 0);
        client.Close();
    }

    public void Dispose()
    {
        client?.Close();
        listener.Stop();
    }
}

/// <summary>zeffram-mock-server (ZEFFRAM_MOCK_SERVER) in a child process.</summary>
sealed class MockServer : IDisposable
{
    readonly Process process;
    readonly List<string> lines = new List<string>();
    readonly string scriptPath;

    public MockServer(string script = null)
    {
        string executable = Environment.GetEnvironmentVariable("ZEFFRAM_MOCK_SERVER");
        if (string.IsNullOrEmpty(executable))
            throw new AssertionFailed("set ZEFFRAM_MOCK_SERVER to zeffram-mock-server of the library's build");
        string arguments = "--port 0";
        if (script != null)
        {
            scriptPath = Path.GetTempFileName();
            File.WriteAllText(scriptPath, script);
            arguments += " --script " + scriptPath;
        }
        process = new Process
        {
            StartInfo = new ProcessStartInfo(executable, arguments)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
            }
        };
        process.OutputDataReceived += (sender, e) => { if (e.Data != null) lock (lines) lines.Add(e.Data); };
        process.ErrorDataReceived += (sender, e) => { if (e.Data != null) lock (lines) lines.Add(e.Data); };
        process.Start();
        process.BeginOutputReadLine();
        process.BeginErrorReadLine();
        Port = int.Parse(Regex.Match(WaitLine(@"listening on 127\.0\.0\.1:\d+$"), @"\d+$").Value);
    }

    public int Port { get; }

    /// <summary>Waits for the count-th printed line matching pattern; returns it.</summary>
    public string WaitLine(string pattern, int count = 1)
    {
        string found = null;
        Wait.Until(() =>
        {
            lock (lines)
                found = lines.FindAll(line => Regex.IsMatch(line, pattern)).Skip(count - 1).FirstOrDefault();
            return found != null;
        }, "the mock server's line /" + pattern + "/ (" + count + ")");
        return found;
    }

    public void Dispose()
    {
        if (!process.HasExited)
            process.Kill();
        process.WaitForExit();
        if (scriptPath != null)
            File.Delete(scriptPath);
    }
}
