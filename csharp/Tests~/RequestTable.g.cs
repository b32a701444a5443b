// Generated from requests/requests.json by scripts/codegen/target_csharp.py; do not edit.
using System;
using Zeffram;

/// <summary>Every request with sample arguments and the command and payload it
/// must queue.</summary>
static class RequestTable
{
    public struct Case
    {
        public string Name;
        public ushort Command;
        public bool Numbered;
        public string Payload; // hexadecimal
        public Action<LobbyConnection> Call;
    }

    public static readonly Case[] Cases =
    {
        new Case { Name = "login", Command = 0x0002, Numbered = false,
                   Payload = "070074c3ab787420304e4c3195ef7a171e1145c367c046c7931a55aaddcdefd6424837103912871e4a",
                   Call = c => c.Login("tëxt 0", "pässwörd 1", "pässwörd 2") },
        new Case { Name = "logout", Command = 0x0003, Numbered = false,
                   Payload = "00434241",
                   Call = c => c.Logout(1094861568u) },
        new Case { Name = "send_heartbeat", Command = 0x0004, Numbered = false,
                   Payload = "00434241",
                   Call = c => c.SendHeartBeat(1094861568u) },
        new Case { Name = "sit_seat", Command = 0x0008, Numbered = false,
                   Payload = "00434241222324070074c3ab78742034",
                   Call = c => c.SitSeat(1094861568u, 34, 35, 36, "tëxt 4") },
        new Case { Name = "leav_seat", Command = 0x0009, Numbered = false,
                   Payload = "004342412223",
                   Call = c => c.LeavSeat(1094861568u, 34, 35) },
        new Case { Name = "get_game_list", Command = 0x0010, Numbered = false,
                   Payload = "00434241",
                   Call = c => c.GetGameList(1094861568u) },
        new Case { Name = "get_server_list", Command = 0x0011, Numbered = false,
                   Payload = "",
                   Call = c => c.GetServerList(1094861568u) },
        new Case { Name = "signup", Command = 0x0013, Numbered = false,
                   Payload = "004342414e4c3195ef7a171e1145c367c046c7931a55aaddcdefd6424837103912871e4a03434241",
                   Call = c => c.Signup(1094861568u, "pässwörd 1", "pässwörd 2", 1094861571u) },
        new Case { Name = "reflect_server_time", Command = 0x0014, Numbered = false,
                   Payload = "0043424101434241",
                   Call = c => c.ReflectServerTime(1094861568u, 1094861569u) },
        new Case { Name = "send_chat_msg", Command = 0x0015, Numbered = false,
                   Payload = "00434241034342412501434241070074c3ab78742032",
                   Call = c => c.SendChatMsg(1094861568u, 1094861569u, "tëxt 2", 1094861571u, 37) },
        new Case { Name = "leave_hall", Command = 0x0016, Numbered = false,
                   Payload = "00434241",
                   Call = c => c.LeaveHall(1094861568u) },
        new Case { Name = "set_status", Command = 0x0017, Numbered = false,
                   Payload = "0043424122",
                   Call = c => c.SetStatus(1094861568u, 34) },
        new Case { Name = "access_bank", Command = 0x0018, Numbered = false,
                   Payload = "004342411a55aaddcdefd6424837103912871e4afffffffffffeffff",
                   Call = c => c.AccessBank(1094861568u, -1099511627777L, "pässwörd 2") },
        new Case { Name = "access_bank_full", Command = 0x0018, Numbered = false,
                   Payload = "00434241d1cef46a0cc7555f5554f8d6a3c616d4fcfffffffffeffff",
                   Call = c => c.AccessBank(1094861568u, 34, "tëxt 2", "pässwörd 3", -1099511627780L, 1094861573u, 12550) },
        new Case { Name = "bind_hardware_id", Command = 0x0019, Numbered = false,
                   Payload = "004342414e4c3195ef7a171e1145c367c046c793",
                   Call = c => c.BindHardwareId(1094861568u, "pässwörd 1") },
        new Case { Name = "unbind_hardware_id", Command = 0x001A, Numbered = false,
                   Payload = "004342414e4c3195ef7a171e1145c367c046c793076bc3bc727a2032d1cef46a0cc7555f5554f8d6a3c616d4",
                   Call = c => c.UnBindHardwareId(1094861568u, "pässwörd 1", "kürz 2", "pässwörd 3") },
        new Case { Name = "get_client_ver", Command = 0x001C, Numbered = false,
                   Payload = "",
                   Call = c => c.GetClientVer() },
        new Case { Name = "confirm_bank_operation", Command = 0x001E, Numbered = false,
                   Payload = "00434241221a55aaddcdefd6424837103912871e4ad1cef46a0cc7555f5554f8d6a3c616d4fcfffffffffeffff05434241",
                   Call = c => c.ConfirmBankOperation(1094861568u, 34, "pässwörd 2", "pässwörd 3", -1099511627780L, 1094861573u) },
        new Case { Name = "invite", Command = 0x001F, Numbered = false,
                   Payload = "0043424101434241",
                   Call = c => c.Invite(1094861568u, 1094861569u) },
        new Case { Name = "call", Command = 0x0020, Numbered = false,
                   Payload = "0043424101434241",
                   Call = c => c.Call(1094861568u, 1094861569u) },
        new Case { Name = "view", Command = 0x0021, Numbered = false,
                   Payload = "004342412223",
                   Call = c => c.View(1094861568u, 34, 35) },
        new Case { Name = "query_score_money", Command = 0x0022, Numbered = false,
                   Payload = "00434241",
                   Call = c => c.QueryScoreMoney(1094861568u) },
        new Case { Name = "query_score_money_full", Command = 0x0022, Numbered = false,
                   Payload = "00434241",
                   Call = c => c.QueryScoreMoney(1094861568u, 12545, "tëxt 2", "tëxt 3") },
        new Case { Name = "bank_transport", Command = 0x0023, Numbered = false,
                   Payload = "00434241fffffffffffeffff",
                   Call = c => c.BankTransport(1094861568u, -1099511627777L) },
        new Case { Name = "bank_transport_full", Command = 0x0023, Numbered = false,
                   Payload = "00434241fcfffffffffeffff",
                   Call = c => c.BankTransport(1094861568u, 12545, 12546, -1099511627779L, -1099511627780L) },
        new Case { Name = "go_out", Command = 0x0024, Numbered = false,
                   Payload = "0043424101434241",
                   Call = c => c.GoOut(1094861568u, 1094861569u) },
        new Case { Name = "inqueue", Command = 0x002C, Numbered = false,
                   Payload = "0043424122",
                   Call = c => c.Inqueue(1094861568u, 34) },
        new Case { Name = "ban_mac", Command = 0x4003, Numbered = true,
                   Payload = "0043424116fcffff070074c3ab78742031",
                   Call = c => c.BanMac(1094861568u, "tëxt 1", -1002) },
    };
}
