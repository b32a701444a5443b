/* The C interface used from C: every function of zeffram/c.h, against the
 * mock lobby server (zeffram-mock-server, which answers every request with a
 * frame of its code: u32 status 0 and the text "<Method> ok").
 *
 * Usage: zeffram_c_api_test HOST PORT
 * Prints "c api test: OK" and exits 0 when every check passed; prints the
 * first failed check and exits 1 otherwise. tests/c/run_with_mock_server.sh
 * also checks what the server decoded. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zeffram/c.h"

/* Checks the C interface in two stages. The library calls, catalogue, NULL handles and packages
   are tested first, without a server; after zf_init come a refused connection and a full session.
   In the session each request is recorded with expect(), and take_replies() polls the inbox until
   every recorded reply has been matched, while callbacks count the same frames for a final
   comparison. CHECK ends the process at the first failure, so later steps can rely on everything
   before them having held. */
#define CHECK(cond)                                                                              \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            fprintf(stderr, "c api test: %s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            exit(1);                                                                             \
        }                                                                                        \
    } while (0)

/* Generous: the replies come from a loopback server, also under Wine. */
#define POLL_MS 20000u

/* Written by the daemon thread; read only after zf_disconnect has waited
 * for it. */
typedef struct {
    /* Counts only version 0x0100 frames with room for the u32 status. It has to equal the number
       of frames polled from the inbox at the end of check_session. */
    unsigned frames;
    unsigned resets;
} Counts;

/* Runs on the daemon thread with the Counts passed to zf_set_callbacks, so that object has to
   outlive the callbacks' use. */
static int on_command(void* context, zf_connection* connection, uint16_t version, uint16_t command,
                      uint32_t length, const uint8_t* payload) {
    Counts* counts = (Counts*)context;
    (void)connection;
    (void)command;
    (void)payload;
    if (version == 0x0100 && length >= 4) counts->frames++;
    return 1;
}

static void on_reset(void* context, zf_connection* connection) {
    (void)connection;
    ((Counts*)context)->resets++;
}

static unsigned g_debug_lines; /* after zf_set_debug_receiver(NULL) returns */

static void on_debug(const char* line, void* context) {
    (void)context;
    /* The empty-line test comes first because strlen(line) - 1 would wrap around for an empty
       string. Only lines ending in a newline are counted. */
    if (line[0] != '\0' && line[strlen(line) - 1] == '\n') g_debug_lines++;
}

/* ---- library calls and the catalogue ---------------------------------------- */

static void check_library(void) {
    /* Starting at -1 makes an output that was never written fail the comparison below. */
    int major = -1, minor = -1, patch = -1;
    char expected[32];
    const char* text = zf_version(&major, &minor, &patch);
    CHECK(major == ZEFFRAM_VERSION_MAJOR && minor == ZEFFRAM_VERSION_MINOR &&
          patch == ZEFFRAM_VERSION_PATCH);
    sprintf(expected, "%d.%d.%d", major, minor, patch);
    CHECK(strcmp(text, expected) == 0 && strcmp(text, ZEFFRAM_VERSION_STRING) == 0);
    /* Compares pointers, not text: each call returns the same string, and the three outputs may be
       NULL. */
    CHECK(zf_version(NULL, NULL, NULL) == text);

    CHECK(strcmp(zf_error_text(10061), "10061 connection refused") == 0);
    /* An unknown number still appears in the text, followed by a generic name. */
    CHECK(strcmp(zf_error_text(4242), "4242 unknown error") == 0);
}

