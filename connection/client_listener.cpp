/*
 * Default callbacks for a listener: every frame is accepted and a reset is ignored.
 */
#include "zeffram/client_listener.h"

IClientListener::IClientListener() = default;
IClientListener::IClientListener(const IClientListener&) = default;
IClientListener& IClientListener::operator=(const IClientListener&) = default;
IClientListener::~IClientListener() = default;

bool IClientListener::OnCommand(CNetConnection*, unsigned short, unsigned short, unsigned int,
                                unsigned char*) {
    // False would refuse the frame, which takes back one Connect and closes the connection at the
    // last.
    return true;
}

void IClientListener::OnReset(CNetConnection*) {}
