/*
 * Recovers message framing from raw bytes: `consume` gathers one header at a time and skips the
 * payload after it, `frameStarts` joins data frames into messages, and `takeMessage` hands these
 * out oldest first.
 */
#include "FrameObservingStream.h"

namespace devhost {
namespace {

constexpr int firstControlOpcode = 0x8;
constexpr int binaryOpcode = 0x2;

}  // namespace

void FrameHeaderReader::consume(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        if (payloadLeft_ > 0) {
            auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, size));
            payloadLeft_ -= skipped;
            data += skipped;
            size -= skipped;
            continue;
        }
        header_.push_back(*data);
        ++data;
        --size;
        if (header_.size() < 2) {
            continue;
        }
        auto shortLength = header_[1] & 0x7f;
        bool masked = (header_[1] & 0x80) != 0;
        std::size_t lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
        // A masked frame has a 4-byte key after its length, so a header takes 2 to 14 bytes; a
        // partial one stays in `header_` for the next call.
        if (header_.size() < 2 + lengthBytes + (masked ? 4 : 0)) {
            continue;
        }
        std::uint64_t length = shortLength;
        if (lengthBytes > 0) {
            length = 0;
            for (std::size_t i = 0; i < lengthBytes; ++i) {
                // The length is big-endian: bytes 0x01 0x00 give 256.
                length = length << 8 | header_[2 + i];
            }
        }
        // Reported before the payload is skipped, so a message can count as complete while its
        // last bytes are still to come.
        frameStarts((header_[0] & 0x80) != 0, header_[0] & 0x0f, masked);
        header_.clear();
        payloadLeft_ = length;
    }
}

std::optional<MessageFraming> FrameHeaderReader::takeMessage() {
    if (complete_.empty()) {
        return std::nullopt;
    }
    auto message = complete_.front();
    complete_.pop_front();
    return message;
}

void FrameHeaderReader::frameStarts(bool fin, int opcode, bool masked) {
    // Control frames may stand between the frames of a message and belong to none.
    if (opcode >= firstControlOpcode) {
        return;
    }
    // Opcode 0 continues the current message; any other data opcode starts a new one.
    if (opcode != 0 || !current_) {
        current_ = MessageFraming{opcode == binaryOpcode, 0, true};
    }
    current_->frames += 1;
    current_->masked = current_->masked && masked;
    if (fin) {
        complete_.push_back(*current_);
        current_.reset();
    }
}

}  // namespace devhost
