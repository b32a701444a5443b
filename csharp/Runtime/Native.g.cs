// Generated from include/zeffram/c.h by scripts/codegen/target_csharp.py; do not edit.
using System;
using System.Runtime.InteropServices;
using System.Security;

namespace Zeffram
{
    /// <summary>The C interface of the library, one declaration per function of
    /// zeffram/c.h. Texts go in as NUL-terminated UTF-8 byte arrays and come back
    /// as addresses of UTF-8 text.</summary>
    [SuppressUnmanagedCodeSecurity]
    public static class Native
    {
        /// <summary>The library's file name without prefix and suffix: libzeffram.so
        /// on Linux, zeffram.dll on Windows.</summary>
        public const string Library = "zeffram";
        /// <summary>The file name of this release's library on Linux, its SONAME,
        /// which the runtime package installs.</summary>
        public const string Soname = "libzeffram.so.0.3";
        /// <summary>ZF_ERROR_INVALID_ARGUMENT of c.h.</summary>
        public const int ErrorInvalidArgument = 10022;
        /// <summary>ZF_ERROR_PROXY_HANDSHAKE of c.h.</summary>
        public const int ErrorProxyHandshake = 20001;
        /// <summary>ZF_INFINITE of c.h.</summary>
        public const uint Infinite = 0xFFFFFFFF;
        /// <summary>ZF_PACING_DEFAULT of c.h.</summary>
        public const int PacingDefault = 0;
        /// <summary>ZF_PACING_THROUGHPUT of c.h.</summary>
        public const int PacingThroughput = 1;
        /// <summary>ZF_RESET_NONE of c.h.</summary>
        public const int ResetNone = 0;
        /// <summary>ZF_RESET_PEER_CLOSED of c.h.</summary>
        public const int ResetPeerClosed = 1;
        /// <summary>ZF_RESET_SOCKET_ERROR of c.h.</summary>
        public const int ResetSocketError = 2;
        /// <summary>ZF_RESET_MALFORMED_FRAME of c.h.</summary>
        public const int ResetMalformedFrame = 3;
        /// <summary>ZF_STAT_BYTES_SENT of c.h.</summary>
        public const int StatBytesSent = 0;
        /// <summary>ZF_STAT_FRAMES_SENT of c.h.</summary>
        public const int StatFramesSent = 1;
        /// <summary>ZF_STAT_BYTES_RECEIVED of c.h.</summary>
        public const int StatBytesReceived = 2;
        /// <summary>ZF_STAT_FRAMES_RECEIVED of c.h.</summary>
        public const int StatFramesReceived = 3;
        /// <summary>ZF_STAT_FRAMES_REFUSED of c.h.</summary>
        public const int StatFramesRefused = 4;
        /// <summary>ZF_STAT_QUEUED_BYTES of c.h.</summary>
        public const int StatQueuedBytes = 5;
        /// <summary>ZF_STAT_MOST_QUEUED_BYTES of c.h.</summary>
        public const int StatMostQueuedBytes = 6;
        /// <summary>ZF_STAT_CONNECTS of c.h.</summary>
        public const int StatConnects = 7;
        /// <summary>ZF_STAT_RESETS of c.h.</summary>
        public const int StatResets = 8;
        /// <summary>ZF_STAT_LAST_RESET_REASON of c.h.</summary>
        public const int StatLastResetReason = 9;
        /// <summary>ZF_STAT_MS_SINCE_LAST_FRAME of c.h.</summary>
        public const int StatMsSinceLastFrame = 10;
        /// <summary>ZF_STAT_COUNT of c.h.</summary>
        public const int StatCount = 11;
        /// <summary>ZF_FRAME_V100 of c.h.</summary>
        public const int FrameV100 = 0;
        /// <summary>ZF_FRAME_V110 of c.h.</summary>
        public const int FrameV110 = 1;
        /// <summary>ZF_FIELD_U8 of c.h.</summary>
        public const int FieldU8 = 0;
        /// <summary>ZF_FIELD_U32 of c.h.</summary>
        public const int FieldU32 = 1;
        /// <summary>ZF_FIELD_I32 of c.h.</summary>
        public const int FieldI32 = 2;
        /// <summary>ZF_FIELD_I64 of c.h.</summary>
        public const int FieldI64 = 3;
        /// <summary>ZF_FIELD_TEXT of c.h.</summary>
        public const int FieldText = 4;
        /// <summary>ZF_FIELD_DIGEST of c.h.</summary>
        public const int FieldDigest = 5;
        /// <summary>ZF_FIELD_SHORT_TEXT of c.h.</summary>
        public const int FieldShortText = 6;
        /// <summary>ZF_POLL_NONE of c.h.</summary>
        public const int PollNone = 0;
        /// <summary>ZF_POLL_FRAME of c.h.</summary>
        public const int PollFrame = 1;
        /// <summary>ZF_POLL_RESET of c.h.</summary>
        public const int PollReset = 2;
        /// <summary>ZF_POLL_TOO_SMALL of c.h.</summary>
        public const int PollTooSmall = -1;
        /// <summary>ZF_POLL_NO_INBOX of c.h.</summary>
        public const int PollNoInbox = -2;

