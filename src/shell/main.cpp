// The program entry: the platform starts first, then the program runs its units in order.
// No argument is read.
#include "platform/host.h"
#include "shell/program.h"

int main(int argc, char** argv) {
    tessarin::Host host(argc, argv);
    return tessarin::RunProgram(host.platform());
}
