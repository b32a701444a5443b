'use strict';

const assert = require('assert/strict');
const { test } = require('node:test');
const { Package } = require('..');

test('typed values round-trip in both byte orders', () => {
  for (const reverse of [false, true]) {
    const p = new Package(0x123, 64, { reverse });
    p.writeU8(0xab);
    p.writeI16(-2);
    p.writeU32(0x01020304);
    p.writeI64(-(2n ** 40n));
    p.writeU64(2n ** 63n);
    p.writeF32(1.5);
    p.writeString('grüße');
    assert.equal(p.toBuffer().subarray(3, 7).toString('hex'), reverse ? '01020304' : '04030201');
    p.resetPosition();
    assert.equal(p.readU8(), 0xab);
    assert.equal(p.readI16(), -2);
    assert.equal(p.readU32(), 0x01020304);
    assert.equal(BigInt(p.readI64()), -(2n ** 40n));
    assert.equal(BigInt(p.readU64()), 2n ** 63n);
    assert.equal(p.readF32(), 1.5);
    assert.equal(p.readString(), 'grüße');
    assert.equal(p.position, 1 + 2 + 4 + 8 + 8 + 4 + 2 + 7);
    p.dispose();
    assert.throws(() => p.readU8(), /disposed/);
  }
});

test('values out of range and reads past the end throw, changing nothing', () => {
  const p = Package.wrap(Buffer.from([1, 2, 3]));
  assert.throws(() => p.readU32(), RangeError);
  assert.equal(p.readU16(), 0x0201);
  assert.throws(() => p.writeU16(7), RangeError);  // one byte left
  assert.throws(() => p.writeU8(256), RangeError);
  assert.throws(() => p.writeI8(-129), RangeError);
  assert.throws(() => p.writeU64(-1), RangeError);
  assert.equal(p.position, 2);
  const long = Buffer.alloc(302, 'x');
  long.writeUInt16LE(300, 0);
  assert.equal(Package.wrap(long).readString(), 'x'.repeat(300));
});
