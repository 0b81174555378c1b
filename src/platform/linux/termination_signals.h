#pragma once
// SIGTERM, SIGHUP and SIGINT turned into a readable descriptor, so that the event loop handles
// them on its own thread like any other event, not inside a signal handler; and SIGPIPE,
// which must not end the program.

namespace tessarin::linux_platform {

// Installs the handlers once; answers the descriptor that becomes readable when one of the
// signals arrives, or -1 when that cannot be set up.
int TerminationSignalDescriptor();
// Reads away what the signals left in the descriptor.
void DrainTerminationSignals();

// A reader of the log that went away (`tessarind | head`) makes a write fail with EPIPE
// instead of ending the process. The helpers the program starts get the default back.
void IgnoreBrokenPipes();

}  // namespace tessarin::linux_platform
