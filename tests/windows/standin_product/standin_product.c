/* A stand-in for the product's executable in the upgrade test, and for a
 * program that holds one of its files for a moment.
 *
 *   standin_product.exe        prints "running" and keeps running, and so
 *                              keeps its own file from being opened for
 *                              writing, until its standard input ends;
 *   standin_product.exe PATH   opens the file PATH without sharing it, as a
 *                              virus scanner or an indexer does, prints
 *                              "held", and closes it when its standard input
 *                              ends.
 *
 * The test appends a version mark to the product's file (a program runs with
 * data after its image). Imports from KnownDLLs only. */

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc > 2) return 2;
    HANDLE held = INVALID_HANDLE_VALUE;
    if (argc == 2) {
        held =
            CreateFileW(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (held == INVALID_HANDLE_VALUE) return 1;
    }
    const char* ready = argc == 2 ? "held\n" : "running\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), ready, (DWORD)lstrlenA(ready), &written, NULL);
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return 0;
}
