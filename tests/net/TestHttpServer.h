#pragma once
// The loopback HTTP server with the paths the transfer tests use:
//   /ok                 200 with a short body
//   /bytes/N            200 with N bytes of the 0..255 pattern (N = 5000, 10240, 10241)
//   /missing            404 with a body
//   /empty              200 with an empty body
//   /redirect           302 to /ok
//   /slow/MS            200, a 160-byte body in 10 pieces over about MS milliseconds (200, 300, 2000)
//   /big                200 with a body just over 102,400,000 bytes
//   /silent             reads the request and never answers
//   /stall              200 announcing 1000 bytes, sends 16, then nothing more
#include "common/LoopbackHttpServer.h"

namespace net_tests {

class TestHttpServer : public testing_support::LoopbackHttpServer {
public:
    TestHttpServer();
};

} // namespace net_tests
