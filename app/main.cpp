// ROVAN: dumps a PCBoard DIR.LST to the screen and to dirlst.o.

#include "dumper/flow.h"
#include "platform/hostPlatform.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
    // The platform allocates nothing; everything after the guard may.
    rovan::platform::Platform& platform = rovan::platform::hostPlatform(argc, argv);
    rovan::guardStorage(platform);
    rovan::Runtime runtime(platform);
    rovan::runProgram(runtime);
}
