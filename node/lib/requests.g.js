// Generated from requests/requests.json by scripts/codegen/target_node.py; do not edit.
'use strict';

const checks = require('./checks');

/** Adds the request methods to Connection.prototype. */
exports.install = function install(Connection) {

  /**
   * Logs in: the user name travels as UTF-8 text, both passwords only as their digests. Command 0x0002, V100.
   * @param {string} user the user name
   * @param {string} password the password
   * @param {string} secondPassword the second password
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.login = function login(user, password, secondPassword) {
    checks.text(user, 'user');
    checks.text(password, 'password');
    checks.text(secondPassword, 'secondPassword');
    const native = this._native;
    if (!native.zf_login(this._live(), user, password, secondPassword)) throw this._refused('login');
  };

  /**
   * Logs out. It reports no result: a full send queue drops the request unnoticed. Command 0x0003, V100.
   * @param {number} userId the user id
   * @returns {void} It reports no result of its own.
   */
  Connection.prototype.logout = function logout(userId) {
    checks.integer(userId, 'userId', 0, 0xffffffff);
    const native = this._native;
    native.zf_logout(this._live(), userId);
  };

  /**
   * Queues one heartbeat with this value (the heartbeat thread sends the tick count here). Command 0x0004, V100.
   * @param {number} value the heartbeat value
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.sendHeartbeat = function sendHeartbeat(value) {
    checks.integer(value, 'value', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_send_heartbeat(this._live(), value)) throw this._refused('sendHeartbeat');
  };

  /**
   * Sits down at a table. Command 0x0008, V100.
   * @param {number} table the table
   * @param {number} second a byte
   * @param {number} third a byte
   * @param {number} fourth a byte
   * @param {string} text a text, may be empty
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.sitSeat = function sitSeat(table, second, third, fourth, text) {
    checks.integer(table, 'table', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xff);
    checks.integer(third, 'third', 0, 0xff);
    checks.integer(fourth, 'fourth', 0, 0xff);
    checks.text(text, 'text');
    const native = this._native;
    if (!native.zf_sit_seat(this._live(), table, second, third, fourth, text)) throw this._refused('sitSeat');
  };

  /**
   * Leaves a seat. Command 0x0009, V100.
   * @param {number} table the table
   * @param {number} second a byte
   * @param {number} third a byte
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.leavSeat = function leavSeat(table, second, third) {
    checks.integer(table, 'table', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xff);
    checks.integer(third, 'third', 0, 0xff);
    const native = this._native;
    if (!native.zf_leav_seat(this._live(), table, second, third)) throw this._refused('leavSeat');
  };

  /**
   * Asks for the game list. Command 0x0010, V100.
   * @param {number} gameId the game id
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.getGameList = function getGameList(gameId) {
    checks.integer(gameId, 'gameId', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_get_game_list(this._live(), gameId)) throw this._refused('getGameList');
  };

  /**
   * Asks for the server list; the game id is accepted and not sent. Command 0x0011, V100.
   * @param {number} gameId the game id, not sent
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.getServerList = function getServerList(gameId) {
    checks.integer(gameId, 'gameId', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_get_server_list(this._live(), gameId)) throw this._refused('getServerList');
  };

  /**
   * Signs up: both texts travel as digests. Command 0x0013, V100.
   * @param {number} id sent first
   * @param {string} first a password
   * @param {string} second a second password
   * @param {number} value sent last
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.signup = function signup(id, first, second, value) {
    checks.integer(id, 'id', 0, 0xffffffff);
    checks.text(first, 'first');
    checks.text(second, 'second');
    checks.integer(value, 'value', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_signup(this._live(), id, first, second, value)) throw this._refused('signup');
  };

  /**
   * Sends the server's time back. Command 0x0014, V100.
   * @param {number} first sent first
   * @param {number} second sent second
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.reflectServerTime = function reflectServerTime(first, second) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_reflect_server_time(this._live(), first, second)) throw this._refused('reflectServerTime');
  };

  /**
   * Sends a chat message; the fields go out in another order than the arguments. Command 0x0015, V100.
   * @param {number} first sent first
   * @param {number} second sent fourth
   * @param {string} message the message, sent last
   * @param {number} fourth sent second
   * @param {number} fifth sent third
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.sendChatMsg = function sendChatMsg(first, second, message, fourth, fifth) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xffffffff);
    checks.text(message, 'message');
    checks.integer(fourth, 'fourth', 0, 0xffffffff);
    checks.integer(fifth, 'fifth', 0, 0xff);
    const native = this._native;
    if (!native.zf_send_chat_msg(this._live(), first, second, message, fourth, fifth)) throw this._refused('sendChatMsg');
  };

  /**
   * Leaves the hall. Command 0x0016, V100.
   * @param {number} userId the user id
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.leaveHall = function leaveHall(userId) {
    checks.integer(userId, 'userId', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_leave_hall(this._live(), userId)) throw this._refused('leaveHall');
  };

  /**
   * Sets the player's status. Command 0x0017, V100.
   * @param {number} first sent first
   * @param {number} status the status
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.setStatus = function setStatus(first, status) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(status, 'status', 0, 0xff);
    const native = this._native;
    if (!native.zf_set_status(this._live(), first, status)) throw this._refused('setStatus');
  };

  /**
   * Moves an amount in or out of the bank; the password travels as its digest, before the amount. Command 0x0018, V100.
   * @param {number} first sent first
   * @param {number | bigint} amount the amount, sent last
   * @param {string} password the bank password
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.accessBank = function accessBank(first, amount, password) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.int64(amount, 'amount');
    checks.text(password, 'password');
    const native = this._native;
    if (!native.zf_access_bank(this._live(), first, amount, password)) throw this._refused('accessBank');
  };

  /**
   * The long form of AccessBank: the same frame; unused2, unused3, unused6 and unused7 are not sent. Command 0x0018, V100.
   * @param {number} first sent first
   * @param {number} unused2 not sent
   * @param {string} unused3 not sent
   * @param {string} password the bank password
   * @param {number | bigint} amount the amount, sent last
   * @param {number} unused6 not sent
   * @param {number} unused7 not sent
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.accessBankFull = function accessBankFull(first, unused2, unused3, password, amount, unused6, unused7) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(unused2, 'unused2', 0, 0xff);
    checks.text(unused3, 'unused3');
    checks.text(password, 'password');
    checks.int64(amount, 'amount');
    checks.integer(unused6, 'unused6', 0, 0xffffffff);
    checks.integer(unused7, 'unused7', 0, 0xffff);
    const native = this._native;
    if (!native.zf_access_bank_full(this._live(), first, unused2, unused3, password, amount, unused6, unused7)) throw this._refused('accessBankFull');
  };

  /**
   * Binds the account to a machine; the hardware identifier travels as its digest. Command 0x0019, V100.
   * @param {number} first sent first
   * @param {string} hardwareId the hardware identifier
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.bindHardwareId = function bindHardwareId(first, hardwareId) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.text(hardwareId, 'hardwareId');
    const native = this._native;
    if (!native.zf_bind_hardware_id(this._live(), first, hardwareId)) throw this._refused('bindHardwareId');
  };

  /**
   * Releases the binding: second and fourth as digests, third as UTF-8 after one count byte. Command 0x001A, V100.
   * @param {number} first sent first
   * @param {string} second a text
   * @param {string} third at most 255 UTF-8 bytes
   * @param {string} fourth a text
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.unbindHardwareId = function unbindHardwareId(first, second, third, fourth) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.text(second, 'second');
    checks.text(third, 'third');
    checks.text(fourth, 'fourth');
    const native = this._native;
    if (!native.zf_unbind_hardware_id(this._live(), first, second, third, fourth)) throw this._refused('unbindHardwareId');
  };

  /**
   * Asks for the client version. Command 0x001C, V100.
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.getClientVer = function getClientVer() {
    const native = this._native;
    if (!native.zf_get_client_ver(this._live())) throw this._refused('getClientVer');
  };

  /**
   * Confirms a bank operation; third and fourth travel as digests. Command 0x001E, V100.
   * @param {number} first sent first
   * @param {number} second a byte
   * @param {string} third a text
   * @param {string} fourth a text
   * @param {number | bigint} amount the amount
   * @param {number} sixth sent last
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.confirmBankOperation = function confirmBankOperation(first, second, third, fourth, amount, sixth) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xff);
    checks.text(third, 'third');
    checks.text(fourth, 'fourth');
    checks.int64(amount, 'amount');
    checks.integer(sixth, 'sixth', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_confirm_bank_operation(this._live(), first, second, third, fourth, amount, sixth)) throw this._refused('confirmBankOperation');
  };

  /**
   * Invites a player. Command 0x001F, V100.
   * @param {number} first sent first
   * @param {number} second sent second
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.invite = function invite(first, second) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_invite(this._live(), first, second)) throw this._refused('invite');
  };

  /**
   * Calls a player. Command 0x0020, V100.
   * @param {number} first sent first
   * @param {number} second sent second
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.call = function call(first, second) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_call(this._live(), first, second)) throw this._refused('call');
  };

  /**
   * Watches a table. Command 0x0021, V100.
   * @param {number} table the table
   * @param {number} second a byte
   * @param {number} third a byte
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.view = function view(table, second, third) {
    checks.integer(table, 'table', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xff);
    checks.integer(third, 'third', 0, 0xff);
    const native = this._native;
    if (!native.zf_view(this._live(), table, second, third)) throw this._refused('view');
  };

  /**
   * Asks for the score and money. Command 0x0022, V100.
   * @param {number} first sent first
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.queryScoreMoney = function queryScoreMoney(first) {
    checks.integer(first, 'first', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_query_score_money(this._live(), first)) throw this._refused('queryScoreMoney');
  };

  /**
   * The long form of QueryScoreMoney: the same frame; unused2 to unused4 are not sent. Command 0x0022, V100.
   * @param {number} first sent first
   * @param {number} unused2 not sent
   * @param {string} unused3 not sent
   * @param {string} unused4 not sent
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.queryScoreMoneyFull = function queryScoreMoneyFull(first, unused2, unused3, unused4) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(unused2, 'unused2', 0, 0xffff);
    checks.text(unused3, 'unused3');
    checks.text(unused4, 'unused4');
    const native = this._native;
    if (!native.zf_query_score_money_full(this._live(), first, unused2, unused3, unused4)) throw this._refused('queryScoreMoneyFull');
  };

  /**
   * Transfers an amount. Command 0x0023, V100.
   * @param {number} first sent first
   * @param {number | bigint} amount the amount
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.bankTransport = function bankTransport(first, amount) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.int64(amount, 'amount');
    const native = this._native;
    if (!native.zf_bank_transport(this._live(), first, amount)) throw this._refused('bankTransport');
  };

  /**
   * The long form of BankTransport: the same frame; unused2 to unused4 are not sent, the last argument is. Command 0x0023, V100.
   * @param {number} first sent first
   * @param {number} unused2 not sent
   * @param {number} unused3 not sent
   * @param {number | bigint} unused4 not sent
   * @param {number | bigint} amount the amount
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.bankTransportFull = function bankTransportFull(first, unused2, unused3, unused4, amount) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(unused2, 'unused2', 0, 0xffff);
    checks.integer(unused3, 'unused3', 0, 0xffff);
    checks.int64(unused4, 'unused4');
    checks.int64(amount, 'amount');
    const native = this._native;
    if (!native.zf_bank_transport_full(this._live(), first, unused2, unused3, unused4, amount)) throw this._refused('bankTransportFull');
  };

  /**
   * Sends a player out. Command 0x0024, V100.
   * @param {number} first sent first
   * @param {number} second sent second
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.goOut = function goOut(first, second) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xffffffff);
    const native = this._native;
    if (!native.zf_go_out(this._live(), first, second)) throw this._refused('goOut');
  };

  /**
   * Joins the queue. Command 0x002C, V100.
   * @param {number} first sent first
   * @param {number} second a byte
   * @throws {ZefframError} (nothing queued) when the send queue lacks room.
   */
  Connection.prototype.inqueue = function inqueue(first, second) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.integer(second, 'second', 0, 0xff);
    const native = this._native;
    if (!native.zf_inqueue(this._live(), first, second)) throw this._refused('inqueue');
  };

  /**
   * Bars a machine: the one V110 request, numbered by the sequence counter; the int goes before the text. Command 0x4003, V110.
   * @param {number} first sent first
   * @param {string} text at most 65,514 UTF-8 bytes
   * @param {number} third sent second
   * @throws {ZefframError} (nothing queued) when the send queue lacks room
   *   or a text is over its limit.
   */
  Connection.prototype.banMac = function banMac(first, text, third) {
    checks.integer(first, 'first', 0, 0xffffffff);
    checks.text(text, 'text');
    checks.integer(third, 'third', -0x80000000, 0x7fffffff);
    const native = this._native;
    if (!native.zf_ban_mac(this._live(), first, text, third)) throw this._refused('banMac');
  };
};
