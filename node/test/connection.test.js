'use strict';

const assert = require('assert/strict');
const { spawn } = require('child_process');
const { once } = require('events');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { test } = require('node:test');
const zeffram = require('..');
const table = require('./request-table.g');
const { CaptureServer, MockServer, DEADLINE_MS } = require('./servers');

// The mock server's default answer: status 0 and "<Method> ok".
function assertReply(entry, command, method) {
  assert.ok(entry && !entry.reset, `a frame, not ${JSON.stringify(entry)}`);
  assert.equal(entry.command, command);
  const text = Buffer.from(`${method} ok`);
  const expected = Buffer.alloc(6);
  expected.writeUInt16LE(text.length, 4);
  assert.deepEqual(entry.payload, Buffer.concat([expected, text]));
}

test('every request queues its bytes', async () => {
  const server = await CaptureServer.start();
  const lobby = new zeffram.Connection('127.0.0.1', server.port);
  try {
    await lobby.connect();
    for (const request of table) {
      lobby[request.method](...request.args);
      lobby.flush();
      const frame = await server.readFrame();
      assert.equal(frame.command, request.command, request.method);
      assert.equal(frame.numbered, request.numbered, request.method);
      assert.equal(frame.payload.toString('hex'), request.payload, request.method);
    }
  } finally {
    await lobby.close();
    await server.close();
  }
});

test('refused and malformed requests throw and queue nothing', async () => {
  const lobby = new zeffram.Connection('127.0.0.1', 1);
  try {
    assert.throws(() => lobby.sendChatMsg(1, 2, 'x'.repeat(65536), 3, 4),
                  (error) => error instanceof zeffram.ZefframError && error.errno === 0 &&
                             /sendChatMsg not queued/.test(error.message));
    assert.throws(() => lobby.setStatus(1, 256), RangeError);
    assert.throws(() => lobby.getGameList(-1), RangeError);
    assert.throws(() => lobby.accessBank(1, 2 ** 53, 'p'), RangeError);
    assert.throws(() => lobby.login('a', 7, 'c'), TypeError);
    assert.equal(lobby.clearSendQueue(), 0);
    lobby.accessBank(1, -(2n ** 63n), 'p');  // the full range as a BigInt
    assert.ok(lobby.clearSendQueue() > 0);
  } finally {
    await lobby.close();
  }
  assert.throws(() => lobby.getClientVer(), /closed/);
});

test('a refused connect rejects with the error number', async () => {
  const server = await CaptureServer.start();
  const port = server.port;
  await server.close();
  const lobby = new zeffram.Connection('127.0.0.1', port);
  try {
    await assert.rejects(lobby.connect(), (error) => error.errno === 10061 &&
                                                     error.errorText === '10061 connection refused');
  } finally {
    await lobby.close();
  }
});

test('a proxy that refuses leaves lastError and sets proxyError', async () => {
  // A SOCKS5 proxy that accepts no method of the greeting.
  const proxy = require('net').createServer((socket) => {
    socket.once('data', () => socket.write(Buffer.from([0x05, 0xff])));
    socket.on('error', () => {});
  });
  proxy.listen(0, '127.0.0.1');
  await once(proxy, 'listening');
  const lobby = new zeffram.Connection('192.168.1.10', 443);
  try {
    lobby.useSocks(5, '127.0.0.1', proxy.address().port);
    await assert.rejects(lobby.connect(), (error) => error.errno === zeffram.ERROR_PROXY_HANDSHAKE);
    assert.deepEqual([lobby.proxyError, lobby.lastError], [zeffram.ERROR_PROXY_HANDSHAKE, 0]);
  } finally {
    await lobby.close();
    proxy.close();
  }
});

test('next() takes the replies in order without blocking the event loop', async () => {
  const server = await MockServer.start();
  const lobby = new zeffram.Connection('127.0.0.1', server.port);
  try {
    assert.equal(await lobby.next(0), null);
    assert.throws(() => lobby.next(NaN), RangeError);
    assert.throws(() => lobby.next(-1), RangeError);
    let ticks = 0;
    const timer = setInterval(() => ++ticks, 10);
    const waited = lobby.next(1500);  // nothing is asked yet: it waits the whole time
    let waitedEnded = false;
    waited.then(() => { waitedEnded = true; });
    await lobby.connect();
    assert.equal(waitedEnded, false, 'connect() queued behind the waiting next()');
    assert.equal(await waited, null);
    clearInterval(timer);
    assert.ok(ticks >= 5, `the event loop ran ${ticks} times while next() waited`);
    lobby.getClientVer();
    lobby.login('alice', 'secret', 'second secret');
    assertReply(await lobby.next(DEADLINE_MS), 0x1c, 'GetClientVer');
    assertReply(await lobby.next(DEADLINE_MS), 2, 'Login');
    assert.equal(await lobby.next(0), null);
  } finally {
    await lobby.close();
    await server.stop();
  }
});

