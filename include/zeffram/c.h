/// \file
/// The C interface of zeffram: plain functions over opaque handles, callable
/// from any C or C++ compiler and from other languages' foreign-function
/// interfaces (P/Invoke, ctypes, cgo, Rust FFI). Every function forwards to
/// the C++ classes of the other public headers; their contracts hold here.
///
/// Conventions:
/// - Every function is safe with a NULL handle: it returns 0, NULL, -1 or an
///   error code as its comment says, and does nothing else. No C++ exception
///   leaves a function of this header.
/// - Functions that queue a frame return 1 when it was queued and 0 when not
///   (queue full, an argument beyond its limit, a NULL handle).
/// - Texts are UTF-8: NUL-terminated `const char*` in, NUL-terminated UTF-8
///   out. Malformed UTF-8 input becomes U+FFFD, one per malformed sequence.
///   A text over its field's limit makes the call return 0 and queue nothing.
///   A NULL text is the empty text "" in every function that takes a text.
/// - Integers have fixed widths; no structure crosses the interface.
///
/// C99; also valid C++. Includes only <stddef.h>, <stdint.h> and the
/// library's version macros.
#ifndef ZEFFRAM_C_H_
#define ZEFFRAM_C_H_

#include <stddef.h>
#include <stdint.h>

#include "zeffram/version.h"

/// \def ZF_API
/// How the functions of this header are exported and imported. A program
/// linking the static library defines ZEFFRAM_STATIC.
#if defined(ZEFFRAM_STATIC)
#define ZF_API
#elif defined(_WIN32)
#if defined(ZEFFRAM_BUILDING)
#define ZF_API __declspec(dllexport)
#else
#define ZF_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZF_API __attribute__((visibility("default")))
#else
#define ZF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// One connection to one lobby server (a CNetConnection).
typedef struct zf_connection zf_connection;
/// One payload buffer with an access position (a CNetPackage).
typedef struct zf_package zf_package;
/// Addition: I/O threads that serve many connections (a CNetConnectionGroup).
typedef struct zf_group zf_group;

/// Winsock "invalid argument": what zf_last_error reports for a NULL handle.
#define ZF_ERROR_INVALID_ARGUMENT 10022

/// Addition, the library's own error number beyond the Winsock ones: what
/// zf_proxy_error reports after a zf_connect that failed in the SOCKS
/// handshake (the proxy refused the target or the credentials, answered what
/// is not SOCKS, or closed the connection). A handshake cut short by the
/// connect time-out reports 10060 instead. zf_error_text names it.
#define ZF_ERROR_PROXY_HANDSHAKE 20001

/// A time-out that never ends (zf_wait_for_disconnecting, zf_inbox_poll).
#define ZF_INFINITE 0xFFFFFFFFu

/* ---- Library ------------------------------------------------------------ */

/// Starts the socket library and, when log_path is not NULL, opens the
/// traffic log there (created or emptied). The path is passed on as it is:
/// bytes of the ANSI code page on Windows, UTF-8 elsewhere. Call once, before
/// the first connection. Returns 1 on success, 0 on failure (errno says why
/// the log could not be opened; on POSIX a file of another owner or with a
/// second hard link is refused, see InitZeffram).
ZF_API int zf_init(const char* log_path);

/// 0 while no write to the traffic log has failed; after one, the C runtime's
/// error number of that failure (ENOSPC for a full disk): the log has
/// stopped there, and sending goes on. 0 again once zf_uninit closes the log
/// or zf_init opens another one. Thread-safe.
ZF_API int zf_traffic_log_error(void);

/// Ends what zf_init started and closes the traffic log. Call after the last
/// connection has been destroyed.
ZF_API void zf_uninit(void);

/// Receives one debug line (UTF-8, NUL-terminated, ending in '\n'). Called on
/// the thread that writes the line; must return promptly and must not call
/// back into the library.
typedef void (*zf_debug_fn)(const char* line, void* context);

/// Installs the debug-line receiver (NULL removes it). When this returns, the
/// previous receiver is no longer being called. Thread-safe; must not be
/// called from inside a receiver.
ZF_API void zf_set_debug_receiver(zf_debug_fn receiver, void* context);

/// The version of the loaded library (which may differ from the
/// ZEFFRAM_VERSION_* macros a program was compiled with). Any pointer may be
/// NULL. Returns the version as static text, e.g. "0.2.0". Thread-safe.
ZF_API const char* zf_version(int* major, int* minor, int* patch);

/// The Winsock error number with its name, e.g. "10061 connection refused"
/// ("N unknown error" for a number it does not know). The text is static, or
/// held per thread until this thread's next call. Thread-safe.
ZF_API const char* zf_error_text(int error);

/* ---- Connections ---------------------------------------------------------- */

/// A new, closed connection, or NULL when memory runs out.
ZF_API zf_connection* zf_connection_create(void);

