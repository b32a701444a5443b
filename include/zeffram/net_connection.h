/// \file
/// CNetConnection: one connection to a lobby server, its requests, frames,
/// threads and listeners.
// The request methods' declarations, between the "generated part" markers,
// come from requests/requests.json (python3 scripts/generate.py).
#ifndef ZEFFRAM_NET_CONNECTION_H_
#define ZEFFRAM_NET_CONNECTION_H_

#include <atomic>

#include "zeffram/client_listener.h"
#include "zeffram/export.h"
#include "zeffram/net_package.h"
#include "zeffram/ring_buffer.h"
#include "zeffram/socks_proxy.h"

class CNetConnectionTestPeer;

/// Addition: the traffic counters of one connection, as
/// CNetConnection::GetStatistics reports them. The counters run from the
/// connection's construction (or the last ResetStatistics) across every
/// Connect; copies of a connection share them.
///
/// The struct grows at its end in later releases. A caller sets size to
/// sizeof(CNetConnectionStatistics) as its header knows it; the library fills
/// the fields it knows that fit in size bytes and sets size to what it filled,
/// so a program built against this release runs unchanged on later ones, and
/// a newer program tells by size which fields an older library filled.
struct CNetConnectionStatistics {
    /// In: the bytes the caller's struct holds. Out: the bytes filled.
    unsigned int size;
    /// Bytes in the send queue at the call.
    unsigned int queuedBytes;
    /// The queue's high-water mark: the most bytes it held when bytes were
    /// taken out of it (by the daemon thread, Flush or ClearSendQueue) or
    /// at a GetStatistics call. Bytes leave only there, so it misses no peak.
    unsigned int mostQueuedBytes;
    /// The CNetConnection::ResetReason of the latest counted reset
    /// (kResetNone when resets is 0). Unlike GetResetReason, Connect does not
    /// clear it.
    int lastResetReason;
    /// Bytes the socket accepted from the send queue (daemon thread and
    /// Flush). Send, the direct call, and the proxy handshake are not counted.
    unsigned long long bytesSent;
    /// Frames whose last byte the socket accepted.
    unsigned long long framesSent;
    /// Bytes the daemon thread read from the socket (headers, payloads and
    /// trailers). Receive and Peek, the direct calls, are not counted.
    unsigned long long bytesReceived;
    /// Frames received whole and handed to the listeners.
    unsigned long long framesReceived;
    /// Frames that at least one listener refused (OnCommand returned false).
    unsigned long long framesRefused;
    /// Connects that opened a socket and started the daemon thread (the
    /// Connect calls that only raise the connect count are not counted).
    unsigned long long connects;
    /// Ends of a connection that the daemon thread reported with OnReset.
    unsigned long long resets;
    /// Milliseconds since the last frame was received, or -1 when none has
    /// been received since the connection was constructed.
    long long msSinceLastFrame;
};

/// One TCP connection from the game client to one lobby server,
/// optionally through a SOCKS4/SOCKS5 proxy.
///
/// Request methods and the SendCommand family build a frame on the caller's
/// thread and append it whole to the send queue (1,048,576 bytes); they never
/// touch the socket and return false, with nothing queued, only when the queue
/// lacks room or an argument is beyond its stated limits. While the
/// connection is open, its daemon thread writes the queue out and hands every
/// received frame to the registered listeners.
///
/// Texts: a null text pointer is the empty text wherever a method takes a
/// text (request methods, SetServer, UseSocks' host and user), except that
/// UseSocks refuses a user name with a null password.
///
/// Thread safety: request methods, SendCommand*, SendNetPackage, Connect,
/// Disconnect, Flush and the listener registry may be called from any thread.
/// SetServer and UseSocks are called while the connection is closed, from one
/// thread. StartHeartBeat and EndHeartBeat may be called from any thread,
/// also from several at once. The destructor runs on an application thread,
/// never inside a callback.
///
/// Copies: a copy denotes the same connection (socket, send queue, threads)
/// and has a listener list of its own. Destroying or assigning over any copy
/// closes the connection it denotes; the shared storage is released by the
/// last copy.
///
/// Life: configure (UseSocks, then SetServer, AddClientListener), Connect,
/// queue requests, receive on the listeners, Disconnect; destroy it before
/// UninitZeffram. Connect and Disconnect count: only the Connect that takes
/// the count from 0 to 1 opens anything, and only the Disconnect that brings
/// it back to 0 closes. Server, proxy, listeners, sequence counter and the
/// send queue's contents carry over from one connection to the next: frames
/// queued while closed go out after the next Connect. docs/threading.md has
/// the whole picture.
class ZEFFRAM_API CNetConnection {
  public:
    /// A closed connection with an empty send queue of 1,048,576 bytes, no
    /// server (address 0, port 0), no proxy and no listener. Touches no
    /// network.
    CNetConnection();
    /// Another handle of the same connection (socket, send queue, threads,
    /// counters), with a listener list of its own holding other's listeners.
    CNetConnection(const CNetConnection& other);
    /// Closes the connection this object denoted, then denotes other's (see
    /// the copy constructor); the listener list becomes a copy of other's.
    CNetConnection& operator=(const CNetConnection& other);
    /// Ends the heartbeat thread, closes the connection (without OnReset),
    /// waits for its daemon thread, also one still in a callback, and
    /// empties the listener list (the listeners are not deleted); the shared
    /// storage goes with the last copy.
    /// REQUIRES: called on an application thread, never inside a callback.
    ~CNetConnection();

