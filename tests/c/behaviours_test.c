/* The behaviour table (tests/behaviours/behaviours.json) for the C interface:
 * each case run against the mock lobby server with the table's script
 * (tests/behaviours/server.script), its outcome compared with the table's C
 * column (behaviour_table.g.h).
 *
 * Usage: zeffram_behaviours_test HOST PORT
 * Prints "behaviours test: OK" and exits 0 when every case gave the table's
 * outcome; prints each case that did not and exits 1 otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "behaviour_table.g.h"
#include "zeffram/c.h"

/* Generous: the answers come from a loopback server, also under Wine. */
#define WAIT_MS 20000u

/* Runs the cases of the behaviour table and compares outcome strings. main stores the server
   address in g_host and g_port, then looks up a runner by name for each entry of kCases and hands
   it a buffer. The runner drives the library, writes a line such as "returns=0" and destroys any
   connection it made. main then compares that line with the table using strcmp, so spacing and
   wording have to match exactly. A runner that returns without writing leaves main's default text
   in place, and that counts as a failure. */
static const char* g_host;
static uint16_t g_port;

/* A connection to the server with an inbox, open; NULL when that failed. */
static zf_connection* connected(void) {
    zf_connection* c = zf_connection_create();
    if (c == NULL) return NULL;
    /* The inbox is enabled before connecting, so frames can be polled from the moment the
       connection opens. */
    if (!zf_inbox_enable(c, 0, 0) || !zf_set_server_host(c, g_host, g_port) || !zf_connect(c)) {
        zf_connection_destroy(c);
        return NULL;
    }
    return c;
}

/* Only the result code matters to the callers, so the frame's contents are dropped. A payload over
   256 bytes would give ZF_POLL_TOO_SMALL, which poll_result reports as "another result". */
static int poll_once(zf_connection* c, uint32_t timeout_ms) {
    uint16_t version, command;
    uint32_t length;
    uint8_t payload[256];
    return zf_inbox_poll(c, timeout_ms, &version, &command, payload, sizeof payload, &length);
}

static const char* queued(zf_connection* c) {
    uint64_t values[ZF_STAT_COUNT];
    /* A short count would mean the queued-bytes slot may not have been filled, so "unknown" is
       reported rather than an uninitialised value. */
    if (zf_statistics(c, values, ZF_STAT_COUNT) != ZF_STAT_COUNT) return "unknown";
    return values[ZF_STAT_QUEUED_BYTES] != 0 ? "yes" : "no";
}

static const char* poll_result(int result) {
    switch (result) {
        case ZF_POLL_NONE:
            return "ZF_POLL_NONE";
        case ZF_POLL_FRAME:
            return "ZF_POLL_FRAME";
        case ZF_POLL_RESET:
            return "ZF_POLL_RESET";
        default:
            return "another result";
    }
}

/* Each case writes its outcome, in the table's canonical form, to out. */
typedef void (*Runner)(char* out, size_t size);

static void reset_before_request(char* out, size_t size) {
    zf_connection* c = connected();
    int result;
    if (c == NULL) return;
    zf_logout(c, 1);
    /* Takes frames until something else comes. Only a reset leads on to the request below; a
       timeout leaves the outcome unwritten. */
    while ((result = poll_once(c, WAIT_MS)) == ZF_POLL_FRAME) {
    }
    if (result == ZF_POLL_RESET) {
        /* The request is made in its own statement because C does not fix the order in which
           arguments are evaluated, and queued(c) has to be read after it. */
        result = zf_get_client_ver(c);
        snprintf(out, size, "queued=%s; returns=%d", queued(c), result);
    }
    zf_connection_destroy(c);
}

static void reset_while_waiting(char* out, size_t size) {
    zf_connection* c = connected();
    if (c == NULL) return;
    zf_logout(c, 1);
    /* Unlike reset_before_request, this polls once without draining frames, so the reset has to be
       the first thing the poll returns. */
    snprintf(out, size, "returns=%s", poll_result(poll_once(c, ZF_INFINITE)));
    zf_connection_destroy(c);
}

static void out_of_range_option(char* out, size_t size) {
    zf_connection* c = zf_connection_create();
    snprintf(out, size, "returns=%d", zf_set_pacing(c, 7));
    zf_connection_destroy(c);
}

static void infinite_timeout(char* out, size_t size) {
    zf_connection* c = connected();
    if (c == NULL) return;
    zf_get_client_ver(c);
    snprintf(out, size, "returns=%s", poll_result(poll_once(c, ZF_INFINITE)));
    zf_connection_destroy(c);
}

static void null_argument(char* out, size_t size) {
    snprintf(out, size, "returns=%d", zf_send_command(NULL, 1, 0, NULL));
}

