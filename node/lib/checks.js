'use strict';

// Argument checks of the request methods: koffi would wrap an out-of-range
// number silently, and the library would queue the wrong bytes.

function integer(value, name, low, high) {
  if (!Number.isInteger(value) || value < low || value > high)
    throw new RangeError(`${name} ${value} is not an integer in ${low} .. ${high}`);
}

const I64_LOW = -(1n << 63n);
const I64_HIGH = (1n << 63n) - 1n;

function int64(value, name) {
  const ok = typeof value === 'bigint' ? value >= I64_LOW && value <= I64_HIGH
                                       : Number.isSafeInteger(value);
  if (!ok) throw new RangeError(`${name} ${value} is not a 64-bit integer (a BigInt beyond 2**53)`);
}

const U64_HIGH = (1n << 64n) - 1n;

function uint64(value, name) {
  const ok = typeof value === 'bigint' ? value >= 0n && value <= U64_HIGH
                                       : Number.isSafeInteger(value) && value >= 0;
  if (!ok) throw new RangeError(`${name} ${value} is not an unsigned 64-bit integer`);
}

function text(value, name) {
  if (typeof value !== 'string') throw new TypeError(`${name} must be a string`);
  // The library takes NUL-terminated texts: it would end this one early.
  if (value.includes('\0')) throw new TypeError(`${name} contains a NUL character`);
}

module.exports = { integer, int64, uint64, text };