test('frames and resets come as events, with the reset\'s reason', async () => {
  const server = await MockServer.start('on Logout close\n');
  const lobby = new zeffram.Connection('127.0.0.1', server.port);
  try {
    const events = [];
    const ended = new Promise((resolve) => lobby.once('reset', (reset) => { events.push(reset); resolve(); }));
    lobby.on('frame', (frame) => events.push(frame));
    await lobby.connect();
    lobby.getClientVer();
    lobby.logout(1);
    await ended;
    assertReply(events[0], 0x1c, 'GetClientVer');
    assert.deepEqual(events[1], { reset: true, cause: 'peer-closed', errno: 0,
                                  reason: 'the server closed the connection' });
  } finally {
    await lobby.close();
    await server.stop();
  }
});

test('an aborted connection and a malformed frame are resets with their cause', async () => {
  for (const abort of [true, false]) {
    const server = await CaptureServer.start();
    const lobby = new zeffram.Connection('127.0.0.1', server.port);
    try {
      await lobby.connect();
      await server.accepted();
      if (abort) server.socket.resetAndDestroy();
      else server.socket.write('GET / HTTP/1.1\r\n\r\n');
      const reset = await lobby.next(DEADLINE_MS);
      assert.equal(reset.reset, true);
      if (abort) {
        assert.equal(reset.cause, 'socket-error');
        assert.ok(reset.errno !== 0);
        assert.match(reset.reason, new RegExp(`^the connection failed: socket error ${reset.errno} `));
      } else {
        assert.equal(reset.cause, 'malformed-frame');
        assert.equal(reset.errno, 0);
      }
    } finally {
      await lobby.close();
      await server.close();
    }
  }
});

const PACINGS = ['default', 'throughput'];

for (const pacing of PACINGS) test(`a full inbox loses nothing (${pacing} pacing)`, async () => {
  const count = 300;
  const server = await CaptureServer.start();
  const lobby = new zeffram.Connection('127.0.0.1', server.port, { inboxFrames: 4, pacing });
  try {
    await lobby.connect();
    await server.accepted();
    const frames = [];
    for (let i = 0; i < count; ++i) {
      const payload = Buffer.alloc(4);
      payload.writeUInt32LE(i);
      frames.push(CaptureServer.serverFrame(0x100 + i, payload));
    }
    server.socket.write(Buffer.concat(frames));
    for (let i = 0; i < count; ++i) {
      const entry = await lobby.next(DEADLINE_MS);
      assert.equal(entry.command, 0x100 + i);
      assert.equal(entry.payload.readUInt32LE(0), i);
    }
  } finally {
    await lobby.close();
    await server.close();
  }
});

for (const pacing of PACINGS) test(`statistics agree with what the server received (${pacing} pacing)`, async () => {
  const server = await CaptureServer.start();
  const lobby = new zeffram.Connection('127.0.0.1', server.port, { pacing });
  try {
    assert.deepEqual(lobby.statistics(), {
      bytesSent: 0, framesSent: 0, bytesReceived: 0, framesReceived: 0, framesRefused: 0, queuedBytes: 0,
      mostQueuedBytes: 0, connects: 0, resets: 0, lastResetCause: null, msSinceLastFrame: null });
    lobby.getClientVer();  // queued while closed
    assert.equal(lobby.statistics().queuedBytes, 8);
    await lobby.connect();
    lobby.getGameList(7);
    lobby.sendCommandV110(0x123, Buffer.from([1, 2, 3, 4, 5]));
    for (let i = 0; i < 3; ++i) await server.readFrame();
    const replies = Buffer.concat([0x1c, 0x10, 0x123].map(
      (command) => CaptureServer.serverFrame(command, Buffer.alloc(command))));
    server.socket.write(replies);
    for (let i = 0; i < 3; ++i) assert.ok(await lobby.next(DEADLINE_MS));

    let stats;
    await server.until(() => (stats = lobby.statistics()).framesSent === 3 && stats.framesReceived === 3);
    assert.equal(stats.bytesSent, server.bytesRead);
    assert.equal(stats.bytesReceived, replies.length);
    assert.deepEqual([stats.connects, stats.resets, stats.framesRefused, stats.queuedBytes], [1, 0, 0, 0]);
    assert.ok(stats.mostQueuedBytes >= 8, `the high-water mark ${stats.mostQueuedBytes}`);
    assert.ok(stats.msSinceLastFrame >= 0);

    server.socket.resetAndDestroy();
    assert.equal((await lobby.next(DEADLINE_MS)).reset, true);
    await server.until(() => lobby.statistics().resets === 1);
    assert.equal(lobby.statistics().lastResetCause, 'socket-error');
    lobby.resetStatistics();
    const cleared = lobby.statistics();
    assert.deepEqual([cleared.bytesSent, cleared.framesReceived, cleared.resets], [0, 0, 0]);
    assert.notEqual(cleared.msSinceLastFrame, null, 'the last frame\'s time stays');
  } finally {
    await lobby.close();
    await server.close();
  }
});

