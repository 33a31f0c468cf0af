// The PC speaker.
//
// PC facts relied on:
//   - PIT channel 2 (data port 42h, mode/command port 43h) runs from the
//     1193182 Hz clock; command B6h selects channel 2, low byte then high
//     byte, mode 3 (square wave). Its output reaches the speaker while bits
//     0 (gate) and 1 (speaker data) of port 61h are both set; the other
//     bits of port 61h belong to other hardware and are kept.
//
// The millisecond pause is in pause.cpp. Each change waits for the pause
// owed (FinishPause) as its last step before the ports, and tells the
// pause (NoteSpeakerChange, which latches the counter) just before its
// last port write, so a sound lasts from change to change whatever the
// code between costs.
#include "platform/dos/dos.h"
#include "platform/pit.h"

namespace {

const uint8_t kSpeakerGateAndData = 0x03;

}  // namespace

void ToneOn(uint16_t hz) {
    const uint16_t pit_divisor = PitDivisorForHz(hz);
    if (pit_divisor == 0) return;
    FinishPause();
    const uint32_t flags = DisableInterrupts();
    OutByte(kPitCommandPort, kPitChannel2SquareWave);
    OutByte(kPitChannel2Port, static_cast<uint8_t>(pit_divisor));
    OutByte(kPitChannel2Port, static_cast<uint8_t>(pit_divisor >> 8));
    const uint8_t speaker = InByte(kSpeakerPort) | kSpeakerGateAndData;
    NoteSpeakerChange(true);
    OutByte(kSpeakerPort, speaker);
    RestoreInterrupts(flags);
}

void ToneOff() {
    FinishPause();
    const uint32_t flags = DisableInterrupts();
    const uint8_t speaker = InByte(kSpeakerPort) & ~kSpeakerGateAndData;
    NoteSpeakerChange(false);
    OutByte(kSpeakerPort, speaker);
    RestoreInterrupts(flags);
}
