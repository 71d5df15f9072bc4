/*
 * Initialises the platform with the arguments, then returns WinMain's result.
 */
#include "platform/platform.h"
#include "testwalk/win_main.h"

int main(int argc, char** argv) {
    plat::Init(argc, argv);
    return testwalk::WinMain();
}
