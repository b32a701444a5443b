// Generated from tests/behaviours/behaviours.json by scripts/codegen/target_behaviours.py; do not
// edit. The behaviour table: each case's expected outcome for C, in its canonical form, and the
// mock server's script.
#ifndef ZEFFRAM_TESTS_C_BEHAVIOUR_TABLE_G_H_
#define ZEFFRAM_TESTS_C_BEHAVIOUR_TABLE_G_H_

static const char* const kScript[] = {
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

static const struct {
    const char* name;
    const char* expected;
} kCases[] = {
    {"reset_before_request", "queued=yes; returns=1"},
    {"reset_while_waiting", "returns=ZF_POLL_RESET"},
    {"throwing_handler", "skip"},
    {"nul_in_text", "skip"},
    {"out_of_range_option", "returns=0"},
    {"out_of_range_argument", "skip"},
    {"negative_timeout", "skip"},
    {"infinite_timeout", "returns=ZF_POLL_FRAME"},
    {"null_argument", "returns=0"},
    {"null_text", "queued=yes; returns=1"},
    {"statistics_sizes", "beyond=untouched; returns=3 11"},
    {"close_from_handler", "returns=closed"},
    {"close_from_another_thread", "skip"},
};

#endif  // ZEFFRAM_TESTS_C_BEHAVIOUR_TABLE_G_H_
