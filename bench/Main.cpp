// The plugin's measured figures, each a median of several runs and, where it has one, compared
// with a floor measured in the same run on the same machine. Prints one table.

#include <cstdlib>

#include "Benchmarks.h"

int main(int argc, char** argv) {
    // The plugin is measured as it is, not under a tool that the tests may start it with.
    unsetenv("COMMANDTAB_PLUGIN_WRAPPER");

    bench::Figures figures = bench::measureMessageHandling(argc, argv);
    for (auto measure : {bench::measureWireToPress, bench::measureStartToRegistration,
                         bench::measureIdle, bench::measureMemory}) {
        for (auto& figure : measure()) {
            figures.push_back(std::move(figure));
        }
    }
    bench::printTable(figures);
    return 0;
}
