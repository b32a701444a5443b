// Generated from requests/requests.json by scripts/codegen/target_csharp.py; do not edit.
using System;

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
            IntPtr held = Hold();
            try
            {
                if (Native.zf_login(held, Utf8.Pooled(user, 0), Utf8.Pooled(password, 1), Utf8.Pooled(secondPassword, 2)) == 0)
                    throw Refused("Login");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Logs out. It reports no result: a full send queue drops the request unnoticed. Command 0x0003, V100.</summary>
        /// <param name="userId">the user id</param>
        /// <remarks>The request reports no result of its own.</remarks>
        public void Logout(uint userId)
        {
            IntPtr held = Hold();
            try
            {
                Native.zf_logout(held, userId);
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Queues one heartbeat with this value (the heartbeat thread sends the tick count here). Command 0x0004, V100.</summary>
        /// <param name="value">the heartbeat value</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void SendHeartBeat(uint value)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_send_heartbeat(held, value) == 0)
                    throw Refused("SendHeartBeat");
            }
            finally
            {
                Release();
            }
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
            IntPtr held = Hold();
            try
            {
                if (Native.zf_sit_seat(held, table, second, third, fourth, Utf8.Pooled(text, 0)) == 0)
                    throw Refused("SitSeat");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Leaves a seat. Command 0x0009, V100.</summary>
        /// <param name="table">the table</param>
        /// <param name="second">a byte</param>
        /// <param name="third">a byte</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void LeavSeat(uint table, byte second, byte third)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_leav_seat(held, table, second, third) == 0)
                    throw Refused("LeavSeat");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Asks for the game list. Command 0x0010, V100.</summary>
        /// <param name="gameId">the game id</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void GetGameList(uint gameId)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_get_game_list(held, gameId) == 0)
                    throw Refused("GetGameList");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Asks for the server list; the game id is accepted and not sent. Command 0x0011, V100.</summary>
        /// <param name="gameId">the game id, not sent</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void GetServerList(uint gameId)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_get_server_list(held, gameId) == 0)
                    throw Refused("GetServerList");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Signs up: both texts travel as digests. Command 0x0013, V100.</summary>
        /// <param name="id">sent first</param>
        /// <param name="first">a password</param>
        /// <param name="second">a second password</param>
        /// <param name="value">sent last</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void Signup(uint id, string first, string second, uint value)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_signup(held, id, Utf8.Pooled(first, 0), Utf8.Pooled(second, 1), value) == 0)
                    throw Refused("Signup");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Sends the server's time back. Command 0x0014, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void ReflectServerTime(uint first, uint second)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_reflect_server_time(held, first, second) == 0)
                    throw Refused("ReflectServerTime");
            }
            finally
            {
                Release();
            }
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
            IntPtr held = Hold();
            try
            {
                if (Native.zf_send_chat_msg(held, first, second, Utf8.Pooled(message, 0), fourth, fifth) == 0)
                    throw Refused("SendChatMsg");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Leaves the hall. Command 0x0016, V100.</summary>
        /// <param name="userId">the user id</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void LeaveHall(uint userId)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_leave_hall(held, userId) == 0)
                    throw Refused("LeaveHall");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Sets the player's status. Command 0x0017, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="status">the status</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void SetStatus(uint first, byte status)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_set_status(held, first, status) == 0)
                    throw Refused("SetStatus");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Moves an amount in or out of the bank; the password travels as its digest, before the amount. Command 0x0018, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="amount">the amount, sent last</param>
        /// <param name="password">the bank password</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void AccessBank(uint first, long amount, string password)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_access_bank(held, first, amount, Utf8.Pooled(password, 0)) == 0)
                    throw Refused("AccessBank");
            }
            finally
            {
                Release();
            }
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
            IntPtr held = Hold();
            try
            {
                if (Native.zf_access_bank_full(held, first, unused2, Utf8.Pooled(unused3, 0), Utf8.Pooled(password, 1), amount, unused6, unused7) == 0)
                    throw Refused("AccessBank");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Binds the account to a machine; the hardware identifier travels as its digest. Command 0x0019, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="hardwareId">the hardware identifier</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void BindHardwareId(uint first, string hardwareId)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_bind_hardware_id(held, first, Utf8.Pooled(hardwareId, 0)) == 0)
                    throw Refused("BindHardwareId");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Releases the binding: second and fourth as digests, third as UTF-8 after one count byte. Command 0x001A, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">a text</param>
        /// <param name="third">at most 255 UTF-8 bytes</param>
        /// <param name="fourth">a text</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void UnBindHardwareId(uint first, string second, string third, string fourth)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_unbind_hardware_id(held, first, Utf8.Pooled(second, 0), Utf8.Pooled(third, 1), Utf8.Pooled(fourth, 2)) == 0)
                    throw Refused("UnBindHardwareId");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Asks for the client version. Command 0x001C, V100.</summary>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void GetClientVer()
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_get_client_ver(held) == 0)
                    throw Refused("GetClientVer");
            }
            finally
            {
                Release();
            }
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
            IntPtr held = Hold();
            try
            {
                if (Native.zf_confirm_bank_operation(held, first, second, Utf8.Pooled(third, 0), Utf8.Pooled(fourth, 1), amount, sixth) == 0)
                    throw Refused("ConfirmBankOperation");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Invites a player. Command 0x001F, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void Invite(uint first, uint second)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_invite(held, first, second) == 0)
                    throw Refused("Invite");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Calls a player. Command 0x0020, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void Call(uint first, uint second)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_call(held, first, second) == 0)
                    throw Refused("Call");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Watches a table. Command 0x0021, V100.</summary>
        /// <param name="table">the table</param>
        /// <param name="second">a byte</param>
        /// <param name="third">a byte</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void View(uint table, byte second, byte third)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_view(held, table, second, third) == 0)
                    throw Refused("View");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Asks for the score and money. Command 0x0022, V100.</summary>
        /// <param name="first">sent first</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void QueryScoreMoney(uint first)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_query_score_money(held, first) == 0)
                    throw Refused("QueryScoreMoney");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>The long form of QueryScoreMoney: the same frame; unused2 to unused4 are not sent. Command 0x0022, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="unused2">not sent</param>
        /// <param name="unused3">not sent</param>
        /// <param name="unused4">not sent</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void QueryScoreMoney(uint first, ushort unused2, string unused3, string unused4)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_query_score_money_full(held, first, unused2, Utf8.Pooled(unused3, 0), Utf8.Pooled(unused4, 1)) == 0)
                    throw Refused("QueryScoreMoney");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Transfers an amount. Command 0x0023, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="amount">the amount</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void BankTransport(uint first, long amount)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_bank_transport(held, first, amount) == 0)
                    throw Refused("BankTransport");
            }
            finally
            {
                Release();
            }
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
            IntPtr held = Hold();
            try
            {
                if (Native.zf_bank_transport_full(held, first, unused2, unused3, unused4, amount) == 0)
                    throw Refused("BankTransport");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Sends a player out. Command 0x0024, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void GoOut(uint first, uint second)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_go_out(held, first, second) == 0)
                    throw Refused("GoOut");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Joins the queue. Command 0x002C, V100.</summary>
        /// <param name="first">sent first</param>
        /// <param name="second">a byte</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room.</remarks>
        public void Inqueue(uint first, byte second)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_inqueue(held, first, second) == 0)
                    throw Refused("Inqueue");
            }
            finally
            {
                Release();
            }
        }

        /// <summary>Bars a machine: the one V110 request, numbered by the sequence counter; the int goes before the text. Command 0x4003, V110.</summary>
        /// <param name="first">sent first</param>
        /// <param name="text">at most 65,514 UTF-8 bytes</param>
        /// <param name="third">sent second</param>
        /// <remarks>Throws ZefframException, with nothing queued, when the send queue lacks room or a text is over its limit.</remarks>
        public void BanMac(uint first, string text, int third)
        {
            IntPtr held = Hold();
            try
            {
                if (Native.zf_ban_mac(held, first, Utf8.Pooled(text, 0), third) == 0)
                    throw Refused("BanMac");
            }
            finally
            {
                Release();
            }
        }
    }
}
