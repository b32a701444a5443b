import { EventEmitter } from 'events';
import { Requests } from './requests.g';
import { OptionValues, Options, Socks } from './options.g';

export { OptionValues, Socks };

/** A frame from the server (payload de-scrambled). */
export interface Frame {
  command: number;
  payload: Buffer;
  reset?: undefined;
  /** The payload in a Package, to read its fields in order. */
  package(): Package;
}
/** The connection broke while it was held open, as it was then: cause says
 * why, errno is the socket error with 'socket-error' (0 otherwise), reason
 * says it in zeffram-cli's words ("the server closed the connection"). */
export interface Reset {
  reset: true;
  cause: 'peer-closed' | 'socket-error' | 'malformed-frame';
  errno: number;
  reason: string;
}

/** A failure reported by the library. */
export class ZefframError extends Error {
  /** The error number (Winsock numbering), 0 when there is none. */
  errno: number;
  /** The library's text for errno, e.g. "10061 connection refused". */
  errorText: string;
}

/** A payload buffer with an access position, for typed writes and reads.
 * 64-bit reads give a BigInt. */
export class Package {
  constructor(command: number, capacity: number, options?: { version?: number; reverse?: boolean });
  static wrap(payload: Uint8Array, command?: number, options?: { reverse?: boolean }): Package;
  readonly command: number;
  readonly version: number;
  readonly isReverse: boolean;
  readonly position: number;
  readonly capacity: number;
  resetPosition(): void;
  toBuffer(): Buffer;
  writeI8(value: number): void;
  writeU8(value: number): void;
  writeI16(value: number): void;
  writeU16(value: number): void;
  writeI32(value: number): void;
  writeU32(value: number): void;
  writeF32(value: number): void;
  writeI64(value: number | bigint): void;
  writeU64(value: number | bigint): void;
  readI8(): number;
  readU8(): number;
  readI16(): number;
  readU16(): number;
  readI32(): number;
  readU32(): number;
  readF32(): number;
  readI64(): number | bigint;
  readU64(): number | bigint;
  writeString(text: string): void;
  readString(): string;
  writeRaw(bytes: Uint8Array): number;
  readRaw(count: number): Buffer;
  dispose(): void;
}

/** The constructor's options: the inbox's bounds (0: 4,096 frames, 4 MiB) and
 * the connection's options (docs/options.md). */
export interface ConnectionOptions extends OptionValues {
  inboxFrames?: number;
  inboxBytes?: number;
}

/** Addition: a connection's counters since it was created or last reset. */
export interface Statistics {
  bytesSent: number;
  framesSent: number;
  bytesReceived: number;
  framesReceived: number;
  framesRefused: number;
  /** Bytes in the send queue now. */
  queuedBytes: number;
  /** The send queue's high-water mark. */
  mostQueuedBytes: number;
  connects: number;
  resets: number;
  /** The cause of the last reset, null when there was none. */
  lastResetCause: Reset['cause'] | null;
  /** Milliseconds since the last frame received, null before the first. */
  msSinceLastFrame: number | null;
}

export interface Connection extends Requests, Options {}
/** One connection to one lobby server, with an inbox of received frames. */
export class Connection extends EventEmitter {
  constructor(host: string, port: number, options?: ConnectionOptions);
  useSocks(version: number, host: string, port: number, user?: string | null, password?: string | null): void;
  /** Addition: the server the next connect() reaches (a literal or a host name). */
  setServerHost(host: string, port: number): void;
  /** Opens the connection on a worker thread. */
  connect(): Promise<void>;
  disconnect(): void;
  /** Addition: disconnect() that delivers what is queued first, waiting at most
   * timeoutMs on a worker thread; resolves to the bytes still queued. */
  disconnectAfterSending(timeoutMs: number): Promise<number>;
  /** Addition: the connection's counters. */
  statistics(): Statistics;
  flush(): void;
  clearSendQueue(): number;
  readonly lastError: number;
  /** Addition: why the latest opening connect() failed in the SOCKS handshake (0: it did not). */
  readonly proxyError: number;
  readonly pending: number;
  resetCounter(): void;
  sendCommand(command: number, payload?: Uint8Array): void;
  sendCommandV100(command: number, payload?: Uint8Array): void;
  sendCommandV110(command: number, payload?: Uint8Array): void;
  sendPackage(package_: Package): void;
  startHeartbeat(intervalMs: number): void;
  endHeartbeat(): void;
  /** The oldest inbox entry, waiting up to timeoutMs off the event loop; null when none came. */
  next(timeoutMs?: number): Promise<Frame | Reset | null>;
  /** Closes and frees the connection once the calls in flight are done. */
  close(): Promise<void>;
  on(event: 'frame', listener: (frame: Frame) => void): this;
  on(event: 'reset', listener: (reset: Reset) => void): this;
  on(event: 'error', listener: (error: Error) => void): this;
  once(event: 'frame', listener: (frame: Frame) => void): this;
  once(event: 'reset', listener: (reset: Reset) => void): this;
}

/** The library's text for an error number. */
export function errorText(errno: number): string;
/** The loaded library's version. */
export function version(): string;
/** Starts the library and, with a path, opens the traffic log there. */
export function init(logPath?: string | null): void;
/** Addition: 0, or the error number of the write that stopped the traffic log. */
export function trafficLogError(): number;
/** Where the library was loaded from. */
export const libraryPath: string;
/** Addition: the library's own error number of a failed proxy handshake (20001, Connection.proxyError). */
export const ERROR_PROXY_HANDSHAKE: number;
