/*
 * Runs one request over standard input and output, then exits.
 */
#include "engine/core/ArchiveEngineOperations.h"
#include "loop/ArchiveWorker.h"

int main() {
    tessiva::ArchiveEngineOperations engine;
    return tessiva::runWorker(engine);
}
