// The session client as a whole, from the network side: the harness plays the server over the fake
// transport of the session tests. After a first byte (bit 0: connect with a ticket instead of a plain
// login), the input is a list of frames, each a control byte, a 16-bit length and that many payload
// bytes. The control byte's low five bits pick the frame type (from the types the client knows, or
// any type read from the payload's first two bytes), bit 5 delivers what is queued so far, bit 6
// splits the delivery in two reads. Frames are enciphered as a server would, switching to a key the
// moment it sends one, so everything behind the key switch is readable to the client.
// Invariants: the session ends at most once; pushed files land only as plain files in the files
// folder.
#include "common/ScratchFolder.h"
#include "session/SessionClient.h"
#include "session/SessionFakes.h"
#include "session/SessionMessages.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace session_test;

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

constexpr uint16_t Types[] = {
    MsgHello,      MsgServerWord, MsgKey,          MsgShortRecord,   MsgLoginResult,   MsgServerNotice,
    MsgPlugin,     MsgWindow,     MsgAccountExtra, MsgAccountTables, MsgTicketReply,   MsgVersionRequest,
    MsgLoginReply, MsgServerList, MsgFilePart,     MsgStateReply,    MsgAccountReply,  MsgQueueUpdate,
    MsgNamed,      MsgQueueState, MsgSessionStart, MsgEntryRequest,  MsgTicketRequest,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("session_client_fuzz");
    if (size == 0)
        return 0;
    std::filesystem::create_directories(folder / "files");

    std::vector<std::unique_ptr<FakeTransport>> transports; // outlive the handle
    RecordingSink sink;
    MessageCipher server;
    {
        SessionHandle handle(&sink);
        SessionOptions options = DefaultSessionOptions();
        options.transportFactory = [&](uint32_t, uint32_t) -> Transport* {
            transports.push_back(std::make_unique<FakeTransport>());
            return transports.back().get();
        };
        options.filesDirectory = folder / "files";
        options.identityText = [] { return std::string("4IDENTITY"); };
        options.screenWidth = [] { return 800u; };
        options.processorValue = [] { return 44u; };
        handle.SetOptions(options);
        const uint8_t ticket[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        bool connected =
            (data[0] & 1) != 0
                ? handle.ConnectWithTicket("127.0.0.1", 4000, 11, 3, "alice", ticket, 5, "4IDENTITY")
                : handle.ConnectPlain("127.0.0.1", 4000, 11, 22, 3, "alice", "pw", "1.2011.11.07", "");
        if (connected && !transports.empty()) {
            FakeTransport& transport = *transports.back();
            transport.listener->OnConnected(&transport, 0);
            std::string queued;
            size_t at = 1;
            while (at + 3 <= size && !transport.closed) {
                const uint8_t control = data[at];
                size_t length = data[at + 1] | (data[at + 2] << 8);
                at += 3;
                length = std::min(length, size - at);
                std::string payload(reinterpret_cast<const char*>(data + at), length);
                at += length;
                uint16_t type = Types[(control & 0x1F) % std::size(Types)];
                if ((control & 0x1F) >= std::size(Types) && payload.size() >= 2) {
                    type = static_cast<uint16_t>(static_cast<uint8_t>(payload[0]) |
                                                 (static_cast<uint8_t>(payload[1]) << 8));
                    payload.erase(0, 2);
                }
                if (payload.size() > 0xFFFF)
                    payload.resize(0xFFFF);
                queued += ServerFrame(server, type, payload);
                KeyRecord key;
                if (type == MsgKey &&
                    ReadKey(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), key))
                    server.SetStreamKey(key.key, key.count);
                if (control & 0x20) {
                    if ((control & 0x40) && queued.size() > 1) {
                        size_t half = queued.size() / 2;
                        transport.Deliver(queued.substr(0, half));
                        if (!transport.closed)
                            transport.Deliver(queued.substr(half));
                    } else {
                        transport.Deliver(queued);
                    }
                    queued.clear();
                }
            }
            if (!queued.empty() && !transport.closed)
                transport.Deliver(queued);
        }
        handle.Disconnect();
    }
    int ends = 0;
    for (const std::string& event : sink.Events())
        ends += event.rfind("done:", 0) == 0;
    Check(ends <= 1);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "files"))
        Check(entry.is_regular_file() && entry.path().parent_path() == folder / "files");
    folder.Clear();
    return 0;
}
