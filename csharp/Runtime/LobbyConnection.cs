using System;
using System.Diagnostics;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;
using Microsoft.Win32.SafeHandles;

namespace Zeffram
{
    /// <summary>How a connection hands over what it receives.</summary>
    [Flags]
    public enum Delivery
    {
        /// <summary>Into a bounded inbox, taken out with Poll, TryPoll and PollAsync.
        /// When it is full the library stops reading the socket, so nothing is lost.</summary>
        Poll = 1,
        /// <summary>As the FrameReceived and ConnectionReset events, raised on the
        /// connection's daemon thread.</summary>
        Events = 2,
    }

    /// <summary>Why the daemon thread ended a connection on its own.</summary>
    public enum ResetCause
    {
        /// <summary>Not a reset.</summary>
        None = Native.ResetNone,
        /// <summary>The server closed the connection (orderly).</summary>
        PeerClosed = Native.ResetPeerClosed,
        /// <summary>A socket call failed: <see cref="Frame.ResetError"/> tells which.</summary>
        SocketError = Native.ResetSocketError,
        /// <summary>The server sent bytes that begin no frame, or an oversized length.</summary>
        MalformedFrame = Native.ResetMalformedFrame,
    }

    /// <summary>A frame from the server, or the reset that ended the connection.</summary>
    public sealed class Frame
    {
        /// <summary>The command code (0 for a reset).</summary>
        public ushort Command { get; }
        /// <summary>The payload, de-scrambled (empty for a reset).</summary>
        public byte[] Payload { get; }
        /// <summary>For a reset, why it happened, as it was then; None for a frame.</summary>
        public ResetCause ResetCause { get; }
        /// <summary>For a reset with ResetCause.SocketError, the socket error number; 0 otherwise.</summary>
        public int ResetError { get; }

        internal Frame(ushort command, byte[] payload)
        {
            Command = command;
            Payload = payload;
        }

        internal Frame(int cause, int error)
        {
            Payload = new byte[0];
            // A reset whose cause the library no longer knows is still a reset.
            ResetCause = cause == Native.ResetNone ? ResetCause.SocketError : (ResetCause)cause;
            ResetError = error;
        }

        /// <summary>True when the connection broke while it was held open.</summary>
        public bool IsReset => ResetCause != ResetCause.None;

        /// <summary>For a reset, why, in the words zeffram-cli prints: "the server closed
        /// the connection", "the connection failed: socket error 10054 connection reset
        /// by peer"; null for a frame.</summary>
        public string ResetReason => IsReset ? Utf8.Read(Native.zf_reset_text((int)ResetCause, ResetError)) : null;

        /// <summary>The payload in a Package, to read its fields in order.</summary>
        public Package Package() => Zeffram.Package.Wrap(Payload, Command);

        /// <summary>"Frame 0x001C, 12 bytes", or "Reset: " and the reason.</summary>
        public override string ToString() =>
            IsReset ? "Reset: " + ResetReason : "Frame 0x" + Command.ToString("X4") + ", " + Payload.Length + " bytes";
    }

    /// <summary>What the FrameReceived and ConnectionReset events carry.</summary>
    public sealed class FrameEventArgs : EventArgs
    {
        /// <summary>The frame (or reset).</summary>
        public Frame Frame { get; }
        internal FrameEventArgs(Frame frame) { Frame = frame; }
    }

    /// <summary>One connection to one lobby server.
    ///
    /// Requests may be called from any thread, also before Connect: they only queue
    /// a frame, and throw ZefframException (nothing queued) when the send queue lacks
    /// room or a text is over its limit. Received frames come as chosen by
    /// <see cref="Delivery"/>. Keep a reference to the connection while it is open:
    /// a collected connection is closed by its finalizer.</summary>
    public sealed partial class LobbyConnection : IDisposable
    {
        // The longest payload the library receives.
        const int ReceiveBytes = 65536;
        // Waits are cut into slices of this length so that Dispose on another thread
        // is noticed while a poll waits.
        const uint SliceMs = 200;

        // One delegate of each kind for every connection, for the whole process: the
        // library may call them as long as any connection lives.
        static readonly Native.CommandCallback CommandThunk = OnCommand;
        static readonly Native.ResetCallback ResetThunk = OnReset;
        [ThreadStatic] static LobbyConnection inCallback;

