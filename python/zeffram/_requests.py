# Generated from requests/requests.json by scripts/codegen/target_python.py; do not edit.
"""The request methods of Connection, one per request function of the C
interface. Texts are str (sent as UTF-8 or as the digest of their UTF-16
form, as the request defines); numbers are int within their field's width.
Each method tests the handle in line: a call of a helper would add a fifth
to the cost of a request."""

from __future__ import annotations

from typing import TYPE_CHECKING

from ._library import lib
from ._runtime import closed_error, out_of_range, refused_error, utf8

if TYPE_CHECKING:
    from ._runtime import Owned

_I32 = 1 << 31
_I64 = 1 << 63

# Each request method -> the C++ method whose frame it queues.
REQUEST_METHODS: dict[str, str] = {
    "login": "Login",
    "logout": "Logout",
    "send_heartbeat": "SendHeartBeat",
    "sit_seat": "SitSeat",
    "leav_seat": "LeavSeat",
    "get_game_list": "GetGameList",
    "get_server_list": "GetServerList",
    "signup": "Signup",
    "reflect_server_time": "ReflectServerTime",
    "send_chat_msg": "SendChatMsg",
    "leave_hall": "LeaveHall",
    "set_status": "SetStatus",
    "access_bank": "AccessBank",
    "access_bank_full": "AccessBank",
    "bind_hardware_id": "BindHardwareId",
    "unbind_hardware_id": "UnBindHardwareId",
    "get_client_ver": "GetClientVer",
    "confirm_bank_operation": "ConfirmBankOperation",
    "invite": "Invite",
    "call": "Call",
    "view": "View",
    "query_score_money": "QueryScoreMoney",
    "query_score_money_full": "QueryScoreMoney",
    "bank_transport": "BankTransport",
    "bank_transport_full": "BankTransport",
    "go_out": "GoOut",
    "inqueue": "Inqueue",
    "ban_mac": "BanMac",
}