static void check_catalogue(void) {
    size_t count = zf_command_count(), i, f;
    int saw_ban_mac = 0;
    /* Each code has to be greater than the one before, so the catalogue is sorted, has no
       duplicates and does not use code 0. */
    uint16_t previous = 0;
    CHECK(count >= 25);
    for (i = 0; i < count; ++i) {
        uint16_t code = 0;
        const char* method = NULL;
        int frame = -1;
        /* 99 lies outside the accepted range of 0 to 6, so a field count left unwritten is caught. */
        size_t fields = 99;
        CHECK(zf_command_info(i, &code, &method, &frame, &fields) == 1);
        CHECK(method != NULL && code > previous && fields <= 6);
        /* Looking the name up again has to lead back to the same code. take_replies relies on this
           pairing in both directions. */
        CHECK(zf_command_code(method) == code);
        for (f = 0; f < fields; ++f) {
            const char* name = NULL;
            int kind = -1;
            CHECK(zf_command_field(i, f, &name, &kind) == 1);
            CHECK(name != NULL && kind >= ZF_FIELD_U8 && kind <= ZF_FIELD_SHORT_TEXT);
        }
        /* The index equal to the field count is one past the last field, so it has to be refused.
           Outputs may be NULL here. */
        CHECK(zf_command_field(i, fields, NULL, NULL) == 0);
        /* BanMac is the single command with the v110 frame; the else branch requires v100 of all
           the others. A new v110 command would need a change here. */
        if (strcmp(method, "BanMac") == 0) {
            const char* name = NULL;
            int kind = -1;
            saw_ban_mac = 1;
            CHECK(frame == ZF_FRAME_V110 && code == 0x4003 && fields == 3);
            CHECK(zf_command_field(i, 2, &name, &kind) == 1);
            CHECK(strcmp(name, "text") == 0 && kind == ZF_FIELD_TEXT);
        } else {
            CHECK(frame == ZF_FRAME_V100);
        }
        previous = code;
    }
    /* Without this, a catalogue lacking BanMac would pass with the branch above never run. */
    CHECK(saw_ban_mac);
    CHECK(zf_command_info(count, NULL, NULL, NULL, NULL) == 0);
    /* Name lookup is case-sensitive, and -1 marks an unknown name, a value no 16-bit code can
       have. */
    CHECK(zf_command_code("Login") == 0x0002 && zf_command_code("login") == -1);
    CHECK(zf_command_code(NULL) == -1);
}

/* ---- NULL handles: every function returns its failure value ------------------ */