        readonly ConnectionHandle handle;
        string host;
        ushort port;
        readonly object pollLock = new object();
        readonly byte[] buffer = new byte[ReceiveBytes];
        volatile bool disposed;
        int disposing;  // 1 once Dispose has begun: it runs once
        bool serverPending = true;

        /// <summary>A closed connection to host (an IPv4 or IPv6 literal or a host name,
        /// told apart by the library) and port. inboxFrames and inboxBytes bound the
        /// inbox (0: 4,096 frames, 4 MiB). The options (Pacing, ConnectTimeout and the
        /// others) are properties; Pacing starts as Pacing.Throughput.</summary>
        public LobbyConnection(string host, int port, Delivery delivery = Delivery.Poll,
                               uint inboxFrames = 0, uint inboxBytes = 0)
            : this(Loader.Found(host), port, delivery, inboxFrames, inboxBytes, 0)
        {
        }

        // The constructor proper: a method of its own, compiled once the library has
        // been found (Mono binds a P/Invoke when it compiles the method calling it).
        LobbyConnection(string host, int port, Delivery delivery, uint inboxFrames, uint inboxBytes,
                        int unused)
        {
            CheckServer(host, port);
            if ((delivery & (Delivery.Poll | Delivery.Events)) == 0)
                throw new ArgumentException("neither Delivery.Poll nor Delivery.Events", nameof(delivery));
            this.host = host;
            this.port = (ushort)port;
            Library.EnsureStarted();
            handle = Native.zf_connection_create();
            if (handle.IsInvalid)
                throw new OutOfMemoryException("zf_connection_create failed");
            handle.Owner = GCHandle.Alloc(this, GCHandleType.Weak);
            if ((delivery & Delivery.Poll) != 0 && Native.zf_inbox_enable(handle, inboxFrames, inboxBytes) == 0)
                throw new OutOfMemoryException("zf_inbox_enable failed");
            if ((delivery & Delivery.Events) != 0)
                Native.zf_set_callbacks(handle, CommandThunk, ResetThunk, GCHandle.ToIntPtr(handle.Owner));
            SetOptionDefaults();
        }

        /// <summary>Raised on the connection's daemon thread for every received frame
        /// (with Delivery.Events), one at a time. A handler must return promptly and
        /// must not wait for a thread that is disposing of this connection (Dispose
        /// waits for the handler); an exception it throws goes to
        /// <see cref="HandlerFailed"/>.</summary>
        public event EventHandler<FrameEventArgs> FrameReceived;

        /// <summary>Raised on the daemon thread when the connection broke while it was
        /// held open (with Delivery.Events).</summary>
        public event EventHandler<FrameEventArgs> ConnectionReset;

        /// <summary>Receives what an event handler threw (it never reaches native code);
        /// without a subscriber it is dropped.</summary>
        public event Action<Exception> HandlerFailed;

        ConnectionHandle Live
        {
            get
            {
                if (disposed)
                    throw new ObjectDisposedException(nameof(LobbyConnection));
                return handle;
            }
        }

        static ZefframException Refused(string request)
        {
            return new ZefframException(
                request + " not queued (the send queue is full or a text is over its limit)", 0);
        }

        static void CheckServer(string host, int port)
        {
            if (host == null)
                throw new ArgumentNullException(nameof(host));
            if (host.IndexOf('\0') >= 0)
                throw new ArgumentException("the host contains a NUL character", nameof(host));
            if (port <= 0 || port > 0xFFFF)
                throw new ArgumentOutOfRangeException(nameof(port), port, "not 1 .. 65535");
        }

        /// <summary>Addition: changes the server the next Connect reaches: host is an
        /// IPv4 or IPv6 literal or a host name (the library tells them apart; a name is
        /// resolved by that Connect). With a proxy, the proxy's target. Called while
        /// closed; queued frames stay queued for the new server.</summary>
        public void SetServerHost(string host, int port)
        {
            CheckServer(host, port);
            _ = Live;  // throws once disposed
            this.host = host;
            this.port = (ushort)port;
            serverPending = true;
        }

        /// <summary>The ConnectTimeout property, as earlier releases set it.</summary>
        [Obsolete("set the ConnectTimeout property")]
        public void SetConnectTimeout(TimeSpan timeout) => ConnectTimeout = timeout;

