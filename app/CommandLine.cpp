#include "app/CommandLine.h"

#include <cstdio>

int RunCommandLine(int, char**) {
    fputs("usage: dicom [-v filename ] | [-l:local_acr_nema] [-r:remote_acr_nema] "
          "[-s<e|s|c>|e|f|m] [-1]<host &| port>\n",
          stderr);
    return 2;
}
