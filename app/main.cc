/*
 * Hands the command line to cplusplus_main and returns zero afterwards.
 */
#include "app/Video.h"

int main(int argc, char** argv)
{
    cplusplus_main(argc, argv);
}
