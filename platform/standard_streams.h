// The process's standard streams at its start.
#pragma once

// Opens each of standard input, output and error that the process was started without on
// /dev/null, before anything else can take its descriptor: otherwise the console's reads and
// writes would reach whatever the process opened next, a bus connection for instance. False
// when /dev/null cannot be opened.
bool OpenClosedStandardStreams();
