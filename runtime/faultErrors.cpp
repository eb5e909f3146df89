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

    // An open: a missing file the mode does not create, a refusal that no
    // access of the mode got past, and a name the host cannot follow.
    {opens, Fault::notFound, errorCode::fileNotFound, errorCode::fileNotFound},
    {opens, Fault::accessDenied, errorCode::pathFileAccessError, errorCode::pathFileAccessError},
    {opens, Fault::isDirectory, errorCode::pathFileAccessError, errorCode::pathFileAccessError},
    {opens, Fault::notDirectory, errorCode::pathNotFound, errorCode::pathNotFound},
    {opens, Fault::loop, errorCode::pathNotFound, errorCode::pathNotFound},
    {opens, Fault::nameTooLong, errorCode::badFileName, errorCode::badFileName},

    {operations({FaultOperation::create}), Fault::notFound, errorCode::pathNotFound, errorCode::pathNotFound},
    {operations({FaultOperation::create}), Fault::notDirectory, errorCode::pathNotFound, errorCode::pathNotFound},
    {operations({FaultOperation::create}), Fault::loop, errorCode::pathNotFound, errorCode::pathNotFound},
    {operations({FaultOperation::create}), Fault::accessDenied, errorCode::pathFileAccessError,
     errorCode::pathFileAccessError},
    {operations({FaultOperation::create}), Fault::isDirectory, errorCode::pathFileAccessError,
     errorCode::pathFileAccessError},
    // The folder takes no further entry.
    {operations({FaultOperation::create}), Fault::noSpace, errorCode::tooManyFiles, errorCode::tooManyFiles},
    {operations({FaultOperation::create}), Fault::nameTooLong, errorCode::badFileName, errorCode::badFileName},

    // A position the file cannot take: the record number was the fault.
    {operations({FaultOperation::readRecord}), Fault::badSeek, errorCode::badRecordNumber, errorCode::deviceIoError},
    {operations({FaultOperation::writeChannel}), Fault::noSpace, errorCode::diskFull, errorCode::deviceIoError},

    // Device and medium faults. Another program's lock and a write-protected
    // medium are the permission of another owner.
    {anyOperation, Fault::lockConflict, errorCode::permissionDenied, errorCode::permissionDenied},
    {anyOperation, Fault::readOnlyFs, errorCode::permissionDenied, errorCode::permissionDenied},
    {anyOperation, Fault::noDevice, errorCode::deviceUnavailable, errorCode::deviceUnavailable},
    {anyOperation, Fault::noMedium, errorCode::diskNotReady, errorCode::deviceTimeout},
    {anyOperation, Fault::mediumType, errorCode::diskMediaError, errorCode::deviceIoError},
    {anyOperation, Fault::ioError, errorCode::deviceIoError, errorCode::deviceIoError},

    // Everything else. A channel that writes or reads lines reports what it
    // cannot open as "Too many files", one that reads records as an access
    // error; redirected output loses its bytes and the printing goes on.
    {operations({FaultOperation::openRecords, FaultOperation::settleRecords}), anyFault,
     errorCode::pathFileAccessError, errorCode::pathFileAccessError},
    {operations({FaultOperation::openLines, FaultOperation::settleLines, FaultOperation::create}), anyFault,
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