static void check_null_handles(void) {
    /* The outputs are real variables, so in most of these calls the NULL handle is the only
       invalid argument. */
    uint8_t byte = 0;
    int8_t i8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    float f32 = 0;
    char text[8];
    size_t length = 0;

    /* These functions return nothing, so the check is simply that they come back. */
    zf_connection_destroy(NULL);
    zf_disconnect(NULL);
    zf_flush(NULL);
    zf_reset_counter(NULL);
    zf_end_heartbeat(NULL);
    CHECK(zf_set_server(NULL, "127.0.0.1", 1, 0) == 0);
    CHECK(zf_use_socks(NULL, 5, "127.0.0.1", 1, "u", "p") == 0);
    CHECK(zf_connect(NULL) == 0 && zf_set_connect_timeout(NULL, 1000) == 0);
    CHECK(zf_clear_send_queue(NULL) == 0);
    CHECK(zf_statistics(NULL, &u64, 1) == 0);
    zf_reset_statistics(NULL);
    CHECK(zf_set_pacing(NULL, ZF_PACING_THROUGHPUT) == 0);
    CHECK(zf_set_server_host(NULL, "127.0.0.1", 1) == 0 && zf_set_address_racing(NULL, 1) == 0);
    CHECK(zf_disconnect_after_sending(NULL, 1000) == 0);
    /* A NULL handle gives 0 here, whereas a real connection that is closed gives 1, as
       check_refused shows. */
    CHECK(zf_wait_for_disconnecting(NULL, 0) == 0);
    CHECK(zf_last_error(NULL) == ZF_ERROR_INVALID_ARGUMENT);
    /* The calls modelled on sockets fail with -1, because 0 is a valid byte count; the calls that
       queue requests fail with 0. */
    CHECK(zf_send(NULL, "x", 1) == -1 && zf_receive(NULL, text, 1) == -1);
    CHECK(zf_peek(NULL, text, 1) == -1 && zf_enable_non_block_io(NULL, 1) == 0);
    CHECK(zf_send_command(NULL, 1, 1, &byte) == 0 && zf_send_command_v100(NULL, 1, 1, &byte) == 0);
    CHECK(zf_send_command_v110(NULL, 1, 1, &byte) == 0 && zf_send_package(NULL, NULL) == 0);
    CHECK(zf_start_heartbeat(NULL, 1000) == 0);
    CHECK(zf_set_callbacks(NULL, on_command, on_reset, NULL) == 0);
    CHECK(zf_inbox_enable(NULL, 0, 0) == 0 && zf_inbox_count(NULL) == 0);
    CHECK(zf_inbox_wait_handle(NULL) == -1);
    /* Polling has its own result for a missing inbox, distinct from ZF_POLL_NONE, which means an
       inbox with nothing in it. */
    CHECK(zf_inbox_poll(NULL, 0, NULL, NULL, NULL, 0, NULL) == ZF_POLL_NO_INBOX);

    CHECK(zf_get_client_ver(NULL) == 0 && zf_get_game_list(NULL, 1) == 0);
    CHECK(zf_get_server_list(NULL, 1) == 0 && zf_login(NULL, "a", "b", "c") == 0);
    CHECK(zf_signup(NULL, 1, "a", "b", 2) == 0 && zf_logout(NULL, 1) == 0);
    CHECK(zf_send_heartbeat(NULL, 1) == 0 && zf_reflect_server_time(NULL, 1, 2) == 0);
    CHECK(zf_leave_hall(NULL, 1) == 0 && zf_send_chat_msg(NULL, 1, 2, "m", 3, 4) == 0);
    CHECK(zf_sit_seat(NULL, 1, 2, 3, 4, "t") == 0 && zf_leav_seat(NULL, 1, 2, 3) == 0);
    CHECK(zf_view(NULL, 1, 2, 3) == 0 && zf_set_status(NULL, 1, 2) == 0);
    CHECK(zf_inqueue(NULL, 1, 2) == 0 && zf_invite(NULL, 1, 2) == 0);
    CHECK(zf_call(NULL, 1, 2) == 0 && zf_go_out(NULL, 1, 2) == 0);
    CHECK(zf_access_bank(NULL, 1, 2, "p") == 0);
    CHECK(zf_access_bank_full(NULL, 1, 2, "u", "p", 3, 4, 5) == 0);
    CHECK(zf_confirm_bank_operation(NULL, 1, 2, "a", "b", 3, 4) == 0);
    CHECK(zf_query_score_money(NULL, 1) == 0 &&
          zf_query_score_money_full(NULL, 1, 2, "a", "b") == 0);
    CHECK(zf_bank_transport(NULL, 1, 2) == 0 && zf_bank_transport_full(NULL, 1, 2, 3, 4, 5) == 0);
    CHECK(zf_bind_hardware_id(NULL, 1, "h") == 0 &&
          zf_unbind_hardware_id(NULL, 1, "a", "b", "c") == 0);
    CHECK(zf_ban_mac(NULL, 1, "m", -1) == 0);

    zf_package_destroy(NULL);
    zf_package_reset_position(NULL);
    zf_package_set_code_page(NULL, 65001);
    CHECK(zf_package_data(NULL) == NULL && zf_package_size(NULL) == 0);
    CHECK(zf_package_capacity(NULL) == 0 && zf_package_version(NULL) == 0);
    CHECK(zf_package_command(NULL) == 0 && zf_package_is_reverse(NULL) == 0);
    CHECK(zf_package_code_page(NULL) == 0);
    CHECK(zf_package_write_i8(NULL, 1) == 0 && zf_package_write_u8(NULL, 1) == 0);
    CHECK(zf_package_write_i16(NULL, 1) == 0 && zf_package_write_u16(NULL, 1) == 0);
    CHECK(zf_package_write_i32(NULL, 1) == 0 && zf_package_write_u32(NULL, 1) == 0);
    CHECK(zf_package_write_f32(NULL, 1) == 0 && zf_package_write_i64(NULL, 1) == 0);
    CHECK(zf_package_write_u64(NULL, 1) == 0 && zf_package_write_string(NULL, "x") == 0);
    CHECK(zf_package_read_i8(NULL, &i8) == 0 && zf_package_read_u8(NULL, &byte) == 0);
    CHECK(zf_package_read_i16(NULL, &i16) == 0 && zf_package_read_u16(NULL, &u16) == 0);
    CHECK(zf_package_read_i32(NULL, &i32) == 0 && zf_package_read_u32(NULL, &u32) == 0);
    CHECK(zf_package_read_f32(NULL, &f32) == 0 && zf_package_read_i64(NULL, &i64) == 0);
    CHECK(zf_package_read_u64(NULL, &u64) == 0);
    CHECK(zf_package_write_raw(NULL, text, 1) == 0 && zf_package_read_raw(NULL, text, 1) == 0);
    CHECK(zf_package_copy_to(NULL, text, 1) == 0);
    CHECK(zf_package_read_string(NULL, text, sizeof text, &length) == 0);
}

/* ---- packages ------------------------------------------------------------------ */

