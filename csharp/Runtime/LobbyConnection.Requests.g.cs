// Generated from requests/requests.json by scripts/codegen/target_csharp.py; do not edit.
namespace Zeffram
{
    public sealed partial class LobbyConnection
    {
        /// <summary>Logs in: the user name travels as UTF-8 text, both passwords only as their digests. Command 0x0002, V100.</summary>
        /// <param name="user">the user name</param>
        /// <param name="password">the password</param>
        /// <param name="secondPassword">the second password</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void Login(string user, string password, string secondPassword)
        {
            if (Native.zf_login(Live, Utf8.Terminated(user), Utf8.Terminated(password), Utf8.Terminated(secondPassword)) == 0)
                throw Refused("Login");
        }

        /// <summary>Logs out. It reports no result: a full send queue drops the request unnoticed. Command 0x0003, V100.</summary>
        /// <param name="userId">the user id</param>
        /// <remarks>The request reports no result of its own.</remarks>
        public void Logout(uint userId)
        {
            Native.zf_logout(Live, userId);
        }

        /// <summary>Queues one heartbeat with this value (the heartbeat thread sends the tick count here). Command 0x0004, V100.</summary>
        /// <param name="value">the heartbeat value</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void SendHeartBeat(uint value)
        {
            if (Native.zf_send_heartbeat(Live, value) == 0)
                throw Refused("SendHeartBeat");
        }

        /// <summary>Sits down at a table. Command 0x0008, V100.</summary>
        /// <param name="table">the table</param>
        /// <param name="second">a byte</param>
        /// <param name="third">a byte</param>
        /// <param name="fourth">a byte</param>
        /// <param name="text">a text, may be empty</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void SitSeat(uint table, byte second, byte third, byte fourth, string text)
        {
            if (Native.zf_sit_seat(Live, table, second, third, fourth, Utf8.Terminated(text)) == 0)
                throw Refused("SitSeat");
        }

        /// <summary>Leaves a seat. Command 0x0009, V100.</summary>
        /// <param name="table">the table</param>
        /// <param name="second">a byte</param>
        /// <param name="third">a byte</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void LeavSeat(uint table, byte second, byte third)
        {
            if (Native.zf_leav_seat(Live, table, second, third) == 0)
                throw Refused("LeavSeat");
        }

        /// <summary>Asks for the game list. Command 0x0010, V100.</summary>
        /// <param name="gameId">the game id</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void GetGameList(uint gameId)
        {
            if (Native.zf_get_game_list(Live, gameId) == 0)
                throw Refused("GetGameList");
        }

        /// <summary>Asks for the server list; the game id is accepted and not sent. Command 0x0011, V100.</summary>
        /// <param name="gameId">the game id, not sent</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void GetServerList(uint gameId)
        {
            if (Native.zf_get_server_list(Live, gameId) == 0)
                throw Refused("GetServerList");
        }

        /// <summary>Signs up: both texts travel as digests. Command 0x0013, V100.</summary>
        /// <param name="id">sent first</param>
        /// <param name="first">a password</param>
        /// <param name="second">a second password</param>
        /// <param name="value">sent last</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void Signup(uint id, string first, string second, uint value)
        {
            if (Native.zf_signup(Live, id, Utf8.Terminated(first), Utf8.Terminated(second), value) == 0)
                throw Refused("Signup");
        }

        /// <summary>Sends the server's time back. Command 0x0014, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void ReflectServerTime(uint first, uint second)
        {
            if (Native.zf_reflect_server_time(Live, first, second) == 0)
                throw Refused("ReflectServerTime");
        }

        /// <summary>Sends a chat message; the fields go out in another order than the arguments. Command 0x0015, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">sent fourth</param>
        /// <param name="message">the message, sent last</param>
        /// <param name="fourth">sent second</param>
        /// <param name="fifth">sent third</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void SendChatMsg(uint first, uint second, string message, uint fourth, byte fifth)
        {
            if (Native.zf_send_chat_msg(Live, first, second, Utf8.Terminated(message), fourth, fifth) == 0)
                throw Refused("SendChatMsg");
        }

        /// <summary>Leaves the hall. Command 0x0016, V100.</summary>
        /// <param name="userId">the user id</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void LeaveHall(uint userId)
        {
            if (Native.zf_leave_hall(Live, userId) == 0)
                throw Refused("LeaveHall");
        }

        /// <summary>Sets the player's status. Command 0x0017, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="status">the status</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void SetStatus(uint first, byte status)
        {
            if (Native.zf_set_status(Live, first, status) == 0)
                throw Refused("SetStatus");
        }

        /// <summary>Moves an amount in or out of the bank; the password travels as its digest, before the amount. Command 0x0018, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="amount">the amount, sent last</param>
        /// <param name="password">the bank password</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void AccessBank(uint first, long amount, string password)
        {
            if (Native.zf_access_bank(Live, first, amount, Utf8.Terminated(password)) == 0)
                throw Refused("AccessBank");
        }

