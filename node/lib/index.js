'use strict';

const { EventEmitter } = require('events');
const { native, constants, libraryPath } = require('./library');
const requests = require('./requests.g');
const options = require('./options.g');
const { Package } = require('./package');
const checks = require('./checks');

// The longest payload the library receives.
const RECEIVE_BYTES = 65536;
// A wait on a worker thread is cut into slices of this length, so that
// close() is noticed while next() waits.
const SLICE_MS = 200;

/** A failure reported by the library: errno is its error number (Winsock
 * numbering everywhere, 0 when there is none) and errorText its reading. */
class ZefframError extends Error {
  constructor(message, errno = 0) {
    const errorText = errno ? native.zf_error_text(errno) : '';
    super(errno ? `${message}: ${errorText}` : message);
    this.name = 'ZefframError';
    this.errno = errno;
    this.errorText = errorText;
  }
}

/** The library's text for an error number: "10061 connection refused". */
function errorText(errno) {
  return native.zf_error_text(errno);
}

/** The loaded library's version, e.g. "0.2.0". */
function version() {
  return native.zf_version(null, null, null);
}

/** Addition: 0 while no write to the traffic log has failed; after one, the
 * C runtime's error number of that failure (ENOSPC for a full disk). */
function trafficLogError() {
  return native.zf_traffic_log_error();
}

// Socket calls fail with 10093 until the library is started: init() or the
// first Connection starts it, for the life of the process.
let started = false;

function start(logPath) {
  const ok = native.zf_init(logPath);
  if (ok || logPath !== null) started = true;  // the sockets start even when only the log failed
  if (!ok) {
    throw new ZefframError(logPath === null ? 'the library did not start'
      : `cannot open the traffic log ${logPath}`);
  }
}

/** Starts the library and, with a path, opens the traffic log there (created
 * or emptied; a later path replaces the log). Optional: the first Connection
 * starts the library. Throws ZefframError when the log cannot be opened. */
function init(logPath = null) {
  if (logPath !== null) checks.text(logPath, 'logPath');
  start(logPath);
}

// statistics(): the fields in the order of the ZF_STAT_* indices.
const STATISTICS = ['bytesSent', 'framesSent', 'bytesReceived', 'framesReceived', 'framesRefused', 'queuedBytes',
                    'mostQueuedBytes', 'connects', 'resets', 'lastResetCause', 'msSinceLastFrame'];
const STAT_NONE = 0xffffffffffffffffn;

// The reset causes of c.h by their values, as the 'cause' of a reset entry.
const CAUSES = { [constants.RESET_PEER_CLOSED]: 'peer-closed', [constants.RESET_SOCKET_ERROR]: 'socket-error',
                 [constants.RESET_MALFORMED_FRAME]: 'malformed-frame' };

function checkServer(host, port) {
  checks.text(host, 'host');
  if (!Number.isInteger(port) || port <= 0 || port > 0xffff) throw new RangeError(`port ${port} is not 1 .. 65535`);
}

function resetOf(cause, errno) {
  // A reset whose cause the library no longer knows is still a reset.
  const known = CAUSES[cause] ? cause : constants.RESET_SOCKET_ERROR;
  return { reset: true, cause: CAUSES[known], errno, reason: native.zf_reset_text(known, errno) };
}

/** A frame from the server: its command and payload (de-scrambled). */
class ReceivedFrame {
  constructor(command, payload) {
    this.command = command;
    this.payload = payload;
  }

  /** The payload in a Package, to read its fields in order. */
  package() { return Package.wrap(this.payload, this.command); }
}

function call(fn, ...args) {
  return new Promise((resolve, reject) => {
    fn.async(...args, (error, result) => (error ? reject(error) : resolve(result)));
  });
}

// A connection left open is freed when it is collected (no call can be in
// flight then: each holds the connection).
const finalizer = new FinalizationRegistry((handle) => native.zf_connection_destroy(handle));