static void check_packages(void) {
    /* The exact bytes the writes below have to produce, in the same order. Its size also sets the
       package capacity, so changing a write means changing this array too. The sizes add up to
       1+1+2+2+4+4+4+8+8+4 = 38. */
    static const uint8_t little[] = {0xFE, 0x01, 0xFD, 0xFF, 0x02, 0x01, 0xFC, 0xFF, 0xFF, 0xFF,
                                     0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0xFB, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05,
                                     0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 'h',  'i'};
    uint8_t storage[64];
    uint8_t copy[64];
    char text[4];
    /* The four-byte text buffer holds "hi" with its terminator, while the call that passes a size
       of 2 has no room for the terminator. */
    size_t length = 0;
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    float f32;
    int64_t i64;
    uint64_t u64;
    zf_package* p = zf_package_create(0x0100, 0x0010, (int32_t)sizeof little, NULL, 0);
    zf_package* borrowed;
    zf_package* reverse;

    CHECK(p != NULL && zf_package_data(p) != NULL && zf_package_capacity(p) == sizeof little);
    CHECK(zf_package_version(p) == 0x0100 && zf_package_command(p) == 0x0010);
    CHECK(zf_package_is_reverse(p) == 0);
    zf_package_set_code_page(p, 65001);
    CHECK(zf_package_code_page(p) == 65001);
    CHECK(zf_package_write_i8(p, -2) && zf_package_write_u8(p, 1) && zf_package_write_i16(p, -3));
    CHECK(zf_package_write_u16(p, 0x0102) && zf_package_write_i32(p, -4));
    CHECK(zf_package_write_u32(p, 0x01020304u) && zf_package_write_f32(p, 1.5f));
    CHECK(zf_package_write_i64(p, -5) && zf_package_write_u64(p, 0x0102030405060708ull));
    /* The result is the number of bytes written: a two-byte length and the two characters, with no
       terminator. */
    CHECK(zf_package_write_string(p, "hi") == 4);
    CHECK(zf_package_size(p) == sizeof little);
    /* The package is now full, so typed writes return 0. The comparison below then shows that they
       changed nothing that was already stored. */
    CHECK(zf_package_write_u8(p, 9) == 0 && zf_package_write_string(p, "x") == 0);
    CHECK(zf_package_copy_to(p, copy, sizeof copy) == sizeof little);
    CHECK(memcmp(copy, little, sizeof little) == 0);

    /* Size is the current position, shared by reading and writing. Resetting it to 0 keeps the
       bytes, so the values can be read back in the order they were written. */
    zf_package_reset_position(p);
    CHECK(zf_package_size(p) == 0);
    CHECK(zf_package_read_i8(p, &i8) && i8 == -2 && zf_package_read_u8(p, &u8) && u8 == 1);
    CHECK(zf_package_read_i16(p, &i16) && i16 == -3 && zf_package_read_u16(p, &u16) &&
          u16 == 0x0102);
    CHECK(zf_package_read_i32(p, &i32) && i32 == -4);
    CHECK(zf_package_read_u32(p, &u32) && u32 == 0x01020304u);
    CHECK(zf_package_read_f32(p, &f32) && f32 == 1.5f && zf_package_read_i64(p, &i64) && i64 == -5);
    CHECK(zf_package_read_u64(p, &u64) && u64 == 0x0102030405060708ull);
    /* A buffer too small leaves the text in place for a larger one. */
    CHECK(zf_package_read_string(p, text, 2, &length) == ZF_POLL_TOO_SMALL && length == 2);
    CHECK(zf_package_read_string(p, text, sizeof text, &length) == 1);
    CHECK(length == 2 && strcmp(text, "hi") == 0);
    /* At the end a read fails and leaves its output alone: u8 still holds the 1 read earlier. */
    CHECK(zf_package_read_u8(p, &u8) == 0 && u8 == 1);
    CHECK(zf_package_read_string(p, text, sizeof text, &length) == 0);
    zf_package_destroy(p);

    /* Borrowed storage: the bytes land in the caller's buffer. */
    borrowed = zf_package_create(0x0100, 0x0001, 8, storage, 0);
    CHECK(borrowed != NULL && zf_package_data(borrowed) == (void*)storage);
    /* Raw writes store as much as fits and return that amount: 8 of the 10 bytes here. Typed
       writes are refused whole instead. */
    CHECK(zf_package_write_raw(borrowed, "abcdefghij", 10) == 8);
    CHECK(memcmp(storage, "abcdefgh", 8) == 0);
    zf_package_reset_position(borrowed);
    CHECK(zf_package_read_raw(borrowed, copy, 3) == 3 && memcmp(copy, "abc", 3) == 0);
    zf_package_destroy(borrowed);

    /* The reverse flag: typed values big-endian. */
    reverse = zf_package_create(0x0100, 0x0002, 6, NULL, 1);
    CHECK(reverse != NULL && zf_package_is_reverse(reverse) == 1);
    CHECK(zf_package_command(reverse) == 0x0002 && zf_package_capacity(reverse) == 6);
    CHECK(zf_package_write_u32(reverse, 0x01020304u) && zf_package_write_u16(reverse, 0x0506));
    /* Copying does not move the position, but the package still has to be reset before reading. */
    CHECK(zf_package_copy_to(reverse, copy, 6) == 6);
    CHECK(memcmp(copy, "\x01\x02\x03\x04\x05\x06", 6) == 0);
    zf_package_reset_position(reverse);
    CHECK(zf_package_read_u32(reverse, &u32) && u32 == 0x01020304u);
    zf_package_destroy(reverse);

    /* A negative capacity is refused with NULL, so there is nothing to destroy. */
    CHECK(zf_package_create(0x0100, 1, -1, NULL, 0) == NULL);
}

