/// \file
/// The whole public interface: this header includes the others (the classes,
/// the library's free functions of zeffram/library.h, the version macros).
#ifndef ZEFFRAM_ZEFFRAM_H_
#define ZEFFRAM_ZEFFRAM_H_

#include "zeffram/client_listener.h"
#include "zeffram/connection_group.h"
#include "zeffram/export.h"
#include "zeffram/library.h"
#include "zeffram/net_connection.h"
#include "zeffram/net_package.h"
#include "zeffram/ring_buffer.h"
#include "zeffram/socks_proxy.h"
#include "zeffram/text.h"
#include "zeffram/version.h"

#endif  // ZEFFRAM_ZEFFRAM_H_
