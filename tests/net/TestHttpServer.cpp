/*
 * Registers every canned reply the transfer tests fetch, all in the constructor, before any client
 * connects. Each reply is a Reply value whose fields (status, headers, pieces and pause, repeatTo,
 * silent, announcedLength) shape how the base loopback server sends it.
 */
#include "TestHttpServer.h"

#include <string>

namespace net_tests {

namespace {

// Byte i holds i mod 256, so a body of 300 bytes runs 0..255 and then 0..43, and a test can check
// any offset against its index.
std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

} // namespace

TestHttpServer::TestHttpServer() {
    using namespace std::chrono_literals;
    Serve("/ok", "hello from the test server\n");
    for (size_t n : {5000, 10240, 10241})
        Serve("/bytes/" + std::to_string(n), Pattern(n));
    Serve("/missing", Reply::Of("<html>no such page</html>", 404));
    Serve("/empty", "");
    Reply redirect = Reply::Of("", 302);
    redirect.headers = {{"Location", "/ok"}};
    Serve("/redirect", redirect);
    for (int ms : {200, 300, 2000}) {
        Reply slow;
        for (int i = 0; i < 10; ++i)
            slow.body += "slow body piece\n";
        slow.pieces = 10;
        // Each of the 10 pieces is followed by a pause of ms/10, so /slow/200 pauses 20 ms a piece
        // and takes about 200 ms in all.
        slow.pause = std::chrono::milliseconds(ms / 10);
        Serve("/slow/" + std::to_string(ms), slow);
    }
    // The pattern of 256 bytes repeats whole in a mebibyte, so the body runs on without a seam.
    Reply big = Reply::Of(Pattern(1 << 20));
    // The mebibyte body is repeated until this many bytes have been sent, which is 100,000 past
    // 102,400,000.
    big.repeatTo = 102'400'000 + 100'000;
    Serve("/big", big);
    Reply silent;
    silent.silent = true;
    Serve("/silent", silent);
    Reply stall;
    stall.body = "sixteen bytes..\n";
    // The length announced is larger than the 16-byte body, so a client keeps waiting for 984
    // bytes that never arrive.
    stall.announcedLength = 1000;
    Serve("/stall", stall);
}

} // namespace net_tests
