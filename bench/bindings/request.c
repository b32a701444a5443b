/* The C side of the bindings benchmark: one request (SendHeartBeat) through
 * the C call, the queue cleared every CHUNK calls so that it never fills.
 * Prints "c request NS" (nanoseconds per call). */
#include <stdio.h>
#include <time.h>

#include "zeffram/c.h"

enum { CALLS = 2000000, CHUNK = 10000 };

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

int main(void) {
    zf_connection* connection = zf_connection_create();
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        double start = now_ns();
        for (int i = 0; i < CALLS; ++i) {
            if (!zf_send_heartbeat(connection, (uint32_t)i)) return 1;
            if (i % CHUNK == CHUNK - 1) zf_clear_send_queue(connection);
        }
        double ns = (now_ns() - start) / CALLS;
        if (ns < best) best = ns;
        zf_clear_send_queue(connection);
    }
    printf("c request %.1f\n", best);
    zf_connection_destroy(connection);
    return 0;
}
