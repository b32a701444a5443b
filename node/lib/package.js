'use strict';

const { native } = require('./library');
const checks = require('./checks');

// The typed accessors, one pair per width: zf_package_write_<w> and
// zf_package_read_<w>, with the check of a value to write (koffi would wrap
// one out of range). 64-bit values take a BigInt or a safe integer.
const WIDTHS = {
  i8: (v) => checks.integer(v, 'value', -0x80, 0x7f),
  u8: (v) => checks.integer(v, 'value', 0, 0xff),
  i16: (v) => checks.integer(v, 'value', -0x8000, 0x7fff),
  u16: (v) => checks.integer(v, 'value', 0, 0xffff),
  i32: (v) => checks.integer(v, 'value', -0x80000000, 0x7fffffff),
  u32: (v) => checks.integer(v, 'value', 0, 0xffffffff),
  f32: (v) => { if (typeof v !== 'number') throw new TypeError('value must be a number'); },
  i64: (v) => checks.int64(v, 'value'),
  u64: (v) => checks.uint64(v, 'value'),
};

// A package left undisposed is freed when it is collected.
const finalizer = new FinalizationRegistry((handle) => native.zf_package_destroy(handle));

/**
 * A payload buffer with an access position: typed writes to build a payload
 * for Connection.sendPackage(), typed reads to take a received payload apart
 * (Package.wrap(frame.payload)). Little-endian unless created reversed.
 * Methods throw RangeError when a value does not fit or fewer bytes are left
 * (nothing written or read then).
 */
class Package {
  constructor(command, capacity, { version = 0x0100, reverse = false } = {}) {
    if (typeof command !== 'number') {
      throw new TypeError(ArrayBuffer.isView(command) || command instanceof ArrayBuffer
        ? 'new Package(command, capacity) makes an empty package: Package.wrap(bytes, command) reads a payload'
        : 'command must be a number');
    }
    checks.integer(command, 'command', 0, 0xffff);
    checks.integer(capacity, 'capacity', 0, 0x7fffffff);
    checks.integer(version, 'version', 0, 0xffff);
    this._handle = native.zf_package_create(version, command, capacity, null, reverse ? 1 : 0);
    if (!this._handle) throw new RangeError(`no package of ${capacity} bytes`);
    finalizer.register(this, this._handle, this);
  }

  /** A package holding a copy of payload, positioned at its start. */
  static wrap(payload, command = 0, options = {}) {
    const bytes = Buffer.from(payload);
    const result = new Package(command, bytes.length, options);
    native.zf_package_write_raw(result._live(), bytes, bytes.length);
    native.zf_package_reset_position(result._handle);
    return result;
  }

  _live() {
    if (!this._handle) throw new Error('the package is disposed');
    return this._handle;
  }

  get command() { return native.zf_package_command(this._live()); }
  get version() { return native.zf_package_version(this._live()); }
  get isReverse() { return native.zf_package_is_reverse(this._live()) === 1; }
  /** The bytes written or read so far. */
  get position() { return native.zf_package_size(this._live()); }
  get capacity() { return native.zf_package_capacity(this._live()); }
  resetPosition() { native.zf_package_reset_position(this._live()); }

  /** A copy of the bytes up to the position. */
  toBuffer() {
    const bytes = Buffer.alloc(this.position);
    native.zf_package_copy_to(this._handle, bytes, bytes.length);
    return bytes;
  }

  /** Writes a text as a u16 byte count and its UTF-8 (an empty text writes nothing). */
  writeString(text) {
    if (typeof text !== 'string') throw new TypeError('text must be a string');
    if (text.length && !native.zf_package_write_string(this._live(), text)) throw new RangeError('no room for the text');
  }

  /** Reads a counted UTF-8 text. */
  readString() {
    const length = [0];
    let buffer = Buffer.alloc(256);
    let result = native.zf_package_read_string(this._live(), buffer, buffer.length, length);
    if (result === -1) {
      buffer = Buffer.alloc(length[0] + 1);
      result = native.zf_package_read_string(this._handle, buffer, buffer.length, length);
    }
    if (result !== 1) throw new RangeError('fewer bytes left than a text needs');
    return buffer.toString('utf8', 0, length[0]);
  }

  /** Copies bytes in at the position, as many as fit; returns the count. */
  writeRaw(bytes) {
    const data = Buffer.from(bytes);
    return native.zf_package_write_raw(this._live(), data, data.length);
  }

  /** Copies up to count bytes out at the position. */
  readRaw(count) {
    const bytes = Buffer.alloc(count);
    return bytes.subarray(0, native.zf_package_read_raw(this._live(), bytes, count));
  }

  /** Frees the package now. */
  dispose() {
    if (!this._handle) return;
    finalizer.unregister(this);
    native.zf_package_destroy(this._handle);
    this._handle = null;
  }
}

for (const [width, check] of Object.entries(WIDTHS)) {
  const name = width[0].toUpperCase() + width.slice(1);
  const write = native[`zf_package_write_${width}`];
  const read = native[`zf_package_read_${width}`];
  Package.prototype[`write${name}`] = function (value) {
    check(value);
    if (!write(this._live(), value)) throw new RangeError(`no room for a ${width}`);
  };
  Package.prototype[`read${name}`] = function () {
    const value = [0];
    if (!read(this._live(), value)) throw new RangeError(`fewer bytes left than a ${width} needs`);
    return value[0];
  };
}

module.exports = { Package };