        /// <summary>The Socks property, as earlier releases set it: a SOCKS proxy
        /// (version 4 or 5; 0 turns it off), user and password for SOCKS5 only.</summary>
        [Obsolete("set the Socks property")]
        public void UseSocks(byte version, string proxyHost, ushort proxyPort, string user = null,
                             string password = null)
        {
            Socks = new SocksProxy(version, proxyHost, proxyPort, user, password);
        }

        // A time as the library's milliseconds, low .. high (0 also when zero is).
        static uint Milliseconds(TimeSpan value, string name, uint low, uint high, bool zero)
        {
            double ms = Math.Ceiling(value.TotalMilliseconds);
            if (zero && ms == 0)
                return 0;
            if (ms < low || ms > high)
                throw new ArgumentOutOfRangeException(name, value, "not " + low + " .. " + high + " ms");
            return (uint)ms;
        }

        // A time-out: Timeout.InfiniteTimeSpan waits without limit, any other negative
        // one is refused.
        static long TimeoutMs(TimeSpan timeout, string name)
        {
            if (timeout == Timeout.InfiniteTimeSpan)
                return -1;
            if (timeout < TimeSpan.Zero)
                throw new ArgumentOutOfRangeException(name, timeout, "negative (only Timeout.InfiniteTimeSpan waits without limit)");
            return (long)Math.Ceiling(timeout.TotalMilliseconds);
        }

        static long TimeoutMs(int timeoutMs, string name)
        {
            if (timeoutMs < Timeout.Infinite)
                throw new ArgumentOutOfRangeException(name, timeoutMs, "negative (only Timeout.Infinite waits without limit)");
            return timeoutMs;
        }

        /// <summary>Opens the connection (blocking, at most for the connect time-out) or
        /// adds one hold on an open one. Throws ZefframException with the error: 10061
        /// refused, 10060 timed out, 11001 host not found, ProxyError after a failed
        /// proxy handshake.</summary>
        public void Connect()
        {
            var live = Live;
            if (serverPending)
            {
                Native.zf_set_server_host(live, Utf8.Terminated(host), port);
                serverPending = false;
            }
            if (Native.zf_connect(live) == 0)
            {
                // A failed proxy handshake leaves LastError as it was.
                int error = Native.zf_proxy_error(live);
                throw new ZefframException("cannot connect to " + host + ":" + port,
                                           error != 0 ? error : Native.zf_last_error(live));
            }
        }

        /// <summary>Opens the connection on a thread-pool thread.</summary>
        public Task ConnectAsync() => Task.Run(() => Connect());

        /// <summary>Releases one hold; the last one closes the connection.</summary>
        public void Disconnect() => Native.zf_disconnect(Live);

        /// <summary>Addition: a Disconnect that delivers what is queued. The call that
        /// would close waits, at most timeout in all, until the send queue has gone out,
        /// then closes in order (the server reads an orderly close) once the server has
        /// closed its side, or at the time limit. Returns the bytes still queued (0 when
        /// all went), which wait for the next Connect. Blocks; from inside an event
        /// handler of this connection it is Disconnect.</summary>
        public int DisconnectAfterSending(TimeSpan timeout)
        {
            double ms = Math.Ceiling(timeout.TotalMilliseconds);
            if (ms < 0 || ms > 0x7FFFFFFF)
                throw new ArgumentOutOfRangeException(nameof(timeout));
            return (int)Native.zf_disconnect_after_sending(Live, (uint)ms);
        }

        /// <summary>DisconnectAfterSending on a thread-pool thread.</summary>
        public Task<int> DisconnectAfterSendingAsync(TimeSpan timeout) =>
            Task.Run(() => DisconnectAfterSending(timeout));

        /// <summary>Addition: the connection's counters (see <see cref="Statistics"/>).
        /// Any thread, also inside an event handler; never blocks.</summary>
        public Statistics GetStatistics() => Statistics.Read(Live);

