// Generated from tests/behaviours/behaviours.json by scripts/codegen/target_behaviours.py; do not
// edit.
//
// The behaviour table: each case's expected outcome for C, in its canonical
// form (the mock server runs tests/behaviours/server.script).
#ifndef ZEFFRAM_TESTS_C_BEHAVIOUR_TABLE_G_H_
#define ZEFFRAM_TESTS_C_BEHAVIOUR_TABLE_G_H_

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
