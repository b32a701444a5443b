/* hello_lobby.c: the zeffram lobby library from C, through zeffram/c.h.
 *
 * It connects to a lobby server, asks for the client version, logs in, and
 * takes the server's replies from the connection's inbox (a polled queue:
 * nothing runs on another thread in this program), then closes.
 *
 *   hello_lobby_c HOST PORT
 *
 * Try it against the mock lobby server that comes with the library:
 *   zeffram-mock-server --port 7000 &
 *   hello_lobby_c 127.0.0.1 7000
 *
 * Build: cc -std=c99 hello_lobby.c $(pkg-config --cflags --libs zeffram) */
#include <stdio.h>
#include <stdlib.h>
#include <zeffram/c.h>

int main(int argc, char** argv) {
    zf_connection* lobby;
    int replies = 0, status = 0;
    char* end = NULL;
    long port = argc == 3 ? strtol(argv[2], &end, 10) : 0;
    if (port < 1 || port > 65535 || *end != '\0') {
        fprintf(stderr, "usage: %s HOST PORT (a port 1..65535)\n", argv[0]);
        return 2;
    }
    printf("zeffram %s\n", zf_version(NULL, NULL, NULL));

    /* Once per process, before the first connection (a path instead of NULL
     * would keep a log of the bytes sent). */
    if (!zf_init(NULL)) return 1;
    lobby = zf_connection_create();
    /* An IPv4 or IPv6 address, or a host name: the library tells which. */
    zf_set_server_host(lobby, argv[1], (uint16_t)port);
    /* The inbox receives every frame from now on (default bounds). */
    zf_inbox_enable(lobby, 0, 0);

    if (!zf_connect(lobby)) {
        int error = zf_last_error(lobby);
        fprintf(stderr, "cannot connect to %s:%s: %s\n", argv[1], argv[2], zf_error_text(error));
        status = 1;
    } else {
        /* Requests only queue a frame (texts are UTF-8); the connection's
         * thread sends it. */
        zf_get_client_ver(lobby);
        zf_login(lobby, "alice", "secret", "second secret");
        while (replies < 2) {
            uint8_t payload[512];
            uint16_t version, command;
            uint32_t length, number = 0;
            char text[256] = "";
            zf_package* reply;
            /* Waits up to 10 seconds for the next frame. */
            int r =
                zf_inbox_poll(lobby, 10000, &version, &command, payload, sizeof payload, &length);
            if (r != ZF_POLL_FRAME) {
                fprintf(stderr, "no answer from %s:%s\n", argv[1], argv[2]);
                status = 1;
                break;
            }
            /* A package reads the payload field by field over the caller's
             * buffer; this server answers with a number and a text. */
            reply = zf_package_create(version, command, (int32_t)length, payload, 0);
            zf_package_read_u32(reply, &number);
            zf_package_read_string(reply, text, sizeof text, NULL);
            zf_package_destroy(reply);
            printf("reply to command %u: %u bytes, status %u, \"%s\"\n", (unsigned)command,
                   (unsigned)length, (unsigned)number, text);
            ++replies;
        }
        zf_disconnect(lobby);
    }
    zf_connection_destroy(lobby); /* connections go before zf_uninit */
    zf_uninit();
    return status;
}
