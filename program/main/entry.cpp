/*
 * Answers a request for information and returns 0 before the platform starts; otherwise warns,
 * starts the platform and enters a run that never comes back.
 */
#include "platform/pc.h"
#include "program/main/sequence.h"
#include "program/main/usage.h"

int main(int argc, char** argv) {
    if (program::PrintedInformation(argc, argv)) return 0;
    program::WarnIgnoredParameters(argc, argv);
    platform::Start(argc, argv);
    program::Run();
}
