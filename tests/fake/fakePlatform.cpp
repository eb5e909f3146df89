#include "tests/fake/fakePlatform.h"

#include <stdexcept>

namespace rovan::testing {

void FakePlatform::exitProcess(int code) {
    handlesOpenAtExit = openHandles;
    FakeProcess::exitProcess(code);
}

void FakePlatform::redirectStandardOutputTo(const std::string& hostPath) {
    const platform::OpenResult opened = hostFiles().openFile(hostPath, platform::Access::readOnly);
    if (opened.fault != platform::Fault::none) throw std::runtime_error("cannot open " + hostPath);
    standardOutputFile = hostFiles().inspectHandle(opened.handle);
    (void)hostFiles().closeFile(opened.handle);
}

}  // namespace rovan::testing
