// Generated from requests/requests.json by scripts/codegen/target_node.py; do not edit.
/** The request methods of Connection: each queues one frame. */
export interface Requests {
  /** Logs in: the user name travels as UTF-8 text, both passwords only as their digests. Command 0x0002, V100. */
  login(user: string, password: string, secondPassword: string): void;
  /** Logs out. It reports no result: a full send queue drops the request unnoticed. Command 0x0003, V100. */
  logout(userId: number): void;
  /** Queues one heartbeat with this value (the heartbeat thread sends the tick count here). Command 0x0004, V100. */
  sendHeartbeat(value: number): void;
  /** Sits down at a table. Command 0x0008, V100. */
  sitSeat(table: number, second: number, third: number, fourth: number, text: string): void;
  /** Leaves a seat. Command 0x0009, V100. */
  leavSeat(table: number, second: number, third: number): void;
  /** Asks for the game list. Command 0x0010, V100. */
  getGameList(gameId: number): void;
  /** Asks for the server list; the game id is accepted and not sent. Command 0x0011, V100. */
  getServerList(gameId: number): void;
  /** Signs up: both texts travel as digests. Command 0x0013, V100. */
  signup(id: number, first: string, second: string, value: number): void;
  /** Sends the server's time back. Command 0x0014, V100. */
  reflectServerTime(first: number, second: number): void;
  /** Sends a chat message; the fields go out in another order than the arguments. Command 0x0015, V100. */
  sendChatMsg(first: number, second: number, message: string, fourth: number, fifth: number): void;
  /** Leaves the hall. Command 0x0016, V100. */
  leaveHall(userId: number): void;
  /** Sets the player's status. Command 0x0017, V100. */
  setStatus(first: number, status: number): void;
  /** Moves an amount in or out of the bank; the password travels as its digest, before the amount. Command 0x0018, V100. */
  accessBank(first: number, amount: number | bigint, password: string): void;
  /** The long form of AccessBank: the same frame; unused2, unused3, unused6 and unused7 are not sent. Command 0x0018, V100. */
  accessBankFull(first: number, unused2: number, unused3: string, password: string, amount: number | bigint, unused6: number, unused7: number): void;
  /** Binds the account to a machine; the hardware identifier travels as its digest. Command 0x0019, V100. */
  bindHardwareId(first: number, hardwareId: string): void;
  /** Releases the binding: second and fourth as digests, third as UTF-8 after one count byte. Command 0x001A, V100. */
  unbindHardwareId(first: number, second: string, third: string, fourth: string): void;
  /** Asks for the client version. Command 0x001C, V100. */
  getClientVer(): void;
  /** Confirms a bank operation; third and fourth travel as digests. Command 0x001E, V100. */
  confirmBankOperation(first: number, second: number, third: string, fourth: string, amount: number | bigint, sixth: number): void;
  /** Invites a player. Command 0x001F, V100. */
  invite(first: number, second: number): void;
  /** Calls a player. Command 0x0020, V100. */
  call(first: number, second: number): void;
  /** Watches a table. Command 0x0021, V100. */
  view(table: number, second: number, third: number): void;
  /** Asks for the score and money. Command 0x0022, V100. */
  queryScoreMoney(first: number): void;
  /** The long form of QueryScoreMoney: the same frame; unused2 to unused4 are not sent. Command 0x0022, V100. */
  queryScoreMoneyFull(first: number, unused2: number, unused3: string, unused4: string): void;
  /** Transfers an amount. Command 0x0023, V100. */
  bankTransport(first: number, amount: number | bigint): void;
  /** The long form of BankTransport: the same frame; unused2 to unused4 are not sent, the last argument is. Command 0x0023, V100. */
  bankTransportFull(first: number, unused2: number, unused3: number, unused4: number | bigint, amount: number | bigint): void;
  /** Sends a player out. Command 0x0024, V100. */
  goOut(first: number, second: number): void;
  /** Joins the queue. Command 0x002C, V100. */
  inqueue(first: number, second: number): void;
  /** Bars a machine: the one V110 request, numbered by the sequence counter; the int goes before the text. Command 0x4003, V110. */
  banMac(first: number, text: string, third: number): void;
}