/// Closes the connection (ends its heartbeat and daemon thread, waiting for
/// them) and frees the handle; NULL is ignored. REQUIRES: no other call on
/// this handle is in progress or follows; not called from inside one of its
/// callbacks.
ZF_API void zf_connection_destroy(zf_connection* connection);

/// Sets the lobby server: host name (is_domain_name 1) or numeric IPv4 or
/// (addition) IPv6 literal (0), and port; a text that is no literal with 0
/// makes zf_connect fail with 10022. While a proxy is configured this sets the proxy's target
/// instead. A name that does not resolve leaves no address: the next
/// zf_connect fails with 11001. Called while the connection is closed.
/// Returns 1 (also for a name that did not resolve; a NULL host is the
/// empty name, which does not), or 0 for a NULL handle.
ZF_API int zf_set_server(zf_connection* connection, const char* host, uint16_t port,
                         int is_domain_name);

/// Addition: zf_set_server for a host that is a numeric IPv4 or IPv6
/// literal or a host name, told apart here. Returns as zf_set_server.
ZF_API int zf_set_server_host(zf_connection* connection, const char* host, uint16_t port);

/* ---- Options ----------------------------------------------------------------
 * The connection's settings besides the server and the callbacks, generated
 * from connection/options.json with the other surfaces' options
 * (docs/options.md). */

// BEGIN generated part: scripts/codegen/target_options_capi.py, from connection/options.json
/// Values of zf_set_pacing.
/// One chunk sent and one frame received a pass, with a 1 ms sleep between
/// passes.
#define ZF_PACING_DEFAULT 0
/// Sends what the socket takes, completes every frame a large read holds and
/// waits instead of sleeping; order, callbacks, debug lines and traffic log as
/// with the default.
#define ZF_PACING_THROUGHPUT 1
/// Addition: how the daemon thread paces its passes. Takes a ZF_PACING_* value;
/// ZF_PACING_DEFAULT unless set. Takes effect from the next connect that opens
/// the connection; an open one keeps its pacing; any thread. Returns 1, or 0
/// (nothing changed) for another value or a NULL handle.
ZF_API int zf_set_pacing(zf_connection* connection, int pacing);

/// Addition: for a host name with both IPv6 and IPv4 addresses, true races the
/// two families in the manner of RFC 8305 (IPv6 first, the next attempt 250 ms
/// later); false uses the name's first IPv4 address. 1 or 0, 0 unless set.
/// Takes effect at the next setting of the server or the proxy, where names are
/// resolved (the bindings set the server at connect); while the connection is
/// closed, from one thread. Returns 1, or 0 for NULL.
ZF_API int zf_set_address_racing(zf_connection* connection, int race);

/// Addition: the time-out of connect, covering the TCP connect and the SOCKS
/// handshake together. In milliseconds, 1 .. 0x7FFFFFFF; 0 restores the default
/// (21 seconds). Takes effect at the next connect; any thread. Returns 1, or 0
/// (nothing changed) for a value above 0x7FFFFFFF or a NULL handle.
ZF_API int zf_set_connect_timeout(zf_connection* connection, uint32_t milliseconds);

/// A heartbeat thread queues a heartbeat (command 4 with the tick count) at
/// once and then every interval, until the heartbeat is switched off, a new
/// interval replaces it, the connection is destroyed or a full send queue ends
/// it. It runs whether the connection is open or not (while closed, the
/// heartbeats wait in the send queue); a disconnect does not stop it. Starts
/// the heartbeat with interval milliseconds (0 .. 0xFFFFFFFF: 0 queues
/// heartbeats back to back until the queue is full); off unless started. Takes
/// effect at once: a new interval ends the running heartbeat thread and starts
/// another; any thread, also several at once. Returns 1 when running, 0
/// otherwise.
ZF_API int zf_start_heartbeat(zf_connection* connection, uint32_t interval);
/// Switches the heartbeat off: ends its thread and waits for it; any thread,
/// also several at once. NULL is ignored.
ZF_API void zf_end_heartbeat(zf_connection* connection);

/// A SOCKS proxy to go through: version 4 or 5 (0 turns the proxy off), its
/// host and port, and for SOCKS5 a user name and password (none when the user
/// name is empty). The server set after it becomes the proxy's target. Texts of
/// at most 254 bytes; NULL or "" for none. Takes effect at the next connect;
/// set before the server; while the connection is closed, from one thread.
/// Returns 1 when accepted, 0 otherwise: a version other than 0, 4 and 5 or a
/// host over 254 bytes (both refused with nothing changed), a user name or
/// password over 254 bytes, a NULL handle.
ZF_API int zf_use_socks(zf_connection* connection, uint8_t version, const char* host, uint16_t port,
                        const char* user, const char* password);

/// Addition: sets the statistics counters to 0 and the send queue's high-water
/// mark to the bytes queued now; the time of the last frame received stays.
/// Nothing else resets them, not even connect. Any thread, also inside a
/// callback. NULL is ignored.
ZF_API void zf_reset_statistics(zf_connection* connection);
// END generated part

