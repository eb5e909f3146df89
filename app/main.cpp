// ROVAN: dumps a PCBoard DIR.LST to the screen and to dirlst.o.

#include "dumper/flow.h"
#include "platform/hostPlatform.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
    rovan::platform::HostPlatform platform(argc, argv);
    rovan::Runtime runtime(platform);
    rovan::startRuntime(runtime);
    rovan::runDumper(runtime);
}
