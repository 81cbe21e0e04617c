#pragma once
// The two session messages the login window builds itself and sends with SessionHandle::SendFrame:
// the report after a successful login and the answer to a server notice. The payload is in the clear;
// the session enciphers it on sending.
#include "session/SessionMessages.h"
#include "session/SessionRecords.h"

#include <cstddef>
#include <cstdint>

namespace postern {

// The most answer bytes the notice window gives back.
constexpr size_t NoticeAnswerSize = 24;

// 10105: the account tag, 0, 0, the reply's account name (at most 50 bytes), the reply's 16-byte
// ticket and the window's two-character tag. False when it does not fit (it always does).
bool BuildLoginReport(SessionFrame& frame, int32_t accountTag, const LoginResultRecord& reply);

// 10104: the notice's two values and the answer up to its first zero byte (at most 24 bytes).
bool BuildNoticeAnswer(SessionFrame& frame, uint32_t noticeA, uint32_t noticeB,
                       const uint8_t (&answer)[NoticeAnswerSize]);

} // namespace postern