/// Opens the connection (through the proxy if one is set) and starts its
/// daemon thread, or adds one hold on an open connection. Blocks while
/// connecting, at most for the connect time-out; a zf_disconnect from
/// another thread cuts the attempt short (10004). Returns 1 when open, 0 on
/// failure (see zf_last_error: 10061 refused, 10060 timed out, 11001 host
/// not found; a failed proxy handshake leaves it unchanged and sets
/// zf_proxy_error).
ZF_API int zf_connect(zf_connection* connection);

/// Releases one hold; the last one closes the connection and waits a bounded
/// time for the daemon thread. A daemon waiting for room in a full inbox
/// stops waiting (see zf_inbox_enable). NULL is ignored.
ZF_API void zf_disconnect(zf_connection* connection);

/// Addition: a zf_disconnect that delivers what is queued. The call that
/// would close waits, at most milliseconds in all, until the send queue has
/// gone out, then closes in order (the server reads an orderly close, frames
/// it still sends are delivered) once the server has closed its side, or at
/// the time limit. Returns the bytes still queued (0 when all went; they wait
/// for the next zf_connect), 0 for NULL. From inside a callback of the same
/// connection it is zf_disconnect.
ZF_API uint32_t zf_disconnect_after_sending(zf_connection* connection, uint32_t milliseconds);

/// Waits for the daemon thread to end (ZF_INFINITE: no limit). Returns 1 when
/// no daemon thread is held or it ended in time, 0 otherwise or for NULL.
ZF_API int zf_wait_for_disconnecting(zf_connection* connection, uint32_t milliseconds);

/// Writes the whole send queue to the socket now, on the calling thread.
/// NULL is ignored.
ZF_API void zf_flush(zf_connection* connection);

/// Drops every queued frame that has not started on the wire and returns the
/// number of bytes dropped (0 for NULL). Frames go whole: the rest of a
/// frame partly sent stays queued. Any thread, also inside a callback.
ZF_API uint32_t zf_clear_send_queue(zf_connection* connection);

/// The Winsock error number of the last failed socket operation (0 before the
/// first failure; ZF_ERROR_INVALID_ARGUMENT for a NULL handle). A failed
/// proxy handshake does not change it (zf_proxy_error tells).
ZF_API int zf_last_error(zf_connection* connection);

/// Addition: why the SOCKS handshake of the latest opening zf_connect failed
/// (CNetConnection::GetProxyError): ZF_ERROR_PROXY_HANDSHAKE, or 10060 when
/// the connect time-out cut it short; 0 when that zf_connect did not fail in
/// the handshake, and for NULL. Any thread.
ZF_API int zf_proxy_error(zf_connection* connection);

/// Why the daemon thread ended a connection on its own: the cause of a reset
/// (zf_reset_reason, zf_inbox_poll_cause, zf_reset_text).
#define ZF_RESET_NONE 0             ///< no such end since the last zf_connect
#define ZF_RESET_PEER_CLOSED 1      ///< the server closed the connection (orderly)
#define ZF_RESET_SOCKET_ERROR 2     ///< a socket call failed: the error number tells which
#define ZF_RESET_MALFORMED_FRAME 3  ///< bytes that begin no frame, or an oversized length

/// Addition: the cause of the latest reset of this connection
/// (CNetConnection::GetResetReason), a ZF_RESET_* value: ZF_RESET_NONE from
/// zf_connect until the daemon thread ends the connection on its own; -1 for
/// NULL. Set before the reset callback runs; with ZF_RESET_SOCKET_ERROR,
/// zf_last_error read in that callback tells the error. Any thread.
ZF_API int zf_reset_reason(zf_connection* connection);

/// Addition: a reset's cause as the sentence zeffram-cli prints, e.g. "the
/// server closed the connection" or "the connection failed: socket error 10054
/// connection reset by peer"; error is used with ZF_RESET_SOCKET_ERROR. The
/// text is static, or held per thread until this thread's next call.
/// Thread-safe.
ZF_API const char* zf_reset_text(int reason, int error);

/// Sends length bytes on the socket now (CNetConnection::Send), bypassing
/// the send queue. Returns the byte count, or -1 on failure or for NULL.
ZF_API int zf_send(zf_connection* connection, const void* data, uint32_t length);
/// Reads up to size bytes from the socket (CNetConnection::Receive). While
/// the daemon thread runs it is the socket's reader: use this only on a
/// connection whose frames are not wanted. Returns the byte count, or -1.
ZF_API int zf_receive(zf_connection* connection, void* buffer, uint32_t size);
/// As zf_receive, but leaves the bytes in the socket (CNetConnection::Peek).
ZF_API int zf_peek(zf_connection* connection, void* buffer, uint32_t size);
/// Switches the socket to non-blocking (1) or blocking (0) I/O. Returns 1 on
/// success, 0 on failure or for NULL.
ZF_API int zf_enable_non_block_io(zf_connection* connection, int enable);

