// The read-ahead of a file channel that reads a disk file record by record:
// a large file costs a read per block of records rather than one per record,
// and every outcome, a failure included, stays that of one read per record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/platform.h"

namespace rovan {

class ReadAhead {
public:
    // recordsAhead: the records of one read (platform::Files::readAheadRecords).
    ReadAhead(int16_t recordLength, int64_t recordsAhead) : recordLength_(recordLength), recordsAhead_(recordsAhead) {}

    // The file's length, as the channel measured it. Nothing is read ahead
    // before it is known, nor past its last whole record: the bytes of a
    // short last record are read only when that record is asked for.
    void setFileLength(int64_t length) { limit_ = length - length % recordLength_; }

    // Copies the record at the position from the block held, reading the
    // next block first when the record lies past it. False when the record
    // is to be read on its own: outside what may be read ahead, or in a
    // block whose read failed or came short, whose records are then all read
    // one by one, so that a failure falls at its own record.
    bool take(platform::Files& files, int handle, int64_t position, std::span<uint8_t> area);

private:
    int16_t recordLength_;
    int64_t recordsAhead_;
    std::unique_ptr<uint8_t[]> block_;
    size_t blockRoom_ = 0;
    int64_t blockStart_ = 0;
    size_t blockLength_ = 0;
    int64_t limit_ = 0;
    int64_t singleReadsUntil_ = 0;
};

}  // namespace rovan