        /// <summary>Receives one debug line (UTF-8, NUL-terminated, ending in '\n').</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void DebugCallback(IntPtr line, IntPtr context);

        /// <summary>One received frame: version is always 0x0100; payload (length bytes, already de-scrambled) is valid only during the call.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int CommandCallback(IntPtr context, IntPtr connection, ushort version, ushort command, uint length, IntPtr payload);

        /// <summary>The connection broke while it was held open.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void ResetCallback(IntPtr context, IntPtr connection);

        /// <summary>Starts the socket library and, when log_path is not NULL, opens the traffic log there (created or emptied).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_init(byte[] log_path);

        /// <summary>0 while no write to the traffic log has failed; after one, the C runtime's error number of that failure (ENOSPC for a full disk): the log has stopped there, and sending goes on.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_traffic_log_error();

        /// <summary>Ends what zf_init started and closes the traffic log.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_uninit();

        /// <summary>Installs the debug-line receiver (NULL removes it).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_set_debug_receiver(DebugCallback receiver, IntPtr context);

        /// <summary>The version of the loaded library (which may differ from the ZEFFRAM_VERSION_* macros a program was compiled with).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr zf_version(out int major, out int minor, out int patch);

        /// <summary>The Winsock error number with its name, e.g.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr zf_error_text(int error);

        /// <summary>A new, closed connection, or NULL when memory runs out.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern ConnectionHandle zf_connection_create();

        /// <summary>Closes the connection (ends its heartbeat and daemon thread, waiting for them) and frees the handle; NULL is ignored.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_connection_destroy(IntPtr connection);

        /// <summary>Sets the lobby server: host name (is_domain_name 1) or numeric IPv4 or (addition) IPv6 literal (0), and port; a text that is no literal with 0 makes zf_connect fail with 10022.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_set_server(ConnectionHandle connection, byte[] host, ushort port, int is_domain_name);

        /// <summary>Addition: zf_set_server for a host that is a numeric IPv4 or IPv6 literal or a host name, told apart here.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_set_server_host(ConnectionHandle connection, byte[] host, ushort port);

        /// <summary>Addition: how the daemon thread paces its passes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_set_pacing(ConnectionHandle connection, int pacing);

        /// <summary>Addition: for a host name with both IPv6 and IPv4 addresses, true races the two families in the manner of RFC 8305 (IPv6 first, the next attempt 250 ms later); false uses the name's first IPv4 address.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_set_address_racing(ConnectionHandle connection, int race);

        /// <summary>Addition: the time-out of connect, covering the TCP connect and the SOCKS handshake together.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_set_connect_timeout(ConnectionHandle connection, uint milliseconds);

        /// <summary>A heartbeat thread queues a heartbeat (command 4 with the tick count) at once and then every interval, until the heartbeat is switched off, a new interval replaces it, the connection is destroyed or a full send queue ends it.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_start_heartbeat(ConnectionHandle connection, uint interval);

        /// <summary>Switches the heartbeat off: ends its thread and waits for it; any thread, also several at once.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_end_heartbeat(ConnectionHandle connection);