/* ---- Groups ------------------------------------------------------------------
 * Addition: many connections served by a few I/O threads instead of a daemon
 * thread each (CNetConnectionGroup in zeffram/connection_group.h tells what
 * holds there): callbacks and inbox copies run on a group thread, one at a
 * time per connection, and a callback (or an inbox waiting for room) holds
 * up the thread's other connections while it runs; heartbeats are timers of
 * a group thread. */

/// Starts a group of threads I/O threads (0 is taken as 1, at most 64).
/// NULL when memory ran out; a group whose threads could not be started is
/// returned and zf_group_thread_count says 0 (its connections then open with
/// their own daemon threads).
ZF_API zf_group* zf_group_create(uint32_t threads);

/// Closes the group's open connections as zf_disconnect would (no reset
/// callback), ends the heartbeats it runs and its threads, and frees the
/// handle; NULL is ignored. The connections stay usable and open with their
/// own daemon threads from then on. REQUIRES: not called from a callback.
ZF_API void zf_group_destroy(zf_group* group);

/// The number of I/O threads running (0 for NULL or when none could start).
ZF_API uint32_t zf_group_thread_count(zf_group* group);

/// The connections the group serves at the moment (0 for NULL).
ZF_API uint32_t zf_group_connection_count(zf_group* group);

/// From the next zf_connect on, the connection is served by the group (NULL:
/// a daemon thread of its own again), and from the next zf_start_heartbeat
/// on its heartbeat is a timer of the group. The connection keeps what it
/// needs of the group, so either handle may be destroyed first. Any thread.
/// Returns 1, or 0 for a NULL connection. The connection's inbox reports to
/// the group's ready list (zf_group_poll_ready) at once, also entries that
/// wait in it already; with NULL, or another group, it leaves that list.
ZF_API int zf_set_group(zf_connection* connection, zf_group* group);

/// Addition: one wait handle for the inboxes (zf_inbox_enable) of all the
/// connections set to the group: ready while the group's ready list holds a
/// connection, as zf_inbox_wait_handle is for one inbox (a file descriptor
/// that polls readable on POSIX, an event HANDLE on Windows). Only wait on
/// it; zf_group_poll_ready takes the list. Made on the first call, valid
/// until the group is destroyed; zf_group_destroy sets it first, so that a
/// wait on it in progress returns. Returns -1 for NULL or when the OS object
/// could not be made (out of descriptors).
ZF_API intptr_t zf_group_wait_handle(zf_group* group);

/// Addition: takes the group's ready list: writes up to count connections
/// whose inboxes have had an entry since they were last taken, in the
/// order they were listed, to connections, and returns how many. A
/// connection is listed once however many entries arrive; taking it
/// unlists it, and its next entry lists it again, so take its entries with
/// zf_inbox_poll until ZF_POLL_NONE, or look at zf_inbox_count before
/// waiting again. A destroyed connection is never returned afterwards.
/// Any thread. Returns 0 for a NULL group or connections.
ZF_API size_t zf_group_poll_ready(zf_group* group, zf_connection** connections, size_t count);

/* ---- Frames ----------------------------------------------------------------- */

/// Queues one plain frame with the given command and payload (length bytes;
/// payload may be NULL when length is 0; it is only read). Returns 1 when
/// queued, 0 otherwise.
ZF_API int zf_send_command(zf_connection* connection, uint16_t command, uint32_t length,
                           const uint8_t* payload);
/// The same as zf_send_command (CNetConnection::SendCommand_V100).
ZF_API int zf_send_command_v100(zf_connection* connection, uint16_t command, uint32_t length,
                                const uint8_t* payload);
/// Queues one numbered, scrambled frame (CNetConnection::SendCommand_V110):
/// 0 and nothing queued for a payload over 65,524 bytes or a NULL payload
/// with a non-zero length; otherwise the sequence number is used even when
/// the queue refuses the frame.
ZF_API int zf_send_command_v110(zf_connection* connection, uint16_t command, uint32_t length,
                                const uint8_t* payload);

/// Restarts the sequence numbers of numbered frames. NULL is ignored.
ZF_API void zf_reset_counter(zf_connection* connection);

/// Queues the package's bytes (up to its position) as one frame with its
/// command: a plain frame for version 0x0100, a numbered one otherwise.
/// Returns 1 when queued, 0 otherwise (also for a NULL package).
ZF_API int zf_send_package(zf_connection* connection, zf_package* package);

/* ---- Requests ---------------------------------------------------------------
 * One function per request method of CNetConnection, with its arguments in
 * the same order; the *_full forms are the longer overloads. Each returns 1
 * when the frame was queued, 0 when not (queue full, a text over its limit:
 * 65,535 UTF-8 bytes, 65,514 for zf_ban_mac, 255 for the third text of
 * zf_unbind_hardware_id; NULL handle). They are generated from
 * requests/requests.json, with docs/requests.md. */

// BEGIN generated part: scripts/codegen/target_capi.py, from requests/requests.json
/// Logs in: the user name travels as UTF-8 text, both passwords only as their
/// digests. CNetConnection::Login, code 0x0002.
ZF_API int zf_login(zf_connection* connection, const char* user, const char* password,
                    const char* second_password);
