// Generated from connection/options.json by scripts/codegen/target_options_node.py; do not edit.
'use strict';

const checks = require('./checks');

const PACING = { default: 0, throughput: 1 };

/** Each option's value on a new Connection. */
const DEFAULTS = {
  pacing: 'throughput',
  addressRacing: false,
  connectTimeoutMs: 21000,
  heartbeatIntervalMs: null,
  socks: null,
};

/** The options a new Connection sets in the library: those whose default here is not the library's own. */
const SET_AT_START = ['pacing'];

/**
 * Sets a new connection's options: the defaults that are not the library's,
 * then those given to the constructor. Throws TypeError for a name that is
 * no option.
 */
exports.apply = function apply(connection, given) {
  connection._options = { ...DEFAULTS };
  for (const name of Object.keys(given)) {
    if (!Object.hasOwn(DEFAULTS, name)) throw new TypeError(`${name} is no option of a Connection`);
  }
  for (const name of SET_AT_START) if (!Object.hasOwn(given, name)) connection[name] = DEFAULTS[name];
  for (const [name, value] of Object.entries(given)) connection[name] = value;
};

/** Adds one property per option (and a method per action) to Connection.prototype. */
exports.install = function install(Connection, ZefframError) {
  /**
   * Addition: how the daemon thread paces its passes. 'default' (one chunk sent and one frame
   * received a pass, with a 1 ms sleep between passes), 'throughput' (sends what the socket takes,
   * completes every frame a large read holds and waits instead of sleeping; order, callbacks, debug
   * lines and traffic log as with the default); 'throughput' unless set. The bindings (Python, C#,
   * Node.js) default to the throughput pacing, an addition; the C++ class, the C interface and
   * zeffram-cli keep the default pacing. A binding asks for the default pacing with pacing="default"
   * (Python), Pacing = Pacing.Default (C#) or { pacing: 'default' } (Node.js). Takes effect from the
   * next connect that opens the connection; an open one keeps its pacing; any thread.
   */
  Object.defineProperty(Connection.prototype, 'pacing', {
    get() { return this._options.pacing; },
    set(value) {
      if (!Object.hasOwn(PACING, value))
        throw new RangeError(`pacing ${value} is not 'default' or 'throughput'`);
      this._native.zf_set_pacing(this._live(), PACING[value]);
      this._options.pacing = value;
    },
  });

  /**
   * Addition: for a host name with both IPv6 and IPv4 addresses, true races the two families in the
   * manner of RFC 8305 (IPv6 first, the next attempt 250 ms later); false uses the name's first IPv4
   * address. false unless set. Takes effect at the next setting of the server or the proxy, where
   * names are resolved (the bindings set the server at connect); while the connection is closed,
   * from one thread.
   */
  Object.defineProperty(Connection.prototype, 'addressRacing', {
    get() { return this._options.addressRacing; },
    set(value) {
      if (typeof value !== 'boolean') throw new TypeError('addressRacing must be a boolean');
      this._native.zf_set_address_racing(this._live(), value ? 1 : 0);
      this._serverPending = true;  // applied where the server is set
      this._options.addressRacing = value;
    },
  });

  /**
   * Addition: the time-out of connect, covering the TCP connect and the SOCKS handshake together.
   * Milliseconds, 1 .. 0x7FFFFFFF; 0 restores the default (21 seconds). Takes effect at the next
   * connect; any thread.
   */
  Object.defineProperty(Connection.prototype, 'connectTimeoutMs', {
    get() { return this._options.connectTimeoutMs; },
    set(value) {
      if (value !== 0) checks.integer(value, 'connectTimeoutMs', 1, 0x7FFFFFFF);
      if (!this._native.zf_set_connect_timeout(this._live(), value)) throw new RangeError(`connectTimeoutMs ${value} was refused`);
      if (value === 0) value = 21000;
      this._options.connectTimeoutMs = value;
    },
  });

  /**
   * A heartbeat thread queues a heartbeat (command 4 with the tick count) at once and then every
   * interval, until the heartbeat is switched off, a new interval replaces it, the connection is
   * destroyed or a full send queue ends it. It runs whether the connection is open or not (while
   * closed, the heartbeats wait in the send queue); a disconnect does not stop it. Milliseconds, 0
   * .. 0xFFFFFFFF, or null: off (the default); setting it starts the heartbeat at once. Takes effect
   * at once: a new interval ends the running heartbeat thread and starts another; any thread, also
   * several at once.
   */
  Object.defineProperty(Connection.prototype, 'heartbeatIntervalMs', {
    get() { return this._options.heartbeatIntervalMs; },
    set(value) {
      if (value === null) {
        this._native.zf_end_heartbeat(this._live());
      } else {
        checks.integer(value, 'heartbeatIntervalMs', 0, 0xFFFFFFFF);
        if (!this._native.zf_start_heartbeat(this._live(), value)) throw new ZefframError('the heartbeat did not start');
      }
      this._options.heartbeatIntervalMs = value;
    },
  });

  /**
   * A SOCKS proxy to go through: version 4 or 5 (0 turns the proxy off), its host and port, and for
   * SOCKS5 a user name and password (none when the user name is empty). The server set after it
   * becomes the proxy's target. { version, host, port, user, password } or null: none (the default).
   * Throws ZefframError when the library refuses it (a text over 254 bytes). Takes effect at the
   * next connect; set before the server; while the connection is closed, from one thread.
   */
  Object.defineProperty(Connection.prototype, 'socks', {
    get() { return this._options.socks; },
    set(value) {
      const proxy = value === null ? { version: 0, host: '', port: 0 } : value;
      if (typeof proxy !== 'object') throw new TypeError('socks must be an object or null');
      const { version, host, port, user = null, password = null } = proxy;
      checks.integer(version, 'socks.version', 0, 5);
      if (version !== 0 && version !== 4 && version !== 5) throw new RangeError(`socks.version ${version} is not 4 or 5 (or 0)`);
      checks.integer(port, 'socks.port', 0, 0xffff);
      checks.text(host, 'socks.host');
      if (user !== null) checks.text(user, 'socks.user');
      if (password !== null) checks.text(password, 'socks.password');
      if (!this._native.zf_use_socks(this._live(), version, host, port, user, password))
        throw new ZefframError('the proxy settings were refused');
      this._serverPending = true;  // applied where the server is set
      value = version === 0 ? null : { version, host, port, user, password };
      this._options.socks = value;
    },
  });

  /**
   * Addition: sets the statistics counters to 0 and the send queue's high-water mark to the bytes
   * queued now; the time of the last frame received stays. Nothing else resets them, not even
   * connect. Takes effect at once; any thread, also inside a callback.
   */
  Connection.prototype.resetStatistics = function resetStatistics() {
    this._native.zf_reset_statistics(this._live());
  };
};
