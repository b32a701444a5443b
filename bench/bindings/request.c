/* The C side of the bindings benchmark: two requests through the C call,
 * SendHeartBeat (one number) and Login (a text and two digests), the queue
 * cleared every CHUNK calls so that it never fills. Prints "c CASE NS"
 * (nanoseconds per call, the best of five rounds). */
#include <stdio.h>
#include <time.h>

#include "zeffram/c.h"

enum { CALLS = 1000000, CHUNK = 10000 };

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

static int heartbeat(zf_connection* connection, int i) {
    return zf_send_heartbeat(connection, (uint32_t)i);
}

static int login(zf_connection* connection, int i) {
    (void)i;
    return zf_login(connection, "alice", "secret", "second secret");
}

static double best_of_five(zf_connection* connection, int (*request)(zf_connection*, int),
                           int calls) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        double start = now_ns();
        for (int i = 0; i < calls; ++i) {
            if (!request(connection, i)) return -1;
            if (i % CHUNK == CHUNK - 1) zf_clear_send_queue(connection);
        }
        double ns = (now_ns() - start) / calls;
        if (ns < best) best = ns;
        zf_clear_send_queue(connection);
    }
    return best;
}

int main(void) {
    zf_connection* connection = zf_connection_create();
    printf("c heartbeat %.1f\n", best_of_five(connection, heartbeat, CALLS));
    printf("c login %.1f\n", best_of_five(connection, login, CALLS / 10));
    zf_connection_destroy(connection);
    return 0;
}