/// Logs out. It reports no result: a full send queue drops the request
/// unnoticed. CNetConnection::Logout, code 0x0003. 1 means the request was made
/// (the handle is valid), not that the queue had room.
ZF_API int zf_logout(zf_connection* connection, uint32_t user_id);
/// Queues one heartbeat with this value (the heartbeat thread sends the tick
/// count here). CNetConnection::SendHeartBeat, code 0x0004.
ZF_API int zf_send_heartbeat(zf_connection* connection, uint32_t value);
/// Asks for the game list. CNetConnection::GetGameList, code 0x0010.
ZF_API int zf_get_game_list(zf_connection* connection, uint32_t game_id);
/// Asks for the server list; the game id is accepted and not sent.
/// CNetConnection::GetServerList, code 0x0011.
ZF_API int zf_get_server_list(zf_connection* connection, uint32_t game_id);
/// Signs up: both texts travel as digests. CNetConnection::Signup, code 0x0013.
ZF_API int zf_signup(zf_connection* connection, uint32_t id, const char* first, const char* second,
                     uint32_t value);
/// Sends the server's time back. CNetConnection::ReflectServerTime, code
/// 0x0014.
ZF_API int zf_reflect_server_time(zf_connection* connection, uint32_t first, uint32_t second);
/// Sends a chat message; the fields go out in another order than the arguments.
/// CNetConnection::SendChatMsg, code 0x0015.
ZF_API int zf_send_chat_msg(zf_connection* connection, uint32_t first, uint32_t second,
                            const char* message, uint32_t fourth, uint8_t fifth);
/// Leaves the hall. CNetConnection::LeaveHall, code 0x0016.
ZF_API int zf_leave_hall(zf_connection* connection, uint32_t user_id);
/// Asks for the client version. CNetConnection::GetClientVer, code 0x001C.
ZF_API int zf_get_client_ver(zf_connection* connection);

/// Sits down at a table. CNetConnection::SitSeat, code 0x0008.
ZF_API int zf_sit_seat(zf_connection* connection, uint32_t table, uint8_t second, uint8_t third,
                       uint8_t fourth, const char* text);
/// Leaves a seat. CNetConnection::LeavSeat, code 0x0009.
ZF_API int zf_leav_seat(zf_connection* connection, uint32_t table, uint8_t second, uint8_t third);
/// Sets the player's status. CNetConnection::SetStatus, code 0x0017.
ZF_API int zf_set_status(zf_connection* connection, uint32_t first, uint8_t status);
/// Invites a player. CNetConnection::Invite, code 0x001F.
ZF_API int zf_invite(zf_connection* connection, uint32_t first, uint32_t second);
/// Calls a player. CNetConnection::Call, code 0x0020.
ZF_API int zf_call(zf_connection* connection, uint32_t first, uint32_t second);
/// Watches a table. CNetConnection::View, code 0x0021.
ZF_API int zf_view(zf_connection* connection, uint32_t table, uint8_t second, uint8_t third);
/// Sends a player out. CNetConnection::GoOut, code 0x0024.
ZF_API int zf_go_out(zf_connection* connection, uint32_t first, uint32_t second);
/// Joins the queue. CNetConnection::Inqueue, code 0x002C.
ZF_API int zf_inqueue(zf_connection* connection, uint32_t first, uint8_t second);

/// Moves an amount in or out of the bank; the password travels as its digest,
/// before the amount. CNetConnection::AccessBank, code 0x0018.
ZF_API int zf_access_bank(zf_connection* connection, uint32_t first, int64_t amount,
                          const char* password);
/// The long form of AccessBank: the same frame; unused2, unused3, unused6 and
/// unused7 are not sent. CNetConnection::AccessBank, code 0x0018.
ZF_API int zf_access_bank_full(zf_connection* connection, uint32_t first, uint8_t unused2,
                               const char* unused3, const char* password, int64_t amount,
                               uint32_t unused6, uint16_t unused7);
/// Binds the account to a machine; the hardware identifier travels as its
/// digest. CNetConnection::BindHardwareId, code 0x0019.
ZF_API int zf_bind_hardware_id(zf_connection* connection, uint32_t first, const char* hardware_id);
/// Releases the binding: second and fourth as digests, third as UTF-8 after one
/// count byte. CNetConnection::UnBindHardwareId, code 0x001A.
ZF_API int zf_unbind_hardware_id(zf_connection* connection, uint32_t first, const char* second,
                                 const char* third, const char* fourth);
/// Confirms a bank operation; third and fourth travel as digests.
/// CNetConnection::ConfirmBankOperation, code 0x001E.
ZF_API int zf_confirm_bank_operation(zf_connection* connection, uint32_t first, uint8_t second,
                                     const char* third, const char* fourth, int64_t amount,
                                     uint32_t sixth);