        /// <summary>A SOCKS proxy to go through: version 4 or 5 (0 turns the proxy off), its host and port, and for SOCKS5 a user name and password (none when the user name is empty).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_use_socks(ConnectionHandle connection, byte version, byte[] host, ushort port, byte[] user, byte[] password);

        /// <summary>Addition: sets the statistics counters to 0 and the send queue's high-water mark to the bytes queued now; the time of the last frame received stays.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_reset_statistics(ConnectionHandle connection);

        /// <summary>Opens the connection (through the proxy if one is set) and starts its daemon thread, or adds one hold on an open connection.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_connect(ConnectionHandle connection);

        /// <summary>Releases one hold; the last one closes the connection and waits a bounded time for the daemon thread.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_disconnect(ConnectionHandle connection);

        /// <summary>Addition: a zf_disconnect that delivers what is queued.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_disconnect_after_sending(ConnectionHandle connection, uint milliseconds);

        /// <summary>Waits for the daemon thread to end (ZF_INFINITE: no limit).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_wait_for_disconnecting(ConnectionHandle connection, uint milliseconds);

        /// <summary>Writes the whole send queue to the socket now, on the calling thread.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_flush(ConnectionHandle connection);

        /// <summary>Drops every queued frame that has not started on the wire and returns the number of bytes dropped (0 for NULL).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_clear_send_queue(ConnectionHandle connection);

        /// <summary>The Winsock error number of the last failed socket operation (0 before the first failure; ZF_ERROR_INVALID_ARGUMENT for a NULL handle).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_last_error(ConnectionHandle connection);

        /// <summary>Addition: why the SOCKS handshake of the latest opening zf_connect failed (CNetConnection::GetProxyError): ZF_ERROR_PROXY_HANDSHAKE, or 10060 when the connect time-out cut it short; 0 when that zf_connect did not fail in the handshake, and for NULL.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_proxy_error(ConnectionHandle connection);

        /// <summary>Addition: the cause of the latest reset of this connection (CNetConnection::GetResetReason), a ZF_RESET_* value: ZF_RESET_NONE from zf_connect until the daemon thread ends the connection on its own; -1 for NULL.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_reset_reason(ConnectionHandle connection);

        /// <summary>Addition: a reset's cause as the sentence zeffram-cli prints, e.g.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr zf_reset_text(int reason, int error);

        /// <summary>Sends length bytes on the socket now (CNetConnection::Send), bypassing the send queue.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_send(ConnectionHandle connection, byte[] data, uint length);

        /// <summary>Reads up to size bytes from the socket (CNetConnection::Receive).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_receive(ConnectionHandle connection, byte[] buffer, uint size);

        /// <summary>As zf_receive, but leaves the bytes in the socket (CNetConnection::Peek).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_peek(ConnectionHandle connection, byte[] buffer, uint size);

        /// <summary>Switches the socket to non-blocking (1) or blocking (0) I/O.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_enable_non_block_io(ConnectionHandle connection, int enable);

        /// <summary>Starts a group of threads I/O threads (0 is taken as 1, at most 64).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern GroupHandle zf_group_create(uint threads);

        /// <summary>Closes the group's open connections as zf_disconnect would (no reset callback), ends the heartbeats it runs and its threads, and frees the handle; NULL is ignored.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_group_destroy(IntPtr group);

        /// <summary>The number of I/O threads running (0 for NULL or when none could start).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_group_thread_count(GroupHandle group);

        /// <summary>The connections the group serves at the moment (0 for NULL).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_group_connection_count(GroupHandle group);

        /// <summary>From the next zf_connect on, the connection is served by the group (NULL: a daemon thread of its own again), and from the next zf_start_heartbeat on its heartbeat is a timer of the group.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_set_group(ConnectionHandle connection, GroupHandle group);

        /// <summary>Addition: one wait handle for the inboxes (zf_inbox_enable) of all the connections set to the group: ready while the group's ready list holds a connection, as zf_inbox_wait_handle is for one inbox (a file descriptor that polls readable on POSIX, an event HANDLE on Windows).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr zf_group_wait_handle(GroupHandle group);