    /// \name Server address
    /// @{

    /// Sets the lobby server that the next Connect reaches. A host name is
    /// resolved here, on the calling thread (blocking for the lookup). A name
    /// that does not resolve leaves the connection with no address at all
    /// (not the earlier one): the next Connect returns false with
    /// GetLastError() 11001 (WSAHOST_NOT_FOUND) and sends nothing anywhere.
    /// A name with an IPv4 address is reached at its first one; addition: a
    /// name with IPv6 addresses only is reached at its first IPv6 address,
    /// and with SetAddressRacing both families are raced.
    /// With isDomainName false the text must be a numeric literal: a dotted
    /// IPv4 address or (addition) an IPv6 address. Any other text is stored
    /// as what inet_addr makes of it, INADDR_NONE (0xFFFFFFFF), and the next
    /// Connect fails with 10022 (WSAEINVAL) without dialling it or sending
    /// anything. SetServerHost tells a literal from a name by itself.
    /// While a proxy is configured
    /// (UseSocks) nothing is resolved: the host and port become the proxy's
    /// target (a literal that is none again gives 10022; an IPv6 literal
    /// goes to a SOCKS5 proxy as an IPv6 address and is refused with 10047,
    /// WSAEAFNOSUPPORT, for SOCKS4). Frames already queued stay queued and
    /// go to whichever server the next Connect reaches; ClearSendQueue drops
    /// them.
    /// For a server reached over IPv6 the IPv4 address the connection keeps
    /// (its value for this class's own IPv4 fields) is 0 for a name and
    /// INADDR_NONE for a literal (isDomainName false).
    /// \param server host name or dotted IPv4 literal, NUL-terminated, in the
    ///     ANSI code page on Windows and UTF-8 elsewhere.
    /// \param port the server's TCP port.
    /// \param isDomainName true for a host name, false for a dotted literal.
    /// REQUIRES: the connection is closed; one thread at a time.
    void SetServer(const char* server, unsigned short port, bool isDomainName);
    /// The same for a UTF-16 host, which is first converted to the ANSI code
    /// page (UTF-8 on POSIX).
    void SetServer(const zwchar* server, unsigned short port, bool isDomainName);
    /// Addition: SetServer for a host that is a numeric IPv4 or IPv6 literal
    /// or a host name, told apart here (a literal is what the system's
    /// numeric parser takes; anything else is resolved as a name).
    void SetServerHost(const char* host, unsigned short port);
    /// The same for a UTF-16 host.
    void SetServerHost(const zwchar* host, unsigned short port);
    /// Addition: for a host name with both IPv4 and IPv6 addresses, race the
    /// two families in the manner of RFC 8305 instead of using the first
    /// IPv4 address: Connect tries the addresses alternately by family,
    /// IPv6 first, starting the next attempt 250 ms after the previous one
    /// (or at once when it fails) and keeping the first that connects, all
    /// within the connect time-out. Off by default. Takes effect at the next
    /// SetServer or UseSocks (where names are resolved); every copy.
    void SetAddressRacing(bool race);
    /// @}

    /// \name Opening and closing
    /// @{

