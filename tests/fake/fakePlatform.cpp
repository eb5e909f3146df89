#include "tests/fake/fakePlatform.h"

namespace rovan::testing {

void FakePlatform::exitProcess(int code) {
    handlesOpenAtExit = openHandles;
    FakeProcess::exitProcess(code);
}

}  // namespace rovan::testing