        /// <summary>Addition: takes the group's ready list: writes up to count connections whose inboxes have had an entry since they were last taken, in the order they were listed, to connections, and returns how many.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr zf_group_poll_ready(GroupHandle group, [Out] IntPtr[] connections, UIntPtr count);

        /// <summary>Queues one plain frame with the given command and payload (length bytes; payload may be NULL when length is 0; it is only read).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_send_command(ConnectionHandle connection, ushort command, uint length, byte[] payload);

        /// <summary>The same as zf_send_command (CNetConnection::SendCommand_V100).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_send_command_v100(ConnectionHandle connection, ushort command, uint length, byte[] payload);

        /// <summary>Queues one numbered, scrambled frame (CNetConnection::SendCommand_V110): 0 and nothing queued for a payload over 65,524 bytes or a NULL payload with a non-zero length; otherwise the sequence number is used even when the queue refuses the frame.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_send_command_v110(ConnectionHandle connection, ushort command, uint length, byte[] payload);

        /// <summary>Restarts the sequence numbers of numbered frames.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_reset_counter(ConnectionHandle connection);

        /// <summary>Queues the package's bytes (up to its position) as one frame with its command: a plain frame for version 0x0100, a numbered one otherwise.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_send_package(ConnectionHandle connection, PackageHandle package);

        /// <summary>Logs in: the user name travels as UTF-8 text, both passwords only as their digests.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_login(ConnectionHandle connection, byte[] user, byte[] password, byte[] second_password);

        /// <summary>Logs out.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_logout(ConnectionHandle connection, uint user_id);

        /// <summary>Queues one heartbeat with this value (the heartbeat thread sends the tick count here).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_send_heartbeat(ConnectionHandle connection, uint value);

        /// <summary>Asks for the game list.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_get_game_list(ConnectionHandle connection, uint game_id);

        /// <summary>Asks for the server list; the game id is accepted and not sent.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_get_server_list(ConnectionHandle connection, uint game_id);

        /// <summary>Signs up: both texts travel as digests.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_signup(ConnectionHandle connection, uint id, byte[] first, byte[] second, uint value);

        /// <summary>Sends the server's time back.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_reflect_server_time(ConnectionHandle connection, uint first, uint second);

        /// <summary>Sends a chat message; the fields go out in another order than the arguments.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_send_chat_msg(ConnectionHandle connection, uint first, uint second, byte[] message, uint fourth, byte fifth);

        /// <summary>Leaves the hall.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_leave_hall(ConnectionHandle connection, uint user_id);

        /// <summary>Asks for the client version.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_get_client_ver(ConnectionHandle connection);

        /// <summary>Sits down at a table.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_sit_seat(ConnectionHandle connection, uint table, byte second, byte third, byte fourth, byte[] text);

        /// <summary>Leaves a seat.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_leav_seat(ConnectionHandle connection, uint table, byte second, byte third);

        /// <summary>Sets the player's status.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_set_status(ConnectionHandle connection, uint first, byte status);

        /// <summary>Invites a player.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_invite(ConnectionHandle connection, uint first, uint second);

        /// <summary>Calls a player.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_call(ConnectionHandle connection, uint first, uint second);

        /// <summary>Watches a table.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_view(ConnectionHandle connection, uint table, byte second, byte third);

        /// <summary>Sends a player out.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_go_out(ConnectionHandle connection, uint first, uint second);

        /// <summary>Joins the queue.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_inqueue(ConnectionHandle connection, uint first, byte second);

        /// <summary>Moves an amount in or out of the bank; the password travels as its digest, before the amount.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_access_bank(ConnectionHandle connection, uint first, long amount, byte[] password);

        /// <summary>The long form of AccessBank: the same frame; unused2, unused3, unused6 and unused7 are not sent.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_access_bank_full(ConnectionHandle connection, uint first, byte unused2, byte[] unused3, byte[] password, long amount, uint unused6, ushort unused7);

        /// <summary>Binds the account to a machine; the hardware identifier travels as its digest.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_bind_hardware_id(ConnectionHandle connection, uint first, byte[] hardware_id);