class Requests:
    """The request methods; Connection holds the handle."""

    __slots__ = ()
    _handle: Owned | None

    # ---- hall requests ---------------------------------------------------------

    def login(self, user: str, password: str, second_password: str) -> None:
        """Logs in: the user name travels as UTF-8 text, both passwords only as
        their digests.

        Command 0x0002 (Login), a V100 frame: text user, digest password, digest
        second_password.

        Arguments:
        user: the user name; a str, sent as UTF-8 of at most 65,535 bytes.
        password: the password; a str, sent as its digest.
        second_password: the second password; a str, sent as its digest.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if not lib.zf_login(
            handle.ptr,
            utf8(user, "user"),
            utf8(password, "password"),
            utf8(second_password, "second_password"),
        ):
            raise refused_error("login")

    def logout(self, user_id: int) -> None:
        """Logs out. It reports no result: a full send queue drops the request
        unnoticed.

        Command 0x0003 (Logout), a V100 frame: u32 user_id.

        Arguments:
        user_id: the user id; an int 0 .. 4294967295.

        The library reports no result for this request: a full queue drops it
        silently.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if user_id >> 32:
            raise out_of_range(user_id=(user_id, 32, False))
        lib.zf_logout(handle.ptr, user_id)

    def send_heartbeat(self, value: int) -> None:
        """Queues one heartbeat with this value (the heartbeat thread sends the
        tick count here).

        Command 0x0004 (SendHeartBeat), a V100 frame: u32 value.

        Arguments:
        value: the heartbeat value; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if value >> 32:
            raise out_of_range(value=(value, 32, False))
        if not lib.zf_send_heartbeat(handle.ptr, value):
            raise refused_error("send_heartbeat")

    def get_game_list(self, game_id: int) -> None:
        """Asks for the game list.

        Command 0x0010 (GetGameList), a V100 frame: u32 game_id.

        Arguments:
        game_id: the game id; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if game_id >> 32:
            raise out_of_range(game_id=(game_id, 32, False))
        if not lib.zf_get_game_list(handle.ptr, game_id):
            raise refused_error("get_game_list")

    def get_server_list(self, game_id: int) -> None:
        """Asks for the server list; the game id is accepted and not sent.

        Command 0x0011 (GetServerList), a V100 frame: no payload.

        Arguments:
        game_id: the game id, not sent; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if game_id >> 32:
            raise out_of_range(game_id=(game_id, 32, False))
        if not lib.zf_get_server_list(handle.ptr, game_id):
            raise refused_error("get_server_list")

    def signup(self, id: int, first: str, second: str, value: int) -> None:
        """Signs up: both texts travel as digests.

        Command 0x0013 (Signup), a V100 frame: u32 id, digest first, digest
        second, u32 value.

        Arguments:
        id: sent first; an int 0 .. 4294967295.
        first: a password; a str, sent as its digest.
        second: a second password; a str, sent as its digest.
        value: sent last; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if (id | value) >> 32:
            raise out_of_range(id=(id, 32, False), value=(value, 32, False))
        if not lib.zf_signup(handle.ptr, id, utf8(first, "first"), utf8(second, "second"), value):
            raise refused_error("signup")

    def reflect_server_time(self, first: int, second: int) -> None:
        """Sends the server's time back.

        Command 0x0014 (ReflectServerTime), a V100 frame: u32 first, u32 second.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        second: sent second; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if (first | second) >> 32:
            raise out_of_range(first=(first, 32, False), second=(second, 32, False))
        if not lib.zf_reflect_server_time(handle.ptr, first, second):
            raise refused_error("reflect_server_time")

    def send_chat_msg(
        self,
        first: int,
        second: int,
        message: str,
        fourth: int,
        fifth: int,
    ) -> None:
        """Sends a chat message; the fields go out in another order than the
        arguments.

        Command 0x0015 (SendChatMsg), a V100 frame: u32 first, u32 fourth, u8
        fifth, u32 second, text message.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        second: sent fourth; an int 0 .. 4294967295.
        message: the message, sent last; a str, sent as UTF-8 of at most 65,535
            bytes.
        fourth: sent second; an int 0 .. 4294967295.
        fifth: sent third; an int 0 .. 255.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if fifth >> 8 or (first | second | fourth) >> 32:
            raise out_of_range(
                first=(first, 32, False),
                second=(second, 32, False),
                fourth=(fourth, 32, False),
                fifth=(fifth, 8, False),
            )
        if not lib.zf_send_chat_msg(
            handle.ptr,
            first,
            second,
            utf8(message, "message"),
            fourth,
            fifth,
        ):
            raise refused_error("send_chat_msg")

    def leave_hall(self, user_id: int) -> None:
        """Leaves the hall.

        Command 0x0016 (LeaveHall), a V100 frame: u32 user_id.

        Arguments:
        user_id: the user id; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if user_id >> 32:
            raise out_of_range(user_id=(user_id, 32, False))
        if not lib.zf_leave_hall(handle.ptr, user_id):
            raise refused_error("leave_hall")

    def get_client_ver(self) -> None:
        """Asks for the client version.

        Command 0x001C (GetClientVer), a V100 frame: no payload.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if not lib.zf_get_client_ver(handle.ptr):
            raise refused_error("get_client_ver")

    # ---- table and seat requests -----------------------------------------------

    def sit_seat(self, table: int, second: int, third: int, fourth: int, text: str) -> None:
        """Sits down at a table.

        Command 0x0008 (SitSeat), a V100 frame: u32 table, u8 second, u8 third,
        u8 fourth, text text.

        Arguments:
        table: the table; an int 0 .. 4294967295.
        second: a byte; an int 0 .. 255.
        third: a byte; an int 0 .. 255.
        fourth: a byte; an int 0 .. 255.
        text: a text, may be empty; a str, sent as UTF-8 of at most 65,535
            bytes.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if (second | third | fourth) >> 8 or table >> 32:
            raise out_of_range(
                table=(table, 32, False),
                second=(second, 8, False),
                third=(third, 8, False),
                fourth=(fourth, 8, False),
            )
        if not lib.zf_sit_seat(handle.ptr, table, second, third, fourth, utf8(text, "text")):
            raise refused_error("sit_seat")

    def leav_seat(self, table: int, second: int, third: int) -> None:
        """Leaves a seat.

        Command 0x0009 (LeavSeat), a V100 frame: u32 table, u8 second, u8 third.

        Arguments:
        table: the table; an int 0 .. 4294967295.
        second: a byte; an int 0 .. 255.
        third: a byte; an int 0 .. 255.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if (second | third) >> 8 or table >> 32:
            raise out_of_range(
                table=(table, 32, False),
                second=(second, 8, False),
                third=(third, 8, False),
            )
        if not lib.zf_leav_seat(handle.ptr, table, second, third):
            raise refused_error("leav_seat")

    def set_status(self, first: int, status: int) -> None:
        """Sets the player's status.

        Command 0x0017 (SetStatus), a V100 frame: u32 first, u8 status.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        status: the status; an int 0 .. 255.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if status >> 8 or first >> 32:
            raise out_of_range(first=(first, 32, False), status=(status, 8, False))
        if not lib.zf_set_status(handle.ptr, first, status):
            raise refused_error("set_status")

    def invite(self, first: int, second: int) -> None:
        """Invites a player.

        Command 0x001F (Invite), a V100 frame: u32 first, u32 second.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        second: sent second; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if (first | second) >> 32:
            raise out_of_range(first=(first, 32, False), second=(second, 32, False))
        if not lib.zf_invite(handle.ptr, first, second):
            raise refused_error("invite")

    def call(self, first: int, second: int) -> None:
        """Calls a player.

        Command 0x0020 (Call), a V100 frame: u32 first, u32 second.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        second: sent second; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if (first | second) >> 32:
            raise out_of_range(first=(first, 32, False), second=(second, 32, False))
        if not lib.zf_call(handle.ptr, first, second):
            raise refused_error("call")

    def view(self, table: int, second: int, third: int) -> None:
        """Watches a table.

        Command 0x0021 (View), a V100 frame: u32 table, u8 second, u8 third.

        Arguments:
        table: the table; an int 0 .. 4294967295.
        second: a byte; an int 0 .. 255.
        third: a byte; an int 0 .. 255.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if (second | third) >> 8 or table >> 32:
            raise out_of_range(
                table=(table, 32, False),
                second=(second, 8, False),
                third=(third, 8, False),
            )
        if not lib.zf_view(handle.ptr, table, second, third):
            raise refused_error("view")

    def go_out(self, first: int, second: int) -> None:
        """Sends a player out.

        Command 0x0024 (GoOut), a V100 frame: u32 first, u32 second.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        second: sent second; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if (first | second) >> 32:
            raise out_of_range(first=(first, 32, False), second=(second, 32, False))
        if not lib.zf_go_out(handle.ptr, first, second):
            raise refused_error("go_out")

    def inqueue(self, first: int, second: int) -> None:
        """Joins the queue.

        Command 0x002C (Inqueue), a V100 frame: u32 first, u8 second.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        second: a byte; an int 0 .. 255.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if second >> 8 or first >> 32:
            raise out_of_range(first=(first, 32, False), second=(second, 8, False))
        if not lib.zf_inqueue(handle.ptr, first, second):
            raise refused_error("inqueue")

    # ---- bank and account-protection requests ----------------------------------

    def access_bank(self, first: int, amount: int, password: str) -> None:
        """Moves an amount in or out of the bank; the password travels as its
        digest, before the amount.

        Command 0x0018 (AccessBank), a V100 frame: u32 first, digest password,
        i64 amount.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        amount: the amount, sent last; a signed 64-bit int.
        password: the bank password; a str, sent as its digest.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if first >> 32 or (amount + _I64) >> 64:
            raise out_of_range(first=(first, 32, False), amount=(amount, 64, True))
        if not lib.zf_access_bank(handle.ptr, first, amount, utf8(password, "password")):
            raise refused_error("access_bank")

    def access_bank_full(
        self,
        first: int,
        unused2: int,
        unused3: str,
        password: str,
        amount: int,
        unused6: int,
        unused7: int,
    ) -> None:
        """The long form of AccessBank: the same frame; unused2, unused3, unused6
        and unused7 are not sent.

        Command 0x0018 (AccessBank), a V100 frame: u32 first, digest password,
        i64 amount.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        unused2: not sent; an int 0 .. 255.
        unused3: not sent; a str.
        password: the bank password; a str, sent as its digest.
        amount: the amount, sent last; a signed 64-bit int.
        unused6: not sent; an int 0 .. 4294967295.
        unused7: not sent; an int 0 .. 65535.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if unused2 >> 8 or unused7 >> 16 or (first | unused6) >> 32 or (amount + _I64) >> 64:
            raise out_of_range(
                first=(first, 32, False),
                unused2=(unused2, 8, False),
                amount=(amount, 64, True),
                unused6=(unused6, 32, False),
                unused7=(unused7, 16, False),
            )
        if not lib.zf_access_bank_full(
            handle.ptr,
            first,
            unused2,
            utf8(unused3, "unused3"),
            utf8(password, "password"),
            amount,
            unused6,
            unused7,
        ):
            raise refused_error("access_bank_full")

    def bind_hardware_id(self, first: int, hardware_id: str) -> None:
        """Binds the account to a machine; the hardware identifier travels as its
        digest.

        Command 0x0019 (BindHardwareId), a V100 frame: u32 first, digest
        hardware_id.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        hardware_id: the hardware identifier; a str, sent as its digest.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if first >> 32:
            raise out_of_range(first=(first, 32, False))
        if not lib.zf_bind_hardware_id(handle.ptr, first, utf8(hardware_id, "hardware_id")):
            raise refused_error("bind_hardware_id")

    def unbind_hardware_id(self, first: int, second: str, third: str, fourth: str) -> None:
        """Releases the binding: second and fourth as digests, third as UTF-8 after
        one count byte.

        Command 0x001A (UnBindHardwareId), a V100 frame: u32 first, digest
        second, short text third, digest fourth.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        second: a text; a str, sent as its digest.
        third: at most 255 UTF-8 bytes; a str, sent as UTF-8 of at most 255
            bytes.
        fourth: a text; a str, sent as its digest.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if first >> 32:
            raise out_of_range(first=(first, 32, False))
        if not lib.zf_unbind_hardware_id(
            handle.ptr,
            first,
            utf8(second, "second"),
            utf8(third, "third"),
            utf8(fourth, "fourth"),
        ):
            raise refused_error("unbind_hardware_id")

    def confirm_bank_operation(
        self,
        first: int,
        second: int,
        third: str,
        fourth: str,
        amount: int,
        sixth: int,
    ) -> None:
        """Confirms a bank operation; third and fourth travel as digests.

        Command 0x001E (ConfirmBankOperation), a V100 frame: u32 first, u8
        second, digest third, digest fourth, i64 amount, u32 sixth.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        second: a byte; an int 0 .. 255.
        third: a text; a str, sent as its digest.
        fourth: a text; a str, sent as its digest.
        amount: the amount; a signed 64-bit int.
        sixth: sent last; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if second >> 8 or (first | sixth) >> 32 or (amount + _I64) >> 64:
            raise out_of_range(
                first=(first, 32, False),
                second=(second, 8, False),
                amount=(amount, 64, True),
                sixth=(sixth, 32, False),
            )
        if not lib.zf_confirm_bank_operation(
            handle.ptr,
            first,
            second,
            utf8(third, "third"),
            utf8(fourth, "fourth"),
            amount,
            sixth,
        ):
            raise refused_error("confirm_bank_operation")

    def query_score_money(self, first: int) -> None:
        """Asks for the score and money.

        Command 0x0022 (QueryScoreMoney), a V100 frame: u32 first.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if first >> 32:
            raise out_of_range(first=(first, 32, False))
        if not lib.zf_query_score_money(handle.ptr, first):
            raise refused_error("query_score_money")

    def query_score_money_full(self, first: int, unused2: int, unused3: str, unused4: str) -> None:
        """The long form of QueryScoreMoney: the same frame; unused2 to unused4 are
        not sent.

        Command 0x0022 (QueryScoreMoney), a V100 frame: u32 first.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        unused2: not sent; an int 0 .. 65535.
        unused3: not sent; a str.
        unused4: not sent; a str.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if unused2 >> 16 or first >> 32:
            raise out_of_range(first=(first, 32, False), unused2=(unused2, 16, False))
        if not lib.zf_query_score_money_full(
            handle.ptr,
            first,
            unused2,
            utf8(unused3, "unused3"),
            utf8(unused4, "unused4"),
        ):
            raise refused_error("query_score_money_full")

    def bank_transport(self, first: int, amount: int) -> None:
        """Transfers an amount.

        Command 0x0023 (BankTransport), a V100 frame: u32 first, i64 amount.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        amount: the amount; a signed 64-bit int.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if first >> 32 or (amount + _I64) >> 64:
            raise out_of_range(first=(first, 32, False), amount=(amount, 64, True))
        if not lib.zf_bank_transport(handle.ptr, first, amount):
            raise refused_error("bank_transport")

    def bank_transport_full(
        self,
        first: int,
        unused2: int,
        unused3: int,
        unused4: int,
        amount: int,
    ) -> None:
        """The long form of BankTransport: the same frame; unused2 to unused4 are
        not sent, the last argument is.

        Command 0x0023 (BankTransport), a V100 frame: u32 first, i64 amount.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        unused2: not sent; an int 0 .. 65535.
        unused3: not sent; an int 0 .. 65535.
        unused4: not sent; a signed 64-bit int.
        amount: the amount; a signed 64-bit int.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if (unused2 | unused3) >> 16 or first >> 32 or ((unused4 + _I64) | (amount + _I64)) >> 64:
            raise out_of_range(
                first=(first, 32, False),
                unused2=(unused2, 16, False),
                unused3=(unused3, 16, False),
                unused4=(unused4, 64, True),
                amount=(amount, 64, True),
            )
        if not lib.zf_bank_transport_full(handle.ptr, first, unused2, unused3, unused4, amount):
            raise refused_error("bank_transport_full")

    def ban_mac(self, first: int, text: str, third: int) -> None:
        """Bars a machine: the one V110 request, numbered by the sequence counter;
        the int goes before the text.

        Command 0x4003 (BanMac), a V110 frame: u32 first, i32 third, text text.

        Arguments:
        first: sent first; an int 0 .. 4294967295.
        text: at most 65,514 UTF-8 bytes; a str, sent as UTF-8 of at most 65,514
            bytes.
        third: sent second; a signed 32-bit int.
        """
        handle = self._handle
        if handle is None:
            raise closed_error()
        if first >> 32 or (third + _I32) >> 32:
            raise out_of_range(first=(first, 32, False), third=(third, 32, True))
        if not lib.zf_ban_mac(handle.ptr, first, utf8(text, "text"), third):
            raise refused_error("ban_mac")
