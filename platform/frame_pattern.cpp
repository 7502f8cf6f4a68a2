#include "platform/frame_pattern.hpp"

#include <cstddef>


namespace platform::any {

namespace {

// Classic BPF opcodes (the same numbers on every system that runs it).
constexpr uint16_t LOAD_WORD = 0x20;     // BPF_LD | BPF_W | BPF_ABS
constexpr uint16_t LOAD_HALF = 0x28;     // BPF_LD | BPF_H | BPF_ABS
constexpr uint16_t LOAD_BYTE = 0x30;     // BPF_LD | BPF_B | BPF_ABS
constexpr uint16_t JUMP_IF_EQUAL = 0x15; // BPF_JMP | BPF_JEQ | BPF_K
constexpr uint16_t RETURN = 0x06;        // BPF_RET | BPF_K

// What an accepting program returns: the bytes of the frame to keep, more
// than any frame has.
constexpr uint32_t WHOLE_FRAME = 0x40000;

} // namespace

FramePattern& FramePattern::require(uint16_t offset, const void* bytes, uint16_t count) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    required.push_back(Field{offset, std::vector<uint8_t>(first, first + count)});
    return *this;
}

std::vector<BpfInstruction> compileFramePattern(const FramePattern& pattern) {
    // Each comparison loads up to four bytes at an absolute offset, read in
    // network byte order, and jumps to the rejecting return unless they are
    // equal. A load past the frame's end makes the program reject it.
    std::vector<BpfInstruction> program;
    for (const FramePattern::Field& field : pattern.fields()) {
        size_t at = 0;
        while (at < field.bytes.size()) {
            const size_t left = field.bytes.size() - at;
            const size_t width = left >= 4 ? 4 : left >= 2 ? 2 : 1;
            uint32_t value = 0;
            for (size_t i = 0; i < width; ++i) {
                value = value << 8 | field.bytes[at + i];
            }
            const uint16_t load = width == 4 ? LOAD_WORD : width == 2 ? LOAD_HALF : LOAD_BYTE;
            program.push_back(BpfInstruction{load, 0, 0, static_cast<uint32_t>(field.offset + at)});
            program.push_back(BpfInstruction{JUMP_IF_EQUAL, 0, 0, value});
            at += width;
        }
    }
    program.push_back(BpfInstruction{RETURN, 0, 0, WHOLE_FRAME});
    program.push_back(BpfInstruction{RETURN, 0, 0, 0});
    const size_t reject = program.size() - 1;
    for (size_t i = 0; i < reject; ++i) {
        if (program[i].code == JUMP_IF_EQUAL) {
            const size_t skip = reject - (i + 1);
            if (skip > 255) {
                return {};
            }
            program[i].jumpIfFalse = static_cast<uint8_t>(skip);
        }
    }
    return program;
}

std::vector<BpfInstruction> rejectingProgram() { return {BpfInstruction{RETURN, 0, 0, 0}}; }

} // namespace platform::any