        /// <summary>Releases the binding: second and fourth as digests, third as UTF-8 after one count byte.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_unbind_hardware_id(ConnectionHandle connection, uint first, byte[] second, byte[] third, byte[] fourth);

        /// <summary>Confirms a bank operation; third and fourth travel as digests.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_confirm_bank_operation(ConnectionHandle connection, uint first, byte second, byte[] third, byte[] fourth, long amount, uint sixth);

        /// <summary>Asks for the score and money.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_query_score_money(ConnectionHandle connection, uint first);

        /// <summary>The long form of QueryScoreMoney: the same frame; unused2 to unused4 are not sent.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_query_score_money_full(ConnectionHandle connection, uint first, ushort unused2, byte[] unused3, byte[] unused4);

        /// <summary>Transfers an amount.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_bank_transport(ConnectionHandle connection, uint first, long amount);

        /// <summary>The long form of BankTransport: the same frame; unused2 to unused4 are not sent, the last argument is.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_bank_transport_full(ConnectionHandle connection, uint first, ushort unused2, ushort unused3, long unused4, long amount);

        /// <summary>Bars a machine: the one V110 request, numbered by the sequence counter; the int goes before the text.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_ban_mac(ConnectionHandle connection, uint first, byte[] text, int third);

        /// <summary>Writes the first count statistics (ZF_STAT_* order) to values and returns how many it wrote: the smaller of count and ZF_STAT_COUNT of the loaded library; 0 for a NULL handle or values.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr zf_statistics(ConnectionHandle connection, [Out] ulong[] values, UIntPtr count);

        /// <summary>The number of commands in the catalogue (sorted by code).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern UIntPtr zf_command_count();

        /// <summary>Command number index (0 ..</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_command_info(UIntPtr index, out ushort code, out IntPtr method, out int frame_kind, out UIntPtr field_count);

        /// <summary>Payload field number field (in wire order) of command number index: its name and kind (ZF_FIELD_*).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_command_field(UIntPtr index, UIntPtr field, out IntPtr name, out int kind);

        /// <summary>The command code that the method of this name sends ("Login" -&gt; 2), or -1 for a name no request method has (or NULL).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_command_code(byte[] method);

        /// <summary>Sets the connection's callbacks (either may be NULL; both NULL removes them).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_set_callbacks(ConnectionHandle connection, CommandCallback on_command, ResetCallback on_reset, IntPtr context);

        /// <summary>Starts copying every received frame and every reset into a bounded inbox of this connection, taken out with zf_inbox_poll (0 for a bound: 4,096 entries, 4 MiB of payload).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_inbox_enable(ConnectionHandle connection, uint max_entries, uint max_bytes);

        /// <summary>Takes the oldest inbox entry, waiting up to timeout_ms for one (0: do not wait; ZF_INFINITE: no limit).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_inbox_poll(ConnectionHandle connection, uint timeout_ms, out ushort version, out ushort command, byte[] buffer, uint capacity, out uint length);

        /// <summary>Addition: zf_inbox_poll that also tells a reset's cause, as it was when the reset happened (a later zf_connect does not change it): for ZF_POLL_RESET *reason is a ZF_RESET_* value and *error the socket error number with ZF_RESET_SOCKET_ERROR (0 otherwise); for every other result both are 0.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_inbox_poll_cause(ConnectionHandle connection, uint timeout_ms, out ushort version, out ushort command, byte[] buffer, uint capacity, out uint length, out int reason, out int error);

        /// <summary>The number of entries waiting in the inbox (0 for NULL or no inbox).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_inbox_count(ConnectionHandle connection);

        /// <summary>The OS object that is ready while the inbox is not empty: a file descriptor that polls readable on POSIX, an event HANDLE that is signalled on Windows.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr zf_inbox_wait_handle(ConnectionHandle connection);

        /// <summary>A package of size bytes for the given version and command: over buffer (borrowed, never freed, must outlive the package) or, when buffer is NULL, over storage it allocates and frees.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern PackageHandle zf_package_create(ushort version, ushort command, int size, IntPtr buffer, int reverse);

