// hello_lobby.js: the zeffram lobby library from Node.js.
//
// It connects to a lobby server, asks for the client version, logs in,
// awaits the two replies, then logs out and closes.
//
//     node hello_lobby.js HOST PORT
'use strict';

const zeffram = require('zeffram');

async function main(host, port) {
  console.log(`zeffram ${zeffram.version()}`);
  const lobby = new zeffram.Connection(host, port, { connectTimeoutMs: 10000 });
  try {
    await lobby.connect();  // on a worker thread: the event loop keeps running

    // Requests only queue a frame; the library's thread sends it.
    lobby.getClientVer();
    lobby.login('alice', 'secret', 'second secret');  // the passwords go as digests

    for (let replies = 0; replies < 2; ++replies) {
      const entry = await lobby.next(10000);
      if (!entry || entry.reset) throw new Error(entry ? entry.reason : 'no answer');
      // The mock server answers with a status and a text.
      const status = entry.payload.readUInt32LE(0);
      const text = entry.payload.toString('utf8', 6, 6 + entry.payload.readUInt16LE(4));
      console.log(`reply to command ${entry.command}: status ${status}, "${text}"`);
    }

    lobby.logout(42);
    // Closes once the logout has gone out, within 5 s; the server sees an orderly close.
    const left = await lobby.disconnectAfterSending(5000);
    if (left) console.error(`warning: ${left} bytes were not sent`);
  } finally {
    await lobby.close();
  }
}

main(process.argv[2], Number(process.argv[3])).catch((error) => {
  console.error(`error: ${error.message}`);  // "... 10061 connection refused"
  process.exitCode = 1;
});