for (const pacing of PACINGS) test(`the delivering close gets every request there (${pacing} pacing)`, async () => {
  const rounds = 20;
  const server = await MockServer.start();
  const lobby = new zeffram.Connection('127.0.0.1', server.port, { pacing });
  try {
    let ticks = 0;
    const timer = setInterval(() => ++ticks, 1);
    for (let i = 0; i < rounds; ++i) {
      await lobby.connect();
      lobby.getGameList(i);
      assert.equal(await lobby.disconnectAfterSending(DEADLINE_MS), 0, `bytes left in round ${i}`);
    }
    clearInterval(timer);
    assert.ok(ticks > 0, 'the event loop ran meanwhile');
    await server.waitLine(/GetGameList/, rounds);
    assert.equal(lobby.statistics().framesSent, rounds);
    assert.throws(() => lobby.disconnectAfterSending(-1), RangeError);
  } finally {
    await lobby.close();
    await server.stop();
  }
});

test('setServerHost tells IPv4 and IPv6 literals from names', async () => {
  const v6 = await CaptureServer.start('::1');
  const v4 = await CaptureServer.start();
  const lobby = new zeffram.Connection('127.0.0.1', 1, { addressRacing: true });
  try {
    for (const [host, server] of [['::1', v6], ['127.0.0.1', v4]]) {
      lobby.setServerHost(host, server.port);
      await lobby.connect();
      lobby.getClientVer();
      assert.equal((await server.readFrame()).command, 0x1c, host);
      lobby.disconnect();
    }
    assert.throws(() => lobby.setServerHost('::1', 0), RangeError);
    lobby.setServerHost('name.invalid', 7000);
    await assert.rejects(lobby.connect(), (error) => error.errno === 11001);
    assert.throws(() => new zeffram.Connection('127.0.0.1', 1, { pacing: 'fast' }), RangeError);
  } finally {
    await lobby.close();
    await Promise.all([v6.close(), v4.close()]);
  }
});

const NO_FULL_DEVICE = !fs.existsSync('/dev/full') && 'no /dev/full here';

test('a traffic log that stops is reported', { skip: NO_FULL_DEVICE }, async () => {
  // In a process of its own: the log stays open until the process ends.
  const server = await CaptureServer.start();
  const script = `
    const zeffram = require(${JSON.stringify(path.join(__dirname, '..'))});
    (async () => {
      zeffram.init('/dev/full');  // every write fails with ENOSPC
      console.log(zeffram.trafficLogError());
      const lobby = new zeffram.Connection('127.0.0.1', ${server.port});
      await lobby.connect();
      lobby.getClientVer();
      const end = Date.now() + ${DEADLINE_MS};
      while (!zeffram.trafficLogError() && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 10));
      console.log(zeffram.trafficLogError());
      await lobby.close();
    })();`;
  const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  try {
    assert.equal((await server.readFrame()).command, 0x1c, 'sending goes on');
    const [code] = await once(child, 'exit');
    assert.equal(code, 0);
    assert.deepEqual(output.trim().split('\n'), ['0', String(os.constants.errno.ENOSPC)]);
  } finally {
    child.kill();
    await server.close();
  }
});

test('the library reports its version and error texts', () => {
  assert.match(zeffram.version(), /^\d+\.\d+\.\d+/);
  assert.equal(zeffram.errorText(10061), '10061 connection refused');
  assert.equal(zeffram.trafficLogError(), 0);
});