    /// Opens the connection, or raises the connect count of an open one.
    ///
    /// The call that takes the count from 0 to 1 connects a blocking TCP
    /// socket to the server (to the proxy when one is configured, then runs
    /// the SOCKS handshake), and starts the daemon thread; it blocks the
    /// calling thread for all of that, together bounded by the connect
    /// time-out (SetConnectTimeout). Every other call only counts one more
    /// holder and returns true at once. A daemon thread of an earlier
    /// connection that is still in a callback (or finishing a
    /// DisconnectAfterSending) is waited for first, within the same
    /// time-out and without keeping a Disconnect on another thread waiting.
    /// Frames queued while the connection was closed, also those queued for
    /// an earlier server, go out on the new connection.
    /// \return true when the connection is open at return. false, with the
    ///     connect count as before the call and no socket or thread left,
    ///     when:
    /// - the last SetServer (or UseSocks) name did not resolve: 11001
    ///   (WSAHOST_NOT_FOUND), nothing is sent;
    /// - the connect fails: its Winsock error, such as 10061
    ///   (WSAECONNREFUSED) or 10049 (WSAEADDRNOTAVAIL, for 0.0.0.0);
    /// - the time-out passes: 10060 (WSAETIMEDOUT), also when it passes
    ///   while the daemon thread of the earlier connection has not yet
    ///   ended (the new socket is then closed again);
    /// - the proxy handshake fails: the last error is not changed, and
    ///   GetProxyError tells (kZefframErrorProxyHandshake); when the time-out
    ///   cut the handshake short, 10060 in both;
    /// - a Disconnect that brings the count to 0, or the destructor, runs on
    ///   another thread meanwhile: the attempt ends within about 50 ms with
    ///   10004 (WSAEINTR), and the count stays 0;
    /// - it is called from a callback of its own connection and would have
    ///   to reopen it (the daemon thread would wait for itself).
    bool Connect();
    /// Releases one Connect. The one that brings the count to 0 closes the
    /// socket (queued frames stay in the queue for the next Connect; call
    /// Flush first to send them) and waits at most 500 ms for the daemon
    /// thread. A daemon thread still in a callback then is never killed:
    /// WaitForDisconnecting reports false, and the next Connect or the
    /// destructor waits for it. On a closed connection it does nothing. Does
    /// not stop the heartbeat. Any thread, also a callback of its own
    /// connection (which then does not wait for itself).
    void Disconnect();
    /// Addition: a Disconnect that delivers what is queued. Releases one
    /// Connect as Disconnect does; the call that would close the connection
    /// first waits, for at most milliseconds in all, until the daemon thread
    /// has sent the whole send queue, then closes in order: the server gets
    /// an orderly close (FIN) behind the last byte, frames it still sends are
    /// dispatched as usual, and the socket is closed once the server has
    /// closed its side too (no OnReset), or as Disconnect closes it when the
    /// time is up first. Frames queued meanwhile wait for the next Connect.
    /// On a closed connection, or from a callback of its own connection
    /// (where it cannot wait for its own thread), it is Disconnect.
    /// The holders are counted again once the queue has gone out: when a
    /// Connect on another thread came meanwhile, the connection stays open
    /// for it (no FIN), and this call only releases its own Connect, as
    /// Disconnect with other holders left does. A Connect that comes after
    /// the FIN opens a new connection once this one has ended.
    /// \return the bytes still queued when it returns (0 when all went),
    ///     which stay queued for the next Connect as after Disconnect; call
    ///     ClearSendQueue to drop them.
    /// Any thread.
    unsigned int DisconnectAfterSending(unsigned int milliseconds);
    /// Addition: the time-out of Connect, in milliseconds, covering the TCP
    /// connect to the server or proxy and the SOCKS handshake together
    /// (the handshake alone is also bounded by
    /// CSocksProxy::kHandshakeTimeoutMs). 0 restores the default,
    /// kDefaultConnectTimeoutMs. Returns false, changing nothing, for a value
    /// above 0x7FFFFFFF. Takes effect at the next Connect; any thread.
    bool SetConnectTimeout(unsigned int milliseconds);
    /// 21 seconds: what a Windows connect takes to give up on a server that
    /// does not answer, with the system's defaults (a SYN and two
    /// retransmissions, 3 + 6 + 12 s). The same everywhere, so that a
    /// client behaves alike on every platform.
    static const unsigned int kDefaultConnectTimeoutMs = 21000;
    /// Addition: how the daemon thread paces its passes.
    enum Pacing {
        /// One chunk of up to 65,536 bytes sent and at most one frame
        /// completed per pass, each pass ending in a 1 ms sleep. The default.
        kPacingDefault = 0,
        /// For busy connections: each pass sends as much of the queue as the
        /// socket takes, reads the socket in large pieces and completes every
        /// frame they hold (at most kThroughputFramesPerPass, so that sending
        /// is never starved), and waits on the socket and the wake-up instead
        /// of sleeping. Frames stay in order, callbacks run on the daemon
        /// thread one at a time, a refusing listener releases one Connect
        /// before the next frame is dispatched, a debug line is written per
        /// chunk sent and per header received, and the traffic log gets every
        /// byte sent, as with the default.
        kPacingThroughput = 1
    };
    /// Frames completed in one pass of the throughput pacing, at most.
    static const unsigned int kThroughputFramesPerPass = 1024;
    /// Addition: chooses the pacing of the daemon thread; it takes effect at
    /// the next Connect (an open connection keeps its pacing) and holds for
    /// every copy of the connection. Returns false, changing nothing, for a
    /// value that is no Pacing. Any thread.
    bool SetPacing(Pacing pacing);
    /// Addition: the pacing the next Connect will use.
    Pacing GetPacing();
    /// Addition: drops every frame in the send queue that has not started
    /// on the wire and returns the number of bytes dropped. Frames are
    /// dropped whole: the rest of a frame already partly sent stays queued,
    /// so the server never sees half a frame. Any thread, also while the
    /// connection is open and inside a callback; frames queued concurrently
    /// are either dropped or kept whole.
    unsigned int ClearSendQueue();
    /// Waits for the daemon thread of the last connection to end.
    /// \param milliseconds the longest wait; 0xFFFFFFFF waits without limit.
    /// \return true when no daemon thread is held or it ended within the
    ///     time; false on timeout, or when called on the daemon thread itself.
    bool WaitForDisconnecting(unsigned int milliseconds);
    /// @}