/// Asks for the score and money. CNetConnection::QueryScoreMoney, code 0x0022.
ZF_API int zf_query_score_money(zf_connection* connection, uint32_t first);
/// The long form of QueryScoreMoney: the same frame; unused2 to unused4 are not
/// sent. CNetConnection::QueryScoreMoney, code 0x0022.
ZF_API int zf_query_score_money_full(zf_connection* connection, uint32_t first, uint16_t unused2,
                                     const char* unused3, const char* unused4);
/// Transfers an amount. CNetConnection::BankTransport, code 0x0023.
ZF_API int zf_bank_transport(zf_connection* connection, uint32_t first, int64_t amount);
/// The long form of BankTransport: the same frame; unused2 to unused4 are not
/// sent, the last argument is. CNetConnection::BankTransport, code 0x0023.
ZF_API int zf_bank_transport_full(zf_connection* connection, uint32_t first, uint16_t unused2,
                                  uint16_t unused3, int64_t unused4, int64_t amount);
/// Bars a machine: the one V110 request, numbered by the sequence counter; the
/// int goes before the text. CNetConnection::BanMac, code 0x4003.
ZF_API int zf_ban_mac(zf_connection* connection, uint32_t first, const char* text, int32_t third);
// END generated part

/* ---- Statistics -----------------------------------------------------------------
 * Addition: the counters of CNetConnection::GetStatistics, as numbers by
 * index. Later releases add indices at the end; the function tells how many
 * it wrote. Any thread, also inside a callback; never blocks. */

#define ZF_STAT_BYTES_SENT 0            ///< bytes the socket accepted from the send queue
#define ZF_STAT_FRAMES_SENT 1           ///< frames whose last byte the socket accepted
#define ZF_STAT_BYTES_RECEIVED 2        ///< bytes the daemon thread read from the socket
#define ZF_STAT_FRAMES_RECEIVED 3       ///< frames received whole and dispatched
#define ZF_STAT_FRAMES_REFUSED 4        ///< frames a callback or listener refused
#define ZF_STAT_QUEUED_BYTES 5          ///< bytes in the send queue now
#define ZF_STAT_MOST_QUEUED_BYTES 6     ///< the send queue's high-water mark
#define ZF_STAT_CONNECTS 7              ///< connects that opened a socket
#define ZF_STAT_RESETS 8                ///< connection ends reported as resets
#define ZF_STAT_LAST_RESET_REASON 9     ///< the ZF_RESET_* reason of the last reset
#define ZF_STAT_MS_SINCE_LAST_FRAME 10  ///< ms since the last frame, or ZF_STAT_NONE
#define ZF_STAT_COUNT 11                ///< the indices of this release
/// ZF_STAT_MS_SINCE_LAST_FRAME before the first frame received.
#define ZF_STAT_NONE UINT64_MAX

/// Writes the first count statistics (ZF_STAT_* order) to values and
/// returns how many it wrote: the smaller of count and ZF_STAT_COUNT of the
/// loaded library; 0 for a NULL handle or values.
ZF_API size_t zf_statistics(zf_connection* connection, uint64_t* values, size_t count);

/* ---- Command catalogue --------------------------------------------------------
 * The commands the request functions send, with their codes, method names and
 * payload layouts, so that other languages need no copy. Constant data:
 * thread-safe, no zf_init needed. */

/// Frame kinds of zf_command_info.
#define ZF_FRAME_V100 0  ///< plain frame
#define ZF_FRAME_V110 1  ///< numbered, scrambled frame

/// Field kinds of zf_command_field: little-endian integers without gaps; a
/// text is a u16 byte count then UTF-8; a digest is the 16-byte credential
/// digest of a text; a short text is a u8 byte count then UTF-8.
#define ZF_FIELD_U8 0          ///< one byte
#define ZF_FIELD_U32 1         ///< 4 bytes, unsigned
#define ZF_FIELD_I32 2         ///< 4 bytes, signed
#define ZF_FIELD_I64 3         ///< 8 bytes, signed
#define ZF_FIELD_TEXT 4        ///< u16 byte count, then UTF-8
#define ZF_FIELD_DIGEST 5      ///< 16-byte credential digest of a text
#define ZF_FIELD_SHORT_TEXT 6  ///< u8 byte count, then UTF-8

/// The number of commands in the catalogue (sorted by code).
ZF_API size_t zf_command_count(void);

/// Command number index (0 .. count-1): its code, the C++ method name that
/// sends it (e.g. "GetGameList"; overloads share one entry), its frame kind
/// and its number of payload fields. Any pointer may be NULL. Returns 1, or
/// 0 (nothing written) for an index out of range.
ZF_API int zf_command_info(size_t index, uint16_t* code, const char** method, int* frame_kind,
                           size_t* field_count);

/// Payload field number field (in wire order) of command number index: its
/// name and kind (ZF_FIELD_*). Any pointer may be NULL. Returns 1, or 0 for
/// an index or field out of range.
ZF_API int zf_command_field(size_t index, size_t field, const char** name, int* kind);

