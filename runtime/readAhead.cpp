// The read-ahead of a channel that reads a disk file by record: a block of
// records a read, and the record asked for copied from it.
#include "runtime/readAhead.h"

#include <algorithm>
#include <cstring>

namespace rovan {

bool ReadAhead::take(platform::Files& files, int handle, int64_t position, std::span<uint8_t> area) {
    const auto end = position + static_cast<int64_t>(area.size());
    if (end > limit_ || position < singleReadsUntil_) return false;
    const bool inBlock = position >= blockStart_ && end <= blockStart_ + static_cast<int64_t>(blockLength_);
    if (!inBlock) {
        const int64_t wanted = std::min(recordsAhead_ * recordLength_, limit_ - position);
        // Taken as it is: the read fills what is read from it, and nothing
        // of a block is read before its read.
        if (static_cast<size_t>(wanted) > blockRoom_) {
            block_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(wanted));
            blockRoom_ = static_cast<size_t>(wanted);
        }
        const platform::IoResult read = files.readAt(handle, position, block_.get(), static_cast<size_t>(wanted));
        if (read.fault != platform::Fault::none || read.count < wanted) {
            blockLength_ = 0;
            singleReadsUntil_ = position + wanted;
            return false;
        }
        blockStart_ = position;
        blockLength_ = static_cast<size_t>(wanted);
    }
    std::memcpy(area.data(), block_.get() + (position - blockStart_), area.size());
    return true;
}

}  // namespace rovan
