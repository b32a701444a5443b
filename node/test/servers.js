'use strict';

// Fixtures: a loopback server that reads the client's frames, and the mock
// lobby server (ZEFFRAM_MOCK_SERVER) in a child process.

const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

// Generous: the suite must pass on a loaded two-core machine.
const DEADLINE_MS = 20000;

class CaptureServer {
  static async start(host = '127.0.0.1') {
    const server = new CaptureServer();
    await new Promise((resolve) => server.listener.listen(0, host, resolve));
    return server;
  }

  constructor() {
    this.bytes = Buffer.alloc(0);
    this.bytesRead = 0;  // all the client sent so far
    this.waiters = [];
    this.listener = net.createServer((socket) => {
      this.socket = socket;
      socket.on('data', (chunk) => {
        this.bytes = Buffer.concat([this.bytes, chunk]);
        this.bytesRead += chunk.length;
        this.waiters.splice(0).forEach((wake) => wake());
      });
      socket.on('error', () => {});
      this.waiters.splice(0).forEach((wake) => wake());
    });
  }

  get port() { return this.listener.address().port; }

  async until(condition) {
    const end = Date.now() + DEADLINE_MS;
    while (!condition()) {
      if (Date.now() > end) throw new Error('timed out waiting for the client');
      await new Promise((resolve) => { this.waiters.push(resolve); setTimeout(resolve, 50); });
    }
  }

  /** The next frame the client sent: { command, numbered, payload } (de-scrambled). */
  async readFrame() {
    await this.until(() => this.bytes.length >= 8);
    const numbered = this.bytes[1] === 0x10;
    const head = numbered ? 12 : 8;
    await this.until(() => this.bytes.length >= head);
    const length = this.bytes.readUInt32LE(numbered ? 8 : 4);
    const total = head + length + (numbered ? 4 : 0);
    await this.until(() => this.bytes.length >= total);
    const payload = Buffer.from(this.bytes.subarray(head, head + length));
    if (numbered) {
      const key = this.bytes.readUInt32LE(4) & 0xff;
      for (let i = 0; i < payload.length; ++i) payload[i] ^= key;
    }
    const frame = { command: this.bytes.readUInt16LE(2), numbered, payload };
    this.bytes = this.bytes.subarray(total);
    return frame;
  }

  /** A plain frame as a server sends it. */
  static serverFrame(command, payload) {
    const head = Buffer.alloc(8);
    head[1] = 1;
    head.writeUInt16LE(command, 2);
    head.writeUInt32LE(payload.length, 4);
    return Buffer.concat([head, payload]);
  }

  async accepted() { await this.until(() => this.socket !== undefined); }

  close() {
    this.socket?.destroy();
    return new Promise((resolve) => this.listener.close(resolve));
  }
}

class MockServer {
  static async start(script) {
    const executable = process.env.ZEFFRAM_MOCK_SERVER;
    if (!executable) throw new Error('set ZEFFRAM_MOCK_SERVER to zeffram-mock-server of the library\'s build');
    const args = ['--port', '0'];
    if (script !== undefined) {
      const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zeffram-')), 'script.txt');
      fs.writeFileSync(file, script);
      args.push('--script', file);
    }
    const server = new MockServer(spawn(executable, args, { stdio: ['ignore', 'pipe', 'inherit'] }));
    const line = await server.waitLine(/listening on 127\.0\.0\.1:(\d+)$/);
    server.port = Number(/(\d+)$/.exec(line)[1]);
    return server;
  }

  constructor(child) {
    this.child = child;
    this.lines = [];
    let rest = '';
    child.stdout.on('data', (chunk) => {
      const parts = (rest + chunk).split('\n');
      rest = parts.pop();
      this.lines.push(...parts);
    });
  }

  /** Waits for the count-th printed line matching pattern; returns it. */
  async waitLine(pattern, count = 1) {
    const end = Date.now() + DEADLINE_MS;
    for (;;) {
      const line = this.lines.filter((l) => pattern.test(l))[count - 1];
      if (line) return line;
      if (Date.now() > end) throw new Error(`the mock server printed no ${count} lines matching ${pattern}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  stop() {
    this.child.kill();
    return new Promise((resolve) => (this.child.exitCode !== null ? resolve() : this.child.on('exit', resolve)));
  }
}

module.exports = { CaptureServer, MockServer, DEADLINE_MS };