    /// \name Direct socket operations
    /// These use the socket from the calling thread, bypassing the send
    /// queue: while the daemon thread runs, bytes taken with Receive never
    /// reach the listeners, and bytes written with Send land between the
    /// daemon thread's frames. Use them while the connection is open, for
    /// exchanges the frames do not cover; keep frames whole yourself. They
    /// fail (-1) when no socket is open (Send of 0 bytes returns 0), with
    /// GetLastError 10038 (WSAENOTSOCK).
    ///
    /// Any thread, also while another thread closes the connection: each
    /// call holds the socket for its duration, so that it is never closed
    /// (and its number never reused) under the call; the close shuts the
    /// socket down first, which ends a call blocked on it (Receive and Peek
    /// then return 0 or fail, Send fails), and waits for the call to return
    /// before it closes the socket. A call that begins after the
    /// close took the socket fails as with no socket open.
    /// @{

    /// Writes all length bytes, blocking until they are written while the
    /// socket is blocking; on a non-blocking socket (the daemon thread makes
    /// it so) it fails with 10035 when the socket cannot take more.
    /// \return length, or -1 at the first failing write, with GetLastError
    ///     set (bytes written before it are not reported). 0 for length 0.
    int Send(const void* data, unsigned int length);
    /// One receive of up to size bytes.
    /// \return the bytes read, 0 when the server has closed the connection,
    ///     -1 on failure with GetLastError set (10035 on a non-blocking socket
    ///     with nothing to read).
    int Receive(void* buffer, unsigned int size);
    /// As Receive, but the bytes stay in the socket for the next read.
    int Peek(void* buffer, unsigned int size);
    /// Sends everything queued now, from the calling thread, before it
    /// returns: waits while the socket cannot take more, and excludes the
    /// daemon thread's send step, so the bytes leave in queue order. Use it
    /// before Disconnect to send the last requests. On a closed connection
    /// or an empty queue it does nothing. At the first failure other than
    /// would-block it stops; the bytes not sent are dropped (they have left
    /// the queue) and GetLastError tells why. Reports nothing; flushed bytes
    /// are not written to the traffic log.
    void Flush();
    /// Switches the socket to non-blocking (true) or blocking (false) mode.
    /// The daemon thread needs non-blocking mode and sets it when it starts;
    /// Disconnect sets blocking mode again.
    /// \return false when the switch failed (no socket open, or closed on
    ///     another thread meanwhile); the last error is not changed.
    bool EnableNonBlockIO(bool enable);
    /// Winsock error code of the most recent failed socket operation of this
    /// connection (0 before the first failure); the same numbers on every
    /// platform. A success never clears it. GetZefframErrorText names it.
    int GetLastError();
    /// Addition: why the SOCKS handshake of the latest opening Connect
    /// failed: kZefframErrorProxyHandshake (zeffram/library.h) when the proxy
    /// refused the target or the credentials, answered what is not SOCKS or
    /// closed the connection, 10060 (WSAETIMEDOUT) when the connect time-out
    /// cut it short; 0 when that Connect did not fail in the handshake (or
    /// there was none yet). A failed handshake leaves GetLastError as it was;
    /// this is where it is reported. Any thread; never blocks.
    int GetProxyError();
    /// Addition: how the daemon thread ended a connection on its own (the
    /// cause of an OnReset), as GetResetReason reports it.
    enum ResetReason {
        kResetNone = 0,           ///< no such end since the last Connect
        kResetPeerClosed = 1,     ///< the server closed the connection (orderly)
        kResetSocketError = 2,    ///< a socket call failed (a reset, among others)
        kResetMalformedFrame = 3  ///< bytes that begin no frame, or an oversized length
    };
    /// Addition: why the daemon thread ended the connection on its own, the
    /// cause of the latest OnReset: kResetNone from Connect until such an
    /// end; with kResetSocketError, GetLastError tells the error (read it in
    /// OnReset: closing the socket afterwards may set another). Set before
    /// the listeners' OnReset runs. Any thread; never blocks.
    ResetReason GetResetReason();
    /// @}

