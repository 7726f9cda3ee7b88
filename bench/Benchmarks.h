#pragma once

// The measurements that the benchmark program runs, each giving its lines of the table.

#include "Figures.h"

namespace bench {

// Google Benchmark; takes its own options from the command line.
Figures measureMessageHandling(int& argc, char** argv);
// The rest start the plugin's test build against the development host.
Figures measureWireToPress();
Figures measureStartToRegistration();
Figures measureIdle();
Figures measureMemory();

}  // namespace bench