        /// <summary>Frees the package (and the storage it allocated).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_package_destroy(IntPtr package);

        /// <summary>The package's bytes (NULL for a NULL package).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr zf_package_data(PackageHandle package);

        /// <summary>The access position: the bytes written (or read) so far.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_package_size(PackageHandle package);

        /// <summary>The package's capacity in bytes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_package_capacity(PackageHandle package);

        /// <summary>The package's frame version (0x0100: plain).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern ushort zf_package_version(PackageHandle package);

        /// <summary>The package's command code.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern ushort zf_package_command(PackageHandle package);

        /// <summary>1 when typed values are big-endian (created with reverse 1).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_is_reverse(PackageHandle package);

        /// <summary>Moves the access position back to the start.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_package_reset_position(PackageHandle package);

        /// <summary>The code page value the package carries (kept for the C++ interface; text is always UTF-8 on the wire).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void zf_package_set_code_page(PackageHandle package, int code_page);

        /// <summary>The code page value set with zf_package_set_code_page (936 unless set).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_code_page(PackageHandle package);

        /// <summary>Typed writes at the access position: 1 when written, 0 when the value does not fit (nothing written) or for NULL.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_write_i8(PackageHandle package, sbyte value);

        /// <summary>Writes one uint8_t (see the typed writes above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_write_u8(PackageHandle package, byte value);

        /// <summary>Writes one int16_t (see the typed writes above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_write_i16(PackageHandle package, short value);

        /// <summary>Writes one uint16_t (see the typed writes above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_write_u16(PackageHandle package, ushort value);

        /// <summary>Writes one int32_t (see the typed writes above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_write_i32(PackageHandle package, int value);

        /// <summary>Writes one uint32_t (see the typed writes above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_write_u32(PackageHandle package, uint value);

        /// <summary>Writes one float (see the typed writes above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_write_f32(PackageHandle package, float value);

        /// <summary>Writes one int64_t (see the typed writes above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_write_i64(PackageHandle package, long value);

        /// <summary>Writes one uint64_t (see the typed writes above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_write_u64(PackageHandle package, ulong value);

        /// <summary>Typed reads at the access position: 1 when read into *value, 0 when fewer bytes are left (nothing read, *value unchanged) or for NULL.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_i8(PackageHandle package, out sbyte value);

        /// <summary>Reads one uint8_t (see the typed reads above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_u8(PackageHandle package, out byte value);

        /// <summary>Reads one int16_t (see the typed reads above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_i16(PackageHandle package, out short value);

        /// <summary>Reads one uint16_t (see the typed reads above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_u16(PackageHandle package, out ushort value);

        /// <summary>Reads one int32_t (see the typed reads above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_i32(PackageHandle package, out int value);

        /// <summary>Reads one uint32_t (see the typed reads above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_u32(PackageHandle package, out uint value);

        /// <summary>Reads one float (see the typed reads above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_f32(PackageHandle package, out float value);

        /// <summary>Reads one int64_t (see the typed reads above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_i64(PackageHandle package, out long value);

        /// <summary>Reads one uint64_t (see the typed reads above).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_u64(PackageHandle package, out ulong value);

        /// <summary>Copies n bytes in at the access position, as many as fit: returns the count (0 for NULL).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_package_write_raw(PackageHandle package, byte[] data, uint n);

        /// <summary>Copies up to n bytes out at the access position: returns the count.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_package_read_raw(PackageHandle package, byte[] buffer, uint n);

        /// <summary>Copies the first n bytes of the package (from its start, whatever the position) out: returns the count.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_package_copy_to(PackageHandle package, byte[] buffer, uint n);

        /// <summary>Writes a text as a u16 byte count and its UTF-8 bytes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint zf_package_write_string(PackageHandle package, byte[] text);

        /// <summary>Reads a counted text into buffer as NUL-terminated UTF-8 and sets *length to its byte count without the NUL (length may be NULL).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int zf_package_read_string(PackageHandle package, byte[] buffer, UIntPtr capacity, out UIntPtr length);