/**
 * One connection to one lobby server, with an inbox of received frames.
 * Requests only queue a frame and throw ZefframError (nothing queued) when
 * the send queue lacks room or a text is over its limit. Received frames
 * come from `await next(timeoutMs)` or, while a 'frame' or 'reset' listener
 * is attached, as events; blocking calls run on koffi's worker threads, never
 * on the event loop. close() (async) frees the connection.
 *
 * A 'frame' or 'reset' listener that throws does not stop the delivery: what
 * it threw is emitted as 'error' or, without an 'error' listener, thrown as an
 * uncaught exception (Node's convention: the process ends unless a
 * process.on('uncaughtException') handler takes it), and the next frame is
 * delivered all the same.
 *
 * The options (pacing, addressRacing, connectTimeoutMs, heartbeatIntervalMs,
 * socks) are properties, also given to the constructor; pacing is
 * 'throughput' unless given.
 */
class Connection extends EventEmitter {
  constructor(host, port, { inboxFrames = 0, inboxBytes = 0, ...given } = {}) {
    super();
    checkServer(host, port);
    checks.integer(inboxFrames, 'inboxFrames', 0, 0xffffffff);
    checks.integer(inboxBytes, 'inboxBytes', 0, 0xffffffff);
    if (!started) start(null);
    this._native = native;
    this._host = host;
    this._port = port;
    this._handle = native.zf_connection_create();
    if (!this._handle) throw new Error('zf_connection_create failed');
    finalizer.register(this, this._handle, this);
    if (!native.zf_inbox_enable(this._handle, inboxFrames, inboxBytes)) throw new Error('zf_inbox_enable failed');
    // The server is set by the next connect(), after any socks: with a proxy
    // it becomes the proxy's target.
    this._serverPending = true;
    this._serverSet = Promise.resolve(1);
    this._closed = false;
    options.apply(this, given);
    this._inFlight = new Set();  // the async calls not yet settled
    this._polls = Promise.resolve();  // the last next(): polls share one buffer
    this._closing = null;
    this._buffer = Buffer.alloc(RECEIVE_BYTES);
    this._pumping = false;
    this.on('newListener', (event) => {
      if (event === 'frame' || event === 'reset') setImmediate(() => this._pump());
    });
  }

  _live() {
    if (this._closed) throw new ZefframError('the connection is closed');
    return this._handle;
  }

  _refused(method) {
    return new ZefframError(`${method} not queued (the send queue is full or a text is over its limit)`);
  }

  // Keeps track of an async call: close() destroys the connection only once
  // every call on a worker thread has returned.
  _track(promise) {
    this._inFlight.add(promise);
    const settled = () => this._inFlight.delete(promise);
    promise.then(settled, settled);
    return promise;
  }

  /** The socks option, as earlier releases set it: a SOCKS proxy (version 4
   * or 5, 0: off); call while closed. */
  useSocks(version, host, port, user = null, password = null) {
    this.socks = { version, host, port, user, password };
  }

  /** Addition: the server the next connect() reaches: an IPv4 or IPv6
   * literal or a host name (told apart by the library); with a proxy, its
   * target. Call while closed. */
  setServerHost(host, port) {
    checkServer(host, port);
    this._live();
    this._host = host;
    this._port = port;
    this._serverPending = true;
  }

  /** Opens the connection on a worker thread; rejects with a ZefframError
   * (10061 refused, 10060 timed out, 11001 host not found). */
  connect() {
    const handle = this._live();
    const host = this._host, port = this._port;
    if (this._serverPending) {
      // A name is resolved here: on a worker thread too, after the server
      // set before (one at a time), and every connect() until the next
      // change waits for it.
      this._serverSet = this._serverSet.catch(() => {})
        .then(() => call(native.zf_set_server_host, handle, host, port));
      this._serverPending = false;
    }
    const serverSet = this._serverSet;
    return this._track((async () => {
      await serverSet;
      // A failed proxy handshake leaves lastError as it was.
      if (!(await call(native.zf_connect, handle)))
        throw new ZefframError(`cannot connect to ${host}:${port}`,
          native.zf_proxy_error(handle) || native.zf_last_error(handle));
    })());
  }

