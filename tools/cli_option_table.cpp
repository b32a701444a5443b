// Generated from connection/options.json by scripts/codegen/target_options_cli.py; do not edit.
//
// The connection's options that zeffram-cli takes, in the order of the
// description.
#include "tools/cli_options.h"

namespace zf {
namespace tools {
namespace {

const std::vector<CliOption> kOptions = {
    {"pacing",
     "--pacing",
     "DEFAULT|THROUGHPUT",
     "how the daemon thread paces its passes, default or throughput (default: default)",
     OptionKind::kEnum,
     {"default", "throughput"},
     0u,
     0u,
     false,
     [](CNetConnection& c, std::uint64_t v, bool) {
         return c.SetPacing(static_cast<CNetConnection::Pacing>(v));
     }},
    {"address_racing",
     "--address-racing",
     "on|off",
     "race IPv6 and IPv4 for a host name with both (RFC 8305)",
     OptionKind::kBool,
     {},
     0u,
     0u,
     false,
     [](CNetConnection& c, std::uint64_t v, bool) {
         c.SetAddressRacing(v != 0);
         return true;
     }},
    {"connect_timeout",
     "--connect-timeout",
     "MS",
     "the time-out of the connect with any SOCKS handshake, in ms (1..2147483647; default 21 "
     "seconds)",
     OptionKind::kMilliseconds,
     {},
     1u,
     2147483647u,
     false,
     [](CNetConnection& c, std::uint64_t v, bool) {
         return c.SetConnectTimeout(static_cast<unsigned int>(v));
     }},
    {"heartbeat_interval",
     "--heartbeat-interval,--heartbeat",
     "MS|off",
     "the interval of the heartbeat thread, or off, in ms (1..4294967295; default: off)",
     OptionKind::kInterval,
     {},
     1u,
     4294967295u,
     true,
     [](CNetConnection& c, std::uint64_t v, bool off) {
         if (off) {
             c.EndHeartBeat();
             return true;
         }
         return c.StartHeartBeat(static_cast<unsigned int>(v));
     }},
};

}  // namespace

const std::vector<CliOption>& CliOptions() {
    return kOptions;
}

}  // namespace tools
}  // namespace zf