    /// \name Statistics
    /// Additions. The daemon thread keeps the counters with plain atomic
    /// additions, so reading them costs the traffic nothing; the values of
    /// one call are each exact but not one snapshot (a frame may be counted
    /// in bytes and not yet in frames). Any thread, also inside a callback.
    /// @{

    /// Fills *statistics (see CNetConnectionStatistics for its size field).
    /// \return false, with nothing written, for a null pointer or a size
    ///     smaller than the first two fields.
    bool GetStatistics(CNetConnectionStatistics* statistics);
    /// Sets every counter to 0 and the high-water mark to the bytes queued
    /// now; the time of the last frame received stays. Nothing else resets
    /// them: neither Connect nor Disconnect.
    void ResetStatistics();
    /// @}

    /// \name Frames
    /// Each builds one frame on the calling thread and appends it whole to the
    /// send queue; none touches the socket or waits for the network, and none
    /// looks at whether the connection is open. Any thread.
    /// @{

    /// Queues a V100 frame for a command below 0x100, a V110 frame otherwise.
    /// \param command the command code.
    /// \param length the payload's length in bytes.
    /// \param payload length bytes, copied (not read for length 0).
    /// \return true when the frame was queued; false, with nothing queued,
    ///     when the queue lacks room or the arguments are refused (see the
    ///     two forms below).
    bool SendCommand(unsigned short command, unsigned int length, unsigned char* payload);
    /// Queues a V100 frame: 8-byte header and the payload as it is. False
    /// (nothing queued) for a null payload with a non-zero length or when the
    /// queue lacks room for header and payload.
    bool SendCommand_V100(unsigned short command, unsigned int length, unsigned char* payload);
    /// Queues a V110 frame: 12-byte header with the next sequence number, the
    /// payload scrambled with that number's low byte, and a 4-byte trailer.
    /// False (nothing queued) for a payload over 65,524 bytes or a null
    /// payload with a non-zero length; otherwise the sequence number is used
    /// even when the queue refuses the frame.
    bool SendCommand_V110(unsigned short command, unsigned int length, unsigned char* payload);
    /// Sets the sequence counter to 0: the next V110 frame carries number 1.
    /// (A new connection starts it at the system's tick count.)
    void ResetCounter();
    /// Queues the bytes written into package so far (GetDataSize bytes of
    /// GetData) with its command: a V100 frame for version 0x0100, a V110
    /// frame for any other version, whatever the command. The package is not
    /// changed. \return as SendCommand_V100 / SendCommand_V110.
    bool SendNetPackage(CNetPackage& package);
    /// @}

    /// \name Threads
    /// @{

    /// The daemon thread's procedure, which Connect starts with the
    /// connection as parameter: it sends the queue, reads frames and calls
    /// the listeners until the connection closes, then returns 0. Not for
    /// calling directly.
    static unsigned long ZEFFRAM_THREADPROC DaemonProc(void* parameter);
    /// The heartbeat thread's procedure, which StartHeartBeat starts with the
    /// connection as parameter; returns 0. Not for calling directly.
    static unsigned long ZEFFRAM_THREADPROC HeartBeatProc(void* parameter);
    /// Starts a heartbeat thread (ending one that runs): it queues a
    /// heartbeat request (command 4, payload the millisecond tick count) at
    /// once and then every interval, until EndHeartBeat, the next
    /// StartHeartBeat, the destructor, or a full send queue ends it. It runs
    /// whether the connection is open or not; Disconnect does not stop it.
    /// \param interval milliseconds between two heartbeats (0: back to back
    ///     until the queue is full).
    /// \return false when the thread could not be created.
    /// Any thread. Calls of StartHeartBeat and EndHeartBeat from several
    /// threads at once take turns: afterwards at most one heartbeat thread
    /// runs (the last StartHeartBeat's), and every ended one has been
    /// waited for.
    bool StartHeartBeat(unsigned int interval);
    /// Stops the heartbeat thread, if one runs, and waits for it (at most the
    /// time of queuing one frame). Does nothing without one. Any thread.
    void EndHeartBeat();
    /// @}

