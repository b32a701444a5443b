// IClientListener: the callback interface through which the host learns what
// the server sends. Callbacks run on the connection's daemon thread, one at a
// time per connection; a listener registered on several connections is called
// from several threads.
#ifndef ZEFFRAM_CLIENT_LISTENER_H_
#define ZEFFRAM_CLIENT_LISTENER_H_

#include "zeffram/export.h"

class CNetConnection;

class ZEFFRAM_API IClientListener {
public:
    IClientListener();
    IClientListener(const IClientListener&);
    IClientListener& operator=(const IClientListener&);
    virtual ~IClientListener();

    // One received frame: version is always 0x0100; payload (length bytes,
    // V110 already de-scrambled, trailer removed) is valid only during the
    // call. Returning false releases one Connect of the connection.
    virtual bool OnCommand(CNetConnection* connection, unsigned short version,
                           unsigned short command, unsigned int length, unsigned char* payload);
    // The connection broke while it was held open (connect count above 0).
    virtual void OnReset(CNetConnection* connection);
};

#endif  // ZEFFRAM_CLIENT_LISTENER_H_
