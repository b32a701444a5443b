// Generated from connection/options.json by scripts/codegen/target_options_csharp.py; do not edit.
using System;

namespace Zeffram
{
    /// <summary>Addition: how the daemon thread paces its passes (LobbyConnection.Pacing).</summary>
    public enum Pacing
    {
        /// <summary>One chunk sent and one frame received a pass, with a 1 ms sleep between passes.</summary>
        Default = 0,
        /// <summary>Sends what the socket takes, completes every frame a large read holds and waits instead of sleeping; order, callbacks, debug lines and traffic log as with the default.</summary>
        Throughput = 1,
    }

    /// <summary>The value of LobbyConnection.Socks: version, host, port, user, password.</summary>
    public sealed class SocksProxy
    {
        /// <summary>0 (no proxy), 4 or 5.</summary>
        public byte Version { get; }
        /// <summary>The proxy's host name or IPv4 address.</summary>
        public string Host { get; }
        /// <summary>The proxy's port.</summary>
        public ushort Port { get; }
        /// <summary>The SOCKS5 user name; empty for none.</summary>
        public string User { get; }
        /// <summary>The SOCKS5 password.</summary>
        public string Password { get; }

        /// <summary>A proxy; user and password for SOCKS5 only (null or "" for none).</summary>
        public SocksProxy(byte version, string host, ushort port, string user = null, string password = null)
        {
            Version = version;
            Host = host;
            Port = port;
            User = user;
            Password = password;
        }
    }

    public sealed partial class LobbyConnection
    {
        Pacing optionPacing = Pacing.Throughput;

        /// <summary>Addition: how the daemon thread paces its passes. Pacing.Throughput unless set. The bindings (Python, C#, Node.js) default to the throughput pacing, an addition; the C++ class, the C interface and zeffram-cli keep the default pacing. A binding asks for the default pacing with pacing="default" (Python), Pacing = Pacing.Default (C#) or { pacing: 'default' } (Node.js). Throws ArgumentOutOfRangeException for a value that is none of the enumeration. Takes effect from the next connect that opens the connection; an open one keeps its pacing; any thread.</summary>
        public Pacing Pacing
        {
            get => optionPacing;
            set
            {
                if (Native.zf_set_pacing(Live, (int)value) == 0)
                    throw new ArgumentOutOfRangeException(nameof(value), value, "no Pacing");
                optionPacing = value;
            }
        }

        bool optionAddressRacing = false;

        /// <summary>Addition: for a host name with both IPv6 and IPv4 addresses, true races the two families in the manner of RFC 8305 (IPv6 first, the next attempt 250 ms later); false uses the name's first IPv4 address. false unless set. Takes effect at the next setting of the server or the proxy, where names are resolved (the bindings set the server at connect); while the connection is closed, from one thread.</summary>
        public bool AddressRacing
        {
            get => optionAddressRacing;
            set
            {
                Native.zf_set_address_racing(Live, value ? 1 : 0);
                serverPending = true;  // applied where the server is set
                optionAddressRacing = value;
            }
        }

        TimeSpan optionConnectTimeout = TimeSpan.FromMilliseconds(21000);

        /// <summary>Addition: the time-out of connect, covering the TCP connect and the SOCKS handshake together. From 1 ms to 0x7FFFFFFF ms; TimeSpan.Zero restores the default (21 seconds). Throws ArgumentOutOfRangeException outside them. Takes effect at the next connect; any thread.</summary>
        public TimeSpan ConnectTimeout
        {
            get => optionConnectTimeout;
            set
            {
                uint ms = Milliseconds(value, nameof(value), 1u, 0x7FFFFFFFu, true);
                if (Native.zf_set_connect_timeout(Live, ms) == 0)
                    throw new ArgumentOutOfRangeException(nameof(value));
                value = ms == 0 ? TimeSpan.FromMilliseconds(21000) : value;
                optionConnectTimeout = value;
            }
        }

        TimeSpan? optionHeartbeatInterval = null;

        /// <summary>A heartbeat thread queues a heartbeat (command 4 with the tick count) at once and then every interval, until the heartbeat is switched off, a new interval replaces it, the connection is destroyed or a full send queue ends it. It runs whether the connection is open or not (while closed, the heartbeats wait in the send queue); a disconnect does not stop it. From 0 ms to 0xFFFFFFFF ms, or null: off (the default). Setting it starts the heartbeat at once. Throws ArgumentOutOfRangeException outside the range, ZefframException when the thread does not start. Takes effect at once: a new interval ends the running heartbeat thread and starts another; any thread, also several at once.</summary>
        public TimeSpan? HeartbeatInterval
        {
            get => optionHeartbeatInterval;
            set
            {
                if (value == null)
                    Native.zf_end_heartbeat(Live);
                else
                {
                    uint ms = Milliseconds(value.Value, nameof(value), 0u, 0xFFFFFFFFu, false);
                    if (Native.zf_start_heartbeat(Live, ms) == 0)
                        throw new ZefframException("the heartbeat did not start", 0);
                }
                optionHeartbeatInterval = value;
            }
        }

        SocksProxy optionSocks = null;

        /// <summary>A SOCKS proxy to go through: version 4 or 5 (0 turns the proxy off), its host and port, and for SOCKS5 a user name and password (none when the user name is empty). The server set after it becomes the proxy's target. null: none (the default). Throws ZefframException when the library refuses the settings (a version other than 0, 4 and 5, a text over 254 bytes). Takes effect at the next connect; set before the server; while the connection is closed, from one thread.</summary>
        public SocksProxy Socks
        {
            get => optionSocks;
            set
            {
                var proxy = value ?? new SocksProxy(0, null, 0);
                if (Native.zf_use_socks(Live, proxy.Version, Utf8.Terminated(proxy.Host), proxy.Port,
                                       Utf8.Terminated(proxy.User), Utf8.Terminated(proxy.Password)) == 0)
                    throw new ZefframException("the proxy settings were refused", 0);
                serverPending = true;  // applied where the server is set
                value = proxy.Version == 0 ? null : proxy;
                optionSocks = value;
            }
        }

        /// <summary>Addition: sets the statistics counters to 0 and the send queue's high-water mark to the bytes queued now; the time of the last frame received stays. Nothing else resets them, not even connect. Takes effect at once; any thread, also inside a callback.</summary>
        public void ResetStatistics() => Native.zf_reset_statistics(Live);

        // The options whose default here is not the library's own.
        void SetOptionDefaults()
        {
            Pacing = optionPacing;
        }
    }
}