        /// <summary>Waits for the daemon thread to end (Timeout.InfiniteTimeSpan: no
        /// limit); true when it did in time. Throws ArgumentOutOfRangeException for
        /// another negative time-out.</summary>
        public bool WaitForDisconnecting(TimeSpan timeout)
        {
            long ms = TimeoutMs(timeout, nameof(timeout));
            return Native.zf_wait_for_disconnecting(Live, ms < 0 ? Native.Infinite : (uint)Math.Min(ms, 0xFFFFFFFEL)) != 0;
        }

        /// <summary>Waits for the daemon thread to end, without limit.</summary>
        public bool WaitForDisconnecting() => WaitForDisconnecting(Timeout.InfiniteTimeSpan);

        /// <summary>WaitForDisconnecting in milliseconds (Timeout.Infinite: no limit).</summary>
        [Obsolete("pass a TimeSpan")]
        public bool WaitForDisconnecting(int timeoutMs) =>
            WaitForDisconnecting(timeoutMs == Timeout.Infinite ? Timeout.InfiniteTimeSpan
                                 : TimeSpan.FromMilliseconds(TimeoutMs(timeoutMs, nameof(timeoutMs))));

        /// <summary>The Winsock error number of the last failed socket operation.</summary>
        public int LastError => Native.zf_last_error(Live);

        /// <summary>Addition: why the SOCKS handshake of the latest opening Connect failed:
        /// Native.ErrorProxyHandshake, or 10060 when the time-out cut it short; 0 when that
        /// Connect did not fail in the handshake. A failed handshake leaves LastError as it
        /// was.</summary>
        public int ProxyError => Native.zf_proxy_error(Live);

        /// <summary>Writes the whole send queue to the socket now, on this thread.</summary>
        public void Flush() => Native.zf_flush(Live);

        /// <summary>Drops the queued frames not yet on the wire; returns the bytes dropped.</summary>
        public int ClearSendQueue() => (int)Native.zf_clear_send_queue(Live);

        /// <summary>Sends bytes on the socket now, bypassing the send queue; returns the
        /// count sent. Throws ZefframException on failure.</summary>
        public int Send(byte[] data)
        {
            if (data == null)
                throw new ArgumentNullException(nameof(data));
            int sent = Native.zf_send(Live, data, (uint)data.Length);
            if (sent < 0)
                throw new ZefframException("send failed", Native.zf_last_error(handle));
            return sent;
        }

        /// <summary>Reads up to buffer.Length bytes from the socket; only on a connection
        /// whose frames are not wanted (the daemon thread reads the socket otherwise).
        /// Returns the count, 0 when the server closed. Throws ZefframException on failure.</summary>
        public int Receive(byte[] buffer) =>
            Checked(Native.zf_receive(Live, NotNull(buffer, nameof(buffer)), (uint)buffer.Length), "receive");

        /// <summary>As Receive, but leaves the bytes in the socket.</summary>
        public int Peek(byte[] buffer) =>
            Checked(Native.zf_peek(Live, NotNull(buffer, nameof(buffer)), (uint)buffer.Length), "peek");

        static byte[] NotNull(byte[] buffer, string name)
        {
            if (buffer == null)
                throw new ArgumentNullException(name);
            return buffer;
        }

        int Checked(int count, string what)
        {
            if (count < 0)
                throw new ZefframException(what + " failed", Native.zf_last_error(handle));
            return count;
        }

        /// <summary>Switches the socket to non-blocking (true) or blocking I/O.</summary>
        public void EnableNonBlockIO(bool enable)
        {
            if (Native.zf_enable_non_block_io(Live, enable ? 1 : 0) == 0)
                throw new ZefframException("the socket mode did not change", Native.zf_last_error(handle));
        }

        /// <summary>Queues one plain frame.</summary>
        public void SendCommand(ushort command, byte[] payload)
        {
            if (Native.zf_send_command(Live, command, (uint)(payload?.Length ?? 0), payload) == 0)
                throw Refused("SendCommand");
        }

        /// <summary>Queues one plain frame (the same as SendCommand).</summary>
        public void SendCommandV100(ushort command, byte[] payload)
        {
            if (Native.zf_send_command_v100(Live, command, (uint)(payload?.Length ?? 0), payload) == 0)
                throw Refused("SendCommandV100");
        }

        /// <summary>Queues one numbered, scrambled frame (payload at most 65,524 bytes).</summary>
        public void SendCommandV110(ushort command, byte[] payload)
        {
            if (Native.zf_send_command_v110(Live, command, (uint)(payload?.Length ?? 0), payload) == 0)
                throw Refused("SendCommandV110");
        }