test('a package goes out as one frame of its command', async () => {
  const server = await CaptureServer.start();
  const lobby = new zeffram.Connection('127.0.0.1', server.port);
  try {
    await lobby.connect();
    const seat = new zeffram.Package(0x123, 16, { version: 0x0110 });
    seat.writeU32(42);
    seat.writeString('bob');
    lobby.sendPackage(seat);
    lobby.sendCommandV100(0x55, Buffer.from([9]));
    lobby.flush();
    assert.deepEqual(await server.readFrame(),
                     { command: 0x123, numbered: true, payload: Buffer.from('2a0000000300626f62', 'hex') });
    assert.deepEqual(await server.readFrame(), { command: 0x55, numbered: false, payload: Buffer.from([9]) });
    assert.throws(() => lobby.sendCommand(0x10000), RangeError);
  } finally {
    await lobby.close();
    await server.close();
  }
});

test('close() ends a waiting next() and the event pump, then frees the connection', async () => {
  const server = await MockServer.start();
  const lobby = new zeffram.Connection('127.0.0.1', server.port);
  const polled = new zeffram.Connection('127.0.0.1', server.port);
  try {
    await lobby.connect();
    lobby.on('frame', () => {});
    const waiting = polled.next(60000);
    const started = Date.now();
    await Promise.all([lobby.close(), polled.close()]);
    assert.equal(await waiting, null);
    assert.ok(Date.now() - started < DEADLINE_MS, 'close() did not wait for the whole time-out');
    assert.throws(() => lobby.getClientVer(), /closed/);
  } finally {
    await server.stop();
  }
});

test('many connections at once each get their own replies', async () => {
  const server = await MockServer.start();
  const lobbies = Array.from({ length: 16 }, () => new zeffram.Connection('127.0.0.1', server.port));
  try {
    await Promise.all(lobbies.map((lobby) => lobby.connect()));
    await Promise.all(lobbies.map(async (lobby, i) => {
      for (let round = 0; round < 3; ++round) {
        lobby.login(`user${i}`, 'secret', 'second');
        assertReply(await lobby.next(DEADLINE_MS), 2, 'Login');
      }
    }));
  } finally {
    await Promise.all(lobbies.map((lobby) => lobby.close()));
    await server.stop();
  }
});

test('the options read back, start with the bindings\' defaults and refuse what is out of range', async () => {
  const lobby = new zeffram.Connection('127.0.0.1', 1, { addressRacing: true });
  try {
    assert.deepEqual([lobby.pacing, lobby.addressRacing, lobby.connectTimeoutMs, lobby.heartbeatIntervalMs, lobby.socks],
                     ['throughput', true, 21000, null, null]);
    lobby.connectTimeoutMs = 250;
    assert.equal(lobby.connectTimeoutMs, 250);
    lobby.connectTimeoutMs = 0;  // the library's default again
    assert.equal(lobby.connectTimeoutMs, 21000);
    lobby.useSocks(5, '127.0.0.1', 1080, 'user', 'pw');
    assert.equal(lobby.socks.user, 'user');
    assert.throws(() => { lobby.connectTimeoutMs = -1; }, RangeError);
    assert.throws(() => { lobby.socks = { version: 6, host: 'h', port: 1 }; }, RangeError);
    assert.throws(() => new zeffram.Connection('127.0.0.1', 1, { pacingMode: 'default' }), TypeError);
    assert.throws(() => new zeffram.Package(new Uint8Array(4)), /Package\.wrap/);
  } finally {
    await lobby.close();
  }
});

test('the heartbeat interval starts and ends the heartbeat; a received frame opens as a package', async () => {
  const server = await CaptureServer.start();
  const lobby = new zeffram.Connection('127.0.0.1', server.port, { heartbeatIntervalMs: 50 });
  try {
    await lobby.connect();
    for (let i = 0; i < 3; ++i) assert.equal((await server.readFrame()).command, 4);
    lobby.heartbeatIntervalMs = null;  // returns once the heartbeat thread has ended
    server.socket.write(CaptureServer.serverFrame(0x77, Buffer.from([7, 0, 0, 0])));
    const frame = await lobby.next(DEADLINE_MS);
    assert.equal(frame.package().readU32(), 7);
  } finally {
    await lobby.close();
    await server.close();
  }
});
