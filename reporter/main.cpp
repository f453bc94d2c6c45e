/*
 * Hands the process to runReporter and returns its result as the exit code.
 */
#include "reporter/startup.h"

int main(int argc, char *argv[])
{
    return ripcord::runReporter(argc, argv);
}