/// The command code that the method of this name sends ("Login" -> 2), or -1
/// for a name no request method has (or NULL). Case-sensitive.
ZF_API int32_t zf_command_code(const char* method);

/* ---- Receiving: callbacks ------------------------------------------------------- */

/// One received frame: version is always 0x0100; payload (length bytes,
/// already de-scrambled) is valid only during the call. Returning 0
/// releases one hold of the connection (as one zf_disconnect); return 1 to
/// keep it. Called on the connection's daemon thread, one call at a time.
typedef int (*zf_command_fn)(void* context, zf_connection* connection, uint16_t version,
                             uint16_t command, uint32_t length, const uint8_t* payload);

/// The connection broke while it was held open. Called on the daemon thread.
typedef void (*zf_reset_fn)(void* context, zf_connection* connection);

/// Sets the connection's callbacks (either may be NULL; both NULL removes
/// them). When called from another thread than the daemon, it returns once
/// a callback in progress has returned, so the old context may be freed.
/// Any thread, also from inside a callback. Returns 1, or 0 for NULL.
ZF_API int zf_set_callbacks(zf_connection* connection, zf_command_fn on_command,
                            zf_reset_fn on_reset, void* context);

/* ---- Receiving: the polled inbox ------------------------------------------------- */

/// Results of zf_inbox_poll.
#define ZF_POLL_NONE 0        ///< nothing arrived within the time-out
#define ZF_POLL_FRAME 1       ///< a frame was taken
#define ZF_POLL_RESET 2       ///< the connection broke (as zf_reset_fn)
#define ZF_POLL_TOO_SMALL -1  ///< the next frame is longer than the buffer; it stays
#define ZF_POLL_NO_INBOX -2   ///< NULL handle, or no inbox enabled

/// Starts copying every received frame and every reset into a bounded inbox
/// of this connection, taken out with zf_inbox_poll (0 for a bound: 4,096
/// entries, 4 MiB of payload). Calling it again changes the bounds. When a
/// frame does not fit, the daemon thread waits for room (the server's bytes
/// stay in TCP), so nothing is dropped; a frame larger than max_bytes is
/// taken once the inbox is empty. While the connection is being closed
/// (zf_disconnect, zf_connection_destroy) the daemon does not wait: the
/// frame it holds and any that follow go in beyond the bounds, and resets
/// never wait. Entries stay in the inbox after the connection closes and
/// across reconnects, until polled or the handle is destroyed. The inbox
/// lives as long as the handle. Returns 1, or 0 on failure or for NULL.
ZF_API int zf_inbox_enable(zf_connection* connection, uint32_t max_entries, uint32_t max_bytes);

/// Takes the oldest inbox entry, waiting up to timeout_ms for one (0: do not
/// wait; ZF_INFINITE: no limit). For a frame, copies its payload into buffer
/// (capacity bytes; NULL allowed when capacity is 0) and sets *version,
/// *command and *length; for a reset sets all three to 0. When the payload does
/// not fit, the entry stays and *length tells the size needed. Out pointers
/// may be NULL. Any thread; several pollers each take different entries.
/// Returns a ZF_POLL_* value.
ZF_API int zf_inbox_poll(zf_connection* connection, uint32_t timeout_ms, uint16_t* version,
                         uint16_t* command, void* buffer, uint32_t capacity, uint32_t* length);

/// Addition: zf_inbox_poll that also tells a reset's cause, as it was when the
/// reset happened (a later zf_connect does not change it): for ZF_POLL_RESET
/// *reason is a ZF_RESET_* value and *error the socket error number with
/// ZF_RESET_SOCKET_ERROR (0 otherwise); for every other result both are 0.
/// reason and error may be NULL.
ZF_API int zf_inbox_poll_cause(zf_connection* connection, uint32_t timeout_ms, uint16_t* version,
                               uint16_t* command, void* buffer, uint32_t capacity, uint32_t* length,
                               int* reason, int* error);

/// The number of entries waiting in the inbox (0 for NULL or no inbox).
ZF_API uint32_t zf_inbox_count(zf_connection* connection);

/// The OS object that is ready while the inbox is not empty: a file
/// descriptor that polls readable on POSIX, an event HANDLE that is signalled
/// on Windows. Only wait on it; zf_inbox_poll takes the entries. Made on the
/// first call (an inbox waited on through its group's zf_group_wait_handle
/// needs none), valid until the handle is destroyed. Returns -1 for NULL,
/// when no inbox is enabled, or when the OS object could not be made.
ZF_API intptr_t zf_inbox_wait_handle(zf_connection* connection);

/* ---- Packages -------------------------------------------------------------------- */

/// A package of size bytes for the given version and command: over buffer
/// (borrowed, never freed, must outlive the package) or, when buffer is NULL,
/// over storage it allocates and frees. reverse 1 writes and reads typed
/// values big-endian. Returns NULL for a negative size or when memory runs
/// out. A package is used by one thread at a time.
ZF_API zf_package* zf_package_create(uint16_t version, uint16_t command, int32_t size, void* buffer,
                                     int reverse);