        /// <summary>Queues the package's bytes up to its position as one frame.</summary>
        public void SendPackage(Package package)
        {
            if (package == null)
                throw new ArgumentNullException(nameof(package));
            if (Native.zf_send_package(Live, package.Handle) == 0)
                throw Refused("SendPackage");
        }

        /// <summary>Restarts the sequence numbers of numbered frames.</summary>
        public void ResetCounter() => Native.zf_reset_counter(Live);

        /// <summary>The HeartbeatInterval property in milliseconds, as earlier releases
        /// set it.</summary>
        [Obsolete("set the HeartbeatInterval property")]
        public void StartHeartbeat(uint intervalMs) => HeartbeatInterval = TimeSpan.FromMilliseconds(intervalMs);

        /// <summary>HeartbeatInterval set to null: stops the heartbeat thread and waits
        /// for it.</summary>
        [Obsolete("set the HeartbeatInterval property to null")]
        public void EndHeartbeat() => HeartbeatInterval = null;

        /// <summary>The number of entries waiting in the inbox.</summary>
        public int Pending => (int)Native.zf_inbox_count(Live);

        /// <summary>The OS object that is ready while the inbox is not empty: a file
        /// descriptor on POSIX, an event HANDLE on Windows (-1 without an inbox).</summary>
        public IntPtr InboxHandle => Native.zf_inbox_wait_handle(Live);

        /// <summary>On Windows, the inbox's event as a WaitHandle (signalled while the
        /// inbox is not empty), for WaitHandle.WaitAny or
        /// ThreadPool.RegisterWaitForSingleObject; only wait on it. Valid until the
        /// connection is disposed. Elsewhere the handle is a file descriptor
        /// (<see cref="InboxHandle"/>) and this throws PlatformNotSupportedException.</summary>
        public WaitHandle InboxWaitHandle
        {
            get
            {
                if (Environment.OSVersion.Platform != PlatformID.Win32NT)
                    throw new PlatformNotSupportedException("the inbox's handle is a file descriptor here: use InboxHandle");
                IntPtr inbox = InboxHandle;
                if (inbox == new IntPtr(-1))
                    throw new InvalidOperationException("the connection was made without Delivery.Poll");
                return new InboxEvent(inbox);
            }
        }

        // A WaitHandle over the library's event, which stays the library's to close.
        sealed class InboxEvent : WaitHandle
        {
            public InboxEvent(IntPtr inbox)
            {
                SafeWaitHandle = new SafeWaitHandle(inbox, false);
            }
        }

        /// <summary>Takes the oldest inbox entry without waiting; false when there is none.</summary>
        public bool TryPoll(out Frame frame)
        {
            frame = Poll(TimeSpan.Zero);
            return frame != null;
        }

        /// <summary>Poll in milliseconds (Timeout.Infinite: no limit).</summary>
        [Obsolete("pass a TimeSpan")]
        public Frame Poll(int timeoutMs) => PollMs(TimeoutMs(timeoutMs, nameof(timeoutMs)));

        /// <summary>Takes the oldest inbox entry, waiting up to timeout
        /// (Timeout.InfiniteTimeSpan: no limit); null when none came. Any thread.
        /// Throws ArgumentOutOfRangeException for another negative time-out.</summary>
        public Frame Poll(TimeSpan timeout) => PollMs(TimeoutMs(timeout, nameof(timeout)));

        Frame PollMs(long timeoutMs)
        {
            var live = Live;
            var clock = Stopwatch.StartNew();
            while (true)
            {
                long left = timeoutMs < 0 ? long.MaxValue : timeoutMs - clock.ElapsedMilliseconds;
                uint slice = left <= 0 ? 0 : left >= SliceMs ? SliceMs : (uint)left;
                Frame frame = PollOnce(live, slice);
                if (frame != null || (left <= SliceMs && timeoutMs >= 0))
                    return frame;
                if (disposed)
                    throw new ObjectDisposedException(nameof(LobbyConnection));
            }
        }

        /// <summary>Poll on a thread-pool thread, waiting without limit.</summary>
        public Task<Frame> PollAsync() => PollAsync(Timeout.InfiniteTimeSpan);

