// Every session reader over arbitrary payloads: the first byte picks the reader, the rest is the
// payload. A reader that accepts must leave its record within the limits the sinks rely on.
#include "session/SessionMessages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace postern;

namespace {

// Traps instead of returning, so a broken invariant stops the run as a crash the fuzzer records
// with its input.
void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// A text field read from the stream always ends inside its field.
template <size_t N>
void Terminated(const char (&field)[N]) {
    // Passes only when a NUL lies within the field's N bytes, so a reader that filled the field to
    // the end without a terminator is caught.
    Check(std::memchr(field, '\0', N) != nullptr);
}

// Bytes after the used part of a record stay zero (the record starts zeroed).
void ZeroFrom(const void* record, size_t from, size_t size) {
    // Checks that each byte from offset from up to size is zero; with from equal to size the loop
    // does nothing.
    const auto* p = static_cast<const uint8_t*>(record);
    for (size_t i = from; i < size; ++i)
        Check(p[i] == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t* p = data + 1;
    const size_t n = size - 1;

    // The selector wraps modulo 18, so e.g. selector 20 runs case 2; the payload p, n is the input
    // minus that byte.
    switch (selector % 18) {
    case 0: {
        HelloReplyRecord r;
        ReadHelloReply(p, n, r);
        break;
    }
    case 1: {
        KeyRecord r;
        if (ReadKey(p, n, r)) {
            // The key count is checked before it is used as an offset, so ZeroFrom never starts
            // past the 32-byte key.
            Check(r.count <= 32);
            ZeroFrom(r.key, r.count, sizeof(r.key));
        }
        break;
    }
    case 2: {
        ShortRecord r;
        ServerWordRecord w;
        ReadShortRecord(p, n, r);
        // The same bytes go through two unrelated readers; neither result is checked, so these
        // cases only look for crashes and overruns.
        ReadServerWord(p, n, w);
        break;
    }
    case 3: {
        auto r = std::make_unique<LoginResultRecord>();
        if (ReadLoginResult(p, n, *r)) {
            Terminated(r->text12);
            Terminated(r->text63);
            Terminated(r->sessionText);
            Terminated(r->text165);
            Terminated(r->text244);
            Terminated(r->text345);
        }
        break;
    }
    case 4: {
        ServerNoticeRecord r;
        if (ReadServerNotice(p, n, r))
            Terminated(r.text);
        break;
    }
    case 5: {
        auto r = std::make_unique<AccountExtraRecord>();
        if (ReadAccountExtra(p, n, *r)) {
            Check(r->length <= AccountExtraRecord::MaxLength);
            ZeroFrom(r->data, r->length, sizeof(r->data));
        }
        break;
    }
    case 6: {
        auto r = std::make_unique<AccountTablesRecord>();
        if (ReadAccountTables(p, n, *r)) {
            Check(r->countA <= AccountTablesRecord::MaxCountA);
            Check(r->countB <= AccountTablesRecord::MaxCountB);
            Check(r->countC <= AccountTablesRecord::MaxCountC);
        }
        break;
    }
    case 7: {
        TicketReplyRecord r;
        ReadTicketReply(p, n, r);
        break;
    }
    case 8: {
        auto r = std::make_unique<VersionRequestRecord>();
        if (ReadVersionRequest(p, n, *r)) {
            Check(r->count <= VersionRequestRecord::MaxCount);
            for (uint32_t i = 0; i < r->count; ++i)
                Terminated(r->entries[i].text);
            // The entries past count are viewed as one byte range from entries + count; e.g.
            // MaxCount 8 and count 3 checks five entries' bytes for zero.
            ZeroFrom(r->entries + r->count, 0, sizeof(VersionEntry) * (VersionRequestRecord::MaxCount - r->count));
        }
        break;
    }
    case 9: {
        LoginReplyRecord r;
        ReadLoginReply(p, n, r);
        break;
    }
    case 10: {
        auto r = std::make_unique<ServerListRecord>();
        if (ReadServerList(p, n, *r)) {
            Check(r->count <= ServerListRecord::MaxCount);
            for (uint16_t i = 0; i < r->count; ++i)
                Terminated(r->entries[i].name);
        }
        break;
    }
    case 11: {
        auto r = std::make_unique<FilePartRecord>();
        if (ReadFilePart(p, n, *r)) {
            Check(r->length <= FilePartRecord::MaxChunk);
            Terminated(r->name);
            ZeroFrom(r->data, r->length, sizeof(r->data));
        }
        break;
    }
    case 12: {
        StateReplyRecord r;
        ReadStateReply(p, n, r);
        break;
    }
    case 13: {
        AccountReplyRecord r;
        if (ReadAccountReply(p, n, r))
            Terminated(r.text);
        break;
    }
    case 14: {
        QueueUpdateRecord r;
        if (ReadQueueUpdate(p, n, r))
            Terminated(r.text);
        break;
    }
    case 15: {
        QueueStateRecord r;
        if (ReadQueueState(p, n, r))
            Terminated(r.text);
        break;
    }
    case 16: {
        // The version text rules never give a value with fields out of their ranges.
        uint32_t v = VersionValue(std::string(reinterpret_cast<const char*>(p), n));
        // Zero is taken as a rejected text and skipped.
        if (v != 0) {
            // The value packs kind above bit 22, a 13-bit year at bit 9, a 4-bit month at bit 5
            // and a 5-bit day; e.g. kind 1, year 2011, month 11, day 7 packs to
            // (1<<22)|(2011<<9)|(11<<5)|7.
            uint32_t kind = v >> 22, year = (v >> 9) & 0x1FFF, month = (v >> 5) & 0xF, day = v & 0x1F;
            Check(kind <= 3 && year >= 2000 && month >= 1 && month <= 12 && day >= 1);
        }
        break;
    }
    case 17: {
        // Any text written with the stream reads back the same.
        std::string text(reinterpret_cast<const char*>(p), n);
        // The area is eight bytes longer than the text, leaving space beyond it for whatever the
        // writer adds around the text.
        std::string area(n + 8, '\0');
        ByteWriter w(reinterpret_cast<uint8_t*>(area.data()), area.size());
        Check(w.Text(text));
        // The buffer starts as 0xFF bytes, so a terminator that the reader does not write makes
        // back[n] fail the check below.
        std::string back(n + 1, '\xFF');
        // The reader sees only the bytes the writer used, so a read past w.Position() fails.
        ByteReader r(reinterpret_cast<const uint8_t*>(area.data()), w.Position());
        Check(r.Text(back.data(), back.size()));
        // Only the first n bytes are compared, followed by the terminator, so a text with embedded
        // NULs must also come back byte for byte.
        Check(std::memcmp(back.data(), text.data(), n) == 0 && back[n] == '\0');
        break;
    }
    }
    return 0;
}
