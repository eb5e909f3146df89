// ROVAN: dumps a PCBoard DIR.LST to the screen and to dirlst.o.

#include "dumper/flow.h"
#include "platform/linuxPlatform.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
    rovan::platform::LinuxPlatform platform(argc, argv);
    rovan::Runtime runtime(platform);
    rovan::startRuntime(runtime);
    rovan::runDumper(runtime);
}