/* ---- a session against the mock server ---------------------------------------- */

/* Replies still expected, by command code (the mock answers each request). */
static unsigned g_expected[0x10000];
/* Always the sum of g_expected, so take_replies can tell when it is done without scanning the
   table. */
static unsigned g_outstanding;

/* Called once for each request whose reply is wanted. A code may be recorded several times; 0x0018
   is expected twice in check_session, for example. */
static void expect(uint16_t code) {
    g_expected[code]++;
    g_outstanding++;
}

/* Polls until every expected reply has come; checks each is "<Method> ok". */
static unsigned take_replies(zf_connection* c) {
    uint8_t buffer[256];
    /* Counts every frame taken, including heartbeat replies nobody recorded, because the callbacks
       count those as well. */
    unsigned frames = 0;
    while (g_outstanding > 0) {
        uint16_t version = 0, command = 0;
        uint32_t length = 0, status = 99;
        char text[64];
        size_t text_length = 0;
        int32_t code;
        const char* method = NULL;
        zf_package* reply;
        size_t i;
        /* A buffer size of 1 is too small on purpose. The frame then stays in the inbox and length
           reports how much room it needs. */
        int r = zf_inbox_poll(c, POLL_MS, &version, &command, buffer, 1, &length);
        if (r == ZF_POLL_TOO_SMALL) {
            CHECK(length > 1 && length <= sizeof buffer);
            /* The frame is already waiting, so this second poll needs no timeout. */
            r = zf_inbox_poll(c, 0, &version, &command, buffer, sizeof buffer, &length);
        }
        CHECK(r == ZF_POLL_FRAME && version == 0x0100);
        frames++;
        /* Finds the catalogue entry for the reply's code and leaves its name in method. If the
           loop runs to the end, the code is unknown and the check after it fails. */
        for (i = 0; i < zf_command_count(); ++i) {
            uint16_t each = 0;
            zf_command_info(i, &each, &method, NULL, NULL);
            if (each == command) break;
        }
        CHECK(i < zf_command_count());
        /* The package borrows buffer instead of copying it, so it is destroyed before the next
           poll reuses those bytes. */
        reply = zf_package_create(version, command, (int32_t)length, buffer, 0);
        CHECK(zf_package_read_u32(reply, &status) && status == 0);
        CHECK(zf_package_read_string(reply, text, sizeof text, &text_length) == 1);
        zf_package_destroy(reply);
        code = zf_command_code(method);
        /* The text has to start with the method's own name and then hold only " ok", as in "Login
           ok". This catches a reply that carries the right code but belongs to another method. */
        CHECK(code == command && strncmp(text, method, strlen(method)) == 0);
        CHECK(strcmp(text + strlen(method), " ok") == 0);
        /* Replies may come in any order, since they are matched by code alone. */
        if (g_expected[command] > 0) {
            g_expected[command]--;
            g_outstanding--;
        } else {
            CHECK(command == 0x0004); /* only heartbeats come unasked */
        }
    }
    return frames;
}

