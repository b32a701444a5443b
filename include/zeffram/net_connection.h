// CNetConnection: one TCP connection from the game client to one lobby server,
// optionally through a SOCKS4/SOCKS5 proxy.
//
// Request methods and the SendCommand family build a frame on the caller's
// thread and append it whole to the send queue (1,048,576 bytes); they never
// touch the socket and return false, with nothing queued, only when the queue
// lacks room or an argument is beyond its stated limits. While the
// connection is open, its daemon thread writes the queue out and hands every
// received frame to the registered listeners.
//
// Thread safety: request methods, SendCommand*, SendNetPackage, Connect,
// Disconnect, Flush and the listener registry may be called from any thread.
// SetServer and UseSocks are called while the connection is closed, from one
// thread. StartHeartBeat/EndHeartBeat are called from one thread at a time.
// The destructor runs on an application thread, never inside a callback.
//
// Copies: a copy denotes the same connection (socket, send queue, threads)
// and has a listener list of its own. Destroying or assigning over any copy
// closes the connection it denotes; the shared storage is released by the
// last copy.
#ifndef ZEFFRAM_NET_CONNECTION_H_
#define ZEFFRAM_NET_CONNECTION_H_

#include <atomic>

#include "zeffram/client_listener.h"
#include "zeffram/export.h"
#include "zeffram/net_package.h"
#include "zeffram/ring_buffer.h"
#include "zeffram/socks_proxy.h"

class CNetConnectionTestPeer;

class ZEFFRAM_API CNetConnection {
public:
    CNetConnection();
    CNetConnection(const CNetConnection& other);
    CNetConnection& operator=(const CNetConnection& other);
    ~CNetConnection();

    // --- Server address -----------------------------------------------------
    // server: host name (isDomainName true) or dotted IPv4 literal, ANSI text.
    // While a proxy is configured this sets the proxy's target instead.
    /// A host name that does not resolve leaves the connection with no
    /// address at all (not the earlier one): the next Connect returns false
    /// with GetLastError() 11001 (WSAHOST_NOT_FOUND) and sends nothing
    /// anywhere. The same holds for the proxy's own name given to UseSocks.
    /// Frames already queued stay queued and go to whichever server the
    /// next Connect reaches; ClearSendQueue drops them.
    void SetServer(const char* server, unsigned short port, bool isDomainName);
    void SetServer(const zwchar* server, unsigned short port, bool isDomainName);

    // --- Opening and closing ------------------------------------------------
    /// Opens the connection (or only counts one more holder when it is open
    /// or being opened already) and returns true when it is open at return.
    /// Blocks the calling thread for the TCP connect to the server (or the
    /// proxy) and the SOCKS handshake, together bounded by the connect
    /// time-out (SetConnectTimeout). Returns false, with the connect count
    /// as before the call and no socket or thread left, when:
    /// - the last SetServer (or UseSocks) name did not resolve: 11001
    ///   (WSAHOST_NOT_FOUND), nothing is sent;
    /// - the connect fails: its Winsock error, such as 10061
    ///   (WSAECONNREFUSED) or 10049 (WSAEADDRNOTAVAIL, for 0.0.0.0);
    /// - the time-out passes: 10060 (WSAETIMEDOUT);
    /// - the proxy handshake fails: the last error is left as it was;
    /// - a Disconnect that brings the count to 0, or the destructor, runs on
    ///   another thread meanwhile: the attempt ends within about 50 ms with
    ///   10004 (WSAEINTR), and the count stays 0.
    /// Frames queued while the connection was closed, also those queued for
    /// an earlier server, go out on the new connection.
    bool Connect();
    void Disconnect();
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
    /// Addition: drops every frame in the send queue that has not started
    /// on the wire and returns the number of bytes dropped. Frames are
    /// dropped whole: the rest of a frame already partly sent stays queued,
    /// so the server never sees half a frame. Any thread, also while the
    /// connection is open and inside a callback; frames queued concurrently
    /// are either dropped or kept whole.
    unsigned int ClearSendQueue();
    // True when no daemon thread is held or it ended within the time
    // (0xFFFFFFFF: no limit).
    bool WaitForDisconnecting(unsigned int milliseconds);

    // --- Direct socket operations (bypass the send queue) --------------------
    int Send(const void* data, unsigned int length);
    int Receive(void* buffer, unsigned int size);
    int Peek(void* buffer, unsigned int size);
    void Flush();
    bool EnableNonBlockIO(bool enable);
    // Winsock error code of the most recent failed socket operation (0 before
    // the first failure); the same numbers on every platform.
    int GetLastError();
    /// Addition: why the daemon thread ended the connection on its own, the
    /// cause of the latest OnReset. kResetNone after Connect until such an
    /// end; kResetSocketError with GetLastError() telling the error. Set
    /// before the listeners' OnReset runs, so an OnReset may read it.
    /// Thread-safe; never blocks.
    enum ResetReason {
        kResetNone = 0,
        kResetPeerClosed = 1,     ///< the server closed the connection (orderly)
        kResetSocketError = 2,    ///< a socket call failed (a reset, among others)
        kResetMalformedFrame = 3  ///< bytes that begin no frame, or an oversized length
    };
    ResetReason GetResetReason();