        /// <summary>PollAsync in milliseconds (Timeout.Infinite: no limit).</summary>
        [Obsolete("pass a TimeSpan")]
        public Task<Frame> PollAsync(int timeoutMs)
        {
            long ms = TimeoutMs(timeoutMs, nameof(timeoutMs));
            return Task.Run(() => PollMs(ms));
        }

        /// <summary>Poll on a thread-pool thread: the task completes with the entry, or
        /// null when none came within timeout (Timeout.InfiniteTimeSpan: no limit).</summary>
        public Task<Frame> PollAsync(TimeSpan timeout)
        {
            long ms = TimeoutMs(timeout, nameof(timeout));
            return Task.Run(() => PollMs(ms));
        }

        Frame PollOnce(ConnectionHandle live, uint timeoutMs)
        {
            lock (pollLock)
            {
                ushort version, command;
                uint length;
                int cause, error;
                int result = Native.zf_inbox_poll_cause(live, timeoutMs, out version, out command, buffer,
                                                        (uint)buffer.Length, out length, out cause, out error);
                switch (result)
                {
                    case Native.PollNone:
                        return null;
                    case Native.PollFrame:
                        var payload = new byte[length];
                        Buffer.BlockCopy(buffer, 0, payload, 0, (int)length);
                        return new Frame(command, payload);
                    case Native.PollReset:
                        return new Frame(cause, error);
                    case Native.PollNoInbox:
                        throw new InvalidOperationException("the connection was made without Delivery.Poll");
                    default:
                        throw new InvalidOperationException("a frame longer than " + buffer.Length + " bytes");
                }
            }
        }

        [MonoPInvokeCallback(typeof(Native.CommandCallback))]
        static int OnCommand(IntPtr context, IntPtr connection, ushort version, ushort command, uint length,
                             IntPtr payload)
        {
            try
            {
                var self = GCHandle.FromIntPtr(context).Target as LobbyConnection;
                if (self == null || self.disposed)
                    return 1;
                var bytes = new byte[length];
                if (length != 0)
                    Marshal.Copy(payload, bytes, 0, (int)length);
                self.Raise(self.FrameReceived, new Frame(command, bytes));
            }
            catch (Exception)
            {
                // Out of memory at most; nothing may unwind into native code.
            }
            return 1;
        }

        [MonoPInvokeCallback(typeof(Native.ResetCallback))]
        static void OnReset(IntPtr context, IntPtr connection)
        {
            try
            {
                var self = GCHandle.FromIntPtr(context).Target as LobbyConnection;
                if (self == null || self.disposed)
                    return;
                // Both are set for the callback's time.
                int cause = Native.zf_reset_reason(self.handle);
                int error = cause == Native.ResetSocketError ? Native.zf_last_error(self.handle) : 0;
                self.Raise(self.ConnectionReset, new Frame(cause, error));
            }
            catch (Exception)
            {
                // As in OnCommand.
            }
        }

        // Runs a handler on the daemon thread; nothing it throws may unwind into native code.
        void Raise(EventHandler<FrameEventArgs> handler, Frame frame)
        {
            if (handler == null || disposed)
                return;
            inCallback = this;
            try
            {
                handler(this, new FrameEventArgs(frame));
            }
            catch (Exception error)
            {
                try
                {
                    HandlerFailed?.Invoke(error);
                }
                catch (Exception)
                {
                    // Nowhere left to report it.
                }
            }
            finally
            {
                inCallback = null;
            }
        }

        /// <summary>Closes the connection and frees it; pending inbox entries are lost.
        /// From another thread while an event handler runs, it waits for the handler to
        /// return; from inside a handler, the connection is destroyed once it returns.</summary>
        public void Dispose()
        {
            if (Interlocked.Exchange(ref disposing, 1) != 0)
                return;
            disposed = true;
            if (inCallback == this)
            {
                // The daemon thread cannot destroy its own connection: another thread does.
                Native.zf_set_callbacks(handle, null, null, IntPtr.Zero);
                ThreadPool.QueueUserWorkItem(_ => handle.Dispose());
                return;
            }
            // Returns once a callback in progress has returned.
            Native.zf_set_callbacks(handle, null, null, IntPtr.Zero);
            handle.Dispose();
        }
    }
}
