// HelloLobby.cs: the zeffram lobby library from C#.
//
// It connects to a lobby server, asks for the client version, logs in, reads
// the two replies from the connection's inbox, then logs out and closes.
//
//     mono HelloLobby.exe HOST PORT
using System;
using Zeffram;

static class HelloLobby
{
    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: HelloLobby HOST PORT");
            return 2;
        }
        Console.WriteLine("zeffram " + Library.Version);
        using (var lobby = new LobbyConnection(args[0], int.Parse(args[1])))
        {
            lobby.ConnectTimeout = TimeSpan.FromSeconds(10);
            try
            {
                lobby.Connect();
            }
            catch (ZefframException error)
            {
                Console.Error.WriteLine("error: " + error.Message);  // "... 10061 connection refused"
                return 1;
            }

            // Requests only queue a frame; the library's thread sends it.
            lobby.GetClientVer();
            lobby.Login("alice", "secret", "second secret");  // the passwords go as digests

            for (int replies = 0; replies < 2; ++replies)
            {
                Frame frame = lobby.Poll(TimeSpan.FromSeconds(10));
                if (frame == null || frame.IsReset)
                {
                    Console.Error.WriteLine("error: " + (frame == null ? "no answer" : frame.ResetReason));
                    return 1;
                }
                // The mock server answers with a status and a text.
                using (Package reply = frame.Package())
                    Console.WriteLine("reply to command " + frame.Command + ": status " + reply.ReadU32() +
                                      ", \"" + reply.ReadString() + "\"");
            }

            lobby.Logout(42);
            // Closes once the logout has gone out, within 5 s; the server sees an orderly close.
            int left = lobby.DisconnectAfterSending(TimeSpan.FromSeconds(5));
            if (left != 0)
                Console.Error.WriteLine("warning: " + left + " bytes were not sent");
        }
        return 0;
    }
}
