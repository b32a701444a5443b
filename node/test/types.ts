// Compiled with tsc --noEmit --strict by scripts/node.sh: the package's
// declarations (lib/index.d.ts and the generated lib/requests.g.d.ts) accept
// what the package does and refuse what it does not.
import {
  Connection, Frame, Package, Reset, Statistics, ZefframError, errorText, init, trafficLogError, version,
} from '../lib';

async function session(): Promise<string> {
  init('traffic.log');
  const lobby = new Connection('127.0.0.1', 7000, { connectTimeoutMs: 1000, inboxFrames: 16, pacing: 'throughput' });
  lobby.setServerHost('::1', 7001);
  await lobby.connect();
  lobby.login('alice', 'secret', 'second secret');
  lobby.accessBank(1, 10n, 'pin');
  lobby.sitSeat(5, 1, 2, 3, 'hello');
  lobby.on('frame', (frame: Frame) => frame.payload.length);
  lobby.on('reset', (reset: Reset) => reset.reason);
  const entry = await lobby.next(100);
  const seat = new Package(0x123, 16);
  seat.writeU32(42);
  lobby.sendPackage(seat);
  // @ts-expect-error: a text where a number belongs
  lobby.getGameList('one');
  // @ts-expect-error: a missing argument
  lobby.login('alice', 'secret');
  // @ts-expect-error: no such pacing
  new Connection('127.0.0.1', 7000, { pacing: 'fast' });
  lobby.heartbeatIntervalMs = 1000;
  lobby.heartbeatIntervalMs = null;
  lobby.socks = { version: 5, host: '127.0.0.1', port: 1080 };
  // @ts-expect-error: a time-out is milliseconds, a number
  lobby.connectTimeoutMs = '5s';
  const command: number | undefined = entry && !entry.reset ? entry.package().command : undefined;
  const stats: Statistics = lobby.statistics();
  const left: number = await lobby.disconnectAfterSending(1000);
  if (stats.lastResetCause === 'peer-closed' || stats.msSinceLastFrame === null) lobby.resetStatistics();
  await lobby.close();
  if (left || trafficLogError()) return `${stats.bytesSent}`;
  if (entry === null) return version();
  return entry.reset ? `${entry.cause} ${entry.errno} ${entry.reason}` : errorText(entry.command);
}

export { session, ZefframError };