    /// \name Listeners
    /// The list is this object's own (copies have theirs) and may be changed
    /// from any thread, also while the daemon thread runs and from inside a
    /// callback. Listeners are called in the order they were added.
    /// @{

    /// Appends listener to the list, also when it is there already (it is
    /// then called once per entry).
    /// REQUIRES: listener is not null and stays alive until removed or until
    /// the connection is destroyed.
    void AddClientListener(IClientListener* listener);
    /// Removes every entry of listener; a listener not in the list changes
    /// nothing. From another thread it waits until a callback in progress on
    /// listener returns, so listener may be deleted right after; from inside
    /// a callback it does not wait.
    void RemoveClientListener(IClientListener* listener);
    /// Removes every entry, waiting as RemoveClientListener does. The
    /// listeners themselves are not touched.
    void ClearClientListeners();
    /// @}

    /// \name Proxy
    /// @{

    /// Configures a SOCKS proxy for the next Connect. The order matters:
    /// UseSocks, then SetServer for the lobby server (which becomes the
    /// proxy's target), then Connect. The proxy's host is resolved here, as
    /// SetServer resolves, and becomes the address Connect dials; a name that
    /// does not resolve leaves the connection with no address (the next
    /// Connect returns false with 11001 and sends nothing).
    /// \param version 0: no proxy; 4: SOCKS4 (no credentials, the target is
    ///     resolved on this machine); 5: SOCKS5 (the proxy resolves a host
    ///     name target).
    /// \param host the proxy's host name or dotted IPv4 literal; null or
    ///     empty switches the proxy off.
    /// \param port the proxy's port.
    /// \param user SOCKS5 user name, or null/empty to keep the stored
    ///     credentials (none at first).
    /// \param password SOCKS5 password, used with a user name.
    /// \return false when a user name comes without a password or with one
    ///     longer than 254 bytes in the ANSI code page (UTF-8 on POSIX): the
    ///     proxy and the user name are stored, the password stays as it was;
    ///     false for a user name over 254 bytes (both credentials stay as they
    ///     were). true otherwise.
    /// REQUIRES: the connection is closed; one thread at a time.
    bool UseSocks(unsigned char version, const zwchar* host, unsigned short port,
                  const zwchar* user, const zwchar* password);
    /// @}

    // BEGIN generated part: scripts/codegen/target_cpp.py, from requests/requests.json
    /// \name Hall requests
    /// Every request builds its payload on the calling thread and queues one
    /// frame (docs/requests.md has every layout); the server's answer, if any,
    /// arrives at the listeners. A request returns true when its frame was
    /// queued and false, with nothing queued, when the send queue lacks room or
    /// a text is beyond its limit: 65,536 code units or more, or a text field
    /// whose UTF-8 form is over 65,535 bytes (BanMac 65,514). Numbers are sent
    /// as given (little-endian); the library gives them no meaning. Texts
    /// marked "digest" travel only as the MD5 digest of their UTF-16LE code
    /// units, never in clear. Any thread, before or after Connect.
    /// @{

    /// Logs in: the user name travels as UTF-8 text, both passwords only as
    /// their digests. Command 2 (0x0002), V100 frame: text user, digest
    /// password, digest secondPassword.
    /// \param user the user name.
    /// \param password the password (digest).
    /// \param secondPassword the second password (digest).
    bool Login(const zwchar* user, const zwchar* password, const zwchar* secondPassword);
    /// Logs out. It reports no result: a full send queue drops the request
    /// unnoticed. Command 3 (0x0003), V100 frame: u32 userId.
    /// \param userId the user id.
    void Logout(unsigned int userId);
    /// Queues one heartbeat with this value (the heartbeat thread sends the
    /// tick count here). Command 4 (0x0004), V100 frame: u32 value.
    /// \param value the heartbeat value.
    bool SendHeartBeat(unsigned int value);
    /// Asks for the game list. Command 16 (0x0010), V100 frame: u32 gameId.
    /// \param gameId the game id.
    bool GetGameList(unsigned int gameId);
    /// Asks for the server list; the game id is accepted and not sent. Command
    /// 17 (0x0011), V100 frame, no payload.
    /// \param gameId the game id, not sent.
    bool GetServerList(unsigned int gameId);
    /// Signs up: both texts travel as digests. Command 19 (0x0013), V100 frame:
    /// u32 id, digest first, digest second, u32 value.
    /// \param id sent first.
    /// \param first a password (digest).
    /// \param second a second password (digest).
    /// \param value sent last.
    bool Signup(unsigned int id, const zwchar* first, const zwchar* second, unsigned int value);
    /// Sends the server's time back. Command 20 (0x0014), V100 frame: u32
    /// first, u32 second.
    /// \param first sent first.
    /// \param second sent second.
    bool ReflectServerTime(unsigned int first, unsigned int second);
    /// Sends a chat message; the fields go out in another order than the
    /// arguments. Command 21 (0x0015), V100 frame: u32 first, u32 fourth, u8
    /// fifth, u32 second, text message.
    /// \param first sent first.
    /// \param second sent fourth.
    /// \param message the message, sent last.
    /// \param fourth sent second.
    /// \param fifth sent third.
    bool SendChatMsg(unsigned int first, unsigned int second, const zwchar* message,
                     unsigned int fourth, unsigned char fifth);
    /// Leaves the hall. Command 22 (0x0016), V100 frame: u32 userId.
    /// \param userId the user id.
    bool LeaveHall(unsigned int userId);
    /// Asks for the client version. Command 28 (0x001C), V100 frame, no
    /// payload.
    bool GetClientVer();
    /// @}