        /// <summary>zf_login with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_login", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_login(IntPtr connection, byte[] user, byte[] password, byte[] second_password);

        /// <summary>zf_logout with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_logout", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_logout(IntPtr connection, uint user_id);

        /// <summary>zf_send_heartbeat with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_send_heartbeat", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_send_heartbeat(IntPtr connection, uint value);

        /// <summary>zf_sit_seat with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_sit_seat", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_sit_seat(IntPtr connection, uint table, byte second, byte third, byte fourth, byte[] text);

        /// <summary>zf_leav_seat with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_leav_seat", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_leav_seat(IntPtr connection, uint table, byte second, byte third);

        /// <summary>zf_get_game_list with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_get_game_list", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_get_game_list(IntPtr connection, uint game_id);

        /// <summary>zf_get_server_list with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_get_server_list", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_get_server_list(IntPtr connection, uint game_id);

        /// <summary>zf_signup with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_signup", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_signup(IntPtr connection, uint id, byte[] first, byte[] second, uint value);

        /// <summary>zf_reflect_server_time with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_reflect_server_time", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_reflect_server_time(IntPtr connection, uint first, uint second);

        /// <summary>zf_send_chat_msg with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_send_chat_msg", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_send_chat_msg(IntPtr connection, uint first, uint second, byte[] message, uint fourth, byte fifth);

        /// <summary>zf_leave_hall with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_leave_hall", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_leave_hall(IntPtr connection, uint user_id);

        /// <summary>zf_set_status with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_set_status", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_set_status(IntPtr connection, uint first, byte status);

        /// <summary>zf_access_bank with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_access_bank", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_access_bank(IntPtr connection, uint first, long amount, byte[] password);

        /// <summary>zf_access_bank_full with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_access_bank_full", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_access_bank_full(IntPtr connection, uint first, byte unused2, byte[] unused3, byte[] password, long amount, uint unused6, ushort unused7);

        /// <summary>zf_bind_hardware_id with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_bind_hardware_id", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_bind_hardware_id(IntPtr connection, uint first, byte[] hardware_id);

        /// <summary>zf_unbind_hardware_id with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_unbind_hardware_id", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_unbind_hardware_id(IntPtr connection, uint first, byte[] second, byte[] third, byte[] fourth);

        /// <summary>zf_get_client_ver with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_get_client_ver", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_get_client_ver(IntPtr connection);

        /// <summary>zf_confirm_bank_operation with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_confirm_bank_operation", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_confirm_bank_operation(IntPtr connection, uint first, byte second, byte[] third, byte[] fourth, long amount, uint sixth);

        /// <summary>zf_invite with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_invite", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_invite(IntPtr connection, uint first, uint second);

        /// <summary>zf_call with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_call", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_call(IntPtr connection, uint first, uint second);

        /// <summary>zf_view with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_view", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_view(IntPtr connection, uint table, byte second, byte third);

        /// <summary>zf_query_score_money with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_query_score_money", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_query_score_money(IntPtr connection, uint first);

        /// <summary>zf_query_score_money_full with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_query_score_money_full", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_query_score_money_full(IntPtr connection, uint first, ushort unused2, byte[] unused3, byte[] unused4);

        /// <summary>zf_bank_transport with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_bank_transport", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_bank_transport(IntPtr connection, uint first, long amount);

        /// <summary>zf_bank_transport_full with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_bank_transport_full", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_bank_transport_full(IntPtr connection, uint first, ushort unused2, ushort unused3, long unused4, long amount);

        /// <summary>zf_go_out with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_go_out", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_go_out(IntPtr connection, uint first, uint second);

        /// <summary>zf_inqueue with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_inqueue", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_inqueue(IntPtr connection, uint first, byte second);

        /// <summary>zf_ban_mac with the connection's address, for a caller that
        /// holds its ConnectionHandle (DangerousAddRef) during the call.</summary>
        [DllImport(Library, EntryPoint = "zf_ban_mac", CallingConvention = CallingConvention.Cdecl)]
        internal static extern int zf_ban_mac(IntPtr connection, uint first, byte[] text, int third);
    }
}
