// SOCKS5 through the C interface against a scripted proxy: UTF-8 credentials
// and target reach the proxy as the C++ interface sends them (the system's
// narrow text), over-long credentials are refused, and a refused handshake
// has an error number of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "capi/capi_fixture.h"
#include "support/scripted_proxy.h"
#include "support/wide_text.h"

namespace zf {
namespace test {
namespace {

// One count byte, then the text.
Bytes Counted(const std::string& text) {
    Bytes out(1 + text.size());
    out[0] = static_cast<unsigned char>(text.size());
    std::copy(text.begin(), text.end(), out.begin() + 1);
    return out;
}

TEST(CProxy, Socks5CredentialsAndTargetArriveConvertedFromUtf8) {
    const std::string user = "us\xC3\xA9r";
    const std::string password = "p\xC3\xA4ss";
    const std::string host = "lobby.example";
    const Bytes greeting = {0x05, 0x02, 0x00, 0x02};
    const Bytes auth = Bytes{0x01} + Counted(Ansi(Wide(user))) + Counted(Ansi(Wide(password)));
    const Bytes connect = Bytes{0x05, 0x01, 0x00, 0x03} + Counted(host) + Bytes{0x1B, 0x58};
    ScriptedProxy proxy;
    proxy.Expect(greeting.size()).Reply({0x05, 0x02}).Expect(auth.size()).Reply({0x01, 0x00});
    proxy.Expect(connect.size())
        .Reply({0x05, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01, 0x1B, 0x58});
    ASSERT_TRUE(proxy.Start());

    zf_connection* c = zf_connection_create();
    ASSERT_EQ(zf_use_socks(c, 5, "127.0.0.1", proxy.Port(), user.c_str(), password.c_str()), 1);
    ASSERT_EQ(zf_set_server(c, host.c_str(), 7000, 1), 1);  // the proxy's target
    EXPECT_EQ(zf_connect(c), 1);
    zf_disconnect(c);
    EXPECT_TRUE(proxy.Finish());
    EXPECT_EQ(proxy.Received(), greeting + auth + connect);
    zf_connection_destroy(c);
}

// A proxy that refuses the target: zf_connect fails, zf_last_error keeps
// what it held, and zf_proxy_error has the library's own number, which
// zf_error_text names.
TEST(CProxy, ARefusedHandshakeHasItsOwnErrorNumber) {
    ScriptedProxy proxy;
    proxy.Expect(3).Reply({0x05, 0x00}).Expect(10).Reply({0x05, 0x05, 0x00, 0x01});
    ASSERT_TRUE(proxy.Start());
    zf_connection* c = zf_connection_create();
    ASSERT_EQ(zf_use_socks(c, 5, "127.0.0.1", proxy.Port(), nullptr, nullptr), 1);
    ASSERT_EQ(zf_set_server(c, "192.168.1.10", 443, 0), 1);
    EXPECT_EQ(zf_proxy_error(c), 0);
    EXPECT_EQ(zf_connect(c), 0);
    EXPECT_EQ(zf_last_error(c), 0);
    EXPECT_EQ(zf_proxy_error(c), ZF_ERROR_PROXY_HANDSHAKE);
    EXPECT_EQ(zf_proxy_error(nullptr), 0);
    EXPECT_STREQ(zf_error_text(ZF_ERROR_PROXY_HANDSHAKE), "20001 proxy handshake failed");
    EXPECT_TRUE(proxy.Finish());
    zf_connection_destroy(c);
}

TEST(CProxy, CredentialsOverTheirFieldAreRefused) {
    zf_connection* c = zf_connection_create();
    const std::string fits(254, 'u');
    const std::string over(255, 'u');
    EXPECT_EQ(zf_use_socks(c, 5, "127.0.0.1", 1080, fits.c_str(), fits.c_str()), 1);
    EXPECT_EQ(zf_use_socks(c, 5, "127.0.0.1", 1080, over.c_str(), "p"), 0);
    EXPECT_EQ(zf_use_socks(c, 5, "127.0.0.1", 1080, "u", over.c_str()), 0);
    zf_connection_destroy(c);
}

}  // namespace
}  // namespace test
}  // namespace zf
