#include "main/sequence.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
    platform::Start(argc, argv);
    program::Run();
}
