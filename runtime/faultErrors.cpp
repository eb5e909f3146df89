// The table that turns a fault of the system into the run-time error of the
// service that met it, read from the top.
#include "runtime/faultErrors.h"

#include <initializer_list>
#include <optional>

namespace rovan {

using platform::Fault;

namespace {

using OperationSet = uint16_t;

constexpr OperationSet operations(std::initializer_list<FaultOperation> members) {
    OperationSet set = 0;
    for (const FaultOperation member : members)
        set = static_cast<OperationSet>(set | 1u << static_cast<unsigned>(member));
    return set;
}

constexpr OperationSet anyOperation = 0xFFFF;
constexpr std::nullopt_t anyFault = std::nullopt;

constexpr OperationSet opens = operations({FaultOperation::openRecords, FaultOperation::openLines});
constexpr OperationSet creates = operations({FaultOperation::create});

struct FaultRow {
    OperationSet operations;
    std::optional<Fault> fault;  // none: every fault that no earlier row took
    ErrorCode onDisk;
    ErrorCode onDevice;
};

// Read from the top: the first row that holds the operation and the fault
// gives the error. First the faults that mean something of their own to one
// operation, then the faults of a device or a medium, which mean the same
// to all of them, and last what every other fault gives each operation.
constexpr FaultRow faultRows[] = {
    // A terminal that refuses raw transfer cannot serve as a channel, whatever
    // the reason.
    {operations({FaultOperation::makeRaw}), anyFault, errorCode::deviceIoError, errorCode::deviceIoError},

    // A name that the host cannot follow, or a file that it refuses, whether
    // the open looks for the file or makes it. An open raises a refusal only
    // once no access of the mode got past it.
    {opens | creates, Fault::notDirectory, errorCode::pathNotFound, errorCode::pathNotFound},
    {opens | creates, Fault::loop, errorCode::pathNotFound, errorCode::pathNotFound},
    {opens | creates, Fault::nameTooLong, errorCode::badFileName, errorCode::badFileName},
    {opens | creates, Fault::accessDenied, errorCode::pathFileAccessError, errorCode::pathFileAccessError},
    {opens | creates, Fault::isDirectory, errorCode::pathFileAccessError, errorCode::pathFileAccessError},
    // A missing file that the mode does not create, and a folder missing
    // under the file that is to be made.
    {opens, Fault::notFound, errorCode::fileNotFound, errorCode::fileNotFound},
    {creates, Fault::notFound, errorCode::pathNotFound, errorCode::pathNotFound},
    // The folder takes no further entry.
    {creates, Fault::noSpace, errorCode::tooManyFiles, errorCode::tooManyFiles},

    // A position the file cannot take: the record number was the fault.
    {operations({FaultOperation::readRecord}), Fault::badSeek, errorCode::badRecordNumber, errorCode::deviceIoError},
    {operations({FaultOperation::writeChannel}), Fault::noSpace, errorCode::diskFull, errorCode::deviceIoError},

    // Device and medium faults. Another program's lock and a write-protected
    // medium are the permission of another owner.
    {anyOperation, Fault::lockConflict, errorCode::permissionDenied, errorCode::permissionDenied},
    {anyOperation, Fault::readOnlyFs, errorCode::permissionDenied, errorCode::permissionDenied},
    {anyOperation, Fault::noDevice, errorCode::deviceUnavailable, errorCode::deviceUnavailable},
    {anyOperation, Fault::outOfPaper, errorCode::outOfPaper, errorCode::outOfPaper},
    {anyOperation, Fault::writeFault, errorCode::deviceFault, errorCode::deviceFault},
    {anyOperation, Fault::noMedium, errorCode::diskNotReady, errorCode::deviceTimeout},
    {anyOperation, Fault::mediumType, errorCode::diskMediaError, errorCode::deviceIoError},
    {anyOperation, Fault::ioError, errorCode::deviceIoError, errorCode::deviceIoError},

    // Everything else. A channel that writes or reads lines reports what it
    // cannot open as "Too many files", one that reads records as an access
    // error; redirected output loses its bytes and the printing goes on.
    {operations({FaultOperation::openRecords, FaultOperation::settleRecords}), anyFault,
     errorCode::pathFileAccessError, errorCode::pathFileAccessError},
    {operations({FaultOperation::openLines, FaultOperation::settleLines}) | creates, anyFault,
     errorCode::tooManyFiles, errorCode::tooManyFiles},
    {operations({FaultOperation::readRecord}), anyFault, errorCode::pathFileAccessError, errorCode::deviceIoError},
    {operations({FaultOperation::measureLength}), anyFault, errorCode::badRecordNumber, errorCode::badRecordNumber},
    {operations({FaultOperation::writeChannel}), anyFault, errorCode::pathFileAccessError, errorCode::deviceIoError},
    {operations({FaultOperation::writeConsole}), anyFault, errorCode::none, errorCode::none},
};

}  // namespace

ErrorCode faultError(FaultOperation operation, Fault fault, FaultMedium medium) {
    const OperationSet asked = operations({operation});
    for (const FaultRow& row : faultRows) {
        if ((row.operations & asked) == 0 || (row.fault && *row.fault != fault)) continue;
        return medium == FaultMedium::disk ? row.onDisk : row.onDevice;
    }
    return errorCode::none;
}

}  // namespace rovan