  /** Releases one hold; the last one closes the connection. */
  disconnect() { native.zf_disconnect(this._live()); }

  /**
   * Addition: disconnect() that delivers what is queued, on a worker thread.
   * The call that would close waits, at most timeoutMs in all, until the
   * send queue has gone out, then closes in order once the server has closed
   * its side, or at the time limit. Resolves to the bytes still queued (0
   * when all went), which wait for the next connect().
   */
  disconnectAfterSending(timeoutMs) {
    checks.integer(timeoutMs, 'timeoutMs', 0, 0x7fffffff);
    return this._track(call(native.zf_disconnect_after_sending, this._live(), timeoutMs));
  }

  /**
   * Addition: the connection's counters since it was created or last reset
   * (connect() does not reset them), as numbers: bytesSent, framesSent,
   * bytesReceived, framesReceived (those the library's thread moved),
   * framesRefused, queuedBytes (now), mostQueuedBytes (the high-water
   * mark), connects, resets, lastResetCause (as a reset's cause, null for
   * none), msSinceLastFrame (null before the first frame). Never blocks.
   */
  statistics() {
    const values = new BigUint64Array(STATISTICS.length);
    const got = native.zf_statistics(this._live(), values, values.length);
    if (got !== values.length) throw new Error(`the library gave ${got} statistics of ${values.length}`);
    const result = {};
    STATISTICS.forEach((name, i) => { result[name] = Number(values[i]); });
    result.lastResetCause = CAUSES[result.lastResetCause] ?? null;
    if (values[STATISTICS.length - 1] === STAT_NONE) result.msSinceLastFrame = null;
    return result;
  }

  /** Writes the whole send queue to the socket now. */
  flush() { native.zf_flush(this._live()); }
  /** Drops the queued frames not yet on the wire; returns the bytes dropped. */
  clearSendQueue() { return native.zf_clear_send_queue(this._live()); }
  /** The Winsock error number of the last failed socket operation. */
  get lastError() { return native.zf_last_error(this._live()); }
  /**
   * Addition: why the SOCKS handshake of the latest opening connect() failed:
   * ERROR_PROXY_HANDSHAKE, or 10060 when the time-out cut it short; 0 when
   * that connect() did not fail in the handshake. A failed handshake leaves
   * lastError as it was.
   */
  get proxyError() { return native.zf_proxy_error(this._live()); }
  /** The number of entries waiting in the inbox. */
  get pending() { return native.zf_inbox_count(this._live()); }
  /** Queues the package's bytes up to its position as one frame with its command. */
  sendPackage(package_) {
    if (!native.zf_send_package(this._live(), package_._live())) throw this._refused('sendPackage');
  }

  /** Restarts the sequence numbers of numbered frames. */
  resetCounter() { native.zf_reset_counter(this._live()); }

  _frame(fn, name, command, payload) {
    checks.integer(command, 'command', 0, 0xffff);
    const bytes = Buffer.from(payload);
    if (!fn(this._live(), command, bytes.length, bytes)) throw this._refused(name);
  }

  /** Queues one plain frame. */
  sendCommand(command, payload = Buffer.alloc(0)) { this._frame(native.zf_send_command, 'sendCommand', command, payload); }
  /** Queues one plain frame (the same as sendCommand). */
  sendCommandV100(command, payload = Buffer.alloc(0)) {
    this._frame(native.zf_send_command_v100, 'sendCommandV100', command, payload);
  }
  /** Queues one numbered, scrambled frame (payload at most 65,524 bytes). */
  sendCommandV110(command, payload = Buffer.alloc(0)) {
    this._frame(native.zf_send_command_v110, 'sendCommandV110', command, payload);
  }