    /// \name Table and seat requests
    /// As the hall requests: each queues one V100 frame of its arguments, in
    /// argument order.
    /// @{

    /// Sits down at a table. Command 8 (0x0008), V100 frame: u32 table, u8
    /// second, u8 third, u8 fourth, text text.
    /// \param table the table.
    /// \param second a byte.
    /// \param third a byte.
    /// \param fourth a byte.
    /// \param text a text, may be empty.
    bool SitSeat(unsigned int table, unsigned char second, unsigned char third,
                 unsigned char fourth, const zwchar* text);
    /// Leaves a seat. Command 9 (0x0009), V100 frame: u32 table, u8 second, u8
    /// third.
    /// \param table the table.
    /// \param second a byte.
    /// \param third a byte.
    bool LeavSeat(unsigned int table, unsigned char second, unsigned char third);
    /// Sets the player's status. Command 23 (0x0017), V100 frame: u32 first, u8
    /// status.
    /// \param first sent first.
    /// \param status the status.
    bool SetStatus(unsigned int first, unsigned char status);
    /// Invites a player. Command 31 (0x001F), V100 frame: u32 first, u32
    /// second.
    /// \param first sent first.
    /// \param second sent second.
    bool Invite(unsigned int first, unsigned int second);
    /// Calls a player. Command 32 (0x0020), V100 frame: u32 first, u32 second.
    /// \param first sent first.
    /// \param second sent second.
    bool Call(unsigned int first, unsigned int second);
    /// Watches a table. Command 33 (0x0021), V100 frame: u32 table, u8 second,
    /// u8 third.
    /// \param table the table.
    /// \param second a byte.
    /// \param third a byte.
    bool View(unsigned int table, unsigned char second, unsigned char third);
    /// Sends a player out. Command 36 (0x0024), V100 frame: u32 first, u32
    /// second.
    /// \param first sent first.
    /// \param second sent second.
    bool GoOut(unsigned int first, unsigned int second);
    /// Joins the queue. Command 44 (0x002C), V100 frame: u32 first, u8 second.
    /// \param first sent first.
    /// \param second a byte.
    bool Inqueue(unsigned int first, unsigned char second);
    /// @}

    /// \name Bank and account-protection requests
    /// As the hall requests. The long overloads accept arguments that they do
    /// not send and queue exactly the frame of their short twin.
    /// @{

