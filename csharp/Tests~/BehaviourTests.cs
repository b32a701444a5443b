using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using Zeffram;

/// <summary>The behaviour table (tests/behaviours/behaviours.json) for C#: each case
/// run against the mock server with the table's script, its outcome compared with
/// the table's C# column (BehaviourTable.g.cs).</summary>
static class BehaviourTests
{
    static readonly Dictionary<string, Func<MockServer, Dictionary<string, string>>> Runners =
        new Dictionary<string, Func<MockServer, Dictionary<string, string>>>
    {
        ["reset_before_request"] = server =>
        {
            using (var lobby = Connected(server))
            {
                TakeReset(lobby);
                return Outcome(() => lobby.GetClientVer(), () => Queued(lobby));
            }
        },
        ["reset_while_waiting"] = server =>
        {
            using (var lobby = Connected(server))
            {
                lobby.Logout(1);
                var frame = lobby.Poll(Timeout.InfiniteTimeSpan);
                return Result("returns", frame.IsReset ? "reset" : frame.ToString());
            }
        },
        ["throwing_handler"] = server =>
        {
            using (var lobby = new LobbyConnection("127.0.0.1", server.Port, Delivery.Events))
            {
                int delivered = 0, reported = 0;
                lobby.FrameReceived += (sender, e) =>
                {
                    Interlocked.Increment(ref delivered);
                    throw new InvalidOperationException("a handler's fault");
                };
                lobby.HandlerFailed += error => Interlocked.Increment(ref reported);
                lobby.Connect();
                lobby.LeaveHall(1);
                Wait.Until(() => Volatile.Read(ref reported) >= 5, "five reported exceptions");
                return Result("delivered", delivered.ToString(), "reported", reported.ToString());
            }
        },
        ["nul_in_text"] = server =>
        {
            using (var lobby = Connected(server))
                return Outcome(() => lobby.Login("a\0b", "p", "q"), () => Queued(lobby));
        },
        ["out_of_range_option"] = server =>
        {
            using (var lobby = new LobbyConnection("127.0.0.1", server.Port))
                return Outcome(() => lobby.Pacing = (Pacing)7);
        },
        ["negative_timeout"] = server =>
        {
            using (var lobby = Connected(server))
                return Outcome(() => lobby.Poll(TimeSpan.FromMilliseconds(-5)));
        },
        ["infinite_timeout"] = server =>
        {
            using (var lobby = Connected(server))
            {
                lobby.GetClientVer();
                var frame = lobby.Poll(Timeout.InfiniteTimeSpan);
                return Result("returns", frame != null && !frame.IsReset ? "frame" : "" + frame);
            }
        },
        ["null_argument"] = server =>
        {
            using (var lobby = Connected(server))
                return Outcome(() => lobby.Send(null));
        },
        ["null_text"] = server =>
        {
            using (var lobby = new LobbyConnection("127.0.0.1", server.Port))
                return Outcome(() => lobby.Login(null, "p", "q"), () => Queued(lobby));
        },
        ["statistics_sizes"] = server =>
        {
            using (var lobby = new LobbyConnection("127.0.0.1", server.Port))
            {
                lobby.GetStatistics();
                return Result("fields", typeof(Statistics).GetProperties().Length.ToString());
            }
        },
        ["close_from_handler"] = server =>
        {
            var lobby = new LobbyConnection("127.0.0.1", server.Port, Delivery.Events);
            var handled = new ManualResetEventSlim();
            Exception thrown = null;
            lobby.FrameReceived += (sender, e) =>
            {
                if (handled.IsSet)
                    return;
                try
                {
                    lobby.Dispose();
                }
                catch (Exception error)
                {
                    thrown = error;
                }
                handled.Set();
            };
            lobby.Connect();
            lobby.LeaveHall(1);
            Assert.True(handled.Wait(Wait.Deadline), "the handler ran");
            var after = Outcome(() => lobby.GetClientVer());
            return Result("returns", thrown == null ? "normally" : thrown.GetType().Name, "after", after["raises"]);
        },
        ["close_from_another_thread"] = server =>
        {
            var lobby = Connected(server);
            var closer = new Thread(() =>
            {
                Thread.Sleep(300);
                lobby.Dispose();
            });
            closer.Start();
            var outcome = Outcome(() => lobby.Poll(Timeout.InfiniteTimeSpan));
            closer.Join();
            return outcome;
        },
    };

    static LobbyConnection Connected(MockServer server)
    {
        var lobby = new LobbyConnection("127.0.0.1", server.Port);
        lobby.Connect();
        return lobby;
    }

    static void TakeReset(LobbyConnection lobby)
    {
        lobby.Logout(1);
        Wait.Until(() => lobby.Poll(TimeSpan.FromMilliseconds(200))?.IsReset == true, "the reset");
    }

    static string Queued(LobbyConnection lobby) => lobby.GetStatistics().QueuedBytes != 0 ? "yes" : "no";

    static Dictionary<string, string> Result(params string[] pairs)
    {
        var result = new Dictionary<string, string>();
        for (int i = 0; i < pairs.Length; i += 2)
            result[pairs[i]] = pairs[i + 1];
        return result;
    }

    // "raises" and the exception's type, or "returns" "normally"; with queued,
    // "queued" as it reads once the call is done.
    static Dictionary<string, string> Outcome(Action call, Func<string> queued = null)
    {
        var result = new Dictionary<string, string>();
        try
        {
            call();
            result["returns"] = "normally";
        }
        catch (Exception error)
        {
            result["raises"] = error.GetType().Name;
        }
        if (queued != null)
            result["queued"] = queued();
        return result;
    }

    static string Canonical(Dictionary<string, string> outcome) =>
        string.Join("; ", outcome.OrderBy(pair => pair.Key, StringComparer.Ordinal)
                                 .Select(pair => pair.Key + "=" + pair.Value));

    [Test]
    public static void EveryCaseOfTheTable()
    {
        var failures = new List<string>();
        string script = string.Join("\n", BehaviourTable.Script) + "\n";
        foreach (var entry in BehaviourTable.Cases)
        {
            string name = entry[0], expected = entry[1];
            Func<MockServer, Dictionary<string, string>> run;
            bool known = Runners.TryGetValue(name, out run);
            if (expected == "skip")
            {
                if (known)
                    failures.Add(name + ": skipped in the table but run here");
                continue;
            }
            if (!known)
            {
                failures.Add(name + ": no runner");
                continue;
            }
            using (var server = new MockServer(script))
            {
                string got = Canonical(run(server));
                if (got != expected)
                    failures.Add(name + ": expected " + expected + ", got " + got);
            }
        }
        Assert.True(failures.Count == 0, string.Join("\n", failures));
    }
}
