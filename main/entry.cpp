/*
 * Prints information and ends, or starts the platform and runs.
 */
#include "main/sequence.h"
#include "main/usage.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    if (program::PrintedInformation(argc, argv)) return 0;
    platform::Start(argc, argv);
    program::Run();
}