  /** The heartbeatIntervalMs option, as earlier releases set it. */
  startHeartbeat(intervalMs) { this.heartbeatIntervalMs = intervalMs; }
  /** heartbeatIntervalMs set to null: stops the heartbeat thread. */
  endHeartbeat() { this.heartbeatIntervalMs = null; }

  /**
   * The oldest inbox entry, waiting up to timeoutMs (Infinity: no limit) on
   * a worker thread: { command, payload } for a frame, { reset: true, cause,
   * errno, reason } when the connection broke ('peer-closed', 'socket-error'
   * with the error number, 'malformed-frame'; reason in zeffram-cli's words),
   * null when nothing came in time.
   */
  next(timeoutMs = Infinity) {
    if (typeof timeoutMs !== 'number' || !(timeoutMs >= 0)) throw new RangeError(`timeoutMs ${timeoutMs} is not >= 0`);
    const deadline = Date.now() + timeoutMs;
    const poll = this._polls.then(async () => {
      for (;;) {
        if (this._closed) return null;
        const left = Math.max(0, deadline - Date.now());
        const entry = await this._pollOnce(Math.min(left, SLICE_MS));
        if (entry || left <= SLICE_MS) return entry;
      }
    });
    this._polls = poll.catch(() => {});
    return this._track(poll);
  }

  // An entry already waiting is taken on the loop thread (a poll that does not
  // wait); only a wait goes to a worker thread.
  async _pollOnce(timeoutMs) {
    const version = [0], command = [0], length = [0], cause = [0], errno = [0];
    const args = [this._handle, 0, version, command, this._buffer, this._buffer.length, length, cause, errno];
    let result = native.zf_inbox_poll_cause(...args);
    if (result === constants.POLL_NONE && timeoutMs > 0) {
      args[1] = Math.ceil(timeoutMs);
      result = await call(native.zf_inbox_poll_cause, ...args);
    }
    if (result === constants.POLL_FRAME)
      return new ReceivedFrame(command[0], Buffer.from(this._buffer.subarray(0, length[0])));
    if (result === constants.POLL_RESET) return resetOf(cause[0], errno[0]);
    if (result === constants.POLL_NONE) return null;
    throw new ZefframError(`zf_inbox_poll failed (${result})`);
  }

  // Emits 'frame' and 'reset' while anyone listens for them.
  async _pump() {
    if (this._pumping) return;
    this._pumping = true;
    try {
      while (!this._closed && (this.listenerCount('frame') || this.listenerCount('reset'))) {
        const entry = await this.next(SLICE_MS);
        if (entry) this._deliver(entry);
      }
    } catch (error) {
      this.emit('error', error);
    } finally {
      this._pumping = false;
    }
  }

  // A listener's exception goes to 'error' (or is thrown as uncaught when
  // there is none); the delivery goes on with the next entry.
  _deliver(entry) {
    try {
      this.emit(entry.reset ? 'reset' : 'frame', entry);
    } catch (error) {
      if (this.listenerCount('error') === 0) {
        process.nextTick(() => { throw error; });
        return;
      }
      try {
        this.emit('error', error);
      } catch (thrown) {
        process.nextTick(() => { throw thrown; });
      }
    }
  }

  /** Closes the connection and frees it once the calls in flight are done. */
  close() {
    if (this._closing) return this._closing;
    this._closed = true;
    this._closing = Promise.allSettled([...this._inFlight]).then(() => {
      finalizer.unregister(this);
      native.zf_connection_destroy(this._handle);
      this._handle = null;
    });
    return this._closing;
  }
}

requests.install(Connection);
options.install(Connection, ZefframError);

/** The library's own error number of a failed proxy handshake (Connection.proxyError). */
const ERROR_PROXY_HANDSHAKE = constants.ERROR_PROXY_HANDSHAKE;

module.exports = { Connection, Package, ZefframError, errorText, version, init, trafficLogError, libraryPath,
                   ERROR_PROXY_HANDSHAKE };