    // --- Frames ---------------------------------------------------------------
    bool SendCommand(unsigned short command, unsigned int length, unsigned char* payload);
    bool SendCommand_V100(unsigned short command, unsigned int length, unsigned char* payload);
    // False (nothing queued) for a payload over 65,524 bytes or a null payload
    // with a non-zero length; otherwise the sequence number is used even when
    // the queue refuses the frame.
    bool SendCommand_V110(unsigned short command, unsigned int length, unsigned char* payload);
    void ResetCounter();
    bool SendNetPackage(CNetPackage& package);

    // --- Threads ------------------------------------------------------------
    static unsigned long ZEFFRAM_THREADPROC DaemonProc(void* parameter);
    static unsigned long ZEFFRAM_THREADPROC HeartBeatProc(void* parameter);
    bool StartHeartBeat(unsigned int interval);
    void EndHeartBeat();

    // --- Listeners ------------------------------------------------------------
    void AddClientListener(IClientListener* listener);
    void RemoveClientListener(IClientListener* listener);
    void ClearClientListeners();

    // --- Proxy ----------------------------------------------------------------
    /// A proxy host name that does not resolve leaves the connection with no
    /// address: the next Connect returns false with 11001 and sends nothing.
    bool UseSocks(unsigned char version, const zwchar* host, unsigned short port,
                  const zwchar* user, const zwchar* password);

    // --- Hall requests --------------------------------------------------------
    // Every request below returns false and queues nothing for a text argument
    // of 65,536 code units or more, or a text whose UTF-8 form is longer than
    // its field holds (65,535 bytes; BanMac 65,514).
    bool GetClientVer();
    bool GetGameList(unsigned int gameId);
    bool GetServerList(unsigned int gameId);
    bool Login(const zwchar* user, const zwchar* password, const zwchar* secondPassword);
    bool Signup(unsigned int id, const zwchar* first, const zwchar* second, unsigned int value);
    void Logout(unsigned int userId);
    bool SendHeartBeat(unsigned int value);
    bool ReflectServerTime(unsigned int first, unsigned int second);
    bool LeaveHall(unsigned int userId);
    bool SendChatMsg(unsigned int first, unsigned int second, const zwchar* message,
                     unsigned int fourth, unsigned char fifth);

    // --- Table and seat requests --------------------------------------------
    bool SitSeat(unsigned int table, unsigned char second, unsigned char third,
                 unsigned char fourth, const zwchar* text);
    bool LeavSeat(unsigned int table, unsigned char second, unsigned char third);
    bool View(unsigned int table, unsigned char second, unsigned char third);
    bool SetStatus(unsigned int first, unsigned char status);
    bool Inqueue(unsigned int first, unsigned char second);
    bool Invite(unsigned int first, unsigned int second);
    bool Call(unsigned int first, unsigned int second);
    bool GoOut(unsigned int first, unsigned int second);

    // --- Bank and account-protection requests ---------------------------------
    bool AccessBank(unsigned int first, long long amount, const zwchar* password);
    bool AccessBank(unsigned int first, unsigned char unused2, const zwchar* unused3,
                    const zwchar* password, long long amount, unsigned int unused6,
                    unsigned short unused7);
    bool ConfirmBankOperation(unsigned int first, unsigned char second, const zwchar* third,
                              const zwchar* fourth, long long amount, unsigned int sixth);
    bool QueryScoreMoney(unsigned int first);
    bool QueryScoreMoney(unsigned int first, unsigned short unused2, const zwchar* unused3,
                         const zwchar* unused4);
    bool BankTransport(unsigned int first, long long amount);
    bool BankTransport(unsigned int first, unsigned short unused2, unsigned short unused3,
                       long long unused4, long long amount);
    bool BindHardwareId(unsigned int first, const zwchar* hardwareId);
    // The third text travels as UTF-8 after one count byte; false (nothing
    // queued) when its UTF-8 form is longer than 255 bytes.
    bool UnBindHardwareId(unsigned int first, const zwchar* second, const zwchar* third,
                          const zwchar* fourth);
    bool BanMac(unsigned int first, const zwchar* text, int third);

protected:
    unsigned int GetCRC(const unsigned char* data, unsigned int length);
    bool IsDomainName(const zwchar* host);

private:
    friend class CNetConnectionTestPeer;
    struct Listeners;  // the listener registry, one per object
    struct Shared;     // socket, send queue, threads, counters: shared by copies

    static const unsigned int crc_ta[256];

    static void DropPartialFrame(Shared& shared, unsigned char* scratch);
    std::uintptr_t OpenSocket(const zf::ConnectLimit& limit, int* error);
    void CloseSocket();
    bool ReleaseDaemon(unsigned int milliseconds);
    void Close();
    void Release();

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