static void check_session(const char* host, uint16_t port) {
    /* Static storage keeps 70000 bytes off the stack and starts out zeroed, so the last byte still
       ends the string after the memset below. */
    static char long_text[70000];
    Counts counts = {0, 0};
    zf_connection* c = zf_connection_create();
    zf_package* p;
    uint8_t payload[4] = {7, 0, 0, 0};
    unsigned polled = 0;
    uint32_t length = 0;

    CHECK(c != NULL);
    /* Before the inbox is enabled there is no wait handle, and polling reports that the inbox is
       missing. */
    CHECK(zf_inbox_wait_handle(c) == -1);
    CHECK(zf_inbox_poll(c, 0, NULL, NULL, NULL, 0, NULL) == ZF_POLL_NO_INBOX);
    /* Enabling the inbox a second time is accepted, and it still yields a single working inbox. */
    CHECK(zf_inbox_enable(c, 8, 0) == 1 && zf_inbox_enable(c, 0, 0) == 1);
    CHECK(zf_inbox_wait_handle(c) != -1 && zf_inbox_count(c) == 0);
    CHECK(zf_inbox_poll(c, 0, NULL, NULL, NULL, 0, &length) == ZF_POLL_NONE);
    /* The callbacks are added beside the inbox, not instead of it. Each frame reaches both, which
       the comparison of counts at the end depends on. */
    CHECK(zf_set_callbacks(c, on_command, on_reset, &counts) == 1);
    CHECK(zf_use_socks(c, 0, NULL, 0, NULL, NULL) == 1); /* no proxy */
    CHECK(zf_set_address_racing(c, 0) == 1);
    CHECK(zf_set_server_host(c, host, port) == 1);
    CHECK(zf_set_connect_timeout(c, 20000) == 1);
    /* An unknown pacing value is refused before a valid one is set. */
    CHECK(zf_set_pacing(c, 2) == 0 && zf_set_pacing(c, ZF_PACING_THROUGHPUT) == 1);
    /* Queued while closed, then dropped: the server never sees it. */
    CHECK(zf_go_out(c, 77, 77) == 1);
    /* The first call returns the amount it dropped and the second finds nothing left. No reply is
       recorded for this request, so one arriving anyway would fail in take_replies. */
    CHECK(zf_clear_send_queue(c) > 8 && zf_clear_send_queue(c) == 0);
    CHECK(zf_connect(c) == 1);
    CHECK(zf_connect(c) == 1); /* a second hold */

    /* From here each request is followed by expect() with its code. Nothing is polled until
       take_replies, so replies that arrive early wait in the inbox and the order of these pairs
       does not matter. */
    CHECK(zf_get_client_ver(c));
    expect(0x001C);
    CHECK(zf_get_game_list(c, 7));
    expect(0x0010);
    CHECK(zf_get_server_list(c, 7));
    expect(0x0011);
    CHECK(zf_login(c, "alice", "secret", "secret2"));
    expect(0x0002);
    CHECK(zf_signup(c, 1, "first", "second", 2));
    expect(0x0013);
    CHECK(zf_send_heartbeat(c, 3));
    expect(0x0004);
    CHECK(zf_reflect_server_time(c, 4, 5));
    expect(0x0014);
    CHECK(zf_send_chat_msg(c, 1, 2, "h\xC3\xA9llo", 3, 4));
    expect(0x0015);
    /* The literal is split because a hexadecimal escape takes in every hex digit that follows;
       written as one piece, the b would become part of the escape. */
    CHECK(zf_sit_seat(c, 1, 2, 3, 4,
                      "a\xFF"
                      "b")); /* malformed: U+FFFD on the wire */
    expect(0x0008);
    CHECK(zf_leav_seat(c, 258, 5, 6));
    expect(0x0009);
    CHECK(zf_view(c, 1, 2, 3));
    expect(0x0021);
    CHECK(zf_set_status(c, 1, 2));
    expect(0x0017);
    CHECK(zf_inqueue(c, 1, 2));
    expect(0x002C);
    CHECK(zf_invite(c, 1, 2));
    expect(0x001F);
    CHECK(zf_call(c, 1, 2));
    expect(0x0020);
    CHECK(zf_go_out(c, 1, 2));
    expect(0x0024);
    CHECK(zf_access_bank(c, 1, -100, "pw"));
    expect(0x0018);
    /* The short and full forms share one command code, so each simply adds to the same counter. */
    CHECK(zf_access_bank_full(c, 1, 2, "unused", "pw", 100, 6, 7));
    expect(0x0018);
    CHECK(zf_confirm_bank_operation(c, 1, 2, "third", "fourth", 5, 6));
    expect(0x001E);
    CHECK(zf_query_score_money(c, 1));
    expect(0x0022);
    CHECK(zf_query_score_money_full(c, 1, 2, "a", "b"));
    expect(0x0022);
    CHECK(zf_bank_transport(c, 1, 50));
    expect(0x0023);
    CHECK(zf_bank_transport_full(c, 1, 2, 3, 4, 60));
    expect(0x0023);
    CHECK(zf_bind_hardware_id(c, 1, "hw"));
    expect(0x0019);
    CHECK(zf_unbind_hardware_id(c, 1, "a", "b", "c"));
    expect(0x001A);
    CHECK(zf_ban_mac(c, 1, "00-11", -1));
    expect(0x4003);
    CHECK(zf_leave_hall(c, 9));
    expect(0x0016);
    CHECK(zf_logout(c, 9));
    expect(0x0003);

    /* Over-limit texts queue nothing. */
    memset(long_text, 'x', sizeof long_text - 1);
    /* The text is 69999 characters long. A refused request gets no expect() call, since no reply
       will come. */
    CHECK(zf_send_chat_msg(c, 1, 2, long_text, 3, 4) == 0);
    /* The pointer starts 257 bytes before the end of the array, which leaves 256 characters and
       the terminator. That is already too long for this argument. */
    CHECK(zf_unbind_hardware_id(c, 1, "a", long_text + sizeof long_text - 257, "c") == 0);

    /* Frames of one's own: the mock decodes them as the requests they carry. */
    CHECK(zf_send_command(c, 0x0010, sizeof payload, payload));
    /* The first four-byte payload went out under the code of zf_get_game_list, so its reply is
       checked like that call's. */
    expect(0x0010);
    CHECK(zf_send_command_v100(c, 0x0016, sizeof payload, payload));
    expect(0x0016);
    zf_reset_counter(c);
    p = zf_package_create(0x0110, 0x4003, 64, NULL, 0);
    CHECK(zf_package_write_u32(p, 1) && zf_package_write_i32(p, -1));
    /* Two length bytes and five characters make 7. With the two four-byte numbers before it, the
       package holds 15 of its 64 bytes, and only those written bytes are passed on through
       zf_package_size. */
    CHECK(zf_package_write_string(p, "00-22") == 7);
    CHECK(zf_send_command_v110(c, 0x4003, zf_package_size(p), (const uint8_t*)zf_package_data(p)));
    expect(0x4003);
    /* The same package is sent again, this time with the version and command it was created with,
       so it is destroyed only after both sends. */
    CHECK(zf_send_package(c, p)); /* version 0x0110: numbered */
    expect(0x4003);
    zf_package_destroy(p);
    p = zf_package_create(0x0100, 0x0022, 4, NULL, 0);
    CHECK(zf_package_write_u32(p, 5));
    CHECK(zf_send_package(c, p));
    expect(0x0022);
    zf_package_destroy(p);
    /* A NULL package is refused even though the connection is valid. */
    CHECK(zf_send_package(c, NULL) == 0);
    zf_flush(c);

    CHECK(zf_start_heartbeat(c, 50));
    /* Several heartbeats may go out before the other replies are in. One is recorded so that the
       wait covers it, and take_replies accepts the extra ones. */
    expect(0x0004); /* at least one */
    polled = take_replies(c);
    zf_end_heartbeat(c);
    /* Sending nothing on an open connection gives 0, which tells it apart from the -1 of a failed
       send. */
    CHECK(zf_send(c, "", 0) == 0);

    /* zf_connect was called twice, so the connection stays open after this. The request and reply
       that follow prove it. */
    zf_disconnect(c); /* releases the second hold only */
    CHECK(zf_get_game_list(c, 8));
    expect(0x0010);
    /* Heartbeat replies that arrived after the previous call are taken and counted here too, so
       polled has to be added to, not replaced. */
    polled += take_replies(c);

    /* The last hold goes with what is queued: the logout reaches the server. */
    CHECK(zf_logout(c, 8));
    CHECK(zf_disconnect_after_sending(c, 20000) == 0);
    /* Once this returns the daemon thread has ended, so no more frames can arrive and counts can
       be read without a lock. */
    CHECK(zf_wait_for_disconnecting(c, ZF_INFINITE) == 1);
    /* Polling without a buffer shows whether a frame is left but does not take it; the poll inside
       the loop does. This picks up late heartbeat replies and any answer to the logout, neither of
       which was recorded. */
    while (zf_inbox_poll(c, 0, NULL, NULL, NULL, 0, &length) == ZF_POLL_TOO_SMALL) {
        uint8_t rest[256];
        CHECK(zf_inbox_poll(c, 0, NULL, NULL, rest, sizeof rest, &length) == ZF_POLL_FRAME);
        polled++;
    }
    CHECK(zf_inbox_count(c) == 0);
    /* Both receivers saw every frame; the server closed nothing itself. */
    CHECK(counts.frames == polled && counts.resets == 0);
    /* Removing the callbacks ends the library's use of counts, which lives on this function's
       stack. */
    CHECK(zf_set_callbacks(c, NULL, NULL, NULL) == 1);
    {
        /* Every frame the callbacks saw is counted; a short array gets a prefix. */
        uint64_t stats[ZF_STAT_COUNT + 1];
        /* The array has one slot more than needed, and the result is the number of values written,
           not the size offered. */
        CHECK(zf_statistics(c, stats, ZF_STAT_COUNT + 1) == ZF_STAT_COUNT);
        /* Only one connection was made although zf_connect was called twice, because the second
           call just added a hold. */
        CHECK(stats[ZF_STAT_FRAMES_RECEIVED] == counts.frames && stats[ZF_STAT_CONNECTS] == 1);
        CHECK(stats[ZF_STAT_BYTES_SENT] > stats[ZF_STAT_FRAMES_SENT] * 8);
        CHECK(stats[ZF_STAT_RESETS] == 0 && stats[ZF_STAT_MS_SINCE_LAST_FRAME] != ZF_STAT_NONE);
        /* A shorter array is filled as far as it goes, while a NULL array gives 0. */
        CHECK(zf_statistics(c, stats, 2) == 2 && zf_statistics(c, NULL, 2) == 0);
        zf_reset_statistics(c);
        CHECK(zf_statistics(c, stats, ZF_STAT_COUNT) == ZF_STAT_COUNT);
        CHECK(stats[ZF_STAT_FRAMES_RECEIVED] == 0 && stats[ZF_STAT_CONNECTS] == 0);
    }

    /* Direct socket calls on a closed connection fail with an error number. */
    CHECK(zf_send(c, "x", 1) == -1 && zf_last_error(c) != 0);
    /* The handle remains valid after the connection has closed, so these calls report failure
       until it is destroyed. */
    CHECK(zf_receive(c, payload, 1) == -1 && zf_peek(c, payload, 1) == -1);
    CHECK(zf_enable_non_block_io(c, 1) == 0);
    zf_connection_destroy(c);
}

