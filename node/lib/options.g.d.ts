// Generated from connection/options.json by scripts/codegen/target_options_node.py; do not edit.
/** The socks option's value. */
export interface Socks {
  /** 0 (no proxy), 4 or 5. */
  version: number;
  /** The proxy's host name or IPv4 address. */
  host: string;
  /** The proxy's port. */
  port: number;
  /** The SOCKS5 user name; empty for none. */
  user?: string | null;
  /** The SOCKS5 password. */
  password?: string | null;
}

/** The options of a Connection, given to its constructor. */
export interface OptionValues {
  /** Addition: how the daemon thread paces its passes. 'default' (one chunk sent and one frame received a pass, with a 1 ms sleep between passes), 'throughput' (sends what the socket takes, completes every frame a large read holds and waits instead of sleeping; order, callbacks, debug lines and traffic log as with the default); 'throughput' unless set. The bindings (Python, C#, Node.js) default to the throughput pacing, an addition; the C++ class, the C interface and zeffram-cli keep the default pacing. A binding asks for the default pacing with pacing="default" (Python), Pacing = Pacing.Default (C#) or { pacing: 'default' } (Node.js). Takes effect from the next connect that opens the connection; an open one keeps its pacing; any thread. */
  pacing?: 'default' | 'throughput';
  /** Addition: for a host name with both IPv6 and IPv4 addresses, true races the two families in the manner of RFC 8305 (IPv6 first, the next attempt 250 ms later); false uses the name's first IPv4 address. false unless set. Takes effect at the next setting of the server or the proxy, where names are resolved (the bindings set the server at connect); while the connection is closed, from one thread. */
  addressRacing?: boolean;
  /** Addition: the time-out of connect, covering the TCP connect and the SOCKS handshake together. Milliseconds, 1 .. 0x7FFFFFFF; 0 restores the default (21 seconds). Takes effect at the next connect; any thread. */
  connectTimeoutMs?: number;
  /** A heartbeat thread queues a heartbeat (command 4 with the tick count) at once and then every interval, until the heartbeat is switched off, a new interval replaces it, the connection is destroyed or a full send queue ends it. It runs whether the connection is open or not (while closed, the heartbeats wait in the send queue); a disconnect does not stop it. Milliseconds, 0 .. 0xFFFFFFFF, or null: off (the default); setting it starts the heartbeat at once. Takes effect at once: a new interval ends the running heartbeat thread and starts another; any thread, also several at once. */
  heartbeatIntervalMs?: number | null;
  /** A SOCKS proxy to go through: version 4 or 5 (0 turns the proxy off), its host and port, and for SOCKS5 a user name and password (none when the user name is empty). The server set after it becomes the proxy's target. { version, host, port, user, password } or null: none (the default). Throws ZefframError when the library refuses it (a text over 254 bytes). Takes effect at the next connect; set before the server; while the connection is closed, from one thread. */
  socks?: Socks | null;
}

/** The options as properties of a Connection. */
export interface Options {
  pacing: 'default' | 'throughput';
  addressRacing: boolean;
  connectTimeoutMs: number;
  heartbeatIntervalMs: number | null;
  socks: Socks | null;
  /** Addition: sets the statistics counters to 0 and the send queue's high-water mark to the bytes queued now; the time of the last frame received stays. Nothing else resets them, not even connect. Takes effect at once; any thread, also inside a callback. */
  resetStatistics(): void;
}