/// Frees the package (and the storage it allocated). NULL is ignored.
ZF_API void zf_package_destroy(zf_package* package);

/// The package's bytes (NULL for a NULL package).
ZF_API void* zf_package_data(zf_package* package);
/// The access position: the bytes written (or read) so far.
ZF_API uint32_t zf_package_size(zf_package* package);
/// The package's capacity in bytes.
ZF_API uint32_t zf_package_capacity(zf_package* package);
/// The package's frame version (0x0100: plain).
ZF_API uint16_t zf_package_version(zf_package* package);
/// The package's command code.
ZF_API uint16_t zf_package_command(zf_package* package);
/// 1 when typed values are big-endian (created with reverse 1).
ZF_API int zf_package_is_reverse(zf_package* package);
/// Moves the access position back to the start.
ZF_API void zf_package_reset_position(zf_package* package);
/// The code page value the package carries (kept for the C++ interface; text
/// is always UTF-8 on the wire).
ZF_API void zf_package_set_code_page(zf_package* package, int32_t code_page);
/// The code page value set with zf_package_set_code_page (936 unless set).
ZF_API int32_t zf_package_code_page(zf_package* package);

/// Typed writes at the access position: 1 when written, 0 when the value does
/// not fit (nothing written) or for NULL.
ZF_API int zf_package_write_i8(zf_package* package, int8_t value);
/// Writes one uint8_t (see the typed writes above).
ZF_API int zf_package_write_u8(zf_package* package, uint8_t value);
/// Writes one int16_t (see the typed writes above).
ZF_API int zf_package_write_i16(zf_package* package, int16_t value);
/// Writes one uint16_t (see the typed writes above).
ZF_API int zf_package_write_u16(zf_package* package, uint16_t value);
/// Writes one int32_t (see the typed writes above).
ZF_API int zf_package_write_i32(zf_package* package, int32_t value);
/// Writes one uint32_t (see the typed writes above).
ZF_API int zf_package_write_u32(zf_package* package, uint32_t value);
/// Writes one float (see the typed writes above).
ZF_API int zf_package_write_f32(zf_package* package, float value);
/// Writes one int64_t (see the typed writes above).
ZF_API int zf_package_write_i64(zf_package* package, int64_t value);
/// Writes one uint64_t (see the typed writes above).
ZF_API int zf_package_write_u64(zf_package* package, uint64_t value);

/// Typed reads at the access position: 1 when read into *value, 0 when fewer
/// bytes are left (nothing read, *value unchanged) or for NULL.
ZF_API int zf_package_read_i8(zf_package* package, int8_t* value);
/// Reads one uint8_t (see the typed reads above).
ZF_API int zf_package_read_u8(zf_package* package, uint8_t* value);
/// Reads one int16_t (see the typed reads above).
ZF_API int zf_package_read_i16(zf_package* package, int16_t* value);
/// Reads one uint16_t (see the typed reads above).
ZF_API int zf_package_read_u16(zf_package* package, uint16_t* value);
/// Reads one int32_t (see the typed reads above).
ZF_API int zf_package_read_i32(zf_package* package, int32_t* value);
/// Reads one uint32_t (see the typed reads above).
ZF_API int zf_package_read_u32(zf_package* package, uint32_t* value);
/// Reads one float (see the typed reads above).
ZF_API int zf_package_read_f32(zf_package* package, float* value);
/// Reads one int64_t (see the typed reads above).
ZF_API int zf_package_read_i64(zf_package* package, int64_t* value);
/// Reads one uint64_t (see the typed reads above).
ZF_API int zf_package_read_u64(zf_package* package, uint64_t* value);

/// Copies n bytes in at the access position, as many as fit: returns the
/// count (0 for NULL).
ZF_API uint32_t zf_package_write_raw(zf_package* package, const void* data, uint32_t n);
/// Copies up to n bytes out at the access position: returns the count.
ZF_API uint32_t zf_package_read_raw(zf_package* package, void* buffer, uint32_t n);
/// Copies the first n bytes of the package (from its start, whatever the
/// position) out: returns the count.
ZF_API uint32_t zf_package_copy_to(zf_package* package, void* buffer, uint32_t n);

/// Writes a text as a u16 byte count and its UTF-8 bytes. Returns the bytes
/// written, 0 (nothing written) for an empty or NULL text, a text over
/// 65,535 UTF-8 bytes, or too little room for the count.
ZF_API uint32_t zf_package_write_string(zf_package* package, const char* text);

/// Reads a counted text into buffer as NUL-terminated UTF-8 and sets *length
/// to its byte count without the NUL (length may be NULL). Returns 1 when
/// read; 0 when fewer than 2 bytes are left; ZF_POLL_TOO_SMALL (-1) when
/// capacity is less than *length + 1: the package is unchanged then.
ZF_API int zf_package_read_string(zf_package* package, char* buffer, size_t capacity,
                                  size_t* length);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEFFRAM_C_H_ */
