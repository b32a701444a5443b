// Generated from tests/behaviours/behaviours.json by scripts/codegen/target_behaviours.py; do not edit.
/// <summary>The behaviour table: each case's expected outcome for C#, in its
/// canonical form, and the mock server's script.</summary>
static class BehaviourTable
{
    public static readonly string[] Script =
    {
        "# Logout: the server closes the connection (a reset for the client).",
        "on Logout close",
        "# LeaveHall: five frames of command 0x0077, and no default answer.",
        "on LeaveHall send v100 0x0077 u8:1",
        "on LeaveHall send v100 0x0077 u8:2",
        "on LeaveHall send v100 0x0077 u8:3",
        "on LeaveHall send v100 0x0077 u8:4",
        "on LeaveHall send v100 0x0077 u8:5",
        "# GetClientVer: the default answer, 300 ms later.",
        "on GetClientVer after 300 reply",
    };

    public static readonly string[][] Cases =
    {
        new[] { "reset_before_request", "queued=yes; returns=normally" },
        new[] { "reset_while_waiting", "returns=reset" },
        new[] { "throwing_handler", "delivered=5; reported=5" },
        new[] { "nul_in_text", "queued=no; raises=ArgumentException" },
        new[] { "out_of_range_option", "raises=ArgumentOutOfRangeException" },
        new[] { "out_of_range_argument", "skip" },
        new[] { "negative_timeout", "raises=ArgumentOutOfRangeException" },
        new[] { "infinite_timeout", "returns=frame" },
        new[] { "null_argument", "raises=ArgumentNullException" },
        new[] { "null_text", "queued=yes; returns=normally" },
        new[] { "statistics_sizes", "fields=11" },
        new[] { "close_from_handler", "after=ObjectDisposedException; returns=normally" },
        new[] { "close_from_another_thread", "raises=ObjectDisposedException" },
    };
}
