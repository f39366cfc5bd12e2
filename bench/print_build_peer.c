/* The start-up peer of "--print-build": the least a static MinGW GUI program can do to print
   the build number. */
#include <stdio.h>

int main(void) {
    fputs("4", stdout);
    return 0;
}
