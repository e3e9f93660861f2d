/* A stand-in for the product's executable in the upgrade test: started from
 * the install folder, it keeps running, and so keeps its own file from being
 * opened for writing, until its standard input ends. It prints "running" once
 * it is up. The test appends a version mark to the file (a program runs with
 * data after its image). Imports from KnownDLLs only. */

#include <windows.h>

int main(void) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    WriteFile(out, "running\n", 8, &written, NULL);
    FlushFileBuffers(out);
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
    return 0;
}
