/*
 * Lays out the two session messages the window builds itself. Each goes through a FrameBuilder
 * that takes the frame and the message kind, writes its fields in order to the builder's payload
 * writer, and returns what Finish reports.
 */
#include "app/WindowMessages.h"

#include "app/TextFields.h"

#include <cstring>
#include <string_view>

namespace postern {

namespace {

// Tells the server which window the report comes from.
constexpr std::string_view LoginReportTag = "LW";
constexpr size_t ReportNameLimit = 50;

} // namespace

bool BuildLoginReport(SessionFrame& frame, int32_t accountTag, const LoginResultRecord& reply) {
    FrameBuilder builder(frame, MsgWindow);
    ByteWriter& out = builder.Payload();
    std::string_view name = FieldText(reply.text12, sizeof reply.text12);
    // The signed tag is written as its unsigned bit pattern.
    out.Int32(static_cast<uint32_t>(accountTag));
    out.Int32(0);
    out.Int32(0);
    // The cut is by bytes, keeping at most the first 50.
    out.Text(name.substr(0, ReportNameLimit));
    out.Raw(reply.ticket, sizeof reply.ticket);
    out.Text(LoginReportTag);
    return builder.Finish();
}

bool BuildNoticeAnswer(SessionFrame& frame, uint32_t noticeA, uint32_t noticeB,
                       const uint8_t (&answer)[NoticeAnswerSize]) {
    FrameBuilder builder(frame, MsgPlugin);
    ByteWriter& out = builder.Payload();
    out.Int32(noticeA);
    out.Int32(noticeB);
    // The answer is read up to its first zero byte; 24 non-zero bytes are taken whole.
    out.Text(FieldText(reinterpret_cast<const char*>(answer), sizeof answer));
    return builder.Finish();
}

} // namespace postern