        /// <summary>The long form of AccessBank: the same frame; unused2, unused3, unused6 and unused7 are not sent. Command 0x0018, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="unused2">not sent</param>
        /// <param name="unused3">not sent</param>
        /// <param name="password">the bank password</param>
        /// <param name="amount">the amount, sent last</param>
        /// <param name="unused6">not sent</param>
        /// <param name="unused7">not sent</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void AccessBank(uint first, byte unused2, string unused3, string password, long amount, uint unused6, ushort unused7)
        {
            if (Native.zf_access_bank_full(Live, first, unused2, Utf8.Terminated(unused3), Utf8.Terminated(password), amount, unused6, unused7) == 0)
                throw Refused("AccessBank");
        }

        /// <summary>Binds the account to a machine; the hardware identifier travels as its digest. Command 0x0019, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="hardwareId">the hardware identifier</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void BindHardwareId(uint first, string hardwareId)
        {
            if (Native.zf_bind_hardware_id(Live, first, Utf8.Terminated(hardwareId)) == 0)
                throw Refused("BindHardwareId");
        }

        /// <summary>Releases the binding: second and fourth as digests, third as UTF-8 after one count byte. Command 0x001A, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">a text</param>
        /// <param name="third">at most 255 UTF-8 bytes</param>
        /// <param name="fourth">a text</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void UnBindHardwareId(uint first, string second, string third, string fourth)
        {
            if (Native.zf_unbind_hardware_id(Live, first, Utf8.Terminated(second), Utf8.Terminated(third), Utf8.Terminated(fourth)) == 0)
                throw Refused("UnBindHardwareId");
        }

        /// <summary>Asks for the client version. Command 0x001C, V100.</summary>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void GetClientVer()
        {
            if (Native.zf_get_client_ver(Live) == 0)
                throw Refused("GetClientVer");
        }

        /// <summary>Confirms a bank operation; third and fourth travel as digests. Command 0x001E, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">a byte</param>
        /// <param name="third">a text</param>
        /// <param name="fourth">a text</param>
        /// <param name="amount">the amount</param>
        /// <param name="sixth">sent last</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void ConfirmBankOperation(uint first, byte second, string third, string fourth, long amount, uint sixth)
        {
            if (Native.zf_confirm_bank_operation(Live, first, second, Utf8.Terminated(third), Utf8.Terminated(fourth), amount, sixth) == 0)
                throw Refused("ConfirmBankOperation");
        }

        /// <summary>Invites a player. Command 0x001F, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void Invite(uint first, uint second)
        {
            if (Native.zf_invite(Live, first, second) == 0)
                throw Refused("Invite");
        }

        /// <summary>Calls a player. Command 0x0020, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void Call(uint first, uint second)
        {
            if (Native.zf_call(Live, first, second) == 0)
                throw Refused("Call");
        }

        /// <summary>Watches a table. Command 0x0021, V100.</summary>
        /// <param name="table">the table</param>
        /// <param name="second">a byte</param>
        /// <param name="third">a byte</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void View(uint table, byte second, byte third)
        {
            if (Native.zf_view(Live, table, second, third) == 0)
                throw Refused("View");
        }

        /// <summary>Asks for the score and money. Command 0x0022, V100.</summary>
        /// <param name="first">sent first</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void QueryScoreMoney(uint first)
        {
            if (Native.zf_query_score_money(Live, first) == 0)
                throw Refused("QueryScoreMoney");
        }

        /// <summary>The long form of QueryScoreMoney: the same frame; unused2 to unused4 are not sent. Command 0x0022, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="unused2">not sent</param>
        /// <param name="unused3">not sent</param>
        /// <param name="unused4">not sent</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void QueryScoreMoney(uint first, ushort unused2, string unused3, string unused4)
        {
            if (Native.zf_query_score_money_full(Live, first, unused2, Utf8.Terminated(unused3), Utf8.Terminated(unused4)) == 0)
                throw Refused("QueryScoreMoney");
        }

        /// <summary>Transfers an amount. Command 0x0023, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="amount">the amount</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void BankTransport(uint first, long amount)
        {
            if (Native.zf_bank_transport(Live, first, amount) == 0)
                throw Refused("BankTransport");
        }

        /// <summary>The long form of BankTransport: the same frame; unused2 to unused4 are not sent, the last argument is. Command 0x0023, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="unused2">not sent</param>
        /// <param name="unused3">not sent</param>
        /// <param name="unused4">not sent</param>
        /// <param name="amount">the amount</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void BankTransport(uint first, ushort unused2, ushort unused3, long unused4, long amount)
        {
            if (Native.zf_bank_transport_full(Live, first, unused2, unused3, unused4, amount) == 0)
                throw Refused("BankTransport");
        }

        /// <summary>Sends a player out. Command 0x0024, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void GoOut(uint first, uint second)
        {
            if (Native.zf_go_out(Live, first, second) == 0)
                throw Refused("GoOut");
        }

        /// <summary>Joins the queue. Command 0x002C, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">a byte</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void Inqueue(uint first, byte second)
        {
            if (Native.zf_inqueue(Live, first, second) == 0)
                throw Refused("Inqueue");
        }

        /// <summary>Bars a machine: the one V110 request, numbered by the sequence counter; the int goes before the text. Command 0x4003, V110.</summary>
        /// <param name="first">sent first</param>
        /// <param name="text">at most 65,514 UTF-8 bytes</param>
        /// <param name="third">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void BanMac(uint first, string text, int third)
        {
            if (Native.zf_ban_mac(Live, first, Utf8.Terminated(text), third) == 0)
                throw Refused("BanMac");
        }
    }
}
