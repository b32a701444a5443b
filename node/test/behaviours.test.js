'use strict';

// The behaviour table (tests/behaviours/behaviours.json) for Node.js: each
// case run against the mock server with the table's script, its outcome
// compared with the table's Node.js column.

const assert = require('assert/strict');
const path = require('path');
const { test } = require('node:test');
const zeffram = require('..');
const { MockServer, DEADLINE_MS } = require('./servers');

const TABLE = require(path.join(__dirname, '..', '..', 'tests', 'behaviours', 'behaviours.json'));
const SCRIPT = `${TABLE.server_script.join('\n')}\n`;

/** As scripts/codegen/target_behaviours.py writes an expectation. */
function canonical(outcome) {
  if (outcome.skip !== undefined) return 'skip';
  return Object.keys(outcome).filter((k) => k !== 'note').sort().map((k) => `${k}=${outcome[k]}`).join('; ');
}

function raised(call, more = () => ({})) {
  let outcome;
  try {
    call();
    outcome = { returns: 'normally' };
  } catch (error) {
    outcome = { raises: error.constructor.name };
  }
  return { ...outcome, ...more() };
}

const queued = (lobby) => ({ queued: lobby.statistics().queuedBytes ? 'yes' : 'no' });

async function connected(server, options = {}) {
  const lobby = new zeffram.Connection('127.0.0.1', server.port, options);
  await lobby.connect();
  return lobby;
}

async function until(condition, what) {
  const end = Date.now() + DEADLINE_MS;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// Each case: the outcome, with the connection closed.
const RUNNERS = {
  async reset_before_request(server) {
    const lobby = await connected(server);
    try {
      lobby.logout(1);
      for (;;) if ((await lobby.next(DEADLINE_MS))?.reset) break;
      return raised(() => lobby.getClientVer(), () => queued(lobby));
    } finally { await lobby.close(); }
  },
  async reset_while_waiting(server) {
    const lobby = await connected(server);
    try {
      lobby.logout(1);
      const entry = await lobby.next(Infinity);
      return { returns: entry.reset ? 'reset' : JSON.stringify(entry) };
    } finally { await lobby.close(); }
  },
  async throwing_handler(server) {
    const lobby = await connected(server);
    let delivered = 0, reported = 0;
    try {
      lobby.on('error', () => { reported += 1; });
      lobby.on('frame', () => { delivered += 1; throw new Error("a listener's fault"); });
      lobby.leaveHall(1);
      await until(() => reported >= 5, 'five reported errors');
      return { delivered: String(delivered), reported: String(reported) };
    } finally { await lobby.close(); }
  },
  async nul_in_text(server) {
    const lobby = await connected(server);
    try { return raised(() => lobby.login('a\0b', 'p', 'q'), () => queued(lobby)); } finally { await lobby.close(); }
  },
  async out_of_range_option(server) {
    const lobby = new zeffram.Connection('127.0.0.1', server.port);
    try { return raised(() => { lobby.pacing = 'fast'; }); } finally { await lobby.close(); }
  },
  async out_of_range_argument(server) {
    const lobby = new zeffram.Connection('127.0.0.1', server.port);
    try { return raised(() => lobby.leavSeat(1, 256, 3), () => queued(lobby)); } finally { await lobby.close(); }
  },
  async negative_timeout(server) {
    const lobby = await connected(server);
    try { return raised(() => lobby.next(-5)); } finally { await lobby.close(); }
  },
  async infinite_timeout(server) {
    const lobby = await connected(server);
    try {
      lobby.getClientVer();
      const entry = await lobby.next(Infinity);
      return { returns: entry && !entry.reset ? 'frame' : JSON.stringify(entry) };
    } finally { await lobby.close(); }
  },
  async null_argument(server) {
    const lobby = new zeffram.Connection('127.0.0.1', server.port);
    try { return raised(() => lobby.sendCommand(1, null)); } finally { await lobby.close(); }
  },
  async null_text(server) {
    const lobby = new zeffram.Connection('127.0.0.1', server.port);
    try { return raised(() => lobby.login(null, 'p', 'q'), () => queued(lobby)); } finally { await lobby.close(); }
  },
  async statistics_sizes(server) {
    const lobby = new zeffram.Connection('127.0.0.1', server.port);
    try { return { fields: String(Object.keys(lobby.statistics()).length) }; } finally { await lobby.close(); }
  },
  async close_from_handler(server) {
    const lobby = await connected(server);
    let closing = null, returned = null;
    lobby.on('frame', () => {
      if (closing) return;
      returned = raised(() => { closing = lobby.close(); }).returns;
    });
    lobby.leaveHall(1);
    await until(() => closing, 'the handler');
    await closing;
    return { returns: returned, after: raised(() => lobby.getClientVer()).raises };
  },
  async close_from_another_thread(server) {
    const lobby = await connected(server);
    const waiting = lobby.next(Infinity);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const closed = lobby.close();
    const entry = await waiting;
    await closed;
    return { returns: String(entry) };
  },
};

for (const entry of TABLE.cases) {
  const expected = canonical(entry.node);
  const run = RUNNERS[entry.name];
  if (expected === 'skip') {
    test(`behaviour: ${entry.name}`, (t) => {
      assert.equal(run, undefined, `${entry.name} is skipped in the table but has a runner here`);
      t.skip(entry.node.skip);
    });
    continue;
  }
  test(`behaviour: ${entry.name}`, async () => {
    assert.ok(run, `no runner for the case ${entry.name}`);
    const server = await MockServer.start(SCRIPT);
    try {
      assert.equal(canonical(await run(server)), expected);
    } finally {
      await server.stop();
    }
  });
}

test('a throwing listener without an error listener is an uncaught exception, and delivery goes on', async () => {
  const server = await MockServer.start(SCRIPT);
  const lobby = await connected(server);
  const uncaught = [];
  const take = (error) => uncaught.push(error);
  const listeners = process.listeners('uncaughtException');
  process.removeAllListeners('uncaughtException');
  process.on('uncaughtException', take);
  let delivered = 0;
  try {
    lobby.on('frame', () => { delivered += 1; throw new Error('unhandled'); });
    lobby.leaveHall(1);
    await until(() => uncaught.length >= 5, 'five uncaught exceptions');
    assert.equal(delivered, 5);
    assert.ok(uncaught.every((error) => error.message === 'unhandled'));
  } finally {
    process.removeListener('uncaughtException', take);
    for (const listener of listeners) process.on('uncaughtException', listener);
    await lobby.close();
    await server.stop();
  }
});
