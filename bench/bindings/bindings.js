// The Node side of the bindings benchmark: the request of request.c through
// the package's Connection. Prints "node request NS".
'use strict';

const zeffram = require('zeffram');

const CALLS = 1000000, CHUNK = 10000;
const lobby = new zeffram.Connection('127.0.0.1', 1);
let best = Infinity;
for (let round = 0; round < 5; ++round) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < CALLS; ++i) {
    lobby.sendHeartbeat(i);
    if (i % CHUNK === CHUNK - 1) lobby.clearSendQueue();
  }
  best = Math.min(best, Number(process.hrtime.bigint() - start) / CALLS);
  lobby.clearSendQueue();
}
console.log(`node request ${best.toFixed(1)}`);
lobby.close();
