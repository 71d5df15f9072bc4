/*
 * Initialises the platform with the arguments, then returns quvarin's WinMain result.
 */
#include "platform/platform.h"
#include "walkthrough/app/win_main.h"

int main(int argc, char** argv) {
    plat::Init(argc, argv);
    return quvarin::WinMain();
}
