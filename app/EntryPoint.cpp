/*
 * Hands the process arguments to Main::run() and returns its exit status.
 */
#include "app/Main.h"

int main(int argc, char* argv[])
{
    return Main::run(argc, argv);
}
