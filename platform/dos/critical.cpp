// The answer to a DOS critical error (int 24h: drive not ready, write-
// protected disk), chosen here for the handler in start.S.
//
// DOS facts relied on: DOS calls int 24h with, from DOS 3.1 on, bits 3-5
// of AH telling which answers it takes (bit 3 fail, 4 retry, 5 ignore);
// abort (AL = 2) it always takes. "Fail" (AL = 3) lets the DOS call return
// an error, so the program's file error state is set and nobody is asked
// Abort, Retry, Fail. Before DOS 3.1 there is no "fail", and the only
// answer that neither waits for the player nor pretends that a write went
// through is "abort": DOS then ends the program at once, without its exit
// path, so what that path puts back is put back first (ReadyForAbort).
#include "platform/dos/dos.h"

namespace {

const uint8_t kFailAllowed = 0x08;
const uint8_t kAnswerFail = 3;
const uint8_t kAnswerAbort = 2;

}  // namespace

extern "C" uint8_t AnswerCriticalError(uint32_t allowed) {
    if ((allowed & kFailAllowed) != 0) return kAnswerFail;
    ReadyForAbort();
    return kAnswerAbort;
}
