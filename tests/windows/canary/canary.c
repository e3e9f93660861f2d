/* A canary in place of a Windows library: built under the name of a system
 * DLL and placed beside a copy of an executable, it shows whether that
 * executable's process loads the DLL from the executable's folder (where a
 * downloaded installer's neighbours in Downloads lie) rather than the system
 * folder.
 *
 * When loaded it writes a marker beside itself, its own path plus ".loaded":
 * one line saying how it was loaded, "static" while the process resolved
 * the import tables at start-up or "dynamic" for a later load by name, then
 * the path of the program, in UTF-8. It exports nothing, and imports from
 * KnownDLLs only (kernel32 and the C runtime). A program that imports from it
 * at load time fails when it calls the import. */

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    static const wchar_t suffix[] = L".loaded";
    wchar_t marker[MAX_PATH + sizeof suffix / sizeof suffix[0]];
    const DWORD length = GetModuleFileNameW(self, marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    lstrcpyW(marker + length, suffix);
    const HANDLE file =
        CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    /* The loader passes a non-null `reserved` for the libraries it loads
     * while starting the process, and null for LoadLibrary. */
    char text[16 + 4 * MAX_PATH];
    const char* how = reserved ? "static\n" : "dynamic\n";
    int used = 0;
    while (how[used]) {
        text[used] = how[used];
        ++used;
    }
    wchar_t program[MAX_PATH];
    const DWORD program_length = GetModuleFileNameW(NULL, program, MAX_PATH);
    if (program_length > 0 && program_length < MAX_PATH)
        used += WideCharToMultiByte(CP_UTF8, 0, program, (int)program_length, text + used,
                                    (int)sizeof text - used, NULL, NULL);
    DWORD written = 0;
    WriteFile(file, text, (DWORD)used, &written, NULL);
    CloseHandle(file);
    return TRUE;
}
