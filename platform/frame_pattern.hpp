#pragma once

#include <cstdint>
#include <vector>

namespace platform::any {

// The frames a raw socket lets into its receive queue: those that hold the
// given bytes at the given offsets (counted from the destination MAC). The
// system applies it before a frame takes any room in the queue, so that
// other traffic of the adapter neither crowds out the frames a reader waits
// for nor counts among the frames dropped for want of room.
class FramePattern {
public:
    struct Field {
        uint16_t offset;
        std::vector<uint8_t> bytes;
    };

    // Adds a condition: the frame holds `count` bytes equal to `bytes` at
    // `offset`. A frame too short for it does not match.
    FramePattern& require(uint16_t offset, const void* bytes, uint16_t count);

    const std::vector<Field>& fields() const { return required; }

private:
    std::vector<Field> required;
};

// One instruction of a classic BPF program, laid out as both the Linux
// socket filter (struct sock_filter) and the pcap interface (struct
// bpf_insn) take it.
struct BpfInstruction {
    uint16_t code;
    uint8_t jumpIfTrue;
    uint8_t jumpIfFalse;
    uint32_t k;
};
static_assert(sizeof(BpfInstruction) == 8, "a classic BPF instruction");

// The program that accepts the frames matching `pattern`, whole, and rejects
// every other; empty when the pattern is too long for one (its conditions
// must fit the 255 instructions a conditional jump can skip).
std::vector<BpfInstruction> compileFramePattern(const FramePattern& pattern);

// The program that rejects every frame.
std::vector<BpfInstruction> rejectingProgram();

} // namespace platform::any