/* A port nobody listens on: refused, with the Winsock number and its name. */
static void check_refused(const char* host) {
    zf_connection* c = zf_connection_create();
    CHECK(c != NULL && zf_set_server(c, host, 1, 0) == 1);
    /* A timeout of 0x80000000 is refused, while 0 is accepted as a setting. */
    CHECK(zf_set_connect_timeout(c, 0x80000000u) == 0 && zf_set_connect_timeout(c, 0) == 1);
    CHECK(zf_connect(c) == 0);
    /* The Winsock number is expected on every platform, not the system's own error number, so
       zf_error_text can name it. */
    CHECK(zf_last_error(c) == 10061);
    CHECK(strcmp(zf_error_text(zf_last_error(c)), "10061 connection refused") == 0);
    /* The connection never opened, so even a wait of 0 ms finds it already disconnected. */
    CHECK(zf_wait_for_disconnecting(c, 0) == 1);
    zf_connection_destroy(c);
}

int main(int argc, char** argv) {
    const char* log_path = "zeffram_c_api_test.log";
    FILE* log;
    long log_size;
    if (argc != 3) {
        fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
        return 2;
    }
    /* These four groups run before zf_init, so the functions they use have to work without it. */
    check_library();
    check_catalogue();
    check_null_handles();
    check_packages();

    CHECK(zf_init(log_path) == 1);
    /* Installed before the first connection attempt, so the lines produced by both network steps
       can be counted. */
    zf_set_debug_receiver(on_debug, NULL);
    check_refused(argv[1]);
    check_session(argv[1], (uint16_t)atoi(argv[2]));
    /* Removing the receiver first means no other thread is still adding to g_debug_lines when it
       is read. */
    zf_set_debug_receiver(NULL, NULL);
    CHECK(g_debug_lines > 0);
    CHECK(zf_traffic_log_error() == 0); /* every write to the log went through */
    zf_uninit();

    /* The traffic log holds what the daemon sent (zf_flush bypasses it). */
    log = fopen(log_path, "rb");
    /* The file is opened only after zf_uninit, when the library has finished with it. */
    CHECK(log != NULL);
    CHECK(fseek(log, 0, SEEK_END) == 0);
    log_size = ftell(log);
    fclose(log);
    CHECK(log_size > 0);
    /* Reached only when all checks have passed; a failed one exits earlier and leaves the log
       behind to be examined. */
    remove(log_path);

    puts("c api test: OK");
    return 0;
}
