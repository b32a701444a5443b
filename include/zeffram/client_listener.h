/// \file
/// IClientListener: the callback interface through which the host learns
/// what the server sends.
#ifndef ZEFFRAM_CLIENT_LISTENER_H_
#define ZEFFRAM_CLIENT_LISTENER_H_

#include "zeffram/export.h"

class CNetConnection;

/// The host's receiver of a connection's frames and breaks.
///
/// Derive from it, override what you need (neither callback is pure) and
/// register the object with CNetConnection::AddClientListener. The connection
/// holds it by pointer and never deletes it.
///
/// Callbacks run on the connection's daemon thread, one at a time per
/// connection, never at the same moment as each other; a listener registered
/// on several connections is called from several threads. While a callback
/// runs the connection neither sends nor receives, so callbacks return
/// promptly and never wait for something only that daemon thread could bring
/// about (its next frame, or Disconnect's end from another thread).
class ZEFFRAM_API IClientListener {
  public:
    /// A listener without state.
    IClientListener();
    /// Copies nothing: the interface has no state.
    IClientListener(const IClientListener&);
    /// Copies nothing: the interface has no state.
    IClientListener& operator=(const IClientListener&);
    /// Does nothing; a registered listener is removed before it is destroyed
    /// (or outlives the connection).
    virtual ~IClientListener();

    /// One frame received from the server, on the daemon thread.
    ///
    /// \param connection the connection on which the frame arrived.
    /// \param version always 0x0100, whichever frame kind (V100 or V110)
    ///     arrived.
    /// \param command the command code from the frame's header.
    /// \param length the payload's length in bytes (a V110 frame's trailer
    ///     is not counted).
    /// \param payload the payload (V110 payloads already de-scrambled),
    ///     valid only during the call; read it with a CNetPackage created over
    ///     it, or copy it.
    /// \return true to go on. false releases one Connect of the connection
    ///     (once per frame, however many listeners refused it); when that was
    ///     the last one the daemon thread closes the connection, without
    ///     OnReset. The default returns true.
    virtual bool OnCommand(CNetConnection* connection, unsigned short version,
                           unsigned short command, unsigned int length, unsigned char* payload);

    /// The connection broke while it was held open (connect count above 0): a
    /// socket error, the server closed it, or it sent a frame this library
    /// cannot read (an unknown frame marker, a payload over 65,536 bytes,
    /// for V110 with its 4-byte trailer).
    /// Called once per registered entry, on the daemon thread, right before
    /// the connection is closed; not called when the application closed it.
    /// CNetConnection::GetLastError tells the socket error, if any. The
    /// default does nothing.
    ///
    /// \param connection the connection that broke.
    virtual void OnReset(CNetConnection* connection);
};

#endif  // ZEFFRAM_CLIENT_LISTENER_H_