static void null_text(char* out, size_t size) {
    zf_connection* c = zf_connection_create();
    /* This connection is never opened, so the accepted request stays in the queue for queued(c) to
       see. The call comes before snprintf so that it precedes that reading. */
    const int result = zf_login(c, NULL, "p", "q");
    snprintf(out, size, "queued=%s; returns=%d", queued(c), result);
    zf_connection_destroy(c);
}

static void statistics_sizes(char* out, size_t size) {
    zf_connection* c = zf_connection_create();
    uint64_t values[20];
    size_t few, many, i;
    int untouched = 1;
    /* The fill value marks slots the library has not touched. The array has to be longer than
       ZF_STAT_COUNT: with the table's count of 11, slots 11 to 19 are still checked after the
       second call. */
    for (i = 0; i < 20; ++i) values[i] = 0xABABABABu;
    few = zf_statistics(c, values, 3);
    /* Slots 3 to 19 are checked now, because the next call overwrites part of that range. */
    for (i = 3; i < 20; ++i) untouched = untouched && values[i] == 0xABABABABu;
    many = zf_statistics(c, values, 20);
    for (i = ZF_STAT_COUNT; i < 20; ++i) untouched = untouched && values[i] == 0xABABABABu;
    snprintf(out, size, "beyond=%s; returns=%u %u", untouched ? "untouched" : "written",
             (unsigned)few, (unsigned)many);
    zf_connection_destroy(c);
}

/* Written by the daemon thread; read after zf_wait_for_disconnecting saw it
 * end. */
static int g_disconnected;

/* Runs when a frame arrives and disconnects from inside the callback itself. The flag lets only
   the first frame do so and tells close_from_handler that the callback ran. */
static int disconnect_on_command(void* context, zf_connection* connection, uint16_t version,
                                 uint16_t command, uint32_t length, const uint8_t* payload) {
    (void)context;
    (void)version;
    (void)command;
    (void)length;
    (void)payload;
    if (!g_disconnected) {
        g_disconnected = 1;
        zf_disconnect(connection);
    }
    return 1;
}

static void close_from_handler(char* out, size_t size) {
    zf_connection* c = zf_connection_create();
    zf_set_callbacks(c, disconnect_on_command, NULL, NULL);
    if (!zf_set_server_host(c, g_host, g_port) || !zf_connect(c)) {
        zf_connection_destroy(c);
        return;
    }
    /* The answer to this request is what triggers disconnect_on_command. */
    zf_leave_hall(c, 1);
    /* The callback's disconnect closes the connection: its daemon thread ends. */
    while (!zf_wait_for_disconnecting(c, 10)) {
    }
    snprintf(out, size, "returns=%s", g_disconnected ? "closed" : "open");
    zf_connection_destroy(c);
}

/* Names have to match kCases exactly. A case marked "skip" there must have no entry here, and
   every other case needs one, or main reports a failure. */
static const struct {
    const char* name;
    Runner run;
} kRunners[] = {
    {"reset_before_request", reset_before_request},
    {"reset_while_waiting", reset_while_waiting},
    {"out_of_range_option", out_of_range_option},
    {"infinite_timeout", infinite_timeout},
    {"null_argument", null_argument},
    {"null_text", null_text},
    {"statistics_sizes", statistics_sizes},
    {"close_from_handler", close_from_handler},
};

int main(int argc, char** argv) {
    size_t i, j;
    int failed = 0;
    if (argc != 3) {
        fprintf(stderr, "usage: zeffram_behaviours_test HOST PORT\n");
        return 2;
    }
    g_host = argv[1];
    g_port = (uint16_t)atoi(argv[2]);
    if (!zf_init(NULL)) {
        fprintf(stderr, "behaviours test: zf_init failed\n");
        return 1;
    }
    for (i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        Runner run = NULL;
        /* Stays in place when a runner returns early, so the mismatch message says why there is no
           outcome. */
        char got[128] = "no outcome (the connection failed)";
        for (j = 0; j < sizeof kRunners / sizeof kRunners[0]; ++j) {
            if (strcmp(kRunners[j].name, kCases[i].name) == 0) run = kRunners[j].run;
        }
        if (strcmp(kCases[i].expected, "skip") == 0) {
            if (run != NULL) {
                fprintf(stderr, "behaviours test: %s is skipped in the table but run here\n",
                        kCases[i].name);
                failed = 1;
            }
            continue;
        }
        if (run == NULL) {
            fprintf(stderr, "behaviours test: no runner for %s\n", kCases[i].name);
            failed = 1;
            continue;
        }
        run(got, sizeof got);
        if (strcmp(got, kCases[i].expected) != 0) {
            fprintf(stderr, "behaviours test: %s: expected \"%s\", got \"%s\"\n", kCases[i].name,
                    kCases[i].expected, got);
            /* The loop carries on after a failure, so one run reports every case that differs. */
            failed = 1;
        }
    }
    zf_uninit();
    if (failed) return 1;
    printf("behaviours test: OK\n");
    return 0;
}