    /// Moves an amount in or out of the bank; the password travels as its
    /// digest, before the amount. Command 24 (0x0018), V100 frame: u32 first,
    /// digest password, i64 amount.
    /// \param first sent first.
    /// \param amount the amount, sent last.
    /// \param password the bank password (digest).
    bool AccessBank(unsigned int first, long long amount, const zwchar* password);
    /// The long form of AccessBank: the same frame; unused2, unused3, unused6
    /// and unused7 are not sent. Command 24 (0x0018), V100 frame: u32 first,
    /// digest password, i64 amount.
    /// \param first sent first.
    /// \param unused2 not sent.
    /// \param unused3 not sent.
    /// \param password the bank password (digest).
    /// \param amount the amount, sent last.
    /// \param unused6 not sent.
    /// \param unused7 not sent.
    bool AccessBank(unsigned int first, unsigned char unused2, const zwchar* unused3,
                    const zwchar* password, long long amount, unsigned int unused6,
                    unsigned short unused7);
    /// Binds the account to a machine; the hardware identifier travels as its
    /// digest. Command 25 (0x0019), V100 frame: u32 first, digest hardwareId.
    /// \param first sent first.
    /// \param hardwareId the hardware identifier (digest).
    bool BindHardwareId(unsigned int first, const zwchar* hardwareId);
    /// Releases the binding: second and fourth as digests, third as UTF-8 after
    /// one count byte. Command 26 (0x001A), V100 frame: u32 first, digest
    /// second, short text third, digest fourth.
    /// \param first sent first.
    /// \param second a text (digest).
    /// \param third at most 255 UTF-8 bytes (short text).
    /// \param fourth a text (digest).
    bool UnBindHardwareId(unsigned int first, const zwchar* second, const zwchar* third,
                          const zwchar* fourth);
    /// Confirms a bank operation; third and fourth travel as digests. Command
    /// 30 (0x001E), V100 frame: u32 first, u8 second, digest third, digest
    /// fourth, i64 amount, u32 sixth.
    /// \param first sent first.
    /// \param second a byte.
    /// \param third a text (digest).
    /// \param fourth a text (digest).
    /// \param amount the amount.
    /// \param sixth sent last.
    bool ConfirmBankOperation(unsigned int first, unsigned char second, const zwchar* third,
                              const zwchar* fourth, long long amount, unsigned int sixth);
    /// Asks for the score and money. Command 34 (0x0022), V100 frame: u32
    /// first.
    /// \param first sent first.
    bool QueryScoreMoney(unsigned int first);
    /// The long form of QueryScoreMoney: the same frame; unused2 to unused4 are
    /// not sent. Command 34 (0x0022), V100 frame: u32 first.
    /// \param first sent first.
    /// \param unused2 not sent.
    /// \param unused3 not sent.
    /// \param unused4 not sent.
    bool QueryScoreMoney(unsigned int first, unsigned short unused2, const zwchar* unused3,
                         const zwchar* unused4);
    /// Transfers an amount. Command 35 (0x0023), V100 frame: u32 first, i64
    /// amount.
    /// \param first sent first.
    /// \param amount the amount.
    bool BankTransport(unsigned int first, long long amount);
    /// The long form of BankTransport: the same frame; unused2 to unused4 are
    /// not sent, the last argument is. Command 35 (0x0023), V100 frame: u32
    /// first, i64 amount.
    /// \param first sent first.
    /// \param unused2 not sent.
    /// \param unused3 not sent.
    /// \param unused4 not sent.
    /// \param amount the amount.
    bool BankTransport(unsigned int first, unsigned short unused2, unsigned short unused3,
                       long long unused4, long long amount);
    /// Bars a machine: the one V110 request, numbered by the sequence counter;
    /// the int goes before the text. Command 16387 (0x4003), V110 frame: u32
    /// first, i32 third, text text.
    /// \param first sent first.
    /// \param text at most 65,514 UTF-8 bytes.
    /// \param third sent second.
    bool BanMac(unsigned int first, const zwchar* text, int third);
    /// @}
    // END generated part

  protected:
    /// The V110 trailer over length bytes: a CRC-16/XMODEM table walk whose
    /// running value is not cut to 16 bits (its low 16 bits are the
    /// CRC-16/XMODEM). 0 for length 0.
    unsigned int GetCRC(const unsigned char* data, unsigned int length);
    /// True unless host is a dotted IPv4 literal in the loose sense: digits
    /// and exactly three dots (the empty text is a name).
    bool IsDomainName(const zwchar* host);

  private:
    friend class CNetConnectionTestPeer;
    struct ZEFFRAM_LOCAL Listeners;  // the listener registry, one per object
    struct ZEFFRAM_LOCAL Shared;     // socket, send queue, threads, counters: shared by copies

    static const unsigned int crc_ta[256];

    ZEFFRAM_LOCAL std::uintptr_t OpenSocket(const zf::ConnectLimit& limit, int* error);
    ZEFFRAM_LOCAL void Close();
    ZEFFRAM_LOCAL void Release();

    unsigned int m_serverAddress;  // IPv4, network byte order
    unsigned short m_serverPort;   // host byte order
    int m_addressError;            // 0, or why the server has no address (11001)
    std::atomic<unsigned int> m_connectTimeoutMs;
    std::atomic<int> m_lastError;
    Listeners* m_listeners;
    std::atomic<unsigned int> m_heartBeatInterval;
    CSocksProxy m_proxy;
    Shared* m_shared;
};

#endif  // ZEFFRAM_NET_CONNECTION_H_
