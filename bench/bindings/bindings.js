// The Node side of the bindings benchmark: the requests of request.c through
// the package's Connection. Prints "node CASE NS".
'use strict';

const zeffram = require('zeffram');

const CALLS = 1000000, CHUNK = 10000;

// Nanoseconds per call, the best of five rounds, as request.c measures.
function bestOfFive(lobby, request, calls) {
  let best = Infinity;
  for (let round = 0; round < 5; ++round) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; ++i) {
      request(i);
      if (i % CHUNK === CHUNK - 1) lobby.clearSendQueue();
    }
    best = Math.min(best, Number(process.hrtime.bigint() - start) / calls);
    lobby.clearSendQueue();
  }
  return best;
}

const lobby = new zeffram.Connection('127.0.0.1', 1);
console.log(`node heartbeat ${bestOfFive(lobby, (i) => lobby.sendHeartbeat(i), CALLS).toFixed(1)}`);
console.log(`node login ${bestOfFive(lobby, () => lobby.login('alice', 'secret', 'second secret'), CALLS / 10)
  .toFixed(1)}`);
lobby.close();
